// TQDBDataSet: cached updates, the update object and the provider-support calls.
//
// While caching, Handle() is the real cursor's cache cursor (an exclusive in-memory copy of the
// records that were visible) and cached_handle_ the real cursor; every navigation and edit goes
// to the copy. Applying hands the copy's marked records to the real cursor, which asks the
// dataset's cache-error callback about each one it cannot write.
#include <cstring>

#include "components/engine_text.h"
#include "components/qdb_dataset.h"
#include "components/qdb_record_dataset.h"
#include "components/qdb_update_object.h"
#include "engine/base/engine_error.h"
#include "engine/cursor/data_cursor.h"
#include "platform/data/db_errors.h"

namespace qdb {

namespace {

uint8_t CacheResponse(TUpdateAction action) {
  switch (action) {
    case uaAbort:
      return TDataCursor::kCacheErrorAbort;
    case uaRetry:
      return TDataCursor::kCacheErrorRetry;
    case uaSkip:
    case uaApplied:  // the handler made the change itself: the engine moves on
      return TDataCursor::kCacheErrorSkip;
    case uaFail:
      break;
  }
  return TDataCursor::kCacheErrorFail;
}

}  // namespace

void TQDBDataSet::BeginCachedUpdates() {
  CheckActive();
  if (caching_updates_) return;
  // An edit in progress belongs to the real table.
  CheckBrowseMode();
  TDataCursor* real = Handle();
  try {
    TDataCursor* cache = TEngineCall::Run([&] { return &real->GetCachedUpdatesCursor(); });
    cached_handle_ = real;
    SetHandle(cache);
    caching_updates_ = true;
    SaveFilters();
    ResyncToHandle();
  } catch (...) {
    SetHandle(real);
    cached_handle_ = nullptr;
    caching_updates_ = false;
    // The filters were only set aside: the real cursor still applies them.
    if (saved_filters_) {
      try {
        RestoreFilters();
      } catch (...) {
        // The failure to begin is the one the caller learns of.
      }
    }
    throw;
  }
}

void TQDBDataSet::ApplyCachedUpdates() {
  if (!caching_updates_) return;
  CheckBrowseMode();
  TDataCursor* real = cached_handle_;
  TDataCursor* cache = Handle();
  try {
    TEngineCall::Run([&] {
      if (OnCachedUpdateError) real->SetCacheErrorCallback(this, &TQDBDataSet::CacheErrorCallback);
      try {
        cache->ApplyCachedUpdatesToCursor(*real);
      } catch (...) {
        real->SetCacheErrorCallback(nullptr, nullptr);
        throw;
      }
      real->SetCacheErrorCallback(nullptr, nullptr);
    });
  } catch (...) {
    // The changes not applied are dropped with the cache; those applied stay.
    try {
      CancelCachedUpdates();
    } catch (...) {
      // The apply's failure is the one the caller learns of.
    }
    throw;
  }
  CancelCachedUpdates();
}

void TQDBDataSet::CancelCachedUpdates() {
  if (!caching_updates_) return;
  const TDataSetState state = State();
  if (state == dsEdit || state == dsInsert || state == dsSetKey) Cancel();
  ClearFilters();
  EndCaching();
  RestoreFilters();
  TEngineCall::Run([&] { Handle()->Refresh(); });
  ResyncToHandle();
}

void TQDBDataSet::EndCaching() {
  SetHandle(cached_handle_);
  cached_handle_ = nullptr;
  caching_updates_ = false;
}

void TQDBDataSet::ResyncToHandle() {
  CursorPosChanged();
  UpdateCursorPos();
  Resync({});
}

void TQDBDataSet::CacheErrorCallback(void* client_data, int32_t record_number,
                                     uint16_t record_size, uint8_t* record_buffer,
                                     uint8_t* old_record_buffer, const std::exception& e,
                                     uint8_t operation_type, bool retrying, uint8_t& response) {
  (void)record_size;
  auto* dataset = static_cast<TQDBDataSet*>(client_data);
  if (!dataset->OnCachedUpdateError) return;
  TDataCursor& real = *dataset->cached_handle_;
  if (!dataset->cache_error_record_) dataset->cache_error_record_ = std::make_unique<TQDBRecord>();
  TQDBRecord& record = *dataset->cache_error_record_;
  // The engine fills the old record afresh for every call, a retry's too, and gives its BLOB
  // uses back afterwards: every call takes its own copies.
  if (real.BlobFieldCount() > 0) real.CreateBlobCopies(old_record_buffer, false);
  if (!retrying) {
    // The records are laid out as the real cursor's, whose fields the handler sees.
    FillRecord(record, &real, record_number, record_buffer, old_record_buffer, false);
  }
  // A retry hands over the same record, which the handler may change again.
  if (!IsEditingRecord(record)) EditRecord(record);
  TUpdateAction action = uaFail;
  // The values the handler set already sit in the record the engine writes next; the edit
  // ends before the engine's buffers go.
  try {
    dataset->OnCachedUpdateError(dataset, &record, e, static_cast<TUpdateType>(operation_type),
                                 action);
  } catch (...) {
    FinishRecordEdit(record);
    throw;
  }
  FinishRecordEdit(record);
  response = CacheResponse(action);
}

void TQDBDataSet::SetUpdateObject(TQDBDataSetUpdateObject* value) {
  if (value == update_object_) return;
  if (update_object_) {
    update_object_->RemoveFreeNotification(this);
    if (update_object_->DataSet() == this) update_object_->SetDataSet(nullptr);
  }
  update_object_ = nullptr;
  if (!value) return;
  if (TQDBDataSet* other = value->DataSet(); other && other != this) other->SetUpdateObject(nullptr);
  update_object_ = value;
  value->FreeNotification(this);
  value->SetDataSet(this);
}

void TQDBDataSet::Notification(TComponent* component, TOperation operation) {
  TQDBBaseDataSet::Notification(component, operation);
  if (operation == TOperation::opRemove && component == update_object_) update_object_ = nullptr;
}

// ---- Provider support ----

std::unique_ptr<EUpdateError> TQDBDataSet::PSGetUpdateException(std::exception_ptr error,
                                                                const EUpdateError* previous) {
  try {
    std::rethrow_exception(error);
  } catch (const EQDBEngineError& engine_error) {
    return std::make_unique<EUpdateError>(engine_error.Message(), std::string(),
                                          engine_error.ErrorCode(),
                                          previous ? previous->ErrorCode() : 0, error);
  } catch (...) {
    return TQDBBaseDataSet::PSGetUpdateException(error, previous);
  }
}

void TQDBDataSet::PSReset() {
  TQDBBaseDataSet::PSReset();
  if (Handle()) TEngineCall::Run([&] { Handle()->Refresh(); });
}

bool TQDBDataSet::PSUpdateRecord(TUpdateKind kind, TDataSet* delta) {
  if (!OnUpdateRecord) return false;
  TUpdateAction action = uaFail;
  OnUpdateRecord(delta, kind, action);
  return action == uaApplied;
}

}  // namespace qdb
