// Reading the B-tree of the current index: the in-page searches, the counting descent from the
// root, the cursor's key searches, the verification of a tree and the scan of keys into a bitmap.
//
// The tree: the index header names one root page per index (0: no keys); a root is of type 0, or
// 3 while the whole tree is one page, and holds at least one key; below it internal pages (1) and
// leaves (2), all leaves at one depth, at most 64 levels. Slot k of a root or internal page holds
// the first key of child k, the child's page number and the number of keys under it (none kept
// for an index without key statistics); a leaf slot holds a key and its record number. Each level
// is chained left to right through LeftNumber and RightNumber.
//
// Restarts: a fetch that had to read from disk answers an empty pin when the table read lock
// showed that another process changed the table. The search then lets go of every page it holds
// and starts again from the root, once the cursor has taken in the change. Taking in a change
// drops every cached page, so a search holds no page while it fetches the next one. A page that must hold
// keys and holds none is read again from a fresh root too, a few times, before it counts as
// damage.
#include <cstring>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/base/locale_compare.h"
#include "engine/cursor/data_cursor.h"
#include "engine/storage/data_file.h"
#include "engine/storage/data_table.h"

namespace qdb {

namespace {

// Pages found without keys where keys must be, read again before the index counts as damaged.
constexpr int kMaxEmptyPageRestarts = 3;

// A page where keys must be was found empty: the step starts again.
struct TEmptyPageFound {};

}  // namespace

struct TDataCursor::TDescent {
  TPagePin Leaf;
  int32_t Slot = 0;
  // 1-based place of the key at Slot among all keys of the index.
  int64_t Sequence = 1;
  bool Equal = false;
  // The index has no root.
  bool Empty = false;
  // Check that each slot on the way down equals its child's first key; Mismatch when one
  // does not.
  bool CheckChildKeys = false;
  bool Mismatch = false;
};

// ---- in-page searches ----

int32_t TDataCursor::SearchPageFor(TPage& Page, const uint8_t* Key, uint16_t Length,
                                   TPageSearch Kind, bool SoftSeek, bool& Equal) const {
  const int32_t n = Page.NumberOfKeys();
  if (n == 0) RaiseIndexCorrupt();
  int32_t lo = 1;
  int32_t hi = n;
  Equal = false;
  // Keys that order as their bytes are compared here directly, as CompareKeys would.
  const bool plain = FKeyPlainBytes && FIndexPos != kTextIndexSlot;
  while (lo <= hi) {
    const int32_t mid = (lo + hi) / 2;
    const int result = plain ? std::memcmp(Page.GetKey(mid), Key, Length)
                             : CompareKeys(Page.GetKey(mid), Key, Length);
    if (result < 0) {
      lo = mid + 1;
    } else if (result > 0) {
      hi = mid - 1;
    } else {
      Equal = true;
      return mid;
    }
  }
  // Keys 1 .. hi are below Key, keys lo .. n above it (hi = lo - 1).
  const bool leaf = IsLeafPageType(Page.PageType());
  const int32_t lastBelow = hi < 1 ? 1 : hi;
  const int32_t firstAbove = lo > n ? n : lo;
  switch (Kind) {
    case TPageSearch::ForKey:
      return leaf && SoftSeek ? firstAbove : lastBelow;
    case TPageSearch::Low:
      return leaf ? firstAbove : lastBelow;
    case TPageSearch::ForInsert:
      return leaf ? hi : lastBelow;
    case TPageSearch::Exact:
    case TPageSearch::High:
    case TPageSearch::ForDelete:
      break;
  }
  return lastBelow;
}

// ---- the root and the descent ----

bool TDataCursor::GetRootPage(TPagePin& Page, bool& Restart) {
  Page.Release();
  Restart = false;
  const int32_t root = FDataTable->IndexFile()->GetRootPageNumber(FIndexPos);
  if (root == 0) return false;
  Page = GetPage(root);
  if (!Page) {
    Restart = true;
    return false;
  }
  const uint8_t type = Page->PageType();
  if ((type != kPageRoot && type != kPageRootLeaf) || Page->NumberOfKeys() == 0) {
    Page.Release();
    RaiseIndexCorrupt();
  }
  return true;
}

TTreeStep TDataCursor::Descend(const uint8_t* Key, uint16_t Length, TPageSearch Kind,
                               bool SoftSeek, TDescent& Result) {
  Result.Leaf.Release();
  Result.Sequence = 1;
  Result.Slot = 0;
  Result.Equal = false;
  Result.Empty = false;
  Result.Mismatch = false;
  TPagePin page;
  TKeyBuffer slotKey;
  bool restart = false;
  if (!GetRootPage(page, restart)) {
    if (restart) return TTreeStep::Restart;
    Result.Empty = true;
    return TTreeStep::Done;
  }
  for (int level = 1;; ++level) {
    if (page->NumberOfKeys() == 0) throw TEmptyPageFound{};
    const int32_t slot = SearchPageFor(*page, Key, Length, Kind, SoftSeek, Result.Equal);
    Result.Sequence += page->GetPageKeyCount(slot);
    if (IsLeafPageType(page->PageType())) {
      Result.Slot = slot;
      Result.Leaf = std::move(page);
      return TTreeStep::Done;
    }
    if (level >= kMaxIndexLevels) RaiseIndexCorrupt();
    // The page is let go before the next fetch: a fetch that finds the table changed drops
    // every cached page.
    const int32_t childNum = page->GetRecordNumber(slot);
    if (Result.CheckChildKeys) std::memcpy(slotKey.data(), page->GetKey(slot), FKeySize);
    page.Release();
    page = GetPage(childNum);
    if (!page) return TTreeStep::Restart;
    if (page->NumberOfKeys() == 0) throw TEmptyPageFound{};
    if (Result.CheckChildKeys && CompareBytes(slotKey.data(), page->GetKey(1), FKeySize)) {
      Result.Mismatch = true;
      return TTreeStep::Done;
    }
  }
}

void TDataCursor::NoteRestart() {
  ++FSearchRestarts;
  DetectChanges();
}

template <typename TStep>
void TDataCursor::RepeatFromRoot(TStep Step) {
  TCursorReadOperation bracket(*this);
  int emptyPages = 0;
  for (int restarts = 0;; ++restarts) {
    if (restarts > kMaxTreeRestarts) RaiseIndexCorrupt();
    try {
      if (Step() == TTreeStep::Done) {
        bracket.Close();
        return;
      }
    } catch (const TEmptyPageFound&) {
      if (++emptyPages > kMaxEmptyPageRestarts) RaiseIndexCorrupt();
    }
    NoteRestart();
  }
}

// ---- position ----

void TDataCursor::ClearPosition() {
  if (FCurrentPage) FCurrentPage->SetNumberOfKeys(0);
  FCurKeyCounter = 0;
  FSequenceNumber = 0;
  FBOF = true;
  FEOF = true;
}

void TDataCursor::MakeCurrent(const TPage& Leaf, int32_t Slot) {
  // A copy made for another table's file (the cursor was closed and opened again) is replaced.
  if (!FCurrentPage || FCurrentPage->BufferedFile() != FDataTable->IndexFile()) {
    std::unique_ptr<TBuffer> made = FDataTable->IndexFile()->CreateBuffer();
    FCurrentPage.reset(static_cast<TPage*>(made.release()));
  }
  // A descent that ends on the leaf the copy was taken from, unchanged since, keeps the copy: a
  // join stands on the same few leaves of a small table for every outer row.
  if (&Leaf != FCurrentPageSource || Leaf.Version() != FCurrentPageSourceVersion ||
      FCurrentPage->Version() != FCurrentPageVersion) {
    FCurrentPage->Copy(Leaf);
    FCurrentPageSource = &Leaf;
    FCurrentPageSourceVersion = Leaf.Version();
    FCurrentPageVersion = FCurrentPage->Version();
  }
  FCurKeyCounter = Slot;
}

const uint8_t* TDataCursor::GetCurrentKey() const {
  if (!FCurrentPage || FCurKeyCounter < 1 || FCurKeyCounter > FCurrentPage->NumberOfKeys())
    return nullptr;
  return FCurrentPage->GetKey(FCurKeyCounter);
}

int32_t TDataCursor::CurrentKeyRecordNumber() const {
  return GetCurrentKey() != nullptr ? FCurrentPage->GetRecordNumber(FCurKeyCounter) : 0;
}

// ---- searches ----

// The descent of FindKey: a found key counts only when its record passes the filters; a soft
// seek that misses stands on the next visible key, or on the last one with EOF set.
bool TDataCursor::SeekKey(const uint8_t* Key, bool SoftSeek) {
  bool found = false;
  RepeatFromRoot([&] {
    TDescent descent;
    if (Descend(Key, FKeySize, TPageSearch::ForKey, SoftSeek, descent) == TTreeStep::Restart)
      return TTreeStep::Restart;
    if (descent.Empty) {
      ClearPosition();
      found = false;
      return TTreeStep::Done;
    }
    TKeyWalk walk;
    walk.Slot = descent.Slot;
    walk.Sequence = descent.Sequence;
    walk.Page = std::move(descent.Leaf);
    found = descent.Equal &&
            (!FFiltersInEffect || FFilterBitmap.BitSet(walk.Page->GetRecordNumber(walk.Slot)));
    if (!found && !SoftSeek) return TTreeStep::Done;
    bool atEnd = false;
    if (!found && FRangeInEffect &&
        CompareKeys(walk.Page->GetKey(walk.Slot), FEndBuffer.data(), FKeySize) > 0) {
      // Nothing in the range at or after Key: the keys before this one are all below Key.
      if (!StepVisible(walk, false)) {
        if (walk.Restart) return TTreeStep::Restart;
        ClearPosition();
        return TTreeStep::Done;
      }
      atEnd = true;
    } else if (!found &&
               (CompareKeys(walk.Page->GetKey(walk.Slot), Key, FKeySize) < 0 ||
                !KeyVisible(walk)) &&
               !StepOnOrBack(walk, atEnd)) {
      if (walk.Restart) return TTreeStep::Restart;
      ClearPosition();
      return TTreeStep::Done;
    }
    MakeWalkCurrent(walk, false, atEnd);
    return TTreeStep::Done;
  });
  return found;
}

bool TDataCursor::FindExactKey(const uint8_t* Key) {
  const uint16_t length = FKeyUnique ? FKeySize : FKeySize - kRecordIDSuffixSize;
  bool found = false;
  RepeatFromRoot([&] {
    TDescent descent;
    if (Descend(Key, length, TPageSearch::Exact, false, descent) == TTreeStep::Restart)
      return TTreeStep::Restart;
    found = !descent.Empty && descent.Equal;
    if (found) {
      MakeCurrent(*descent.Leaf, descent.Slot);
      FBOF = false;
      FEOF = false;
    }
    return TTreeStep::Done;
  });
  return found;
}

// A search without a soft seek, as FindKey does it outside a range; Restart tells the filter key
// list that the table changed under it.
bool TDataCursor::FindFilterKey(const uint8_t* Key, bool& Restart) {
  const int64_t restarts = FSearchRestarts;
  const bool found = SeekKey(Key, false);
  Restart = FSearchRestarts != restarts;
  return found;
}

bool TDataCursor::SearchKey(const uint8_t* Key) {
  bool found = false;
  RepeatFromRoot([&] {
    TDescent descent;
    if (Descend(Key, FKeySize, TPageSearch::Exact, false, descent) == TTreeStep::Restart)
      return TTreeStep::Restart;
    found = !descent.Empty && descent.Equal;
    return TTreeStep::Done;
  });
  return found;
}

bool TDataCursor::VerifyKey(const uint8_t* Key, int32_t RecordNumber) {
  bool sound = false;
  RepeatFromRoot([&] {
    TDescent descent;
    descent.CheckChildKeys = true;
    if (Descend(Key, FKeySize, TPageSearch::Exact, false, descent) == TTreeStep::Restart)
      return TTreeStep::Restart;
    sound = !descent.Empty && !descent.Mismatch && descent.Equal &&
            descent.Leaf->GetRecordNumber(descent.Slot) == RecordNumber;
    return TTreeStep::Done;
  });
  return sound;
}

// ---- verification ----

bool TDataCursor::VerifyIndexPage(int32_t PageNumber, const uint8_t* FirstKey,
                                  int64_t ExpectedCount) {
  bool sound = false;
  RepeatFromRoot([&] {
    TTreeLevels levels;
    sound = CheckSubtree(PageNumber, FirstKey, ExpectedCount, 1, levels);
    // The last page of each level ends its level's chain.
    for (const int32_t right : levels.LastRight)
      if (right != 0) sound = false;
    return TTreeStep::Done;
  });
  return sound;
}

// Depth-limited: a damaged tree may loop back on itself. The pages of each level, met in key
// order, must be linked left and right in that order, as the cursor steps along them.
bool TDataCursor::CheckSubtree(int32_t PageNumber, const uint8_t* FirstKey,
                               int64_t ExpectedCount, int Depth, TTreeLevels& Levels) {
  if (Depth > kMaxIndexLevels || !FDataTable->IndexFile()->ValidPagePointer(PageNumber) ||
      PageNumber == 0)
    return false;
  TPagePin page = GetPage(PageNumber);
  if (!page || page->NumberOfKeys() == 0) return false;
  if (FirstKey != nullptr && CompareBytes(page->GetKey(1), FirstKey, FKeySize) != 0) return false;
  const auto level = static_cast<size_t>(Depth - 1);
  if (Levels.Last.size() <= level) {
    Levels.Last.resize(level + 1, 0);
    Levels.LastRight.resize(level + 1, 0);
  }
  const int32_t previous = Levels.Last[level];
  if (page->LeftNumber() != previous) return false;
  if (previous != 0 && Levels.LastRight[level] != PageNumber) return false;
  Levels.Last[level] = PageNumber;
  Levels.LastRight[level] = page->RightNumber();
  const int32_t n = page->NumberOfKeys();
  int64_t count = 0;
  if (IsLeafPageType(page->PageType())) {
    const int32_t records = FDataTable->DataFile()->IOBlocksUsed();
    for (int32_t k = 1; k <= n; ++k) {
      const int32_t record = page->GetRecordNumber(k);
      if (record < 1 || record > records) return false;
    }
    count = n;
  } else {
    // The slots are copied first: the pages below may push this one out of the cache's reach.
    std::vector<uint8_t> keys(static_cast<size_t>(n) * FKeySize);
    std::vector<int32_t> children(n);
    std::vector<int32_t> counts(n);
    for (int32_t k = 1; k <= n; ++k) {
      std::memcpy(keys.data() + static_cast<size_t>(k - 1) * FKeySize, page->GetKey(k), FKeySize);
      children[k - 1] = page->GetRecordNumber(k);
      counts[k - 1] = page->GetLowerKeyCount(k);
    }
    page.Release();
    for (int32_t k = 0; k < n; ++k) {
      if (!CheckSubtree(children[k], keys.data() + static_cast<size_t>(k) * FKeySize, counts[k],
                        Depth + 1, Levels))
        return false;
      count += counts[k];
    }
  }
  return FNoKeyStatistics || count == ExpectedCount;
}

// ---- keys into a bitmap ----

void TDataCursor::ScanKeysToBitmap(TPagePin& Page, TDataBitmap& Bitmap, bool& Restart,
                                   int32_t KeyCounter, const uint8_t* EndKey) {
  Restart = false;
  int32_t slot = KeyCounter;
  while (Page) {
    const int32_t n = Page->NumberOfKeys();
    if (slot < 1 || slot > n || CompareKeys(Page->GetKey(slot), EndKey, FKeySize) > 0) return;
    int32_t last = n;
    bool beyond = false;
    if (CompareKeys(Page->GetKey(n), EndKey, FKeySize) > 0) {
      bool equal = false;
      last = SearchPageFor(*Page, EndKey, FKeySize, TPageSearch::High, false, equal);
      beyond = true;
    }
    for (int32_t k = slot; k <= last; ++k) {
      const int32_t record = Page->GetRecordNumber(k);
      if (record > Bitmap.BitCount()) Bitmap.SetBitCount(record);
      Bitmap.SetBit(record);
    }
    const int32_t right = Page->RightNumber();
    if (beyond || right == 0) return;
    Page.Release();
    Page = GetPage(right);
    if (!Page) {
      Restart = true;
      return;
    }
    slot = 1;
  }
}

}  // namespace qdb
