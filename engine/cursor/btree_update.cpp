// Changing the B-tree of the current index: inserting, deleting and replacing keys while the tree
// keeps its shape (btree_search.cpp describes it) and every lower-key count stays exact.
//
// Insertion descends to the leaf adding 1 to the count of each slot it passes, inserts there and
// splits a page that overflows: the old page keeps its first n - n div 2 slots and the new right
// neighbour takes the rest, and the new page's first key goes up into the parent (a split root
// makes a new root above the two halves). Deletion descends subtracting 1 along the way and
// removes the key from its leaf. A leaf left without keys is taken out of its level; a root or
// internal page left with fewer than MaximumKeys div 2 slots merges into a sibling under the same
// parent, or shares slots with it when both together would overflow. A root left with a single
// slot gives way to its child, whatever the page's capacity: kept, it could leave a page below it
// without a sibling to merge with. Leaves that keep keys are never merged.
//
// The path of the last descent (the level, each level's slot and parent page) is the cursor's
// path stack; every page change is made on the cached page and marked.
#include <cstring>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/cursor/data_cursor.h"
#include "engine/storage/data_table.h"
#include "engine/storage/index_file.h"

namespace qdb {

namespace {

bool IsRootPageType(uint8_t type) {
  return type == kPageRoot || type == kPageRootLeaf;
}

// Moves slots first .. first + count - 1 of `from` to the end of `to`, in order.
void MoveSlotsToEnd(TPage& from, int32_t first, int32_t count, TPage& to) {
  to.InsertSlots(from, first, count, to.NumberOfKeys());
  from.DeleteSlots(first, count);
}

// Moves the last `count` slots of `from` to the front of `to`, in order.
void MoveSlotsToFront(TPage& from, int32_t count, TPage& to) {
  const int32_t first = from.NumberOfKeys() - count + 1;
  to.InsertSlots(from, first, count, 0);
  from.DeleteSlots(first, count);
}

int32_t CountOf(const TPage& page) {
  return static_cast<int32_t>(page.TotalLowerKeyCount());
}

}  // namespace

// ---- pages under the write lock ----

TPagePin TDataCursor::PageForUpdate(int32_t PageNum) {
  if (PageNum == 0) RaiseIndexCorrupt();
  TPagePin page = GetPage(PageNum);
  if (!page) RaiseIndexCorrupt();
  return page;
}

TPagePin TDataCursor::NewPageForUpdate() {
  TPagePin page = AllocatePage();
  if (!page) RaiseIndexCorrupt();
  return page;
}

void TDataCursor::FreeIndexPage(TPage& Page) {
  Page.SetLeftNumber(0);
  Page.SetRightNumber(0);
  ReleasePage(Page);
}

// ---- the operations ----

void TDataCursor::InsertKey(const uint8_t* Key, int32_t RecordNumber) {
  InsertIndexKey(Key, RecordNumber);
}

void TDataCursor::DeleteKey(const uint8_t* Key) {
  if (!SearchKey(Key)) RaiseIndexCorrupt();
  DeleteIndexKey(Key);
}

void TDataCursor::ChangeKey(const uint8_t* OldKey, const uint8_t* NewKey, int32_t RecordNumber) {
  if (!SearchKey(OldKey)) RaiseIndexCorrupt();
  DeleteIndexKey(OldKey);
  InsertIndexKey(NewKey, RecordNumber);
}

// ---- insertion ----

TPagePin TDataCursor::DescendForUpdate(int32_t Root, const uint8_t* Key, TPageSearch Kind,
                                       bool& Equal) {
  TPagePin page = PageForUpdate(Root);
  if (!IsRootPageType(page->PageType()) || page->NumberOfKeys() == 0) RaiseIndexCorrupt();
  // Keys that arrive in order (a result written in its ordering, numbers counted up) go after
  // the last key of the rightmost page of each level: one comparison there finds the slot the
  // search would.
  const auto afterLastKey = [&](TPage& on) {
    const int32_t last = on.NumberOfKeys();
    return Kind == TPageSearch::ForInsert && on.RightNumber() == 0 && last > 0 &&
           CompareKeys(on.GetKey(last), Key, FKeySize) < 0;
  };
  for (;;) {
    int32_t slot = 0;
    if (afterLastKey(*page)) {
      slot = page->NumberOfKeys();
      Equal = false;
    } else {
      slot = SearchPageFor(*page, Key, FKeySize, Kind, false, Equal);
    }
    SetLevelKeyCounter(slot);
    if (IsLeafPageType(page->PageType())) return page;
    // The key will be under this slot: its count changes now, on the way down.
    if (Kind == TPageSearch::ForInsert)
      page->IncLowerKeyCount(slot);
    else
      page->DecLowerKeyCount(slot);
    const int32_t parent = page->Number();
    TPagePin child = PageForUpdate(page->GetRecordNumber(slot));
    page = std::move(child);
    IncIndexLevel();
    SetParentPage(parent);
    if (page->NumberOfKeys() == 0 || IsRootPageType(page->PageType())) RaiseIndexCorrupt();
  }
}

void TDataCursor::InsertIndexKey(const uint8_t* Key, int32_t RecordNumber) {
  TIndexFile& file = *FDataTable->IndexFile();
  const int32_t root = file.GetRootPageNumber(FIndexPos);
  SetCurIndexLevel(1);
  ClearParentPages();
  ClearLevelKeyCounters();
  if (root == 0) {
    TPagePin page = NewPageForUpdate();
    page->SetPageType(kPageRootLeaf);
    int32_t slot = 0;
    page->InsertKey(Key, slot);
    page->SetRecordNumber(slot, RecordNumber);
    page->UpdateKeyCompression(slot, TKeyChange::Inserted);
    file.SetRootPageNumber(FIndexPos, page->Number());
    return;
  }
  bool equal = false;
  TPagePin page = DescendForUpdate(root, Key, TPageSearch::ForInsert, equal);
  InsertPageKey(std::move(page), Key, 0, RecordNumber);
}

void TDataCursor::UpdateParentKey(const uint8_t* Key) {
  const uint8_t level = CurIndexLevel();
  for (uint8_t up = level; up > 1; --up) {
    SetCurIndexLevel(up);
    const int32_t parentNum = GetParentPage();
    SetCurIndexLevel(static_cast<uint8_t>(up - 1));
    int32_t slot = GetLevelKeyCounter();
    if (slot == 0) slot = 1;
    TPagePin parent = PageForUpdate(parentNum);
    parent->UpdateKey(Key, slot);
    if (slot != 1) break;
  }
  SetCurIndexLevel(level);
}

void TDataCursor::InsertPageKey(TPagePin Page, const uint8_t* Key, int32_t Count, int32_t Number) {
  // The key going up after a split; Key may point into a page that is let go meanwhile.
  TKeyBuffer pending;
  for (;;) {
    TPage& page = *Page;
    int32_t slot = GetLevelKeyCounter();
    page.InsertKey(Key, slot);
    SetLevelKeyCounter(slot);
    page.SetRecordNumber(slot, Number);
    page.SetLowerKeyCount(slot, Count);
    page.UpdateKeyCompression(slot, TKeyChange::Inserted);
    if (slot == 1 && GetParentPage() != 0) UpdateParentKey(page.GetKey(1));
    if (!page.PageDataOverflowed()) return;

    if (IsRootPageType(page.PageType())) {
      if (CurIndexLevel() != 1) RaiseCursorError(QDB_TABLEFULL);
      TPagePin right = NewPageForUpdate();
      TPagePin root = NewPageForUpdate();
      SplitPage(page, *right);
      root->SetPageType(kPageRoot);
      int32_t first = 0;
      root->InsertKey(page.GetKey(1), first);
      root->SetRecordNumber(first, page.Number());
      root->SetLowerKeyCount(first, CountOf(page));
      int32_t second = 1;
      root->InsertKey(right->GetKey(1), second);
      root->SetRecordNumber(second, right->Number());
      root->SetLowerKeyCount(second, CountOf(*right));
      root->UpdateKeyCompression(second, TKeyChange::Inserted);
      FDataTable->IndexFile()->SetRootPageNumber(FIndexPos, root->Number());
      return;
    }
    const int32_t parentNum = GetParentPage();
    if (parentNum == 0) RaiseIndexCorrupt();
    TPagePin right = NewPageForUpdate();
    SplitPage(page, *right);
    const int32_t oldCount = CountOf(page);
    std::memcpy(pending.data(), right->GetKey(1), FKeySize);
    Count = CountOf(*right);
    Number = right->Number();
    Key = pending.data();
    right.Release();
    Page.Release();
    DecIndexLevel();
    Page = PageForUpdate(parentNum);
    Page->SetLowerKeyCount(GetLevelKeyCounter(), oldCount);
  }
}

void TDataCursor::SplitPage(TPage& Old, TPage& New) {
  const int32_t n = Old.NumberOfKeys();
  const bool leaf = IsLeafPageType(Old.PageType());
  const uint8_t type = leaf ? kPageLeaf : kPageInternal;
  Old.SetPageType(type);
  New.SetPageType(type);
  MoveSlotsToEnd(Old, n - n / 2 + 1, n / 2, New);
  const int32_t oldRight = Old.RightNumber();
  New.SetRightNumber(oldRight);
  if (oldRight != 0) PageForUpdate(oldRight)->SetLeftNumber(New.Number());
  Old.SetRightNumber(New.Number());
  New.SetLeftNumber(Old.Number());
  Old.SetIsDirty(true);
  New.SetIsDirty(true);
  // The new page's first slot follows no key any more.
  New.UpdateKeyCompression(1, TKeyChange::Inserted, TCompressedSizeUpdate::Skip);
  Old.CalcCompressedSize();
  New.CalcCompressedSize();
  if (leaf && FKeyCompressionType != kKeyCompressionNone) {
    // Compressed entries differ in size: shift slots until both halves fit.
    if (Old.PageDataOverflowed()) {
      while (Old.PageDataOverflowed() && Old.NumberOfKeys() > 1) {
        MoveSlotsToFront(Old, 1, New);
        New.UpdateKeyCompression(1, TKeyChange::Inserted, TCompressedSizeUpdate::Skip);
        Old.CalcCompressedSize();
        New.CalcCompressedSize();
      }
    } else {
      while (New.PageDataOverflowed() && New.NumberOfKeys() > 1) {
        New.UpdateKeyCompression(1, TKeyChange::Deleting, TCompressedSizeUpdate::Skip);
        MoveSlotsToEnd(New, 1, 1, Old);
        Old.UpdateKeyCompression(Old.NumberOfKeys(), TKeyChange::Inserted,
                                 TCompressedSizeUpdate::Skip);
        Old.CalcCompressedSize();
        New.CalcCompressedSize();
      }
    }
  }
  if (Old.PageDataOverflowed() || New.PageDataOverflowed()) RaiseIndexCorrupt();
}

// ---- deletion ----

void TDataCursor::DeleteIndexKey(const uint8_t* Key) {
  const int32_t root = FDataTable->IndexFile()->GetRootPageNumber(FIndexPos);
  if (root == 0) RaiseIndexCorrupt();
  SetCurIndexLevel(1);
  ClearParentPages();
  ClearLevelKeyCounters();
  bool equal = false;
  TPagePin page = DescendForUpdate(root, Key, TPageSearch::ForDelete, equal);
  // SearchKey found it: a leaf without it is a tree whose keys are out of order.
  if (!equal) RaiseIndexCorrupt();
  DeletePageKey(std::move(page));
}

void TDataCursor::UnlinkPage(TPage& Page) {
  const int32_t left = Page.LeftNumber();
  const int32_t right = Page.RightNumber();
  if (right != 0) PageForUpdate(right)->SetLeftNumber(left);
  if (left != 0) PageForUpdate(left)->SetRightNumber(right);
  FreeIndexPage(Page);
}

void TDataCursor::DeletePageKey(TPagePin Page) {
  TIndexFile& file = *FDataTable->IndexFile();
  for (;;) {
    TPage& page = *Page;
    int32_t slot = GetLevelKeyCounter();
    page.UpdateKeyCompression(slot, TKeyChange::Deleting);
    page.DeleteKey(slot);
    SetLevelKeyCounter(slot);
    const int32_t n = page.NumberOfKeys();
    const int32_t parentNum = GetParentPage();
    if (n > 0 && slot == 1 && parentNum != 0) UpdateParentKey(page.GetKey(1));

    if (parentNum == 0) {
      if (n == 0) {
        // The last key of a root that is a leaf: the index is empty.
        FreeIndexPage(page);
        file.SetRootPageNumber(FIndexPos, 0);
        return;
      }
      // The child may hold a single slot too (internal pages of two slots at most keep one):
      // the root comes down until it holds two slots or is a leaf.
      while (Page->NumberOfKeys() == 1 && !IsLeafPageType(Page->PageType())) {
        TPagePin child = PageForUpdate(Page->GetRecordNumber(1));
        child->SetPageType(IsLeafPageType(child->PageType()) ? kPageRootLeaf : kPageRoot);
        child->SetLeftNumber(0);
        child->SetRightNumber(0);
        file.SetRootPageNumber(FIndexPos, child->Number());
        FreeIndexPage(*Page);
        Page = std::move(child);
      }
      return;
    }
    // A page without slots leaves its level, a leaf or not; its parent slot goes next.
    if (n == 0) {
      UnlinkPage(page);
      Page.Release();
      DecIndexLevel();
      Page = PageForUpdate(parentNum);
      continue;
    }
    if (IsLeafPageType(page.PageType()) || n >= page.MaximumKeys() / 2) return;

    DecIndexLevel();
    TPagePin parent = PageForUpdate(parentNum);
    int32_t q = GetLevelKeyCounter();
    if (q == 0) q = 1;
    const int32_t parentSlots = parent->NumberOfKeys();
    // Alone under its parent there is no sibling to share with: an underfull page is still sound.
    if (parentSlots == 1) return;
    const int32_t maximum = page.MaximumKeys();
    if (q > 1) {
      TPagePin left = PageForUpdate(parent->GetRecordNumber(q - 1));
      if (left->RightNumber() != page.Number()) RaiseIndexCorrupt();
      if (left->NumberOfKeys() + n < maximum) {
        MergeIntoLeftPage(page, *left);
        parent->SetLowerKeyCount(q - 1, CountOf(*left));
        SetLevelKeyCounter(q);
        Page = std::move(parent);
        continue;
      }
      BalanceWithLeftPage(page, *left, *parent, q);
      return;
    }
    TPagePin right = PageForUpdate(parent->GetRecordNumber(q + 1));
    if (right->LeftNumber() != page.Number()) RaiseIndexCorrupt();
    if (right->NumberOfKeys() + n < maximum) {
      MergeIntoRightPage(page, *right);
      parent->UpdateKey(right->GetKey(1), q + 1);
      parent->SetLowerKeyCount(q + 1, CountOf(*right));
      SetLevelKeyCounter(q);
      Page = std::move(parent);
      continue;
    }
    BalanceWithRightPage(page, *right, *parent, q);
    return;
  }
}

void TDataCursor::MergeIntoLeftPage(TPage& Page, TPage& Left) {
  MoveSlotsToEnd(Page, 1, Page.NumberOfKeys(), Left);
  const int32_t right = Page.RightNumber();
  Left.SetRightNumber(right);
  if (right != 0) PageForUpdate(right)->SetLeftNumber(Left.Number());
  FreeIndexPage(Page);
}

void TDataCursor::MergeIntoRightPage(TPage& Page, TPage& Right) {
  MoveSlotsToFront(Page, Page.NumberOfKeys(), Right);
  const int32_t left = Page.LeftNumber();
  Right.SetLeftNumber(left);
  if (left != 0) PageForUpdate(left)->SetRightNumber(Right.Number());
  FreeIndexPage(Page);
}

void TDataCursor::BalanceWithLeftPage(TPage& Page, TPage& Left, TPage& Parent, int32_t Slot) {
  const int32_t total = Left.NumberOfKeys() + Page.NumberOfKeys();
  const int32_t keep = total - total / 2;  // the first half, rounded up
  MoveSlotsToFront(Left, Left.NumberOfKeys() - keep, Page);
  Parent.UpdateKey(Page.GetKey(1), Slot);
  Parent.SetLowerKeyCount(Slot, CountOf(Page));
  Parent.SetLowerKeyCount(Slot - 1, CountOf(Left));
}

void TDataCursor::BalanceWithRightPage(TPage& Page, TPage& Right, TPage& Parent, int32_t Slot) {
  const int32_t total = Page.NumberOfKeys() + Right.NumberOfKeys();
  const int32_t keep = total / 2;  // the first half, rounded down
  MoveSlotsToEnd(Right, 1, keep - Page.NumberOfKeys(), Page);
  Parent.SetLowerKeyCount(Slot, CountOf(Page));
  Parent.UpdateKey(Right.GetKey(1), Slot + 1);
  Parent.SetLowerKeyCount(Slot + 1, CountOf(Right));
}

}  // namespace qdb
