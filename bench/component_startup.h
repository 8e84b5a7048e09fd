// The database components start once per program, as in the application: one engine component
// with its "Default" session, shared by every benchmark that works through the components.
#pragma once

#include "components/qdb_startup.h"

namespace qdb::bench {

// Starts the components on first use. A benchmark fixture calls it before making its first
// component, so that the components outlive the fixture at exit.
inline void StartComponents() {
  static TQDBStartup startup;
}

// A fixture's first member, which starts the components before the members after it.
struct TComponentsStarted {
  TComponentsStarted() { StartComponents(); }
};

}  // namespace qdb::bench
