// Appending a record: the new record takes the slot at the head of the free record chain (a
// deleted record's, or a new one at the end of the file), its counters, its keys in every index,
// and becomes the cursor's current record.
#include <cstring>

#include "engine/base/md5.h"
#include "engine/base/unaligned.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/record_write_scope.h"
#include "engine/cursor/record_write_steps.h"
#include "engine/storage/data_record.h"

namespace qdb {

void TDataCursor::AppendRecord(uint8_t* RecordBuffer, const TAppendOptions& Options) {
  if (FRemote && FIsOpen) return RemoteAppendRecord(RecordBuffer, Options);
  CheckNotReadOnly();
  RunRecordWrite(*this, TRecordWriteKind::Append, RecordBuffer, -1,
                 [&] { AppendAttempt(RecordBuffer, Options); });
}

void TDataCursor::AppendAttempt(uint8_t* RecordBuffer, const TAppendOptions& Options) {
  try {
    ClearLastRecord();
    FireRecordTrigger(*this, TRecordTrigger::BeforeInsert, -1, RecordBuffer,
                      FLastRecord->Buffer());
    TRecordWriteScope scope(*this);
    const int32_t number = NextFreeRecordNumber();
    scope.LockRecord(number);
    scope.RememberPosition(Options.RefreshFilter, [this] {
      RefreshRangeAndFilterUpdate(FCurrentRecord->Number(), CurrentRecordBuffer(),
                                  CurrentRecordBuffer());
    });

    uint8_t* scratch = FScratchRecord->Buffer();
    std::memcpy(scratch, RecordBuffer, FRecordSize);
    FScratchRecord->SetNumber(number);
    // A cache cursor marks what it writes for the apply.
    scratch[kRecordStatusOffset] = FCachedUpdates ? kRecordCachedUpdate : kRecordActive;
    if (!Options.CopyRecordNo) StoreValue<int32_t>(scratch + kRecordLinkOffset, 0);
    if (!Options.SkipAutoInc && FHasAutoIncFields) SetAutoIncFields(scratch, false);
    if (FHasValidityChecks) CheckRecordValidity(scratch);
    SetRecordID(scratch, false);
    if (Options.SetRecordHash) {
      const auto hash = MD5DigestToBytes(CalcRecordHash(scratch));
      std::memcpy(scratch + kRecordHashOffset, hash.data(), hash.size());
    }
    if (!Options.SkipKeyChecks) CheckUniqueKeys(scratch, nullptr);

    bool blobHeaderChanged = false;
    {
      TRecordPin slot = SlotForAppend();
      uint8_t* image = slot->Buffer();
      const bool blobs = BlobFieldCount() > 0;
      // The chains a deleted record left in its slot are reused by the new record's BLOBs.
      if (blobs) {
        DetachBlobChains(scratch, number);
        CopyBlobBlocks(image, scratch, true);
      }
      std::memcpy(image, scratch, PhysicalRecordSize());
      slot->SetIsDirty(true);
      IncRecordCount();
      if (FHasAutoIncFields) SetAutoIncFields(image, true);
      SetRecordID(image, true);
      InsertRecordKeys(image, number);
      {
        TNumberedImage numbered(image, number);
        AddTextIndexWords(image);
        if (blobs) {
          UpdateBlobBlocks(image, true, true);
          blobHeaderChanged = WriteRecordBlobs(image);
        }
      }
      std::memcpy(scratch, image, PhysicalRecordSize());
    }
    TakeWrittenRecord(number);
    FCurRecordNumber = number;
    // The cursor stands on the new record.
    FBOF = false;
    FEOF = false;
    StoreValue<int32_t>(RecordBuffer + kRecordLinkOffset, number);

    FlushBuffers(false, {.ForceHeaders = {.Data = true, .Index = true, .Blob = blobHeaderChanged}});
    FireRecordTrigger(*this, TRecordTrigger::AfterInsert, number, CurrentRecordBuffer(),
                      FLastRecord->Buffer());
    scope.Finish();
  } catch (...) {
    ClearLastRecord();
    throw;
  }
  ClearLastRecord();
}

}  // namespace qdb
