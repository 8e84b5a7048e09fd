// The block caches a run of the benchmark program gives the engine: the engine's documented
// defaults, or, with QDB_BENCH_CACHES=configured in the environment, the budget the library
// program sets (kWorkstationCacheBudget, through the engine's settings as the program does, and its
// database keeping its tables open).
#pragma once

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

// Whether the benchmarks' databases keep their shared tables open.
inline bool BenchKeepsTablesOpen() {
  return ConfiguredCaches() && kWorkstationKeepsTablesOpen;
}

}  // namespace qdb::bench
