#include "engine/storage/disk_file_name.h"

#include <strings.h>

#include <vector>

#include "engine/base/disk_file.h"

namespace qdb {

std::string ResolveDiskFileName(const std::string& path) {
  if (DiskNameExists(path)) return path;
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) return path;
  std::vector<std::string> entries;
  ListDiskFolder(entries, folder);
  for (const std::string& entry : entries) {
    if (::strcasecmp(entry.c_str(), name.c_str()) == 0)
      return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + entry;
  }
  return path;
}

}  // namespace qdb
