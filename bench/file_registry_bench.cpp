// A temporary file made and closed (and so deleted) in the in-memory file registry while other
// files stay open, as one session's result files stay open while other sessions work:
//   FileRegistryTemporaryFile/<held>   with <held> files of other names open meanwhile
// Every table's open and close goes through the registry under its one section, so its cost must
// not grow with the files the process holds.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/file_registry.h"

namespace qdb::bench {
namespace {

void FileRegistryTemporaryFile(benchmark::State& state) {
  TFileRegistry registry(true);
  std::vector<std::pair<TBaseFile*, int32_t>> held;
  for (int64_t i = 0; i < state.range(0); ++i) {
    TBaseFile* file = nullptr;
    const int32_t handle =
        registry.CreateFile("Memory/held" + std::to_string(i) + ".dat", file, false, false);
    held.emplace_back(file, handle);
  }
  // Names spread among the held ones, as a thread's temporary names are.
  int64_t next = 0;
  for (auto _ : state) {
    TBaseFile* file = nullptr;
    const std::string name = "Memory/held" + std::to_string(next++ % 997) + "t.dat";
    const int32_t handle = registry.CreateFile(name, file, true, false);
    registry.CloseFile(file, handle);
  }
  for (const auto& [file, handle] : held) registry.CloseFile(file, handle);
}

BENCHMARK(FileRegistryTemporaryFile)->Arg(0)->Arg(1000)->Arg(10000)->Arg(100000);

}  // namespace
}  // namespace qdb::bench
