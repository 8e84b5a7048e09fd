// TCriticalSection: the engine's mutual-exclusion section.
//
// Sections are re-entrant: a thread that holds one may take it again (the base files rely on this,
// holding the file section across a seek and the transfer that calls back into it). Take them with
// std::lock_guard or std::unique_lock; creation and destruction replace the allocate, initialise,
// delete and free steps of a system section.
#pragma once

#include <mutex>

namespace qdb {

using TCriticalSection = std::recursive_mutex;

}  // namespace qdb
