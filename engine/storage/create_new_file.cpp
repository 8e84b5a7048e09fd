#include "engine/storage/create_new_file.h"

#include <fcntl.h>
#include <unistd.h>

#include "engine/base/os_error.h"
#include "engine/storage/disk_file_name.h"
#include "engine/storage/file_registry.h"

namespace qdb {

namespace {

bool CreateNewMemoryFile(const std::string& name) {
  TFileRegistry& registry = FileRegistry(true);
  registry.LockRegistry();
  bool created = false;
  if (!registry.FileExists(name, false)) {
    TBaseFile* file = nullptr;
    const int32_t handle = registry.CreateFile(name, file, false, false);
    if (handle > 0) {
      registry.CloseFile(file, handle);
      created = true;
    }
  }
  registry.UnlockRegistry();
  return created;
}

bool CreateNewDiskFile(const std::string& name) {
  // A file that exists under another letter case is the same table file.
  const int fd =
      ::open(ResolveDiskFileName(name).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    SetLastOSError(errno);
    return false;
  }
  ::close(fd);
  return true;
}

}  // namespace

bool CreateNewFile(const std::string& name, bool inMemory) {
  return inMemory ? CreateNewMemoryFile(name) : CreateNewDiskFile(name);
}

}  // namespace qdb
