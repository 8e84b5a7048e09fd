// What the record writes share: the keys of every index (positions 0 .. IndexCount), the record
// slots, the BLOB write-back, the written record made current, the cleared old record, and the
// write's locks and end steps.
//
// The checks run before the first change: a unique key already taken, or a key the index should
// hold and does not (a damaged index), refuses the write while the files are still as they were.
#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/base/error_codes.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/record_write_scope.h"
#include "engine/storage/data_record.h"

namespace qdb {

namespace {

// The key buffers below are left uncleared: GetKeyValues writes every byte of the current
// index's key, and nothing reads past it (clearing the whole buffer cost more than the key).
bool SameKey(const TKeyBuffer& left, const TKeyBuffer& right, uint16_t size) {
  return std::memcmp(left.data(), right.data(), size) == 0;
}

}  // namespace

void TDataCursor::CheckUniqueKeys(const uint8_t* Record, const uint8_t* OldRecord) {
  TKeyBuffer key;
  TKeyBuffer old;
  for (uint8_t pos = 0; pos <= IndexCount(); ++pos) {
    if (!IndexIsUnique(pos)) continue;
    SetCurrentIndex(pos);
    GetKeyValues(Record, key.data());
    if (OldRecord != nullptr) {
      GetKeyValues(OldRecord, old.data());
      if (SameKey(key, old, FKeySize)) continue;
    }
    if (KeyExists(key.data())) RaiseKeyViolation();
  }
}

void TDataCursor::RequireRecordKeys(const uint8_t* Record, const uint8_t* NewRecord) {
  TKeyBuffer key;
  TKeyBuffer changed;
  for (uint8_t pos = 0; pos <= IndexCount(); ++pos) {
    SetCurrentIndex(pos);
    GetKeyValues(Record, key.data());
    if (NewRecord != nullptr) {
      GetKeyValues(NewRecord, changed.data());
      if (SameKey(key, changed, FKeySize)) continue;
    }
    if (!KeyExists(key.data())) RaiseIndexCorrupt();
  }
}

void TDataCursor::InsertRecordKeys(const uint8_t* Record, int32_t Number) {
  TKeyBuffer key;
  for (uint8_t pos = 0; pos <= IndexCount(); ++pos) {
    SetCurrentIndex(pos);
    GetKeyValues(Record, key.data());
    InsertKey(key.data(), Number);
  }
}

bool TDataCursor::ChangeRecordKeys(const uint8_t* Record, const uint8_t* OldRecord,
                                   int32_t Number) {
  TKeyBuffer key;
  TKeyBuffer old;
  bool changed = false;
  for (uint8_t pos = 0; pos <= IndexCount(); ++pos) {
    SetCurrentIndex(pos);
    GetKeyValues(Record, key.data());
    GetKeyValues(OldRecord, old.data());
    if (SameKey(key, old, FKeySize)) continue;
    ChangeKey(old.data(), key.data(), Number);
    changed = true;
  }
  return changed;
}

void TDataCursor::DeleteRecordKeys(const uint8_t* Record) {
  TKeyBuffer key;
  for (uint8_t pos = 0; pos <= IndexCount(); ++pos) {
    SetCurrentIndex(pos);
    GetKeyValues(Record, key.data());
    DeleteKey(key.data());
  }
}

// ---- record slots ----

// Under the write lock no other writer can move the free chain; a fetch that still reports a
// change means the file is not what its header says.
TRecordPin TDataCursor::SlotForAppend(bool WrittenWhole) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    TRecordPin slot = AllocateRecord(WrittenWhole);
    if (slot) return slot;
  }
  RaiseCursorError(QDB_FILECORRUPT);
}

TRecordPin TDataCursor::SlotForWrite(int32_t Number) {
  return GetRecordThroughChanges(Number, kDirectionNone, false);
}

bool TDataCursor::WriteRecordBlobs(uint8_t* Image) {
  UpdateBlobSignatures(Image, true);
  const bool headerChanged = WriteBlobBuffers();
  UpdateBlobBlocks(Image, false, true);
  FreeAllBlobs(false, false);
  return headerChanged;
}

void TDataCursor::ReleaseTriggerBlobs() {
  if (BlobFieldCount() > 0 && !FSuppressTriggers) ReleaseBlobHandles(FLastRecord->Buffer(), false);
}

void TDataCursor::TakeWrittenRecord(int32_t Number) {
  TakeWrittenRecord(Number, FScratchRecord->Buffer(), FScratchRecord->Buffer());
}

void TDataCursor::TakeWrittenRecord(int32_t Number, const uint8_t* Image, const uint8_t* Row) {
  uint8_t* current = FCurrentRecord->Buffer();
  const size_t stored = std::min<size_t>(PhysicalRecordSize(), FRecordSize);
  std::memcpy(current, Image, stored);
  std::memcpy(current + stored, Row + stored, FRecordSize - stored);
  FCurrentRecord->SetNumber(Number);
  FCurrentRecord->SetOriginalNumber(Number);
  FCurrentRecord->SetIsDirty(false);
  CalculateFields(FCurrentRecord->Buffer());
}

void TDataCursor::ClearLastRecord() {
  if (!FLastRecord) return;
  ClearRecord(FLastRecord->Buffer());
  FLastRecord->SetNumber(0);
}

// ---- the write's locks and end steps ----

TWritePositionGuard::TWritePositionGuard(TDataCursor& cursor, bool refreshFilter,
                                         bool reposition, std::function<void()> refreshRecord)
    : FCursor(&cursor),
      FIndexPos(cursor.IndexPos()),
      FRefreshFilter(refreshFilter),
      FReposition(reposition),
      FRefreshRecord(std::move(refreshRecord)) {}

TWritePositionGuard::~TWritePositionGuard() {
  if (FCursor == nullptr) return;
  try {
    FCursor->SetCurrentIndex(FIndexPos);
    if (!FRefreshFilter) return;
    FCursor->RefreshRangeAndFilters();
    FCursor->RepositionCurrentRecord();
  } catch (...) {
    // Dropped: see the header.
  }
}

void TWritePositionGuard::Finish() {
  TDataCursor& cursor = *std::exchange(FCursor, nullptr);
  cursor.SetCurrentIndex(FIndexPos);
  if (!FRefreshFilter) return;
  FRefreshRecord();
  if (FReposition) cursor.RepositionCurrentRecord();
}

TRecordWriteScope::TRecordWriteScope(TDataCursor& cursor)
    : FTable(cursor), FRead(cursor), FCursor(cursor) {}

void TRecordWriteScope::LockRecord(int32_t recordNumber) { FRecord.emplace(FCursor, recordNumber); }

void TRecordWriteScope::RememberPosition(bool refreshFilter, std::function<void()> refreshRecord) {
  FPosition.emplace(FCursor, refreshFilter || FCursor.VisibleSetIsEveryLiveSlot(), refreshFilter,
                    std::move(refreshRecord));
}

void TRecordWriteScope::Finish() {
  if (FPosition) FPosition->Finish();
  if (FRecord) FRecord->Release();
  FRead.Close();
  FTable.Release();
}

}  // namespace qdb
