// Changing the current record, and abandoning an edit.
//
// An edit starts with GetCurrentRecord and LockIt, which keeps the record as it then stood in
// LastRecord (and under the pessimistic protocol locks it). Under the optimistic protocol the
// record is locked only while it is written, and another writer's change since the edit started
// shows as a hash that no longer matches. Only the indexes whose key changed are touched.
#include <cstring>
#include <optional>

#include "engine/base/error_codes.h"
#include "engine/base/md5.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/record_write_locks.h"
#include "engine/cursor/record_write_position.h"
#include "engine/cursor/record_write_steps.h"
#include "engine/storage/data_record.h"
#include "engine/storage/data_session.h"

namespace qdb {

void TDataCursor::ModifyRecord(uint8_t* RecordBuffer, const TModifyOptions& Options) {
  CheckNotReadOnly();
  RunRecordWrite(*this, TRecordWriteKind::Modify, RecordBuffer, FLastRecord->Number(),
                 [&] { ModifyAttempt(RecordBuffer, Options); });
}

void TDataCursor::ModifyAttempt(uint8_t* RecordBuffer, const TModifyOptions& Options) {
  const bool blobs = BlobFieldCount() > 0;
  try {
    FireRecordTrigger(*this, TRecordTrigger::BeforeUpdate, FCurrentRecord->Number(),
                      RecordBuffer, FLastRecord->Buffer());
    TWriteLockGuard table(*this);
    TCursorReadOperation read(*this);
    const int32_t number = FCurrentRecord->Number();
    if (number == 0) RaiseCursorError(QDB_NOCURRREC);
    const bool pessimistic = DataSession().LockProtocol() == lpPessimistic;
    std::optional<TRecordLockGuard> lock;
    if (!pessimistic && !FExclusive) {
      CheckRecordUnchanged(FLastRecord->Buffer(), FCurrentRecord->Buffer());
      if (FLastRecord->Number() != number) RaiseCursorError(QDB_KEYORRECDELETED);
      lock.emplace(*this, FLastRecord->Number());
    }
    TWritePositionGuard position(*this, Options.RefreshFilter, [this] {
      RefreshRangeAndFilterUpdate(FCurrentRecord->Number(), CurrentRecordBuffer(),
                                  FLastRecord->Buffer());
    });

    uint8_t* scratch = FScratchRecord->Buffer();
    std::memcpy(scratch, RecordBuffer, FRecordSize);
    FScratchRecord->SetNumber(number);
    // Status and the link bytes are the stored record's, whatever the caller's buffer holds.
    std::memcpy(scratch, FCurrentRecord->Buffer(), kRecordIDOffset);
    if (FHasValidityChecks) CheckRecordValidity(scratch);
    if (!FSuppressRecordIDs)
      std::memcpy(scratch + kRecordIDOffset, FCurrentRecord->Buffer() + kRecordIDOffset,
                  kRecordHashOffset - kRecordIDOffset);
    const auto hash = MD5DigestToBytes(CalcRecordHash(scratch));
    std::memcpy(scratch + kRecordHashOffset, hash.data(), hash.size());
    if (!Options.SkipKeyChecks) CheckUniqueKeys(scratch, FCurrentRecord->Buffer());
    RequireRecordKeys(FCurrentRecord->Buffer(), scratch);

    bool indexChanged = false;
    bool blobHeaderChanged = false;
    {
      TRecordPin slot = SlotForWrite(number);
      uint8_t* image = slot->Buffer();
      std::memcpy(image, scratch, PhysicalRecordSize());
      image[kRecordStatusOffset] = kRecordActive;
      slot->SetIsDirty(true);
      SetRecordID(image, true);
      indexChanged = ChangeRecordKeys(image, FCurrentRecord->Buffer(), number);
      if (UpdateTextIndexWords(image, FCurrentRecord->Buffer())) indexChanged = true;
      if (blobs) {
        UpdateBlobSignatures(image, true);
        blobHeaderChanged = WriteBlobBuffers();
        UpdateBlobBlocks(image, false, true);
        FreeAllBlobs(false, false);
      }
      std::memcpy(scratch, image, PhysicalRecordSize());
    }
    std::memcpy(FCurrentRecord->Buffer(), scratch, FRecordSize);
    FCurrentRecord->SetOriginalNumber(number);
    FCurrentRecord->SetIsDirty(false);
    CalculateFields(FCurrentRecord->Buffer());
    std::memcpy(scratch, FCurrentRecord->Buffer(), FRecordSize);

    FlushBuffers(false, {.ForceHeaders = {.Data = true,
                                          .Index = indexChanged,
                                          .Blob = blobHeaderChanged}});
    FireRecordTrigger(*this, TRecordTrigger::AfterUpdate, number, scratch, FLastRecord->Buffer());
    if (Options.UnlockIt && pessimistic && RecordIsLocked(number)) UnlockRecord(number);
    position.Finish();
    if (lock) lock->Release();
    read.Close();
    table.Release();
  } catch (...) {
    if (blobs && !FSuppressTriggers) ReleaseBlobHandles(FLastRecord->Buffer(), false);
    throw;
  }
  if (blobs && !FSuppressTriggers) ReleaseBlobHandles(FLastRecord->Buffer(), false);
  ClearLastRecord();
}

void TDataCursor::CancelRecord() {
  if (DataSession().LockProtocol() == lpPessimistic && FCurrentRecord &&
      FCurrentRecord->Number() != 0 && RecordIsLocked(FCurrentRecord->Number()))
    UnlockRecord(FCurrentRecord->Number());
  ClearLastRecord();
}

}  // namespace qdb
