// The library program's block caches: the workstation budget given to the engine component
// through its settings, as the program and the benchmarks' "configured" runs both do.
#pragma once

namespace qdb {

class TQDBEngine;

// Sets the engine component's table cache settings to the workstation budget. Tables opened
// afterwards take it; with the settings already so, nothing changes (also on an active engine).
void ApplyWorkstationCaches(TQDBEngine& engine);

}  // namespace qdb
