// The start of a fuzzer's run: the first argument that is not an option names the corpus
// directory, and an empty one is filled with the seed inputs, one file each.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace qdb::fuzz_support {

inline void SeedEmptyCorpus(int argc, char** argv, const std::vector<std::vector<uint8_t>>& seeds) {
  namespace fs = std::filesystem;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.empty() || arg[0] == '-') continue;
    std::error_code error;
    if (fs::is_directory(arg, error) && fs::is_empty(arg, error)) {
      int number = 0;
      for (const auto& seed : seeds) {
        std::ofstream file(arg + "/seed" + std::to_string(++number), std::ios::binary);
        file.write(reinterpret_cast<const char*>(seed.data()),
                   static_cast<std::streamsize>(seed.size()));
      }
    }
    break;
  }
}

}  // namespace qdb::fuzz_support
