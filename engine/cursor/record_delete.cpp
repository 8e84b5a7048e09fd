// Deleting the current record: its keys leave every index, its slot goes to the head of the free
// record chain (in a cache table it stays where it is, marked deleted), and the cursor moves on
// to the record after it.
//
// The record lock is held from the moment it is taken to the end, so every refusal (a record that
// changed, no current record) gives it back.
#include <cstring>

#include "engine/base/error_codes.h"
#include "engine/base/unaligned.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/record_write_scope.h"
#include "engine/cursor/record_write_steps.h"
#include "engine/storage/data_record.h"

namespace qdb {

void TDataCursor::DeleteRecord(uint8_t* RecordBuffer, bool RefreshFilter) {
  if (FRemote && FIsOpen) return RemoteDeleteRecord(RecordBuffer, RefreshFilter);
  CheckNotReadOnly();
  RunRecordWrite(*this, TRecordWriteKind::Delete, RecordBuffer, FCurrentRecord->Number(),
                 [&] { DeleteAttempt(RecordBuffer, RefreshFilter); });
}

void TDataCursor::DeleteAttempt(uint8_t* RecordBuffer, bool RefreshFilter) {
  try {
    FLastRecord->Copy(*FCurrentRecord);
    const int32_t number = FLastRecord->Number();
    FireRecordTrigger(*this, TRecordTrigger::BeforeDelete, number, CurrentRecordBuffer(),
                      FLastRecord->Buffer());
    TRecordWriteScope scope(*this);
    // Without a current record there is nothing to lock; the checks below refuse the delete.
    if (number > 0) scope.LockRecord(number);
    if (!FExclusive) {
      CheckRecordUnchanged(RecordBuffer, FCurrentRecord->Buffer());
      // Another writer deleted the record and the lock's refresh moved on to one that looks the
      // same.
      if (FCurrentRecord->Number() != number) RaiseCursorError(QDB_KEYORRECDELETED);
    }
    if ((FBOF && FEOF) || number == 0) {
      std::memset(RecordBuffer, 0, FRecordSize);
      RaiseCursorError(QDB_NOCURRREC);
    }
    scope.RememberPosition(RefreshFilter, [this, RecordBuffer] {
      RefreshRangeAndFilterDelete(FCurrentRecord->Number(), RecordBuffer);
    });
    RequireRecordKeys(FCurrentRecord->Buffer(), nullptr);

    bool blobHeaderChanged = false;
    {
      TRecordPin slot = SlotForWrite(number);
      uint8_t* image = slot->Buffer();
      // A cache table's slot keeps the number of the source record it stands for, which the
      // current record's copy may no longer show.
      const int32_t sourceNumber = LoadValue<int32_t>(image + kRecordLinkOffset);
      std::memcpy(image, FCurrentRecord->Buffer(), PhysicalRecordSize());
      if (FCacheTable) StoreValue<int32_t>(image + kRecordLinkOffset, sourceNumber);
      DeleteRecordKeys(image);
      DecRecordCount();
      {
        TNumberedImage numbered(image, number);
        blobHeaderChanged = DeleteRecordBlobsAndWords(image);
      }
      // A deleted slot of a cache table stays off the free chain: the apply still needs it.
      if (FCacheTable) {
        slot->SetStatus(kRecordDeleted);
      } else {
        ReleaseRecord(*slot);
      }
      std::memcpy(FCurrentRecord->Buffer(), image, PhysicalRecordSize());
      FCurrentRecord->SetIsDirty(false);
    }

    FlushBuffers(false, {.ForceHeaders = {.Data = true, .Index = true, .Blob = blobHeaderChanged}});
    ClearRecord(FScratchRecord->Buffer());
    FScratchRecord->SetNumber(number);
    FireRecordTrigger(*this, TRecordTrigger::AfterDelete, number, FScratchRecord->Buffer(),
                      FLastRecord->Buffer());
    scope.Finish();
  } catch (...) {
    ReleaseTriggerBlobs();
    ClearLastRecord();
    throw;
  }
  ReleaseTriggerBlobs();
  ClearLastRecord();
}

}  // namespace qdb
