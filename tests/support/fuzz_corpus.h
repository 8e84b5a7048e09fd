// The start of a fuzzer's run: the first argument that is not an option names the corpus
// directory, and an empty one is filled with the seed inputs, one file each; an input that
// crashes the target is kept beside the program unless the command line names another place.
// And the end of a run whose target names a fault.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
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

// libFuzzer writes an input that crashed the target (crash-<hash>, oom-<hash>, ...) into the
// working folder unless -artifact_prefix names a place: run by hand from the top of the source
// tree, that is the tree. Without the option the prefix becomes the program's own path and a dash
// (build-fuzz/.../damaged_table_fuzzer-crash-<hash>). Called from LLVMFuzzerInitialize, before
// libFuzzer reads its options from the arguments; the arguments handed back stay alive for the
// whole run.
inline void KeepArtifactsBesideTheProgram(int* argc, char*** argv) {
  for (int i = 1; i < *argc; ++i)
    if (std::string_view((*argv)[i]).starts_with("-artifact_prefix=")) return;
  std::error_code error;
  std::string program = std::filesystem::read_symlink("/proc/self/exe", error).string();
  if (error || program.empty()) {
    program = std::filesystem::absolute((*argv)[0], error).string();
    if (error) program = (*argv)[0];
  }
  static std::string option;
  static std::vector<char*> arguments;
  option = "-artifact_prefix=" + program + "-";
  arguments.assign(*argv, *argv + *argc);
  arguments.push_back(option.data());
  arguments.push_back(nullptr);
  *argc += 1;
  *argv = arguments.data();
}

// What LLVMFuzzerInitialize does for every target: the seeds into an empty corpus, and crash
// inputs kept beside the program.
inline void StartRun(int* argc, char*** argv, const std::vector<std::vector<uint8_t>>& seeds) {
  SeedEmptyCorpus(*argc, *argv, seeds);
  KeepArtifactsBesideTheProgram(argc, argv);
}

// A fault the target names (empty when none) ends the run as a crash does, so that libFuzzer
// keeps the input; the value for LLVMFuzzerTestOneInput to return otherwise.
inline int StopAtFault(const std::string& fault) {
  if (!fault.empty()) {
    std::fprintf(stderr, "%s\n", fault.c_str());
    std::abort();
  }
  return 0;
}

}  // namespace qdb::fuzz_support
