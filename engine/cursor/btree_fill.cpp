// Filling an empty index from keys already in key order, as a statement's private result does
// with the keys its rows held back: no descent, no search and no slot moved. Each level's pages
// are filled from the left; a leaf as far as its data area holds, the pages above it (each slot
// the first key, page number and key count of a page below, as a split leaves them) shared
// evenly, so that none holds fewer than half of what it can (a deletion expects that of them);
// the level above is made until one page holds them all: the root.
#include <cstring>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/storage/data_table.h"
#include "engine/storage/index_file.h"

namespace qdb {

namespace {

// The pages of one level, left to right: number, keys under it and first key.
struct TLevel {
  std::vector<int32_t> Pages;
  std::vector<int64_t> Counts;
  std::vector<uint8_t> FirstKeys;
};

}  // namespace

void TDataCursor::FillEmptyIndex(const uint8_t* Keys, const int32_t* Numbers,
                                 std::span<const uint32_t> Order) {
  TIndexFile& file = *FDataTable->IndexFile();
  if (Order.empty()) return;
  if (file.GetRootPageNumber(FIndexPos) != 0) RaiseIndexCorrupt();
  SetCurIndexLevel(1);
  ClearParentPages();
  ClearLevelKeyCounters();
  const size_t keySize = FKeySize;
  TLevel level;
  TPagePin page;
  // A new page at the right end of its level, linked to the one before it.
  const auto newPage = [&](uint8_t type) {
    TPagePin next = NewPageForUpdate();
    next->SetPageType(type);
    if (page) {
      page->SetRightNumber(next->Number());
      next->SetLeftNumber(page->Number());
    }
    page = std::move(next);
    level.Pages.push_back(page->Number());
    level.Counts.push_back(0);
  };
  // A slot at the page's end: the key, its number, the key count under it and its counts.
  const auto append = [&](const uint8_t* key, int32_t number, int64_t count) {
    int32_t slot = page->NumberOfKeys();
    page->InsertKey(key, slot);
    page->SetRecordNumber(slot, number);
    page->SetLowerKeyCount(slot, static_cast<int32_t>(count));
    page->UpdateKeyCompression(slot, TKeyChange::Inserted);
    return slot;
  };
  const auto noteFirst = [&](const uint8_t* key) {
    level.FirstKeys.insert(level.FirstKeys.end(), key, key + keySize);
  };

  // The leaves.
  for (const uint32_t k : Order) {
    const uint8_t* key = Keys + size_t{k} * keySize;
    if (!page) newPage(kPageLeaf);
    int32_t slot = append(key, Numbers[k], 1);
    if (page->PageDataOverflowed()) {
      if (slot == 1) RaiseCursorError(QDB_TABLEFULL);
      page->UpdateKeyCompression(slot, TKeyChange::Deleting);
      page->DeleteKey(slot);
      newPage(kPageLeaf);
      slot = append(key, Numbers[k], 1);
    }
    if (slot == 1) noteFirst(key);
    ++level.Counts.back();
  }
  if (level.Pages.size() == 1) page->SetPageType(kPageRootLeaf);

  // The levels above, each made of the first keys of the one below.
  while (level.Pages.size() > 1) {
    const TLevel below = std::move(level);
    level = TLevel{};
    page.Release();
    newPage(kPageInternal);
    const size_t children = below.Pages.size();
    const auto capacity = static_cast<size_t>(page->MaximumKeys());
    if (capacity < 2) RaiseCursorError(QDB_TABLEFULL);
    const size_t pages = (children + capacity - 1) / capacity;
    if (pages == 1) page->SetPageType(kPageRoot);
    size_t child = 0;
    for (size_t p = 0; p < pages; ++p) {
      if (p > 0) newPage(kPageInternal);
      // An even share, the first pages taking one more where the children do not divide.
      const size_t share = children / pages + (p < children % pages ? 1 : 0);
      for (size_t n = 0; n < share; ++n, ++child) {
        const uint8_t* key = below.FirstKeys.data() + child * keySize;
        if (append(key, below.Pages[child], below.Counts[child]) == 1) noteFirst(key);
        level.Counts.back() += below.Counts[child];
      }
    }
  }
  file.SetRootPageNumber(FIndexPos, level.Pages.front());
}

}  // namespace qdb
