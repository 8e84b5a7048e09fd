// Helpers shared by the storage tests: a scratch folder on disk and the engine code of an action.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "engine/base/engine_error.h"

namespace qdb {

// A new empty folder under /tmp, removed with everything in it when the object goes.
class TScratchFolder {
 public:
  TScratchFolder() {
    char pattern[] = "/tmp/qdb_storage_XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    FPath = std::string(pattern) + "/";
  }
  ~TScratchFolder() { std::filesystem::remove_all(FPath); }
  TScratchFolder(const TScratchFolder&) = delete;
  TScratchFolder& operator=(const TScratchFolder&) = delete;

  // The folder with its trailing delimiter.
  const std::string& Path() const { return FPath; }

 private:
  std::string FPath;
};

// The code of the engine error the action raises, 0 when it raises none.
inline uint16_t ErrorCodeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EQDBEngineError& e) {
    return e.ErrorCode();
  }
  return 0;
}

}  // namespace qdb
