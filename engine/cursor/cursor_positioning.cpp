// Record-level positioning on top of the key moves: the beginning, the end and a record number;
// loading the current record and making sure it is still visible; finding it again after a
// change; the range part of the refresh; and the read-ahead counts the table files ask for.
#include <algorithm>
#include <climits>

#include "engine/cursor/data_cursor.h"
#include "engine/storage/buffered_file.h"
#include "engine/storage/data_record.h"

namespace qdb {

// ---- beginning, end and record number ----

void TDataCursor::SetToBegin() {
  if (FRemote && FIsOpen) return RemoteMove(TRemoteMove::Begin);
  TCursorReadOperation operation(*this);
  GoToFirstKey();
  RefreshCurrentRecord(kDirectionForward);
  VerifyCurrentRecord(kDirectionForward);
  if (!FEOF) {
    // The cursor stands on the first visible record: a step back would fail there and only set
    // BOF, re-reading the record this read operation just read.
    FBOF = true;
    return;
  }
  // Nothing visible: one step back settles BOF and EOF as on an empty table.
  MoveBy(-1);
  RefreshCurrentRecord(kDirectionBackward);
  VerifyCurrentRecord(kDirectionBackward);
}

void TDataCursor::SetToEnd() {
  if (FRemote && FIsOpen) return RemoteMove(TRemoteMove::End);
  TCursorReadOperation operation(*this);
  GoToLastKey();
  RefreshCurrentRecord(kDirectionBackward);
  VerifyCurrentRecord(kDirectionBackward);
  MoveBy(1);
  RefreshCurrentRecord(kDirectionForward);
  VerifyCurrentRecord(kDirectionForward);
}

bool TDataCursor::SetToRecordNumber(int32_t Value) {
  if (FRemote && FIsOpen) return RemoteSetToRecordNumber(Value);
  TCursorReadOperation operation(*this);
  GoToSequenceNumber(Value);
  RefreshCurrentRecord(kDirectionForward);
  VerifyCurrentRecord(kDirectionForward);
  return RecordNumber() == Value;
}

// ---- the current record ----

void TDataCursor::RefreshCurrentRecord(uint8_t Direction) {
  if (!FCurrentRecord) return;
  const int32_t number = PhysicalRecordNumber();
  TRecordPin record;
  if (number != 0) {
    record = GetRecord(number, Direction, true);
    // The table changed while the record came from disk: the second read sees the change.
    if (!record) record = GetRecord(number, Direction, true);
  }
  if (record) {
    FCurrentRecord->Copy(*record);
    record.Release();
  } else {
    std::fill_n(FCurrentRecord->Buffer(), FRecordSize, uint8_t{0});
    FCurrentRecord->SetNumber(0);
  }
  FCurrentRecord->SetIsDirty(false);
  CalculateFields(FCurrentRecord->Buffer());
}

void TDataCursor::SetCurrentRecord(int32_t RecNumber) {
  TCursorReadOperation operation(*this);
  if (RecNumber < 1 || RecNumber > PhysicalRecordsUsed()) {
    std::fill_n(FCurrentRecord->Buffer(), FRecordSize, uint8_t{0});
    FCurrentRecord->SetNumber(0);
    return;
  }
  FCurRecordNumber = RecNumber;
  TRecordPin record = GetRecord(RecNumber, kDirectionForward, true);
  if (!record) record = GetRecord(RecNumber, kDirectionForward, true);
  if (record) {
    FCurrentRecord->Copy(*record);
    FCurrentRecord->SetIsDirty(false);
  }
  FBOF = false;
  FEOF = false;
  CalculateFields(FCurrentRecord->Buffer());
}

bool TDataCursor::CurrentRecordVisible() {
  if (IsPhysicalNavigation()) return true;
  const int32_t number = PhysicalRecordNumber();
  if (number == 0 || FCurrentRecord->Number() != number) return false;
  // Asked again rather than read from the bitmaps: the record may have been changed by another
  // cursor or process since they were built, and each filter keeps its bit up to date. While the
  // bitmaps are being built they are the filters' answers, and asking again would only repeat
  // them (a callback filter would hear of the record twice).
  if (!FBuildingFilters) return VerifyRangeAndFilters(number, FCurrentRecord->Buffer());
  if (FCurrentRecord->Status() == kRecordDeleted) return false;
  if (FRangeInEffect) {
    TKeyBuffer key{};
    GetKeyValues(FCurrentRecord->Buffer(), key.data());
    if (!KeyInRange(key.data())) return false;
  }
  return !FFiltersInEffect || FFilterBitmap.BitSet(number);
}

void TDataCursor::StepPastInvisible(int32_t N, uint8_t Direction) {
  // The record is gone from the visible set: out of the count and the key list before the step,
  // which then passes over it.
  CountFilterRecords();
  if (const uint8_t* key = GetCurrentKey(); key != nullptr && !IsPhysicalNavigation())
    DeleteFilterKey(key);
  MoveBy(N);
  RefreshCurrentRecord(Direction);
}

void TDataCursor::VerifyCurrentRecord(uint8_t Direction) {
  const bool backward = Direction == kDirectionBackward;
  const uint8_t back = backward ? kDirectionForward : kDirectionBackward;
  // Each step moves to another key or sets the flag of its direction, so both loops end.
  while (!(backward ? FBOF : FEOF)) {
    if (CurrentRecordVisible()) return;
    StepPastInvisible(backward ? -1 : 1, Direction);
  }
  while (!(backward ? FEOF : FBOF)) {
    if (CurrentRecordVisible()) {
      (backward ? FBOF : FEOF) = true;
      return;
    }
    StepPastInvisible(backward ? 1 : -1, back);
  }
  FBOF = true;
  FEOF = true;
}

void TDataCursor::RepositionCurrentRecord() {
  if (IsPhysicalNavigation()) {
    FSequenceNumber = 0;
    ResyncPhysicalRecord();
  } else {
    RepositionOnKey();
  }
  RefreshCurrentRecord(kDirectionNone);
  VerifyCurrentRecord(kDirectionNone);
}

void TDataCursor::RefreshRangeAndFilters() {
  UpdateFiltersInEffect();
  CalcRangeSequenceNumbers();
  RefreshFilters();
}

void TDataCursor::RefreshRangeAndFilterUpdate(int32_t RecordUpdated, const uint8_t* RecordBuffer,
                                              const uint8_t* OldRecordBuffer) {
  UpdateFiltersInEffect();
  CalcRangeSequenceNumbers();
  if (!FFiltersInEffect || FBuildingFilters || RecordUpdated < 1) return;
  UpdateRangeAndFilterBits(RecordUpdated, RecordBuffer);
  CountFilterRecords();
  if (FFilterKeys.empty() || RecordBuffer == nullptr) return;
  TKeyBuffer newKey{};
  TKeyBuffer oldKey{};
  GetKeyValues(RecordBuffer, newKey.data());
  if (OldRecordBuffer != nullptr) GetKeyValues(OldRecordBuffer, oldKey.data());
  UpdateFilterKey(RecordUpdated, newKey.data(),
                  OldRecordBuffer != nullptr ? oldKey.data() : nullptr);
}

void TDataCursor::RefreshRangeAndFilterAppends(std::span<const int32_t> RecordsAppended) {
  UpdateFiltersInEffect();
  CalcRangeSequenceNumbers();
  if (!FFiltersInEffect || FBuildingFilters) return;
  for (const int32_t number : RecordsAppended)
    if (number >= 1) UpdateRangeAndFilterBits(number, nullptr);
  CountFilterRecords();
}

void TDataCursor::RefreshRangeAndFilterDelete(int32_t RecordDeleted,
                                              const uint8_t* RecordBuffer) {
  UpdateFiltersInEffect();
  CalcRangeSequenceNumbers();
  if (!FFiltersInEffect || FBuildingFilters || RecordDeleted < 1) return;
  if (RecordDeleted <= FRangeBitmap.BitCount()) FRangeBitmap.ClearBit(RecordDeleted);
  if (RecordDeleted <= FFilterBitmap.BitCount()) FFilterBitmap.ClearBit(RecordDeleted);
  for (const auto& filter : FFilters)
    if (filter->IsActive()) filter->DeleteRecord(RecordDeleted);
  CountFilterRecords();
  if (FFilterKeys.empty() || RecordBuffer == nullptr) return;
  TKeyBuffer key{};
  GetKeyValues(RecordBuffer, key.data());
  DeleteFilterKey(key.data());
}

// ---- errors and callbacks ----

void TDataCursor::CheckError(uint16_t ErrorCode, const std::string& ErrorMsg) const {
  if (ErrorCode != 0) RaiseCursorError(ErrorCode, {.Message = ErrorMsg});
}

bool TDataCursor::DoSteppedProgress(const std::string& Step, uint16_t PercentDone) {
  if (!FSteppedProgressCallback) return true;
  return FSteppedProgressCallback(FSteppedProgressClientData, Step, PercentDone);
}

bool TDataCursor::DoProgress(uint16_t PercentDone) {
  if (!FProgressCallback) return true;
  return FProgressCallback(FProgressClientData, PercentDone);
}

// ---- read-ahead ----

TDataCursor::TPhysicalWalk::TPhysicalWalk(TDataCursor& Cursor, const TDataBitmap& Bitmap)
    : FCursor(Cursor),
      FFormerBitmap(Cursor.FWalkBitmap),
      FFormerRecordNumber(Cursor.FWalkRecordNumber) {
  FCursor.FWalkBitmap = &Bitmap;
  FCursor.FWalkRecordNumber = 0;
}

TDataCursor::TPhysicalWalk::~TPhysicalWalk() {
  FCursor.FWalkBitmap = FFormerBitmap;
  FCursor.FWalkRecordNumber = FFormerRecordNumber;
}

namespace {

// Starting with 1 for record At, the records set in Bitmap next to it in Direction, at most Count;
// a run of unset numbers is crossed when it is at most Count div 4 + 2 long (and not counted). With
// Cached, the run ends before a record that file holds: a walk through a cache that its own loads
// keep evicting meets one every few records, and counting on to Count at each of those misses
// would cost the walk the square of its length.
int32_t CountPhysicalRun(const TDataBitmap& Bitmap, int32_t At, int32_t Count, uint8_t Direction,
                         const TBufferedFile* Cached) {
  const bool backward = Direction == kDirectionBackward;
  const int32_t longestGap = Count / 4 + 2;
  int32_t counted = 1;
  while (counted < Count) {
    int32_t next = At;
    if (!(backward ? Bitmap.PriorBitSet(next) : Bitmap.NextBitSet(next))) break;
    const int32_t gap = (backward ? At - next : next - At) - 1;
    if (gap > longestGap || (Cached != nullptr && Cached->CachedBuffer(next) != nullptr)) break;
    ++counted;
    At = next;
  }
  return counted;
}

}  // namespace

int32_t TDataCursor::CalcReadAheadRecords(int32_t count, uint8_t direction,
                                          const TBufferedFile* cached) {
  int32_t adjacent = 1;
  if (FWalkBitmap != nullptr) {
    adjacent = CountPhysicalRun(*FWalkBitmap, FWalkRecordNumber, count, direction, cached);
  } else if (IsPhysicalNavigation()) {
    adjacent = CountPhysicalRun(FFilterBitmap, FCurRecordNumber, count, direction, cached);
  } else if (FCurrentPage && FCurKeyCounter >= 1 &&
             FCurKeyCounter <= FCurrentPage->NumberOfKeys()) {
    adjacent = CountAdjacentRecords(*FCurrentPage, count, FCurKeyCounter, direction);
  }
  const int32_t result = std::max(adjacent, FReadAheadRecords);
  ++FTotalReadAheads;
  FTotalSizeReadAheads += result;
  return result;
}

int32_t TDataCursor::CountAdjacentRecords(TPage& Page, int32_t Count, int32_t KeyCounter,
                                          uint8_t Direction) const {
  const int32_t n = Page.NumberOfKeys();
  if (n == 0) RaiseIndexCorrupt();
  if (KeyCounter < 1 || KeyCounter > n) return 1;
  const int32_t step = Direction == kDirectionBackward ? -1 : 1;
  int32_t counted = 1;
  int32_t previous = Page.GetRecordNumber(KeyCounter);
  for (int32_t k = KeyCounter + step; counted < Count && k >= 1 && k <= n; k += step) {
    const int32_t number = Page.GetRecordNumber(k);
    if (number != previous + step) break;
    // A key the walk passes over (outside the range, its record dropped by the filters) ends the
    // run: only a walk reads ahead, and a probe for one key reads its one record.
    if (!KeyInRange(Page.GetKey(k)) ||
        (FFiltersInEffect && !FBuildingFilters && !FFilterBitmap.BitSet(number)))
      break;
    previous = number;
    ++counted;
  }
  return counted;
}

int32_t TDataCursor::CalcPhysicalReadAhead(int32_t Count, uint8_t Direction) const {
  return CountPhysicalRun(FFilterBitmap, FCurRecordNumber, Count, Direction, nullptr);
}

int32_t TDataCursor::CalcReadAheadBlocks(int32_t count) {
  // The files read at least the block asked for.
  return std::max(1, std::min(count, FReadAheadBlocks));
}

int32_t TDataCursor::CalcBlobBlocks(int64_t Size, int64_t Done) {
  if (Size <= 0 || Done >= Size) return 1;
  const int64_t buffer = BlobBlockBufferSize();
  if (buffer <= 0) return 1;
  const int64_t blocks = (Size - std::max<int64_t>(Done, 0) + buffer - 1) / buffer;
  return static_cast<int32_t>(std::min<int64_t>(blocks, INT32_MAX));
}

}  // namespace qdb
