// What the record writes share: the keys of every index (positions 0 .. IndexCount), the record
// slots, the cleared old record, and the end step that gives the write's former index back.
//
// The checks run before the first change: a unique key already taken, or a key the index should
// hold and does not (a damaged index), refuses the write while the files are still as they were.
#include <cstring>
#include <utility>

#include "engine/base/error_codes.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/record_write_position.h"
#include "engine/storage/data_record.h"

namespace qdb {

namespace {

bool SameKey(const TKeyBuffer& left, const TKeyBuffer& right, uint16_t size) {
  return std::memcmp(left.data(), right.data(), size) == 0;
}

}  // namespace

void TDataCursor::CheckUniqueKeys(const uint8_t* Record, const uint8_t* OldRecord) {
  TKeyBuffer key{};
  TKeyBuffer old{};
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
  TKeyBuffer key{};
  TKeyBuffer changed{};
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
  TKeyBuffer key{};
  for (uint8_t pos = 0; pos <= IndexCount(); ++pos) {
    SetCurrentIndex(pos);
    GetKeyValues(Record, key.data());
    InsertKey(key.data(), Number);
  }
}

bool TDataCursor::ChangeRecordKeys(const uint8_t* Record, const uint8_t* OldRecord,
                                   int32_t Number) {
  TKeyBuffer key{};
  TKeyBuffer old{};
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
  TKeyBuffer key{};
  for (uint8_t pos = 0; pos <= IndexCount(); ++pos) {
    SetCurrentIndex(pos);
    GetKeyValues(Record, key.data());
    DeleteKey(key.data());
  }
}

// ---- record slots ----

// Under the write lock no other writer can move the free chain; a fetch that still reports a
// change means the file is not what its header says.
TRecordPin TDataCursor::SlotForAppend() {
  for (int attempt = 0; attempt < 3; ++attempt) {
    TRecordPin slot = AllocateRecord();
    if (slot) return slot;
  }
  RaiseCursorError(QDB_FILECORRUPT);
}

TRecordPin TDataCursor::SlotForWrite(int32_t Number) {
  return GetRecordThroughChanges(Number, kDirectionNone, false);
}

void TDataCursor::ClearLastRecord() {
  if (!FLastRecord) return;
  ClearRecord(FLastRecord->Buffer());
  FLastRecord->SetNumber(0);
}

// ---- the former index ----

TWritePositionGuard::TWritePositionGuard(TDataCursor& cursor, bool refreshFilter,
                                         std::function<void()> refreshRecord)
    : FCursor(&cursor),
      FIndexPos(cursor.IndexPos()),
      FRefreshFilter(refreshFilter),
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
  cursor.RepositionCurrentRecord();
}

}  // namespace qdb
