// The block caches a run of the benchmark program gives the engine: the engine's documented
// defaults, or, with QDB_BENCH_CACHES=configured in the environment, the budget the library
// program sets (kWorkstationCacheBudget, through the engine's settings as the program does, and its
// database keeping its tables open). SQLite, its peer, is given the same budget in the configured
// runs and its own default cache (2,000 KiB) in the others.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/storage/cache_budget.h"

namespace qdb::bench {

inline bool ConfiguredCaches() {
  const char* setting = std::getenv("QDB_BENCH_CACHES");
  return setting != nullptr && std::strcmp(setting, "configured") == 0;
}

// For the benchmarks that use the engine without the components.
inline void ApplyBenchCaches(TDataEngine& engine) {
  if (ConfiguredCaches()) ApplyCacheBudget(engine, kWorkstationCacheBudget);
}

// SQLite's cache_size in the configured runs: the bytes of one table's budget, its data, index and
// BLOB caches together, as the pragma takes a size in bytes, in KiB and negative. The engine's
// budget is a ceiling per open table, SQLite's per connection; the library of 100,000 items fits
// whole in either.
inline constexpr int64_t kSqliteConfiguredCacheKib =
    -((int64_t{kWorkstationCacheBudget.DataBytes} + kWorkstationCacheBudget.IndexBytes +
       kWorkstationCacheBudget.BlobBytes) /
      1024);

// Whether the benchmarks' databases keep their shared tables open.
inline bool BenchKeepsTablesOpen() {
  return ConfiguredCaches() && kWorkstationKeepsTablesOpen;
}

}  // namespace qdb::bench
