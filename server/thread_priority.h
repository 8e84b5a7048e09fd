// The lower-than-normal priority of the server's connection and scheduled-event threads, so that
// the host and the other programs of the machine come first.
//
// On Linux a thread's scheduling weight is its own nice value: the calling thread takes the
// process's nice value plus kBelowNormalNice (at most 19), in the ordinary time-sharing class.
// The idle class is not used: its threads run only when nothing else wants the processor, and a
// busy machine would then starve every client.
#pragma once

namespace qdb {

inline constexpr int kBelowNormalNice = 5;

// Lowers the calling thread; a refusal by the system leaves it as it is.
void RunBelowNormalPriority();

}  // namespace qdb
