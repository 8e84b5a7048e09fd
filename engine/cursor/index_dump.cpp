// An index's pages as text, and the space its pages use and leave unused. Both read the tree
// under the table read lock with the index current for the moment, and visit the children of a
// root or internal page before the page itself.
#include <cstring>
#include <string>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/cursor/data_cursor.h"
#include "engine/storage/data_table.h"
#include "engine/storage/index_file.h"

namespace qdb {

namespace {

constexpr const char* kLineBreak = "\r\n";
const std::string kRule(30, '=');

const char* PageTitle(uint8_t pageType) {
  switch (pageType) {
    case kPageRoot: return "Root Page # ";
    case kPageInternal: return "Internal Page # ";
    case kPageLeaf: return "External Page # ";
    default: return "Root/External Page # ";
  }
}

// Takes the table read lock and makes an index current; gives both back.
class TIndexVisit {
 public:
  TIndexVisit(TDataCursor& Cursor, uint8_t Pos) : FCursor(Cursor), FFormerPos(Cursor.IndexPos()) {
    FCursor.ReadLockTable();
    FCursor.SetCurrentIndex(Pos);
  }
  ~TIndexVisit() {
    try {
      FCursor.SetCurrentIndex(FFormerPos);
      FCursor.ReadUnlockTable();
    } catch (...) {
      // A lock the lock file cannot release is given up with the table's close.
    }
  }
  TIndexVisit(const TIndexVisit&) = delete;
  TIndexVisit& operator=(const TIndexVisit&) = delete;

 private:
  TDataCursor& FCursor;
  uint8_t FFormerPos;
};

// The child page numbers of a root or internal page; none for a leaf.
std::vector<int32_t> Children(TPage& page) {
  std::vector<int32_t> children;
  if (IsLeafPageType(page.PageType())) return children;
  for (int32_t k = 1; k <= page.NumberOfKeys(); ++k) children.push_back(page.GetRecordNumber(k));
  return children;
}

}  // namespace

std::string TDataCursor::DumpIndex(uint8_t IndexPosToDump) {
  std::string text;
  // A position without a root may name an empty slot, which cannot be made current.
  if (FDataTable->IndexFile()->GetRootPageNumber(IndexPosToDump) == 0) return text;
  TIndexVisit visit(*this, IndexPosToDump);
  const int32_t root = FDataTable->IndexFile()->GetRootPageNumber(IndexPosToDump);
  if (root > 0) DumpIndexPage(root, 1, text);
  return text;
}

// A page that cannot be read or is damaged ends its own part of the text; what came before stays.
void TDataCursor::DumpIndexPage(int32_t PageNumber, int Depth, std::string& Text) {
  std::vector<int32_t> children;
  try {
    if (Depth > kMaxIndexLevels) return;
    TPagePin page = GetPage(PageNumber);
    if (!page) return;
    Text += kLineBreak;
    Text += kLineBreak;
    Text += PageTitle(page->PageType()) + std::to_string(PageNumber);
    Text += kLineBreak + kRule;
    Text += kLineBreak + std::string("Key Count: ") + std::to_string(page->NumberOfKeys());
    Text += kLineBreak + std::string("Total Page Size: ") + std::to_string(page->CompressedSize());
    Text += kLineBreak + kRule + kLineBreak;
    for (int32_t k = 1; k <= page->NumberOfKeys(); ++k) {
      const char* key = reinterpret_cast<const char*>(page->GetKey(k));
      Text.append(key, strnlen(key, page->KeySize()));
      Text += kLineBreak;
      Text += kLineBreak;
      Text += "Row/Page Pointer: " + std::to_string(page->GetRecordNumber(k));
      Text += kLineBreak;
      Text += kLineBreak;
    }
    children = Children(*page);
  } catch (const std::exception&) {
    return;
  }
  for (int32_t child : children) DumpIndexPage(child, Depth + 1, Text);
}

template <typename TVisit>
void TDataCursor::VisitIndexPages(int32_t PageNumber, int Depth, TVisit& Visit) {
  if (Depth > kMaxIndexLevels) RaiseIndexCorrupt();
  TPagePin page = GetPage(PageNumber);
  if (!page) RaiseIndexCorrupt();
  const std::vector<int32_t> children = Children(*page);
  page.Release();
  for (int32_t child : children) VisitIndexPages(child, Depth + 1, Visit);
  page = GetPage(PageNumber);
  if (!page) RaiseIndexCorrupt();
  Visit(*page);
}

template <typename TVisit>
TIndexSpaceStats TDataCursor::MeasureIndex(uint8_t IndexPosToCheck, TVisit Visit) {
  TIndexSpaceStats stats;
  if (FDataTable->IndexFile()->GetRootPageNumber(IndexPosToCheck) == 0) return stats;
  TIndexVisit visit(*this, IndexPosToCheck);
  const int32_t root = FDataTable->IndexFile()->GetRootPageNumber(IndexPosToCheck);
  auto count = [&](TPage& page) { Visit(page, stats); };
  if (root > 0) VisitIndexPages(root, 1, count);
  return stats;
}

TIndexSpaceStats TDataCursor::GetIndexFreeSpaceStats(uint8_t IndexPosToCheck) {
  const int64_t buffer = IndexPageBufferSize();
  return MeasureIndex(IndexPosToCheck, [&](TPage& page, TIndexSpaceStats& stats) {
    const int64_t keys = page.NumberOfKeys();
    if (IsLeafPageType(page.PageType())) {
      ++stats.ExternalCount;
      const bool compressed = FKeyCompressionType != 0 && keys > page.MaximumKeys();
      stats.ExternalSpace += compressed ? buffer - page.CompressedSize()
                                        : buffer - keys * (FKeySize + 4);
    } else {
      ++stats.InternalCount;
      stats.InternalSpace += buffer - keys * (FKeySize + 8);
    }
  });
}

TIndexSpaceStats TDataCursor::GetIndexSpaceStats(uint8_t IndexPosToCheck) {
  return MeasureIndex(IndexPosToCheck, [&](TPage& page, TIndexSpaceStats& stats) {
    const int64_t keys = page.NumberOfKeys();
    if (IsLeafPageType(page.PageType())) {
      ++stats.ExternalCount;
      stats.ExternalSpace +=
          page.KeyCompressionType() != 0 ? page.CompressedSize() : keys * (FKeySize + 4);
      stats.KeyCount += keys;
    } else {
      ++stats.InternalCount;
      stats.InternalSpace += keys * (FKeySize + 8);
    }
  });
}

}  // namespace qdb
