// The libFuzzer target over packed expression trees (see packed_tree_fuzz.h). Built only with
// -DQDB_FUZZ=ON and clang:
//
//   packed_tree_fuzzer CORPUS_DIR [libFuzzer options]
//
// An empty corpus directory named first is filled with the seed trees before the run.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/engine/expr/packed_tree_fuzz.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  namespace fs = std::filesystem;
  for (int i = 1; i < *argc; ++i) {
    const std::string arg = (*argv)[i];
    if (arg.empty() || arg[0] == '-') continue;
    std::error_code error;
    if (fs::is_directory(arg, error) && fs::is_empty(arg, error)) {
      int number = 0;
      for (const auto& seed : qdb::expr_fuzz::PackedTreeSeeds()) {
        std::ofstream file(arg + "/seed" + std::to_string(++number), std::ios::binary);
        file.write(reinterpret_cast<const char*>(seed.data()),
                   static_cast<std::streamsize>(seed.size()));
      }
    }
    break;
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string fault = qdb::expr_fuzz::FuzzPackedTree({data, size});
  if (!fault.empty()) {
    std::fprintf(stderr, "%s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
