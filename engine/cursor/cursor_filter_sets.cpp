// The visible set of a cursor with filters: each active filter's bitmap built from its candidate
// set, the range's bitmap, their intersection and count, and the upkeep of all of it when this
// cursor writes or deletes one record, without building anything again.
#include <algorithm>

#include "engine/base/flag_restore.h"
#include "engine/cursor/data_cursor.h"
#include "engine/storage/data_record.h"

namespace qdb {

// Works out which records a cursor's range and filters let through, and keeps that answer current.
// A full refresh builds the range bitmap, then each active filter's own bitmap, then intersects
// them into FFilterBitmap, counts it and derives the sorted key list from it. The order matters,
// since a filter may start from the range and from the filters before it. After a single write the
// later methods adjust the bits and keys of that one record instead. Bitmaps are indexed by record
// number and sized to PhysicalRecordsUsed, so they are resized before they are combined.
void TDataCursor::BuildRangeBitmap() {
  // Going through zero drops the bits of the previous range; a resize alone is used elsewhere here
  // to keep them.
  FRangeBitmap.SetBitCount(0);
  FRangeBitmap.SetBitCount(std::max(0, PhysicalRecordsUsed()));
  TKeyRange range;
  range.Begin = FBeginBuffer;
  range.End = FEndBuffer;
  ScanKeyRange(range, FRangeBitmap);
}

bool TDataCursor::RangeBitmapInUse() const {
  // Physical navigation ignores the range, so its bitmap must not narrow anything then.
  return FRangeInEffect && !IsPhysicalNavigation();
}

void TDataCursor::BuildFilterBitmap(TFilter& Filter) {
  BuildOneFilter(Filter, false);
}

// RangeBuilt tells that the caller has just built the range bitmap, so that a pass over many
// filters scans the range once and not once per filter.
void TDataCursor::BuildOneFilter(TFilter& Filter, bool RangeBuilt) {
  const int32_t used = PhysicalRecordsUsed();
  if (!Filter.IsActive() || used <= 0) return;
  FFilterBitmap.SetBitCount(used);
  // Without a range or earlier bitmaps to start from, an equality is answered by its keys alone.
  if (!RangeBitmapInUse() && !Filter.UseExistingBitmaps()) {
    TFlagRestore building(FBuildingFilters, true);
    if (Filter.UpdateBySeek()) return;
  }
  TDataBitmap& bitmap = Filter.FilterBitmap();
  // Tells Update what the bitmap holds on entry: eoNOTDEFINED for every slot, eoAND for a
  // candidate set that the result must stay within.
  TExpOperator upper = eoNOTDEFINED;
  if (RangeBitmapInUse()) {
    if (!RangeBuilt) BuildRangeBitmap();
    bitmap.Assign(FRangeBitmap);
    upper = eoAND;
  } else {
    bitmap.SetBitCount(used);
    bitmap.SetBits();
  }
  // Only filters ahead of this one in FFilters count, as a full pass has built those already. For
  // the third filter with no range, the first one's bitmap is assigned over the all-set bits and
  // the second's is ANDed to it.
  if (Filter.OptimizeLevel() != olFull && Filter.UseExistingBitmaps()) {
    for (const auto& earlier : FFilters) {
      if (earlier.get() == &Filter) break;
      if (!earlier->IsActive()) continue;
      earlier->FilterBitmap().SetBitCount(used);
      if (upper == eoAND) {
        bitmap.AndBits(earlier->FilterBitmap());
      } else {
        bitmap.Assign(earlier->FilterBitmap());
      }
      upper = eoAND;
    }
  }
  // While this flag is up RefreshFilters returns at once, so evaluating a filter cannot start a
  // rebuild of the bitmaps in use.
  TFlagRestore building(FBuildingFilters, true);
  Filter.Update(upper);
}

void TDataCursor::BuildFilterBitmaps() {
  if (!FFiltersInEffect || PhysicalRecordsUsed() <= 0) return;
  if (RangeBitmapInUse()) BuildRangeBitmap();
  for (const auto& filter : FFilters) BuildOneFilter(*filter, true);
}

void TDataCursor::CountFilterRecords() {
  // Reset on every path; only CombineSeekRecords sets it again, when its record list describes the
  // visible set.
  FVisibleSeekListed = false;
  if (!FFiltersInEffect) return;
  const int32_t used = PhysicalRecordsUsed();
  if (used <= 0) {
    FFilterRecordCount = 0;
    return;
  }
  if (!RangeBitmapInUse() && !AnyFilterActive()) {
    // Physical order alone: the bitmap of the slots not deleted is kept by the writes.
    FFilterRecordCount = TotalRecordCount();
    return;
  }
  FFilterBitmap.SetBitCount(used);
  if (CombineSeekRecords(used)) return;
  if (RangeBitmapInUse()) {
    FRangeBitmap.SetBitCount(used);
    FFilterBitmap.Assign(FRangeBitmap);
  } else {
    FFilterBitmap.SetBits();
  }
  for (const auto& filter : FFilters) {
    if (!filter->IsActive()) continue;
    filter->FilterBitmap().SetBitCount(used);
    FFilterBitmap.AndBits(filter->FilterBitmap());
  }
  FFilterRecordCount = FFilterBitmap.TotalBitsSet();
  if (RangeBitmapInUse()) FFilterRecordCount = std::min(FFilterRecordCount, TotalRecordCount());
}

// Takes a shortcut when exactly one filter is active, no range is in use and that filter holds a
// list of its records. Returns false before changing anything if it does not apply, and the caller
// then intersects in full.
bool TDataCursor::CombineSeekRecords(int32_t Used) {
  if (RangeBitmapInUse()) return false;
  const TFilter* only = nullptr;
  for (const auto& filter : FFilters) {
    if (!filter->IsActive()) continue;
    if (only != nullptr) return false;
    only = filter.get();
  }
  const std::vector<int32_t>* records = only != nullptr ? only->SeekRecords() : nullptr;
  // The list is used only if it agrees with the bitmap in size and count: 3 listed records against
  // 4 set bits means the full way.
  if (records == nullptr || only->FilterBitmap().BitCount() != Used ||
      only->FilterBitmap().TotalBitsSet() != static_cast<int32_t>(records->size()))
    return false;
  // The visible set is the one filter's bitmap: the bits of the last such combination are
  // cleared and the filter's set, rather than every word of the table's bitmap rewritten.
  for (const int32_t record : FVisibleSeekRecords)
    if (record <= FFilterBitmap.BitCount()) FFilterBitmap.ClearBit(record);
  // Bits left over come from a full combination, which the old list does not describe. Going from
  // {4, 9} to {7} after a listed one clears two bits, finds none left and sets one.
  if (FFilterBitmap.TotalBitsSet() != 0) FFilterBitmap.ClearBits();
  for (const int32_t record : *records) FFilterBitmap.SetBit(record);
  FVisibleSeekRecords = *records;
  FVisibleSeekListed = true;
  FFilterRecordCount = FFilterBitmap.TotalBitsSet();
  return true;
}

void TDataCursor::CombineVisibleSet() {
  if (!FFiltersInEffect) {
    ClearFilterKeys();
    return;
  }
  // This comes first because CountFilterRecords, with no range and no active filter, takes the
  // table's total and leaves the bits of FFilterBitmap alone.
  if (VisibleSetIsEveryLiveSlot()) BuildVisibleBitmap();
  CountFilterRecords();
  // Has to follow the count, which decides whether the record list is valid; nullptr means there
  // is no list to work from.
  BuildFilterKeysOf(FVisibleSeekListed ? &FVisibleSeekRecords : nullptr);
}

void TDataCursor::RefreshFilters() {
  if (!FFiltersInEffect || FBuildingFilters) return;
  TFlagRestore building(FBuildingFilters, true);
  BuildFilterBitmaps();
  CombineVisibleSet();
}

bool TDataCursor::AnyFilterActive() const {
  return std::any_of(FFilters.begin(), FFilters.end(), [](const auto& f) { return f->IsActive(); });
}

// ---- one record ----

void TDataCursor::UpdateRangeAndFilterBits(int32_t RecordNumber, const uint8_t* RecordBuffer) {
  // The write may have added a slot, so both bitmaps are resized before a bit is touched.
  const int32_t used = PhysicalRecordsUsed();
  FFilterBitmap.SetBitCount(used);
  FRangeBitmap.SetBitCount(used);
  if (RecordNumber > used) return;
  // A null RecordBuffer gives no key or fields to test, so the range and filter bits stay as they
  // are.
  if (RangeBitmapInUse() && RecordBuffer != nullptr) {
    TKeyBuffer key{};
    GetKeyValues(RecordBuffer, key.data());
    if (KeyInRange(key.data())) {
      FRangeBitmap.SetBit(RecordNumber);
    } else {
      FRangeBitmap.ClearBit(RecordNumber);
    }
  }
  bool anyActive = false;
  for (const auto& filter : FFilters) {
    if (!filter->IsActive()) continue;
    anyActive = true;
    if (RecordBuffer != nullptr) filter->UpdateRecord(RecordNumber, RecordBuffer);
  }
  if (!anyActive) FFilterBitmap.SetBit(RecordNumber);
}

// A null OldKey only adds, a null NewKey only removes. Changing B to D in {A, B, C} erases index
// 1, then finds the place for D at index 2 of {A, C}. The record's bit in FFilterBitmap must be
// current before the call, as it decides whether the new key goes in.
void TDataCursor::UpdateFilterKey(int32_t RecordNumber, const uint8_t* NewKey,
                                  const uint8_t* OldKey) {
  if (FFilterKeys.empty()) return;
  size_t index = 0;
  if (OldKey != nullptr && SearchFilterKeys(OldKey, index))
    FFilterKeys.erase(FFilterKeys.begin() + static_cast<std::ptrdiff_t>(index));
  if (NewKey == nullptr || FFilterRecordCount <= 0 || !FFilterBitmap.BitSet(RecordNumber)) return;
  // A key already listed is not entered twice; otherwise the search has left in index the place
  // that keeps the list sorted.
  if (SearchFilterKeys(NewKey, index)) return;
  FFilterKeys.insert(FFilterKeys.begin() + static_cast<std::ptrdiff_t>(index),
                     std::vector<uint8_t>(NewKey, NewKey + FKeySize));
}

// Answers whether the record is visible and, on the way, corrects its range and filter bits from
// the buffer's contents.
bool TDataCursor::VerifyRangeAndFilters(int32_t RecordNumber, const uint8_t* RecordBuffer) {
  if (PhysicalRecordsUsed() <= 0) return false;
  if (IsPhysicalNavigation()) return true;
  const bool deleted = RecordBuffer[0] == kRecordDeleted;
  // Record numbers start at 1; one outside the range bitmap has no bit there to change.
  const bool counted = RecordNumber >= 1 && RecordNumber <= FRangeBitmap.BitCount();
  if (deleted) {
    if (FFiltersInEffect) {
      if (counted) FRangeBitmap.ClearBit(RecordNumber);
      for (const auto& filter : FFilters)
        if (filter->IsActive()) filter->DeleteRecord(RecordNumber);
    }
    return false;
  }
  bool inRange = true;
  // Physical navigation has returned above, so from here a range in effect is also one whose
  // bitmap is in use.
  if (FRangeInEffect) {
    TKeyBuffer key{};
    GetKeyValues(RecordBuffer, key.data());
    inRange = KeyInRange(key.data());
  }
  if (!FFiltersInEffect) return inRange;
  if (RangeBitmapInUse() && counted) {
    if (inRange) {
      FRangeBitmap.SetBit(RecordNumber);
    } else {
      FRangeBitmap.ClearBit(RecordNumber);
    }
  }
  // Every active filter is asked, so that each keeps its bit up to date.
  bool visible = inRange;
  // The call has to stay on the left of &&: on the right it would be skipped as soon as visible is
  // false, for instance for a record out of range.
  for (const auto& filter : FFilters)
    if (filter->IsActive()) visible = filter->VerifyRecord(RecordNumber, RecordBuffer) && visible;
  return visible;
}

}  // namespace qdb
