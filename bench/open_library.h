// The benchmarks' library of the measured size, open in both engines once per run of the program,
// and the stop that ends the program when the two engines answer differently.
#pragma once

#include <string>

#include "bench/library/library_engines.h"

namespace qdb::bench {

struct TOpenLibrary {
  explicit TOpenLibrary(const std::string& folder) : Folder(folder), Engine(folder), Sqlite(folder) {}
  std::string Folder;
  TEngineLibrary Engine;
  TSqliteLibrary Sqlite;
};

// Built on first use (bench/library/library_generator.h: BuildLibraryFolder).
TOpenLibrary& OpenLibrary();

// Nothing when `differences` is empty; else they are printed and the program ends with 1, so that
// no time is reported for answers that differ.
void StopOnDifference(const std::string& differences);

}  // namespace qdb::bench
