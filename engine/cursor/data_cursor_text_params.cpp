// The full-text parameters of a table in its index file.
//
// The parameters are one stream laid over a chain of raw-data pages (page type 4) whose first page
// is the raw-data root of the full-text slot and whose right links chain the rest:
//
//   int32   word count (negative: damaged)
//   per word: int32 length L (0 .. the page's data area), then L characters, no terminator
//   int32   length of the space-character set (32, or the data area when smaller), then its bytes
//   int32   length of the include-character set, then its bytes
//
// Every item (a length, a word, a set) lies whole inside one page's data area: an item that does
// not fit in what is left of a page starts at the beginning of the next page, and the bytes left
// behind carry nothing. A rewrite reuses the chain and takes new pages from the free page chain
// as it needs them; pages of an older, longer chain stay linked past the last one written.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/base/locale_string_list.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/record_write_locks.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_table.h"
#include "engine/storage/index_page_format.h"
#include "engine/storage/stored_layout.h"

namespace qdb {

namespace {

constexpr int32_t kCharSetSize = static_cast<int32_t>(sizeof(TCharSet::Bits));

// A page fetch the table's change interrupted: the whole stream is read again.
struct TStreamRestart {};

// Where the stream stands: a page of the chain and a position in its data area.
class TParamsStream {
 public:
  TParamsStream(TDataCursor& cursor, TPagePin first, int32_t area, int32_t pageLimit)
      : FCursor(cursor), FPage(std::move(first)), FArea(area), FPageLimit(pageLimit) {}

  // ---- reading ----

  void CheckReadPage() const {
    if (FPage->PageType() != kPageRawData || FPage->Size() < FArea) Corrupt();
  }
  int32_t ReadInt32() {
    RoomToRead(4);
    const int32_t value = GetInt32LE(FPage->Buffer() + FPos);
    FPos += 4;
    return value;
  }
  // A length of an item of the stream: never above one page's data area.
  int32_t ReadLength() {
    const int32_t length = ReadInt32();
    if (length < 0 || length > FArea) Corrupt();
    return length;
  }
  // An empty item (a word or a set of length 0) has no bytes and may have no target either.
  void ReadBytes(void* target, int32_t count) {
    RoomToRead(count);
    if (count > 0) std::memcpy(target, FPage->Buffer() + FPos, static_cast<size_t>(count));
    FPos += count;
  }
  TCharSet ReadCharSet() {
    const int32_t length = ReadLength();
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    ReadBytes(bytes.data(), length);
    TCharSet set;
    std::copy_n(bytes.begin(), std::min(length, kCharSetSize), set.Bits.begin());
    return set;
  }

  // ---- writing ----

  void WriteInt32(int32_t value) {
    RoomToWrite(4);
    PutInt32LE(FPage->Buffer() + FPos, value);
    FPos += 4;
  }
  void WriteBytes(const void* source, int32_t count) {
    RoomToWrite(count);
    std::memcpy(FPage->Buffer() + FPos, source, static_cast<size_t>(count));
    FPos += count;
  }
  void WriteCharSet(const TCharSet& set) {
    const int32_t length = std::min(kCharSetSize, FArea);
    WriteInt32(length);
    WriteBytes(set.Bits.data(), length);
  }

  [[noreturn]] void Corrupt() const {
    RaiseError(QDB_INDEXCORRUPT, {.DatabaseName = FCursor.ProperDataDirectoryName(),
                                  .TableName = FCursor.ProperTableName()});
  }

 private:
  void RoomToRead(int32_t count) {
    if (FPos + count <= FArea) return;
    const int32_t next = FPage->RightNumber();
    // A chain longer than the file has pages loops.
    if (next == 0 || ++FPagesVisited > FPageLimit) Corrupt();
    FPage.Release();
    FPage = FCursor.GetTextPage(next);
    if (!FPage) throw TStreamRestart{};
    CheckReadPage();
    FPos = 0;
  }
  void RoomToWrite(int32_t count) {
    if (FPos + count <= FArea) return;
    if (++FPagesVisited > FPageLimit) Corrupt();
    const int32_t next = FPage->RightNumber();
    TPagePin page = next >= 1 ? FCursor.GetTextPage(next) : FCursor.AllocateTextParamsPage();
    if (!page) throw TStreamRestart{};
    MakeRawPage(*page);
    FPage->SetRightNumber(page->Number());
    FPage = std::move(page);
    FPos = 0;
  }

 public:
  static void MakeRawPage(TPage& page) {
    page.SetPageType(kPageRawData);
    page.AllocateBuffer();
    page.SetIsDirty(true);
  }

 private:
  TDataCursor& FCursor;
  TPagePin FPage;
  int32_t FArea;
  int32_t FPageLimit;
  int32_t FPagesVisited = 0;
  int32_t FPos = 0;
};

}  // namespace

// A closed cursor has no parameters to read.
void TDataCursor::GetTextIndexParams() {
  if (FTextParamsRead || !FDataTable) return;
  if (FRemote && FIsOpen) {
    RemoteGetTextIndexParams();
    FTextParamsRead = true;
    return;
  }
  ReadTextIndexParams();
  FTextParamsRead = true;
}

const std::vector<std::string>& TDataCursor::TextStopWords() {
  GetTextIndexParams();
  return FTextStopWords;
}

TCharSet TDataCursor::TextSpaceChars() {
  GetTextIndexParams();
  return FTextSpaceChars;
}

TCharSet TDataCursor::TextIncludeChars() {
  GetTextIndexParams();
  return FTextIncludeChars;
}

void TDataCursor::SetTextIndexParams(const std::vector<std::string>* StopWords,
                                     const TCharSet& SpaceChars, const TCharSet& IncludeChars) {
  FTextStopWords = StopWords ? *StopWords : std::vector<std::string>{};
  FTextSpaceChars = SpaceChars;
  FTextIncludeChars = IncludeChars;
  FTextParamsDirty = true;
  FTextParamsRead = true;
}

void TDataCursor::ReadTextIndexParams() {
  const TCursorReadOperation read(*this);
  for (;;) {
    FTextStopWords.clear();
    FTextSpaceChars = {};
    FTextIncludeChars = {};
    TPagePin first = GetTextParamsPage();
    if (!first) {
      TLocaleStringList stopWords;
      TDataEngine::GetDefaultTextIndexParams(stopWords, FTextSpaceChars, FTextIncludeChars);
      for (int i = 0; i < stopWords.Count(); ++i) FTextStopWords.push_back(stopWords.Strings(i));
      break;
    }
    TParamsStream stream(*this, std::move(first), IndexPageBufferSize(),
                         FDataTable->IndexFile()->IOBlocksUsed());
    try {
      stream.CheckReadPage();
      const int32_t count = stream.ReadInt32();
      if (count < 0) stream.Corrupt();
      for (int32_t i = 0; i < count; ++i) {
        const int32_t length = stream.ReadLength();
        std::string word(static_cast<size_t>(length), '\0');
        stream.ReadBytes(word.data(), length);
        FTextStopWords.push_back(std::move(word));
      }
      FTextSpaceChars = stream.ReadCharSet();
      FTextIncludeChars = stream.ReadCharSet();
      break;
    } catch (const TStreamRestart&) {
    }
  }
  FTextParamsDirty = false;
}

void TDataCursor::WriteTextIndexParams() {
  if (!FTextParamsDirty || !FDataTable) return;
  // A shared table's pages reach the file through a flush under the write lock; without it the
  // new parameters stayed in the cache and were lost when the table closed.
  TWriteLockGuard writeLock(*this);
  const int32_t area = IndexPageBufferSize();
  for (;;) {
    TPagePin first = GetTextParamsPage();
    if (!first) {
      first = AllocateTextParamsPage();
      if (!first) continue;
      SetTextParamsPageNumber(first->Number());
    }
    TParamsStream::MakeRawPage(*first);
    // The chain can grow by as many pages as the stream needs.
    const int64_t pageLimit = FDataTable->IndexFile()->IOBlocksUsed() +
                              static_cast<int64_t>(FTextStopWords.size()) * 2 + 4;
    TParamsStream stream(*this, std::move(first), area,
                         static_cast<int32_t>(std::min<int64_t>(pageLimit, INT32_MAX)));
    try {
      stream.WriteInt32(static_cast<int32_t>(FTextStopWords.size()));
      for (const std::string& word : FTextStopWords) {
        const auto length =
            static_cast<int32_t>(std::min<size_t>(word.size(), static_cast<size_t>(area)));
        stream.WriteInt32(length);
        stream.WriteBytes(word.data(), length);
      }
      stream.WriteCharSet(FTextSpaceChars);
      stream.WriteCharSet(FTextIncludeChars);
      break;
    } catch (const TStreamRestart&) {
    }
  }
  FlushBuffers(false, {.ForceHeaders = {.Index = true}});
  writeLock.Release();
  FTextParamsDirty = false;
}

}  // namespace qdb
