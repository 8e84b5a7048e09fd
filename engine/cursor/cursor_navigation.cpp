// Key navigation: steps along the leaves of the current index that honour the range and the
// filters, the first and last visible key, moves by N keys, positioning on a logical record
// number, the sequence numbers of the range, and the same moves over the visible bitmap in
// physical order.
//
// A walk holds one leaf and a running sequence number. Every operation runs inside one read
// synchronisation and starts again from the root when a fetch shows that another process changed
// the table, or finds a page without keys where keys must be.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/cursor/data_cursor.h"
#include "engine/storage/data_file.h"
#include "engine/storage/data_record.h"
#include "engine/storage/data_table.h"
#include "engine/storage/index_file.h"

namespace qdb {

template <typename TStep>
void TDataCursor::RepeatNavigation(TStep Step) {
  TCursorReadOperation operation(*this);
  for (int restarts = 0; Step() == TTreeStep::Restart; ++restarts) {
    if (restarts >= kMaxTreeRestarts) RaiseIndexCorrupt();
    NoteRestart();
  }
}

TRecordPin TDataCursor::GetRecordThroughChanges(int32_t RecordNum, uint8_t ReadAheadDirection,
                                                bool KeepNumber) {
  for (int restarts = 0;; ++restarts) {
    TRecordPin record = GetRecord(RecordNum, ReadAheadDirection, KeepNumber);
    if (record) return record;
    if (restarts >= kMaxTreeRestarts) RaiseIndexCorrupt();
    NoteRestart();
  }
}

// ---- single steps ----

bool TDataCursor::GoToNextPage(TKeyWalk& Walk) {
  const int32_t right = Walk.Page->RightNumber();
  if (right == 0) return false;
  TPagePin next = GetPage(right);
  if (!next || next->NumberOfKeys() == 0) {
    Walk.Page.Release();
    Walk.Restart = true;
    return false;
  }
  Walk.Page = std::move(next);
  Walk.Slot = 1;
  return true;
}

bool TDataCursor::GoToPriorPage(TKeyWalk& Walk) {
  const int32_t left = Walk.Page->LeftNumber();
  if (left == 0) return false;
  TPagePin prior = GetPage(left);
  if (!prior || prior->NumberOfKeys() == 0) {
    Walk.Page.Release();
    Walk.Restart = true;
    return false;
  }
  Walk.Page = std::move(prior);
  Walk.Slot = Walk.Page->NumberOfKeys();
  return true;
}

bool TDataCursor::NextKey(TKeyWalk& Walk) {
  Walk.Moved = false;
  if (Walk.Slot >= Walk.Page->NumberOfKeys()) {
    if (!GoToNextPage(Walk)) return false;
  } else {
    ++Walk.Slot;
  }
  Walk.Moved = true;
  ++Walk.Sequence;
  return true;
}

bool TDataCursor::PriorKey(TKeyWalk& Walk) {
  Walk.Moved = false;
  if (Walk.Slot <= 1) {
    if (!GoToPriorPage(Walk)) return false;
  } else {
    --Walk.Slot;
  }
  Walk.Moved = true;
  --Walk.Sequence;
  return true;
}

bool TDataCursor::KeyInRange(const uint8_t* Key) const {
  return !FRangeInEffect || (CompareKeys(Key, FBeginBuffer.data(), FKeySize) >= 0 &&
                             CompareKeys(Key, FEndBuffer.data(), FKeySize) <= 0);
}

bool TDataCursor::KeyVisible(TKeyWalk& Walk) const {
  if (!KeyInRange(Walk.Page->GetKey(Walk.Slot))) return false;
  return !FFiltersInEffect || FFilterBitmap.BitSet(Walk.Page->GetRecordNumber(Walk.Slot));
}

// The in-range steps fail as soon as a key leaves the range; the filtered ones pass over keys
// whose records the filter bitmap leaves out. Moved tells whether the walk left its key.
bool TDataCursor::StepVisible(TKeyWalk& Walk, bool Forward) {
  bool moved = false;
  for (;;) {
    const bool stepped = Forward ? NextKey(Walk) : PriorKey(Walk);
    if (!stepped) {
      Walk.Moved = moved;
      return false;
    }
    moved = true;
    if (FRangeInEffect) {
      const uint8_t* key = Walk.Page->GetKey(Walk.Slot);
      const bool outside = Forward ? CompareKeys(key, FEndBuffer.data(), FKeySize) > 0
                                   : CompareKeys(key, FBeginBuffer.data(), FKeySize) < 0;
      if (outside) return false;
    }
    if (!FFiltersInEffect || FFilterBitmap.BitSet(Walk.Page->GetRecordNumber(Walk.Slot)))
      return true;
  }
}

bool TDataCursor::StepOnOrBack(TKeyWalk& Walk, bool& AtEnd) {
  AtEnd = false;
  if (StepVisible(Walk, true)) return true;
  if (Walk.Restart) return false;
  if (!KeyVisible(Walk) && !StepVisible(Walk, false)) return false;
  AtEnd = true;
  return true;
}

// ---- descents ----

// From the root to a leaf: ChooseSlot picks the slot of each page and adds to the running
// sequence number what lies before it.
template <typename TChooseSlot>
TTreeStep TDataCursor::DescendWith(TKeyWalk& Walk, TChooseSlot ChooseSlot) {
  Walk.Page.Release();
  Walk.Slot = 0;
  Walk.Sequence = 1;
  Walk.Restart = false;
  TPagePin page;
  bool restart = false;
  if (!GetRootPage(page, restart)) return restart ? TTreeStep::Restart : TTreeStep::Done;
  for (int level = 1;; ++level) {
    if (page->NumberOfKeys() == 0) return TTreeStep::Restart;
    const int32_t slot = ChooseSlot(*page, Walk.Sequence);
    if (IsLeafPageType(page->PageType())) {
      Walk.Page = std::move(page);
      Walk.Slot = slot;
      return TTreeStep::Done;
    }
    if (level >= kMaxIndexLevels) RaiseIndexCorrupt();
    TPagePin child = GetPage(page->GetRecordNumber(slot));
    if (!child) return TTreeStep::Restart;
    page = std::move(child);
  }
}

TTreeStep TDataCursor::DescendCounted(const uint8_t* Key, TPageSearch Kind, bool Last,
                                      TKeyWalk& Walk) {
  return DescendWith(Walk, [&](TPage& page, int64_t& sequence) {
    int32_t slot = Last ? page.NumberOfKeys() : 1;
    if (Key != nullptr) {
      bool equal = false;
      slot = SearchPageFor(page, Key, FKeySize, Kind, false, equal);
    }
    sequence += page.GetPageKeyCount(slot);
    return slot;
  });
}

// The counts of the lower slots summed on every level are the price of a sequence number.
TTreeStep TDataCursor::DescendTo(const uint8_t* Key, TPageSearch Kind, TKeyWalk& Walk) {
  return DescendWith(Walk, [&](TPage& page, int64_t&) {
    bool equal = false;
    return SearchPageFor(page, Key, FKeySize, Kind, false, equal);
  });
}

// After a range descent: the key at the walk's slot, or the one next to it, when it lies in the
// range.
bool TDataCursor::AdjustToRange(TKeyWalk& Walk) {
  const uint8_t* key = Walk.Page->GetKey(Walk.Slot);
  if (CompareKeys(key, FBeginBuffer.data(), FKeySize) < 0) {
    if (!NextKey(Walk)) return false;
    key = Walk.Page->GetKey(Walk.Slot);
    return CompareKeys(key, FBeginBuffer.data(), FKeySize) >= 0 &&
           CompareKeys(key, FEndBuffer.data(), FKeySize) <= 0;
  }
  if (CompareKeys(key, FEndBuffer.data(), FKeySize) <= 0) return true;
  if (!PriorKey(Walk)) return false;
  key = Walk.Page->GetKey(Walk.Slot);
  return CompareKeys(key, FEndBuffer.data(), FKeySize) <= 0 &&
         CompareKeys(key, FBeginBuffer.data(), FKeySize) >= 0;
}

// ---- position ----

void TDataCursor::ClearNavigation() {
  ClearPosition();
  FBeginSequenceNumber = 0;
  FEndSequenceNumber = 0;
  FFilterRecordCount = 0;
  FCurRecordNumber = 0;
}

void TDataCursor::MakeWalkCurrent(const TKeyWalk& Walk, bool AtBegin, bool AtEnd) {
  MakeCurrent(*Walk.Page, Walk.Slot);
  FSequenceNumber = Walk.Sequence;
  FBOF = AtBegin;
  FEOF = AtEnd;
}

void TDataCursor::StandOnPhysicalRecord(int32_t Number) {
  FBOF = false;
  FEOF = false;
  FSequenceNumber = 0;
  FCurRecordNumber = Number;
}

// ---- first and last key ----

TTreeStep TDataCursor::EdgeKey(bool Last) {
  if (RecordCount() <= 0) {
    ClearNavigation();
    return TTreeStep::Done;
  }
  TKeyWalk walk;
  const uint8_t* limit = nullptr;
  TPageSearch kind = TPageSearch::Low;
  if (FRangeInEffect) {
    limit = Last ? FEndBuffer.data() : FBeginBuffer.data();
    kind = Last ? TPageSearch::High : TPageSearch::Low;
  }
  if (DescendCounted(limit, kind, Last, walk) == TTreeStep::Restart) return TTreeStep::Restart;
  bool found = static_cast<bool>(walk.Page);
  if (found && FRangeInEffect) found = AdjustToRange(walk);
  if (found && !KeyVisible(walk)) found = StepVisible(walk, !Last);
  if (walk.Restart) return TTreeStep::Restart;
  if (!found) {
    ClearNavigation();
    return TTreeStep::Done;
  }
  MakeWalkCurrent(walk, false, false);
  return TTreeStep::Done;
}

void TDataCursor::GoToFirstKey() {
  if (IsPhysicalNavigation()) {
    int32_t first = 0;
    if (!FFilterBitmap.NextBitSet(first)) {
      ClearNavigation();
      return;
    }
    StandOnPhysicalRecord(first);
    return;
  }
  if (FilterKeysInUse()) return FilterKeysEdge(false);
  RepeatNavigation([&] { return EdgeKey(false); });
}

void TDataCursor::GoToLastKey() {
  if (IsPhysicalNavigation()) {
    int32_t last = FFilterBitmap.BitCount() + 1;
    if (!FFilterBitmap.PriorBitSet(last)) {
      ClearNavigation();
      return;
    }
    StandOnPhysicalRecord(last);
    return;
  }
  if (FilterKeysInUse()) return FilterKeysEdge(true);
  RepeatNavigation([&] { return EdgeKey(true); });
}

// ---- moves ----

void TDataCursor::MovePhysical(int32_t N) {
  if (FFilterBitmap.TotalBitsSet() == 0) {
    ClearNavigation();
    return;
  }
  int32_t number = FCurRecordNumber;
  if (N > 0) {
    if (FFilterBitmap.NextBitsSet(number, N)) {
      FCurRecordNumber = number;
    } else {
      FEOF = true;
      FBOF = false;
    }
  } else {
    const int64_t back = -static_cast<int64_t>(N);
    if (back <= INT32_MAX && FFilterBitmap.PriorBitsSet(number, static_cast<int32_t>(back))) {
      FCurRecordNumber = number;
    } else {
      FBOF = true;
      FEOF = false;
    }
  }
}

TTreeStep TDataCursor::MoveByKeys(int32_t N) {
  if (RecordCount() <= 0) {
    ClearNavigation();
    return TTreeStep::Done;
  }
  TKeyWalk walk;
  if (FCurrentPage && FCurrentPage->NumberOfKeys() > 0) walk.Page = GetPage(FCurrentPage->Number());
  if (!walk.Page || walk.Page->NumberOfKeys() == 0 || !IsLeafPageType(walk.Page->PageType())) {
    // The leaf the cursor stood on changed or went: find the current record's key again.
    walk.Page.Release();
    RepositionOnKey();
    if (!FCurrentPage || FCurrentPage->NumberOfKeys() == 0) return TTreeStep::Done;
    return TTreeStep::Restart;
  }
  walk.Slot = std::min<int32_t>(std::max(FCurKeyCounter, 1), walk.Page->NumberOfKeys());
  walk.Sequence = FSequenceNumber;
  const bool forward = N > 0;
  const int64_t steps = std::llabs(static_cast<int64_t>(N));
  bool failed = false;
  for (int64_t i = 0; i < steps && !failed; ++i) failed = !StepVisible(walk, forward);
  if (walk.Restart) return TTreeStep::Restart;
  if (!failed) {
    MakeWalkCurrent(walk, false, false);
    return TTreeStep::Done;
  }
  // No further visible key that way: stand on the nearest visible key behind the walk.
  if (!KeyVisible(walk) && !StepVisible(walk, !forward)) {
    if (walk.Restart) return TTreeStep::Restart;
    ClearNavigation();
    return TTreeStep::Done;
  }
  MakeWalkCurrent(walk, !forward, forward);
  return TTreeStep::Done;
}

// The record whose key the cursor stood on went, or its key moved elsewhere, through a write of
// this cursor that did not reposition it or through another cursor of this process. The cursor
// then stands in the gap the key left between its former neighbours: the search for the key lands
// on the first key after the gap, which is already the first step forward, while a step back
// starts from it. A key still there (moved within its leaf by others' writes) is simply found.
int32_t TDataCursor::ResyncLeftKey(int32_t N) {
  if (FBOF || FEOF || FIndexPos == kTextIndexSlot) return N;
  const uint8_t* held = GetCurrentKey();
  if (held == nullptr) return N;
  // Only the key's own bytes are copied for the check of its slot, the one a move makes every
  // time; the rest of the buffer is cleared for the search alone.
  TKeyBuffer key;
  std::memcpy(key.data(), held, FKeySize);
  const int32_t number = CurrentKeyRecordNumber();
  {
    TPagePin page = GetPage(FCurrentPage->Number());
    if (page && IsLeafPageType(page->PageType()) && FCurKeyCounter <= page->NumberOfKeys() &&
        page->GetRecordNumber(FCurKeyCounter) == number &&
        CompareKeys(page->GetKey(FCurKeyCounter), key.data(), FKeySize) == 0)
      return N;
  }
  std::fill(key.begin() + FKeySize, key.end(), uint8_t{0});
  if (FindKey(key.data(), true)) return N;
  const uint8_t* reached = GetCurrentKey();
  if (FBOF || reached == nullptr) return 0;
  if (CompareKeys(reached, key.data(), FKeySize) > 0) return N > 0 ? N - 1 : N;
  // Nothing visible follows the gap: the search stood on the last key before it.
  if (N > 0) return 0;
  FEOF = false;
  return N + 1;
}

bool TDataCursor::CurrentLeafUnchanged() const {
  if (!FCurrentPage || FCurrentPageSource == nullptr ||
      FCurrentPage->Version() != FCurrentPageVersion)
    return false;
  // The source is compared by address before it is read: a page dropped from the cache is freed.
  const TBuffer* cached = FDataTable->IndexFile()->CachedBuffer(FCurrentPage->Number());
  return cached == FCurrentPageSource && cached->Version() == FCurrentPageSourceVersion;
}

// The copy equals the cached leaf, so the key the cursor stood on is still in its slot (what
// ResyncLeftKey would find) and the steps along the copy are the steps MoveByKeys takes on the
// leaf itself. Only inside a read operation, whose bracket took in the changes made before it,
// and while the stamps show none since: the tree's way opens a bracket of its own, which would
// take a change in (under strict detection, with the table's read lock) before the steps.
bool TDataCursor::MoveWithinLeaf(int32_t N) {
  if (FReadDepth == 0 || FBOF || FEOF || FIndexPos == kTextIndexSlot || RecordCount() <= 0 ||
      PerformChangeDetection())
    return false;
  const int32_t keys = FCurrentPage ? FCurrentPage->NumberOfKeys() : 0;
  if (FCurKeyCounter < 1 || FCurKeyCounter > keys || !IsLeafPageType(FCurrentPage->PageType()) ||
      !CurrentLeafUnchanged())
    return false;
  const int32_t step = N > 0 ? 1 : -1;
  const int64_t steps = std::llabs(static_cast<int64_t>(N));
  int32_t slot = FCurKeyCounter;
  for (int64_t left = steps; left > 0;) {
    slot += step;
    if (slot < 1 || slot > keys) return left == steps && StopAtTreeEdge(step > 0);
    if (FRangeInEffect) {
      const uint8_t* key = FCurrentPage->GetKey(slot);
      const bool outside = step > 0 ? CompareKeys(key, FEndBuffer.data(), FKeySize) > 0
                                    : CompareKeys(key, FBeginBuffer.data(), FKeySize) < 0;
      if (outside) return false;
    }
    if (!FFiltersInEffect || FFilterBitmap.BitSet(FCurrentPage->GetRecordNumber(slot))) --left;
  }
  FSequenceNumber += slot - FCurKeyCounter;
  FCurKeyCounter = slot;
  return true;
}

// The move passed no visible key before the end of its leaf, and no leaf lies beyond: the tree's
// way would walk to the same end, fail, and come back to the key the cursor stands on when that
// key is visible, setting the flag of the move's direction.
bool TDataCursor::StopAtTreeEdge(bool Forward) {
  if ((Forward ? FCurrentPage->RightNumber() : FCurrentPage->LeftNumber()) != 0) return false;
  if (!KeyInRange(FCurrentPage->GetKey(FCurKeyCounter))) return false;
  if (FFiltersInEffect && !FFilterBitmap.BitSet(FCurrentPage->GetRecordNumber(FCurKeyCounter)))
    return false;
  FBOF = !Forward;
  FEOF = Forward;
  return true;
}

void TDataCursor::MoveBy(int32_t N) {
  if (N == 0) return;
  if (IsPhysicalNavigation()) {
    MovePhysical(N);
    return;
  }
  if (FilterKeysInUse()) return FilterKeysMoveBy(N);
  if (MoveWithinLeaf(N)) return;
  N = ResyncLeftKey(N);
  if (N == 0) return;
  RepeatNavigation([&] { return MoveByKeys(N); });
}

// ---- logical record numbers ----

// Walks the slots of each page from the root down to the slot whose keys hold logical number N
// (Exact when its first key is N), never past the range's last key.
TTreeStep TDataCursor::ScanPageForSequence(int32_t N, TKeyWalk& Walk, bool& Exact) {
  Exact = false;
  return DescendWith(Walk, [&](TPage& page, int64_t& running) {
    const int32_t n = page.NumberOfKeys();
    int32_t slot = 1;
    for (;; ++slot) {
      const int64_t logical = running - FBeginSequenceNumber + 1;
      if (running > FEndSequenceNumber || N < logical) {
        if (slot > 1) {
          --slot;
          running -= page.GetLowerKeyCount(slot);
        }
        return slot;
      }
      if (N == logical) {
        Exact = true;
        return slot;
      }
      if (slot == n) return slot;
      running += page.GetLowerKeyCount(slot);
    }
  });
}

void TDataCursor::GoToSequenceNumber(int32_t N) {
  if (IsPhysicalNavigation()) {
    int32_t number = 0;
    if (!FFilterBitmap.NextBitSet(number)) {
      ClearNavigation();
      return;
    }
    StandOnPhysicalRecord(number);
    if (N < 1) {
      FBOF = true;
    } else if (number = 0; FFilterBitmap.NextBitsSet(number, N)) {
      FCurRecordNumber = number;
    } else {
      GoToLastKey();
      FEOF = true;
    }
    return;
  }
  if (FilterKeysInUse()) return FilterKeysGoToSequence(N);
  GoToFirstKey();
  if (FCurrentPage == nullptr || FCurrentPage->NumberOfKeys() == 0) return;
  if (N < RecordNumber()) {
    FBOF = true;
    FEOF = false;
    return;
  }
  GoToLastKey();
  if (N > RecordNumber()) {
    FEOF = true;
    FBOF = false;
    return;
  }
  RepeatNavigation([&] {
    TKeyWalk walk;
    bool exact = false;
    if (ScanPageForSequence(N, walk, exact) == TTreeStep::Restart) return TTreeStep::Restart;
    if (!walk.Page) {
      ClearNavigation();
      return TTreeStep::Done;
    }
    const bool before = walk.Sequence - FBeginSequenceNumber + 1 < N;
    bool atEnd = false;
    if ((!KeyVisible(walk) || (!exact && before)) && !StepOnOrBack(walk, atEnd)) {
      if (walk.Restart) return TTreeStep::Restart;
      ClearNavigation();
      return TTreeStep::Done;
    }
    MakeWalkCurrent(walk, false, atEnd);
    return TTreeStep::Done;
  });
}

// ---- range sequence numbers ----

TTreeStep TDataCursor::RangeBeginSequence(int64_t& Sequence) {
  TKeyWalk walk;
  if (DescendCounted(FBeginBuffer.data(), TPageSearch::Low, false, walk) == TTreeStep::Restart)
    return TTreeStep::Restart;
  Sequence = 0;
  if (!walk.Page) return TTreeStep::Done;
  if (CompareKeys(walk.Page->GetKey(walk.Slot), FBeginBuffer.data(), FKeySize) < 0) {
    if (!NextKey(walk)) return walk.Restart ? TTreeStep::Restart : TTreeStep::Done;
    if (CompareKeys(walk.Page->GetKey(walk.Slot), FBeginBuffer.data(), FKeySize) < 0)
      return TTreeStep::Done;
  }
  Sequence = walk.Sequence;
  return TTreeStep::Done;
}

TTreeStep TDataCursor::RangeEndSequence(int64_t& Sequence) {
  TKeyWalk walk;
  if (DescendCounted(FEndBuffer.data(), TPageSearch::High, false, walk) == TTreeStep::Restart)
    return TTreeStep::Restart;
  Sequence = 0;
  if (!walk.Page) return TTreeStep::Done;
  if (CompareKeys(walk.Page->GetKey(walk.Slot), FEndBuffer.data(), FKeySize) > 0) {
    if (!PriorKey(walk)) return walk.Restart ? TTreeStep::Restart : TTreeStep::Done;
    if (CompareKeys(walk.Page->GetKey(walk.Slot), FEndBuffer.data(), FKeySize) > 0)
      return TTreeStep::Done;
  }
  Sequence = walk.Sequence;
  return TTreeStep::Done;
}

void TDataCursor::CalcRangeSequenceNumbers() {
  if (IsPhysicalNavigation() || !FRangeInEffect || FFiltersInEffect || FKeySize == 0) {
    FBeginSequenceNumber = 1;
    FEndSequenceNumber = TotalRecordCount();
    return;
  }
  if (CompareKeys(FBeginBuffer.data(), FEndBuffer.data(), FKeySize) > 0) {
    FBeginSequenceNumber = 0;
    FEndSequenceNumber = 0;
    return;
  }
  RepeatNavigation([&] {
    int64_t begin = 0;
    int64_t end = 0;
    if (RangeBeginSequence(begin) == TTreeStep::Restart) return TTreeStep::Restart;
    if (RangeEndSequence(end) == TTreeStep::Restart) return TTreeStep::Restart;
    FBeginSequenceNumber = begin;
    FEndSequenceNumber = end;
    return TTreeStep::Done;
  });
}

// ---- counts and numbers ----

int32_t TDataCursor::RecordCount() const {
  if (FRemote && FIsOpen) return RemotePosition().RecordCount;
  if (FFiltersInEffect) return FFilterRecordCount;
  if (FBeginSequenceNumber <= 0 || FEndSequenceNumber <= 0) return 0;
  return static_cast<int32_t>(std::max<int64_t>(0, FEndSequenceNumber - FBeginSequenceNumber + 1));
}

int32_t TDataCursor::RecordNumber() const {
  if (FRemote && FIsOpen) return RemotePosition().RecordNumber;
  if (RecordCount() == 0 || FSequenceNumber <= 0) return 0;
  return static_cast<int32_t>(FSequenceNumber - FBeginSequenceNumber + 1);
}

int32_t TDataCursor::PhysicalRecordNumber() const {
  if (FRemote && FIsOpen) return RemotePosition().PhysicalRecordNumber;
  if (RecordCount() == 0) return 0;
  if (IsPhysicalNavigation()) return FCurRecordNumber;
  return CurrentKeyRecordNumber();
}

int32_t TDataCursor::TotalRecordCount() const {
  return FDataTable != nullptr ? FDataTable->RecordCount() : 0;
}

void TDataCursor::SetTotalRecordCount(int32_t Value) {
  if (FDataTable != nullptr) FDataTable->DataFile()->SetRecordCount(Value);
}

void TDataCursor::IncRecordCount() {
  if (FDataTable != nullptr) FDataTable->DataFile()->IncRecordCount();
}

void TDataCursor::DecRecordCount() {
  if (FDataTable != nullptr) FDataTable->DataFile()->DecRecordCount();
}

// ---- physical order ----

void TDataCursor::BuildVisibleBitmap() {
  const int32_t used = PhysicalRecordsUsed();
  FFilterBitmap.SetBitCount(0);
  FFilterBitmap.SetBitCount(used);
  // Every slot set, a deleted one cleared once read: the walk reads ahead over the slots still to
  // come, where a bitmap filled as it goes shows none ahead and each record is a load of its own.
  FFilterBitmap.SetBits();
  TPhysicalWalk walk(*this, FFilterBitmap);
  int32_t number = 1;
  try {
    for (; number <= used; ++number) {
      walk.At(number);
      TRecordPin record = GetRecordThroughChanges(number, kDirectionForward, false);
      if (record->Status() == kRecordDeleted) FFilterBitmap.ClearBit(number);
    }
  } catch (...) {
    // A slot not read is not known to be live: none of them shows.
    for (; number <= used; ++number) FFilterBitmap.ClearBit(number);
    throw;
  }
}

void TDataCursor::GoToPhysicalRecord(int32_t N) {
  if (!IsPhysicalNavigation() || N == 0) return;
  StandOnPhysicalRecord(std::clamp(N, 1, std::max(1, PhysicalRecordsUsed())));
  ResyncPhysicalRecord();
}

void TDataCursor::ResyncPhysicalRecord() {
  int32_t number = FCurRecordNumber - 1;
  if (FFilterBitmap.TotalBitsSet() > 0) {
    if (FFilterBitmap.NextBitSet(number)) {
      FCurRecordNumber = number;
      return;
    }
    number = std::min(FCurRecordNumber + 1, FFilterBitmap.BitCount() + 1);
    if (FFilterBitmap.PriorBitSet(number)) {
      FCurRecordNumber = number;
      return;
    }
  }
  ClearNavigation();
}

// ---- repositioning and the range ----

void TDataCursor::RepositionOnKey() {
  if (RecordCount() <= 0 || FCurrentRecord == nullptr) {
    ClearNavigation();
    return;
  }
  // A record has no one key in the full-text slot (its keys are its words): the cursor keeps the
  // place it has.
  if (FIndexPos == kTextIndexSlot) return;
  TKeyBuffer key{};
  GetKeyValues(FCurrentRecord->Buffer(), key.data());
  FindKey(key.data(), true, true);
}

void TDataCursor::ZeroRangeKeysOnce() {
  if (FRangeKeysZeroed) return;
  FBeginBuffer.fill(0);
  FEndBuffer.fill(0);
  FRangeKeysZeroed = true;
}

void TDataCursor::SetRangeBegin(const uint8_t* Key) {
  ZeroRangeKeysOnce();
  FBeginBuffer.fill(0);
  if (Key != nullptr) std::memcpy(FBeginBuffer.data(), Key, FKeySize);
}

void TDataCursor::SetRangeEnd(const uint8_t* Key) {
  ZeroRangeKeysOnce();
  FEndBuffer.fill(0);
  if (Key != nullptr) std::memcpy(FEndBuffer.data(), Key, FKeySize);
}

void TDataCursor::ClearRange() {
  FBeginBuffer.fill(0);
  FEndBuffer.fill(0);
  FRangeKeysZeroed = true;
  FRangeInEffect = false;
}

void TDataCursor::SetRangeKeys(const uint8_t* BeginKey, const uint8_t* EndKey) {
  TCursorReadOperation operation(*this);
  SetRangeBegin(BeginKey);
  SetRangeEnd(EndKey);
  FRangeInEffect = true;
  RefreshRangeAndFilters();
  RepositionCurrentRecord();
}

void TDataCursor::BuildRangeKey(const uint8_t* Buffer, bool KeysProvided, int32_t FieldCount,
                                bool High, uint8_t* Key) const {
  std::memset(Key, 0, kKeyBufferSize);
  if (Buffer != nullptr) {
    if (KeysProvided) {
      std::memcpy(Key, Buffer, FKeySize);
    } else {
      GetKeyValues(Buffer, Key);
    }
  }
  const bool partial = FieldCount > 0 && FieldCount < FKeyFieldCount;
  if (!partial && FKeyUnique) return;
  const int32_t fields = partial ? FieldCount : (FieldCount > 0 ? FieldCount : FKeyFieldCount);
  if (High) {
    PadRangeKeyHigh(Key, KeyFieldsLength(fields));
  } else {
    PadRangeKeyLow(Key, KeyFieldsLength(fields));
  }
}

uint16_t TDataCursor::KeyFieldsLength(int32_t Fields) const {
  int32_t length = 0;
  for (int32_t i = 0; i < std::min<int32_t>(Fields, FKeyFieldCount); ++i)
    length += FKeyFieldSizes[i] + 1;
  return static_cast<uint16_t>(length);
}

void TDataCursor::SetRange(const TRangeLimits& Limits) {
  if (FRemote && FIsOpen) return RemoteSetRange(Limits);
  TKeyBuffer begin{};
  TKeyBuffer end{};
  BuildRangeKey(Limits.BeginBuffer, Limits.KeysProvided, Limits.BeginFieldCount, false,
                begin.data());
  BuildRangeKey(Limits.EndBuffer, Limits.KeysProvided, Limits.EndFieldCount, true, end.data());
  SetRangeKeys(begin.data(), end.data());
}

void TDataCursor::ResetRange() {
  if (FRemote && FIsOpen) return RemoteResetRange();
  TCursorReadOperation operation(*this);
  ClearRange();
  RefreshRangeAndFilters();
  RepositionCurrentRecord();
}

}  // namespace qdb
