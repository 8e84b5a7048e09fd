// The steps every record write of a cursor runs around its own work: the record triggers, and the
// loop through which the host's error callback answers a failed write.
//
// AppendRecord, ModifyRecord and DeleteRecord run their whole work, before-trigger first, as the
// attempt of RunRecordWrite, so a retry starts again from the before-trigger; each fires its
// triggers through FireRecordTrigger. A cursor with SuppressTriggers fires none and asks no
// callback.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/storage/engine_hooks.h"

namespace qdb {

class TDataCursor;

// Calls the host's record trigger with the cursor's session, database and the buffers. An
// engine error the handler raises passes unchanged; any other exception becomes 11314 naming the
// cursor's table and carrying the handler's message.
void FireRecordTrigger(TDataCursor& cursor, TRecordTrigger trigger, int32_t recordNumber,
                       uint8_t* recordBuffer, uint8_t* oldRecordBuffer);

// Runs `attempt` until it returns. When it raises, the error callback is asked with the kind,
// the caller's record buffer and `recordNumber` (-1 for an append): retry runs the attempt again,
// abort raises EAbort in place of the error, and fail (also without a callback, or with triggers
// suppressed) lets the error pass on. What the callback itself raises passes on unchanged.
void RunRecordWrite(TDataCursor& cursor, TRecordWriteKind kind, uint8_t* recordBuffer,
                    int32_t recordNumber, const std::function<void()>& attempt);

}  // namespace qdb
