// A record read where the block cache holds it, neither pinned nor moved to the head of the
// cache's chain: what the walks, the probes and the filter's build read records through.
#pragma once

#include <cstdint>

namespace qdb {

class TBufferedFile;

// The bytes of record `Number` where the cache holds the whole record, as a read through the
// cache would hand them over: where `InUse`, of a record in use that carries its number already
// unless `AnyNumber` (a read for a record's values writes the number first); else null. Nothing is
// pinned and the block keeps its place in the cache's chain, save that a block a walk's read-ahead
// loaded goes to the cold end, as a walk's ask in place sends it: reads by number (a join's probes,
// putting them in order) relink the chain around every record otherwise, and a block can neither
// load nor leave between the look-up and the caller's copy.
const uint8_t* RecordWhereItLies(TBufferedFile& File, int32_t Number, int32_t RecordSize,
                                 bool InUse, bool AnyNumber);

}  // namespace qdb
