#include "engine/cursor/append_run.h"

#include <cstring>

#include "engine/base/md5.h"
#include "engine/base/unaligned.h"
#include "engine/storage/data_record.h"
#include "engine/storage/data_table.h"
#include "engine/storage/index_definition.h"

namespace qdb {

TAppendRun::TAppendRun(TDataCursor& cursor) : FCursor(cursor) {
  const TDataCursor& c = cursor;
  FBatched = c.FDataTable != nullptr && !(c.FRemote && c.FIsOpen) && c.FExclusive &&
             !c.FReadOnly && c.FSuppressTriggers && !c.FCachedUpdates &&
             !c.FHasValidityChecks && c.BlobFieldCount() == 0 && c.TextIndexFields().empty();
  if (!FBatched) return;
  FTable.emplace(cursor);
  FRead.emplace(cursor);
  FIndexPos = cursor.FIndexPos;
  FRefreshVisibleSet = cursor.VisibleSetIsEveryLiveSlot();
  if (cursor.FHasAutoIncFields) FAutoIncFields = cursor.AutoIncFields();
  FHashWaits = HashCanWait();
  cursor.ClearLastRecord();
}

bool TAppendRun::HashCanWait() const {
  const TDataCursor& c = FCursor;
  if (FRefreshVisibleSet || c.FHasExpressionFields) return false;
  for (uint8_t pos = 0; pos <= c.IndexCount(); ++pos) {
    const TIndexDefinition* index = c.GetIndexDefinition(pos);
    if (index == nullptr) continue;
    for (uint8_t k = 0; k < index->KeyFieldCount && k < kMaxKeyFields; ++k)
      if (index->KeyFields[k] == kRecordHashFieldNum) return false;
  }
  return true;
}

void TAppendRun::HashWaitingRows() {
  if (FWaitingCount == 0) return;
  TDataCursor& c = FCursor;
  const uint8_t* images[kMD5Lanes];
  for (size_t k = 0; k < FWaitingCount; ++k) images[k] = FWaiting[k]->Buffer();
  TMD5Digest hashes[kMD5Lanes];
  c.CalcRecordHashes(images, FWaitingCount, hashes);
  const int32_t current = c.FCurrentRecord ? c.FCurrentRecord->Number() : 0;
  for (size_t k = 0; k < FWaitingCount; ++k) {
    const auto bytes = MD5DigestToBytes(hashes[k]);
    TRecord& slot = *FWaiting[k];
    std::memcpy(slot.Buffer() + kRecordHashOffset, bytes.data(), bytes.size());
    slot.SetIsDirty(true);
    if (slot.Number() == current)
      std::memcpy(c.FCurrentRecord->Buffer() + kRecordHashOffset, bytes.data(), bytes.size());
  }
  for (size_t k = 0; k < FWaitingCount; ++k) FWaiting[k].Release();
  FWaitingCount = 0;
}

TAppendRun::~TAppendRun() {
  if (!FBatched || FEnded) return;
  try {
    End();
  } catch (...) {
    // Dropped: the failure that ended the run early is the one the caller sees.
  }
}

void TAppendRun::Append(uint8_t* RecordBuffer, bool SetRecordHash) {
  if (!FBatched) {
    FCursor.AppendRecord(RecordBuffer, {.RefreshFilter = false,
                                        .SetRecordHash = SetRecordHash,
                                        .SkipKeyChecks = true,
                                        .SkipAutoInc = true,
                                        .CopyRecordNo = false});
    return;
  }
  TDataCursor& c = FCursor;
  const int32_t number = c.NextFreeRecordNumber();
  uint8_t* scratch = c.FScratchRecord->Buffer();
  std::memcpy(scratch, RecordBuffer, c.FRecordSize);
  c.FScratchRecord->SetNumber(number);
  scratch[kRecordStatusOffset] = kRecordActive;
  StoreValue<int32_t>(scratch + kRecordLinkOffset, 0);
  c.SetRecordID(scratch, false);
  const bool hashWaits = SetRecordHash && FHashWaits;
  if (SetRecordHash && !hashWaits) {
    const auto hash = MD5DigestToBytes(c.CalcRecordHash(scratch));
    std::memcpy(scratch + kRecordHashOffset, hash.data(), hash.size());
  }
  {
    TRecordPin slot = c.SlotForAppend();
    uint8_t* image = slot->Buffer();
    std::memcpy(image, scratch, c.PhysicalRecordSize());
    slot->SetIsDirty(true);
    c.IncRecordCount();
    if (c.FHasAutoIncFields) c.RaiseAutoIncCounter(image, FAutoIncFields);
    c.SetRecordID(image, true);
    c.InsertRecordKeys(image, number);
    // Nothing above changed the image, so the scratch copy already holds the written record.
    if (hashWaits) FWaiting[FWaitingCount++] = std::move(slot);
  }
  ++FWritten;
  c.TakeWrittenRecord(number);
  c.FCurRecordNumber = number;
  c.FBOF = false;
  c.FEOF = false;
  StoreValue<int32_t>(RecordBuffer + kRecordLinkOffset, number);
  if (FRefreshVisibleSet) {
    // A visible set of every live slot takes in each record as it is written.
    c.SetCurrentIndex(FIndexPos);
    c.RefreshRangeAndFilterUpdate(number, c.CurrentRecordBuffer(), c.CurrentRecordBuffer());
  }
  if (FWaitingCount == kMD5Lanes) HashWaitingRows();
}

void TAppendRun::Finish() {
  if (!FBatched || FEnded) return;
  End();
}

void TAppendRun::End() {
  FEnded = true;
  TDataCursor& c = FCursor;
  HashWaitingRows();
  c.SetCurrentIndex(FIndexPos);
  if (FWritten > 0) {
    // Each write raises the stamps once, as one AppendRecord a row would.
    for (int32_t k = 1; k < FWritten; ++k)
      c.FDataTable->UpdateHeaderStamps({.Data = true, .Index = true});
    c.FlushBuffers(false, {.ForceHeaders = {.Data = true, .Index = true}});
  }
  c.ClearLastRecord();
  FRead->Close();
  FTable->Release();
}

}  // namespace qdb
