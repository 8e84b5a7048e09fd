/*
 * Calls out to the host around a record write. The triggers an attempt fires run inside the loop
 * of RunRecordWrite, so an error from a trigger is put to the error callback like any other
 * failure of the write.
 */
#include "engine/cursor/record_write_steps.h"

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/cursor/data_cursor.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "platform/rtl/exceptions.h"

namespace qdb {

void FireRecordTrigger(TDataCursor& cursor, TRecordTrigger trigger, int32_t recordNumber,
                       uint8_t* recordBuffer, uint8_t* oldRecordBuffer) {
  if (cursor.SuppressTriggers()) return;
  TDataSession& session = cursor.DataSession();
  try {
    session.DataEngine()->Trigger(static_cast<uint8_t>(trigger), &session,
                                  &cursor.DataDirectory(), &cursor, recordNumber, recordBuffer,
                                  oldRecordBuffer);
  } catch (const EQDBEngineError&) {
    throw;
  } catch (const std::exception& e) {
    RaiseError(QDB_TRIGGERERROR, {.TableName = cursor.ProperTableName(), .Message = e.what()});
  }
}

void RunRecordWrite(TDataCursor& cursor, TRecordWriteKind kind, uint8_t* recordBuffer,
                    int32_t recordNumber, const std::function<void()>& attempt) {
  for (;;) {
    try {
      attempt();
      return;
    } catch (const std::exception& e) {
      if (cursor.SuppressTriggers()) throw;
      TDataSession& session = cursor.DataSession();
      // Preset to fail: a callback that leaves the response alone, or sets a value other than
      // retry or abort, ends at the last throw.
      uint8_t response = kWriteErrorFail;
      session.DataEngine()->Error(static_cast<uint8_t>(kind), &session, &cursor.DataDirectory(),
                                  &cursor, recordNumber, recordBuffer, e, response);
      if (response == kWriteErrorRetry) continue;
      if (response == kWriteErrorAbort) throw EAbort();
      // The bare throw passes on the caught exception itself, with its own type and code, where
      // throwing e would cut it down to std::exception.
      throw;
    }
  }
}

}  // namespace qdb
