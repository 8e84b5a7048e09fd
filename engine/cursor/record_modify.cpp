// Changing the current record, and abandoning an edit.
//
// An edit starts with GetCurrentRecord and LockIt, which keeps the record as it then stood in
// LastRecord (and under the pessimistic protocol locks it). Under the optimistic protocol the
// record is locked only while it is written, and another writer's change since the edit started
// shows as a hash that no longer matches. Only the indexes whose key changed are touched.
#include <cstring>

#include "engine/base/error_codes.h"
#include "engine/base/md5.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/record_write_scope.h"
#include "engine/cursor/record_write_steps.h"
#include "engine/storage/data_record.h"
#include "engine/storage/data_session.h"

namespace qdb {

void TDataCursor::ModifyRecord(uint8_t* RecordBuffer, const TModifyOptions& Options) {
  if (FRemote && FIsOpen) return RemoteModifyRecord(RecordBuffer, Options);
  CheckNotReadOnly();
  RunRecordWrite(*this, TRecordWriteKind::Modify, RecordBuffer, FLastRecord->Number(),
                 [&] { ModifyAttempt(RecordBuffer, Options); });
}

void TDataCursor::ModifyAttempt(uint8_t* RecordBuffer, const TModifyOptions& Options) {
  try {
    FireRecordTrigger(*this, TRecordTrigger::BeforeUpdate, FCurrentRecord->Number(),
                      RecordBuffer, FLastRecord->Buffer());
    TRecordWriteScope scope(*this);
    const int32_t number = FCurrentRecord->Number();
    if (number == 0) RaiseCursorError(QDB_NOCURRREC);
    const bool pessimistic = DataSession().LockProtocol() == lpPessimistic;
    if (!pessimistic && !FExclusive) {
      CheckRecordUnchanged(FLastRecord->Buffer(), FCurrentRecord->Buffer());
      if (FLastRecord->Number() != number) RaiseCursorError(QDB_KEYORRECDELETED);
      scope.LockRecord(number);
    }
    scope.RememberPosition(Options.RefreshFilter, [this] {
      RefreshRangeAndFilterUpdate(FCurrentRecord->Number(), CurrentRecordBuffer(),
                                  FLastRecord->Buffer());
    });

    uint8_t* scratch = FScratchRecord->Buffer();
    std::memcpy(scratch, RecordBuffer, FRecordSize);
    FScratchRecord->SetNumber(number);
    if (BlobFieldCount() > 0) KeepStoredBlobs(FCurrentRecord->Buffer(), scratch);
    if (FHasValidityChecks) CheckRecordValidity(scratch);
    if (!FSuppressRecordIDs)
      std::memcpy(scratch + kRecordIDOffset, FCurrentRecord->Buffer() + kRecordIDOffset,
                  kRecordHashOffset - kRecordIDOffset);
    // A cache table keeps the hash the source record had, by which the apply sees whether
    // the source changed meanwhile.
    if (!FCacheTable) {
      const auto hash = MD5DigestToBytes(CalcRecordHash(scratch));
      std::memcpy(scratch + kRecordHashOffset, hash.data(), hash.size());
    }
    if (!Options.SkipKeyChecks) CheckUniqueKeys(scratch, FCurrentRecord->Buffer());
    RequireRecordKeys(FCurrentRecord->Buffer(), scratch);

    bool indexChanged = false;
    bool blobHeaderChanged = false;
    {
      TRecordPin slot = SlotForWrite(number);
      uint8_t* image = slot->Buffer();
      // The slot keeps its own status and link bytes; a cache cursor marks the change.
      std::memcpy(image + kRecordIDOffset, scratch + kRecordIDOffset,
                  PhysicalRecordSize() - kRecordIDOffset);
      if (FCachedUpdates) image[kRecordStatusOffset] = kRecordCachedUpdate;
      slot->SetIsDirty(true);
      SetRecordID(image, true);
      indexChanged = ChangeRecordKeys(image, FCurrentRecord->Buffer(), number);
      {
        TNumberedImage numbered(image, number);
        if (UpdateTextIndexWords(image, FCurrentRecord->Buffer())) indexChanged = true;
        if (BlobFieldCount() > 0) blobHeaderChanged = WriteRecordBlobs(image);
      }
      std::memcpy(scratch + kRecordIDOffset, image + kRecordIDOffset,
                  PhysicalRecordSize() - kRecordIDOffset);
    }
    // Status and link bytes as the current record has them.
    std::memcpy(scratch, FCurrentRecord->Buffer(), kRecordIDOffset);
    TakeWrittenRecord(number);
    std::memcpy(scratch, FCurrentRecord->Buffer(), FRecordSize);

    FlushBuffers(false, {.ForceHeaders = {.Data = true,
                                          .Index = indexChanged,
                                          .Blob = blobHeaderChanged}});
    FireRecordTrigger(*this, TRecordTrigger::AfterUpdate, number, scratch, FLastRecord->Buffer());
    if (Options.UnlockIt && pessimistic && RecordIsLocked(number)) UnlockRecord(number);
    scope.Finish();
  } catch (...) {
    ReleaseTriggerBlobs();
    throw;
  }
  ReleaseTriggerBlobs();
  ClearLastRecord();
}

void TDataCursor::CancelRecord() {
  if (FRemote && FIsOpen) return RemoteCancelRecord();
  if (DataSession().LockProtocol() == lpPessimistic && FCurrentRecord &&
      FCurrentRecord->Number() != 0 && RecordIsLocked(FCurrentRecord->Number()))
    UnlockRecord(FCurrentRecord->Number());
  ClearLastRecord();
}

}  // namespace qdb
