// Helpers shared by the storage tests: a scratch folder on disk (which a crash does not leave
// behind), the raw bytes of files on disk, the ways a file is swapped under the processes that hold
// it and the engine code of an action.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "engine/base/engine_error.h"
#include "tests/support/scratch_watch.h"

namespace qdb {

// A new empty folder under /tmp, removed with everything in it when the object goes, or when its
// process ends without the object's going (scratch_watch.h).
class TScratchFolder {
 public:
  TScratchFolder() {
    char pattern[] = "/tmp/qdb_storage_XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    FPath = std::string(pattern) + "/";
    test_support::WatchFolder(FPath);
  }
  ~TScratchFolder() {
    std::filesystem::remove_all(FPath);
    test_support::WatchedFolderRemoved(FPath);
  }
  TScratchFolder(const TScratchFolder&) = delete;
  TScratchFolder& operator=(const TScratchFolder&) = delete;

  // The folder with its trailing delimiter.
  const std::string& Path() const { return FPath; }

 private:
  std::string FPath;
};

inline std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Overwrites bytes of a closed file in place.
inline void PatchFile(const std::string& path, size_t offset, const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> all = ReadFileBytes(path);
  if (all.size() < offset + bytes.size()) all.resize(offset + bytes.size(), 0);
  std::copy(bytes.begin(), bytes.end(), all.begin() + static_cast<std::ptrdiff_t>(offset));
  WriteFileBytes(path, all);
}

// A file swapped under the processes that hold it: removed, or replaced by a file of the same bytes
// (by hand, or by a sync tool or a restore copying a folder's files back), so that who opens the
// path afterwards opens another file than they do.
struct TFileSwap {
  const char* Name;
  void (*Swap)(const std::string& path);
};

inline std::span<const TFileSwap> FileSwaps() {
  static const TFileSwap swaps[] = {
      {"removed", [](const std::string& path) { std::filesystem::remove(path); }},
      {"a copy in its place",
       [](const std::string& path) {
         const std::vector<uint8_t> bytes = ReadFileBytes(path);
         std::filesystem::remove(path);
         WriteFileBytes(path, bytes);
       }},
      {"a rename over it",
       [](const std::string& path) {
         WriteFileBytes(path + ".novo", ReadFileBytes(path));
         std::filesystem::rename(path + ".novo", path);
       }},
  };
  return swaps;
}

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
