// The sorted key list of a filtered cursor that shows few records, and the navigation over it:
// while the list is in use, the first and last record, moves by N, record numbers and finds look
// entries up in the list and stand on their keys in the tree, never walking the keys between.
#include <algorithm>
#include <cstring>

#include "engine/cursor/data_cursor.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"

namespace qdb {

namespace {

// Looking an entry up in the tree again after the list was rebuilt because the table changed.
constexpr int kMaxListRebuilds = 3;

}  // namespace

void TDataCursor::ClearFilterKeys() {
  FFilterKeys.clear();
  FFilterKeyIndexPos = -1;
  FFilterKeyPos = 0;
}

bool TDataCursor::SearchFilterKeys(const uint8_t* Key, size_t& Index) const {
  const auto place = std::lower_bound(FFilterKeys.begin(), FFilterKeys.end(), Key,
                                      [&](const std::vector<uint8_t>& entry, const uint8_t* key) {
                                        return CompareKeys(entry.data(), key, FKeySize) < 0;
                                      });
  Index = static_cast<size_t>(place - FFilterKeys.begin());
  return place != FFilterKeys.end() && CompareKeys(place->data(), Key, FKeySize) == 0;
}

void TDataCursor::BuildFilterKeys() {
  BuildFilterKeysOf(nullptr);
}

void TDataCursor::BuildFilterKeysOf(const std::vector<int32_t>* Visible) {
  ClearFilterKeys();
  if (!FFiltersInEffect) return;
  const int32_t used = PhysicalRecordsUsed();
  if (used <= 0 || IsPhysicalNavigation() || FRangeInEffect || FFilterRecordCount == 0 ||
      FKeySize == 0)
    return;
  const double share = static_cast<double>(FFilterRecordCount) / used * 100.0;
  if (share > static_cast<double>(DataSession().DataEngine()->FilterIndexThreshhold)) return;
  TCursorReadOperation operation(*this);
  FFilterKeyIndexPos = FIndexPos;
  FFilterKeys.reserve(static_cast<size_t>(FFilterRecordCount));
  const auto addKey = [&](int32_t number) {
    TRecordPin record = GetRecord(number, kDirectionForward, false);
    if (!record) record = GetRecordThroughChanges(number, kDirectionForward, false);
    TKeyBuffer key{};
    GetKeyValues(record->Buffer(), key.data());
    FFilterKeys.emplace_back(key.begin(), key.begin() + FKeySize);
  };
  if (Visible != nullptr) {
    for (const int32_t number : *Visible) addKey(number);
  } else {
    int32_t number = 0;
    while (FFilterBitmap.NextBitSet(number)) addKey(number);
  }
  std::sort(FFilterKeys.begin(), FFilterKeys.end(),
            [&](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
              return CompareKeys(a.data(), b.data(), FKeySize) < 0;
            });
  operation.Close();
}

void TDataCursor::DeleteFilterKey(const uint8_t* Key) {
  size_t index = 0;
  if (!FFilterKeys.empty() && SearchFilterKeys(Key, index))
    FFilterKeys.erase(FFilterKeys.begin() + static_cast<std::ptrdiff_t>(index));
}

// ---- navigation over the list ----

bool TDataCursor::FilterKeysInUse() const {
  return FFiltersInEffect && !IsPhysicalNavigation() && !FFilterKeys.empty() &&
         FFilterKeyIndexPos == FIndexPos;
}

TDataCursor::TKeyStanding TDataCursor::StandsOnVisibleKey(const uint8_t* Key) {
  const uint8_t* held = GetCurrentKey();
  if (held == nullptr || CompareKeys(held, Key, FKeySize) != 0) return TKeyStanding::No;
  const int32_t number = CurrentKeyRecordNumber();
  if (FFiltersInEffect && !FFilterBitmap.BitSet(number)) return TKeyStanding::No;
  const TPagePin page = GetPage(FCurrentPage->Number());
  if (!page) return TKeyStanding::Changed;
  const bool holds = IsLeafPageType(page->PageType()) && FCurKeyCounter <= page->NumberOfKeys() &&
                     page->GetRecordNumber(FCurKeyCounter) == number &&
                     CompareKeys(page->GetKey(FCurKeyCounter), Key, FKeySize) == 0;
  return holds ? TKeyStanding::Yes : TKeyStanding::No;
}

bool TDataCursor::StandOnFilterKey(size_t Pos) {
  for (int rebuilds = 0;; ++rebuilds) {
    if (!FilterKeysInUse()) return false;
    Pos = std::min(Pos, FFilterKeys.size() - 1);
    TKeyBuffer key{};
    std::memcpy(key.data(), FFilterKeys[Pos].data(), FKeySize);
    // Standing on that entry already (a one-record set is both first and last) inside a read
    // whose stamps show no change since, its leaf unchanged: no descent, and the sequence number
    // the cursor holds, as a step within the leaf keeps it (MoveWithinLeaf).
    if (FFilterKeyPos == Pos && FReadDepth != 0 && !PerformChangeDetection() &&
        CurrentLeafUnchanged() && StandsOnVisibleKey(key.data()) == TKeyStanding::Yes) {
      FBOF = false;
      FEOF = false;
      return true;
    }
    bool restart = false;
    const bool found = FindFilterKey(key.data(), restart);
    // The table changed on the way: the list may be stale.
    if (restart && rebuilds < kMaxListRebuilds) {
      BuildFilterKeys();
      continue;
    }
    if (!found) {
      ClearNavigation();
      return false;
    }
    FFilterKeyPos = Pos;
    FBOF = false;
    FEOF = false;
    return true;
  }
}

size_t TDataCursor::CurrentFilterKeyPos(bool& Listed) const {
  const uint8_t* current = GetCurrentKey();
  Listed = false;
  if (current == nullptr || (FBOF && FEOF)) return 0;
  if (FFilterKeyPos < FFilterKeys.size() &&
      CompareKeys(FFilterKeys[FFilterKeyPos].data(), current, FKeySize) == 0) {
    Listed = true;
    return FFilterKeyPos;
  }
  size_t index = 0;
  Listed = SearchFilterKeys(current, index);
  return index;
}

void TDataCursor::FilterKeysEdge(bool Last) {
  if (!StandOnFilterKey(Last ? FFilterKeys.size() - 1 : 0)) ClearNavigation();
}

void TDataCursor::FilterKeysMoveBy(int32_t N) {
  bool listed = false;
  const auto from = static_cast<int64_t>(CurrentFilterKeyPos(listed));
  // From a key outside the list, the entry above it is the first step forward.
  int64_t target = from + N - (!listed && N > 0 ? 1 : 0);
  const auto last = static_cast<int64_t>(FFilterKeys.size()) - 1;
  const bool atEnd = target > last;
  const bool atBegin = target < 0;
  target = std::clamp<int64_t>(target, 0, last);
  // A step that stays on the entry the cursor stands on (a step past either end) makes no
  // descent; like a step along the keys, it keeps the sequence number the cursor holds.
  TKeyStanding standing = TKeyStanding::No;
  if (listed && target == from) {
    standing = StandsOnVisibleKey(FFilterKeys[static_cast<size_t>(target)].data());
    if (standing == TKeyStanding::Changed) NoteRestart();
  }
  if (standing == TKeyStanding::Yes) {
    FFilterKeyPos = static_cast<size_t>(target);
  } else if (!StandOnFilterKey(static_cast<size_t>(target))) {
    return;
  }
  FBOF = atBegin;
  FEOF = atEnd;
}

void TDataCursor::FilterKeysGoToSequence(int32_t N) {
  // Entries in key order have rising sequence numbers: halve the list until N is met.
  size_t low = 0;
  size_t high = FFilterKeys.size();
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    if (!StandOnFilterKey(middle)) return;
    const int order = CompareIntegers(static_cast<int32_t>(FSequenceNumber), N);
    if (order == 0) return;
    if (order < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  // No entry has that number: the next one, or the last with EOF.
  if (low < FFilterKeys.size()) {
    if (StandOnFilterKey(low)) FBOF = low == 0 && N < static_cast<int32_t>(FSequenceNumber);
    return;
  }
  if (StandOnFilterKey(FFilterKeys.size() - 1)) FEOF = true;
}

bool TDataCursor::FindFilterKeysRoute(const uint8_t* Key, bool SoftSeek) {
  if (RecordCount() == 0) {
    ClearNavigation();
    return false;
  }
  size_t index = 0;
  if (SearchFilterKeys(Key, index)) return StandOnFilterKey(index);
  if (!SoftSeek) return false;
  if (index < FFilterKeys.size()) {
    StandOnFilterKey(index);
  } else if (StandOnFilterKey(FFilterKeys.size() - 1)) {
    FEOF = true;
  }
  return false;
}

}  // namespace qdb
