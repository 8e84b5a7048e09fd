// The holder's adapters for the engine's record triggers and record errors: the handler sees the
// session and database wrappers, the table name in UTF-8 and the cursor's record object bound to
// the engine's record buffers, so that its field writes land in the record the engine writes.
#include <cstdint>
#include <exception>
#include <string>

#include "components/engine_text.h"
#include "components/engine_wrappers.h"
#include "components/qdb_engine_instance.h"
#include "components/qdb_record_dataset.h"
#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/cursor/data_cursor.h"
#include "engine/storage/data_engine.h"
#include "platform/rtl/exceptions.h"

namespace qdb {

namespace {

// The engine's trigger types, in the order it numbers them.
enum TRecordTriggerType : uint8_t {
  kBeforeInsert = 0,
  kAfterInsert = 1,
  kBeforeUpdate = 2,
  kAfterUpdate = 3,
  kBeforeDelete = 4,
  kAfterDelete = 5,
};

// The engine's record error types; 2 has no event.
enum TRecordErrorType : uint8_t { kAppendError = 0, kModifyError = 1, kDeleteError = 3 };

const TTriggerEvent* TriggerHandler(const TQDBEngineInstance& holder, uint8_t triggerType) {
  switch (triggerType) {
    case kBeforeInsert: return &holder.BeforeInsertTrigger;
    case kAfterInsert: return &holder.AfterInsertTrigger;
    case kBeforeUpdate: return &holder.BeforeUpdateTrigger;
    case kAfterUpdate: return &holder.AfterUpdateTrigger;
    case kBeforeDelete: return &holder.BeforeDeleteTrigger;
    case kAfterDelete: return &holder.AfterDeleteTrigger;
    default: return nullptr;
  }
}

bool AnyTrigger(const TQDBEngineInstance& holder) {
  return holder.BeforeInsertTrigger || holder.AfterInsertTrigger || holder.BeforeUpdateTrigger ||
         holder.AfterUpdateTrigger || holder.BeforeDeleteTrigger || holder.AfterDeleteTrigger;
}

// Trigger records carry the table's stored fields.
void Bind(TQDBRecord& record, TDataCursor& cursor, int32_t recordNumber, void* recordBuffer,
          void* oldRecordBuffer) {
  FillRecord(record, &cursor, recordNumber, static_cast<uint8_t*>(recordBuffer),
             static_cast<uint8_t*>(oldRecordBuffer), true);
}

void RunTriggerHandler(TQDBEngineInstance& holder, uint8_t triggerType, TQDBSession& session,
                       TQDBDatabase& database, TDataCursor& cursor, TQDBRecord& record,
                       int32_t recordNumber, void* recordBuffer, void* oldRecordBuffer) {
  const TTriggerEvent& handler = *TriggerHandler(holder, triggerType);
  const std::string tableName = FromEngineText(cursor.TableName());
  if (triggerType == kBeforeUpdate || triggerType == kBeforeDelete) {
    const bool pair = triggerType == kBeforeUpdate
                          ? holder.BeforeUpdateTrigger || holder.AfterUpdateTrigger
                          : holder.BeforeDeleteTrigger || holder.AfterDeleteTrigger;
    // The handlers may still read the old BLOB values after the engine has let them go.
    if (pair && cursor.BlobFieldCount() > 0)
      cursor.CreateBlobCopies(static_cast<uint8_t*>(oldRecordBuffer), true);
  }
  if (triggerType == kBeforeInsert || triggerType == kBeforeUpdate ||
      triggerType == kBeforeDelete) {
    if (!handler) return;
    if (!IsEditingRecord(record)) {
      Bind(record, cursor, recordNumber, recordBuffer, oldRecordBuffer);
      EditRecord(record);
    }
    try {
      handler(&holder, &session, &database, tableName, &record);
    } catch (...) {
      if (IsEditingRecord(record)) FinishRecordEdit(record);
      throw;
    }
    return;
  }
  // The edit a before-trigger began ends before the write is reported.
  if (IsEditingRecord(record)) FinishRecordEdit(record);
  if (!handler) return;
  Bind(record, cursor, recordNumber, recordBuffer, oldRecordBuffer);
  handler(&holder, &session, &database, tableName, &record);
}

bool TriggerAdapter(void* clientData, uint8_t triggerType, TDataSession* dataSession,
                    TDataDirectory* dataDirectory, TDataCursor* dataCursor, int32_t recordNumber,
                    void* recordBuffer, void* oldRecordBuffer) {
  auto& holder = *static_cast<TQDBEngineInstance*>(clientData);
  if (!AnyTrigger(holder) || TriggerHandler(holder, triggerType) == nullptr) return true;
  TQDBSession& session = SessionWrapper(*dataSession);
  TQDBDatabase& database = DatabaseWrapper(session, *dataDirectory);
  TQDBRecord& record = RecordObject(*dataCursor);
  try {
    RunTriggerHandler(holder, triggerType, session, database, *dataCursor, record, recordNumber,
                      recordBuffer, oldRecordBuffer);
  } catch (const EQDBEngineError&) {
    throw;
  } catch (const Exception& e) {
    holder.Handle().RaiseError(QDB_TRIGGERERROR, {.TableName = dataCursor->ProperTableName(),
                                                  .Message = ToEngineTextOrMark(e.Message())});
  }
  return true;
}

const TErrorEvent* ErrorHandler(const TQDBEngineInstance& holder, uint8_t errorType) {
  switch (errorType) {
    case kAppendError: return &holder.OnInsertError;
    case kModifyError: return &holder.OnUpdateError;
    case kDeleteError: return &holder.OnDeleteError;
    default: return nullptr;
  }
}

bool ErrorAdapter(void* clientData, uint8_t errorType, TDataSession* dataSession,
                  TDataDirectory* dataDirectory, TDataCursor* dataCursor, int32_t recordNumber,
                  void* recordBuffer, const std::exception& e, uint8_t& response) {
  auto& holder = *static_cast<TQDBEngineInstance*>(clientData);
  TDataAction action = daFail;
  if (holder.OnInsertError || holder.OnUpdateError || holder.OnDeleteError) {
    TQDBSession& session = SessionWrapper(*dataSession);
    TQDBDatabase& database = DatabaseWrapper(session, *dataDirectory);
    TQDBRecord& record = RecordObject(*dataCursor);
    const TErrorEvent* handler = ErrorHandler(holder, errorType);
    if (handler != nullptr && *handler) {
      if (!IsEditingRecord(record)) {
        Bind(record, *dataCursor, recordNumber, recordBuffer, recordBuffer);
        EditRecord(record);
      }
      try {
        (*handler)(&holder, &session, &database, FromEngineText(dataCursor->TableName()),
                   &record, e, action);
      } catch (...) {
        // The handler's exception goes on, but the record object must not stay on this write's
        // buffers for the next one.
        if (IsEditingRecord(record)) FinishRecordEdit(record);
        throw;
      }
    }
  }
  response = static_cast<uint8_t>(action);
  // A retry keeps the edit open: the handler's corrections are in the buffer written again.
  // Otherwise an edit a before-trigger left open ends here, whether or not a handler ran, so that
  // the next write binds the record object afresh.
  if (action != daRetry)
    if (auto* record = static_cast<TQDBRecord*>(dataCursor->CallbackRecordObject().get()))
      if (IsEditingRecord(*record)) FinishRecordEdit(*record);
  return true;
}

}  // namespace

void TQDBEngineInstance::SetRecordEventAdapters(bool registered) {
  engine_.SetTriggerCallback(registered ? this : nullptr,
                             registered ? TriggerAdapter : nullptr);
  engine_.SetErrorCallback(registered ? this : nullptr, registered ? ErrorAdapter : nullptr);
}

}  // namespace qdb
