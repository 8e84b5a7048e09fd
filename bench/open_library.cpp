/*
 * Lends the benchmarks one shared library through a function-local static, and ends the run on
 * differing answers.
 */
#include "bench/open_library.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "bench/library/library_generator.h"

namespace qdb::bench {

TOpenLibrary& OpenLibrary() {
  // If building throws, the static stays unset and the next call tries again.
  static const std::unique_ptr<TOpenLibrary> library = [] {
    const std::string folder = BuildLibraryFolder(DefaultLibraryRoot(), BenchLibrarySize());
    std::fprintf(stderr, "Library in %s\n", folder.c_str());
    return std::make_unique<TOpenLibrary>(folder);
  }();
  return *library;
}

void StopOnDifference(const std::string& differences) {
  if (differences.empty()) return;
  std::fprintf(stderr, "The engines answer differently; no more is timed.\n%s",
               differences.c_str());
  // Static objects are still destroyed here, but the callers' locals are not.
  std::exit(1);
}

}  // namespace qdb::bench
