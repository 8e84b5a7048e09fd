// The database components start once per program, as in the application: one engine component
// with its "Default" session, shared by every benchmark that works through the components.
#pragma once

#include "bench/bench_caches.h"
#include "components/qdb_engine.h"
#include "components/qdb_startup.h"
#include "components/workstation_caches.h"

namespace qdb::bench {

// Starts the components on first use. A benchmark fixture calls it before making its first
// component, so that the components outlive the fixture at exit.
// The engine component takes the run's caches through its settings.
inline void StartComponents() {
  static TQDBStartup startup;
  static const bool configured = [] {
    if (ConfiguredCaches()) ApplyWorkstationCaches(*GetEngineComponent());
    return true;
  }();
  (void)configured;
}

// A fixture's first member, which starts the components before the members after it.
struct TComponentsStarted {
  TComponentsStarted() { StartComponents(); }
};

}  // namespace qdb::bench
