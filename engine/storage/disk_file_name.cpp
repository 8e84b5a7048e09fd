/*
 * Looks up the exact name first and lists the folder when that fails, so a correctly cased name
 * costs no listing.
 */
#include "engine/storage/disk_file_name.h"

#include <strings.h>

#include <vector>

#include "engine/base/disk_file.h"

namespace qdb {

std::string ResolveDiskFileName(const std::string& path) {
  TDiskEntry entry;
  return ResolveDiskFileName(path, entry);
}

std::string ResolveDiskFileName(const std::string& path, TDiskEntry& entry) {
  entry = ExamineDiskName(path);
  if (entry.Exists) return path;
  const size_t slash = path.find_last_of('/');
  // The slash stays with the folder, so "/a.dat" lists "/" and not an empty name.
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) return path;
  std::vector<std::string> entries;
  ListDiskFolder(entries, folder);
  for (const std::string& listed : entries) {
    // The first match listed wins, with its own spelling: "T.DAT" can return "t.dat".
    if (::strcasecmp(listed.c_str(), name.c_str()) == 0) {
      std::string found =
          (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + listed;
      entry = ExamineDiskName(found);
      return found;
    }
  }
  return path;
}

}  // namespace qdb
