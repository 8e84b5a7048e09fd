#include "engine/storage/create_new_file.h"

#include "engine/base/disk_file.h"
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

}  // namespace

bool CreateNewFile(const std::string& name, bool inMemory) {
  // A file that exists under another letter case is the same table file.
  return inMemory ? CreateNewMemoryFile(name) : CreateNewDiskFile(ResolveDiskFileName(name));
}

}  // namespace qdb
