#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/unaligned.h"
#include "engine/storage/data_directory.h"
#include "tests/engine/cursor/stream_test_support.h"

namespace qdb {
namespace {

using cursor_testing::EngineErrorOf;
using cursor_testing::Numbered;
using stream_testing::Field;

class CachedUpdatesTest : public stream_testing::StreamTest {
 protected:
  // A shared table of books 1 to 6 with book 2 deleted, so that the cache's slots 1 to 5 stand
  // for source records 1, 3, 4, 5 and 6.
  TDataCursor& Source(std::vector<TFieldDefinition> extra = {},
                      const std::string& name = "Livros") {
    TDataCursor& books = Books(name, false, std::move(extra));
    for (int32_t code = 1; code <= 6; ++code)
      Add(books, code, "Livro " + std::to_string(code), code == 3 ? "memo" : "");
    Remove(books, 2);
    return books;
  }

  static std::vector<std::string> Names(TDataCursor& cursor) {
    std::vector<std::string> names;
    for (uint16_t i = 1; i <= cursor.FieldCount(); ++i)
      names.push_back(cursor.GetFieldDefinitionByPos(i).FieldName);
    return names;
  }
};

struct TAnswers {
  std::vector<uint8_t> Responses;
  std::vector<int32_t> Numbers;
  std::vector<uint8_t> Operations;
  std::vector<bool> Retrying;
  int32_t NewCode = 0;
  TDataCursor* Cursor = nullptr;
};

void Answer(void* ClientData, int32_t RecordNumber, uint16_t, uint8_t* RecordBuffer, uint8_t*,
            const std::exception&, uint8_t OperationType, bool Retrying, uint8_t& Response) {
  auto& answers = *static_cast<TAnswers*>(ClientData);
  answers.Numbers.push_back(RecordNumber);
  answers.Operations.push_back(OperationType);
  answers.Retrying.push_back(Retrying);
  Response = answers.Responses[std::min(answers.Numbers.size(), answers.Responses.size()) - 1];
  if (Response == TDataCursor::kCacheErrorRetry)
    answers.Cursor->PutField(1, RecordBuffer, &answers.NewCode, false, false);
}

TEST_F(CachedUpdatesTest, TheCacheCopiesTheSourceAndAStartRefillsIt) {
  TDataCursor& source = Source();
  TDataCursor& cache = source.GetCachedUpdatesCursor();
  EXPECT_TRUE(cache.DataDirectory().InMemory());
  EXPECT_TRUE(cache.Temporary());
  EXPECT_EQ(cache.ProperTableName(), "Livros");
  EXPECT_EQ(Rows(cache), Rows(source));
  EXPECT_EQ(cache.IndexCount(), 1);
  EXPECT_TRUE(cache.IndexExists("PorCodigo"));
  const TIndexDefinition* text = cache.GetIndexDefinition(kTextIndexSlot);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->KeyFields[0], 2);
  EXPECT_EQ(text->KeyFields[1], 3);
  // Each slot holds the source's number, ID and hash, unmarked.
  const std::vector<int32_t> sourceSlots = {1, 3, 4, 5, 6};
  for (int32_t i = 0; i < 5; ++i) {
    const std::vector<uint8_t> from = Slot(source, sourceSlots[i]);
    const std::vector<uint8_t> to = Slot(cache, i + 1);
    EXPECT_EQ(to[kRecordStatusOffset], kRecordActive);
    EXPECT_EQ(LoadValue<int32_t>(to.data() + kRecordLinkOffset), sourceSlots[i]);
    EXPECT_TRUE(std::equal(from.begin() + kRecordIDOffset, from.begin() + kRecordFieldsOffset,
                           to.begin() + kRecordIDOffset));
  }

  Rename(cache, 4, "Na cache");
  Add(source, 7, "Livro 7");
  EXPECT_EQ(&source.GetCachedUpdatesCursor(), &cache);
  EXPECT_EQ(Rows(cache), Rows(source));
}

// Each cursor has a cache of its own, also two cursors of one table.
TEST_F(CachedUpdatesTest, TwoCursorsKeepTwoCaches) {
  TDataCursor& first = Source();
  TDataCursor& second = NewCursor("Livros");
  second.OpenCursor();
  TDataCursor& firstCache = first.GetCachedUpdatesCursor();
  TDataCursor& secondCache = second.GetCachedUpdatesCursor();
  EXPECT_NE(firstCache.TableName(), secondCache.TableName());
  Rename(firstCache, 1, "Primeiro");
  Rename(secondCache, 3, "Segundo");
  firstCache.ApplyCachedUpdatesToCursor(first);
  secondCache.ApplyCachedUpdatesToCursor(second);
  EXPECT_EQ(Rows(first), (std::vector<std::string>{"1|Primeiro|", "3|Segundo|memo", "4|Livro 4|",
                                                   "5|Livro 5|", "6|Livro 6|"}));
  second.CloseCursor(false);
  EXPECT_EQ(Rows(firstCache)[0], "1|Primeiro|");
}

// Freeing the cache drops its table: caches made and freed again leave no files in memory.
TEST_F(CachedUpdatesTest, AFreedCacheLeavesNoTableInMemory) {
  TDataCursor& source = Source();
  source.GetCachedUpdatesCursor();
  source.FreeCachedUpdates();
  const size_t files = GetDataEngine().Files(true).Count();
  for (int i = 0; i < 3; ++i) {
    Rename(source.GetCachedUpdatesCursor(), 1, "Na cache");
    source.FreeCachedUpdates();
    EXPECT_EQ(source.CacheDataCursor(), nullptr);
  }
  EXPECT_EQ(GetDataEngine().Files(true).Count(), files);
  source.FreeCachedUpdates();
}

TEST_F(CachedUpdatesTest, ApplyWritesDeletionsChangesAndAppendsByTheSourceNumbers) {
  TDataCursor& source = Source();
  TDataCursor& cache = source.GetCachedUpdatesCursor();
  const std::vector<uint8_t> before = Slot(source, 4);
  Remove(cache, 5);            // cache slot 4, source record 5
  Rename(cache, 4, "Mudado");  // cache slot 3, source record 4
  // Source record 6, changed and then deleted as the current record, not read again.
  std::vector<uint8_t> current;
  Edit(cache, 6, current);
  cache.PutField(2, current.data(), "Mudado e", false, false);
  cache.ModifyRecord(current.data(), {.UnlockIt = true});
  ASSERT_EQ(cache.GetCurrentRecord(current.data(), false), QDB_NONE);
  cache.DeleteRecord(current.data(), true);
  Add(cache, 8, "Novo", "memo novo");
  Add(cache, 9, "Efemero");
  Remove(cache, 9);
  Rename(cache, 3, "Com memo");
  // A change in the cache keeps the hash the source record had; the deleted slots keep their
  // source numbers.
  const std::vector<uint8_t> changed = Slot(cache, 3);
  EXPECT_EQ(changed[kRecordStatusOffset], kRecordCachedUpdate);
  EXPECT_TRUE(std::equal(before.begin() + kRecordHashOffset, before.begin() + kRecordFieldsOffset,
                         changed.begin() + kRecordHashOffset));
  EXPECT_EQ(LoadValue<int32_t>(Slot(cache, 5).data() + kRecordLinkOffset), 6);
  EXPECT_EQ(Slot(cache, 5)[kRecordStatusOffset], kRecordDeleted);

  cache.ApplyCachedUpdatesToCursor(source);
  EXPECT_EQ(Rows(source), (std::vector<std::string>{"1|Livro 1|", "3|Com memo|memo", "4|Mudado|",
                                                    "8|Novo|memo novo"}));
  // The marks stay: an apply does not clear them.
  EXPECT_EQ(Slot(cache, 3)[kRecordStatusOffset], kRecordCachedUpdate);
  // The source's full-text index holds the words of what was written.
  std::vector<uint8_t> record(source.RecordSize());
  source.SetToBegin();
  for (int row = 1; source.GetNextRecord(record.data()) == QDB_NONE; ++row)
    EXPECT_TRUE(source.VerifyTextIndexWords(record.data())) << "row " << row;
}

// The cache keeps the hash its records came with: a source record another writer changed
// after the cache was filled refuses the cached change.
TEST_F(CachedUpdatesTest, ASourceRecordChangedMeanwhileRefusesTheCachedChange) {
  TDataCursor& source = Source();
  TDataCursor& cache = source.GetCachedUpdatesCursor();
  Rename(cache, 4, "Da cache");
  Rename(cache, 5, "Da cache");
  TDataCursor& other = NewCursor("Livros");
  other.OpenCursor();
  Rename(other, 4, "Outro escritor");
  TAnswers answers{{TDataCursor::kCacheErrorSkip}, {}, {}, {}, 0, &source};
  source.SetCacheErrorCallback(&answers, Answer);
  cache.ApplyCachedUpdatesToCursor(source);
  EXPECT_EQ(answers.Numbers, (std::vector<int32_t>{4}));
  EXPECT_EQ(Rows(source),
            (std::vector<std::string>{"1|Livro 1|", "3|Livro 3|memo", "4|Outro escritor|",
                                      "5|Da cache|", "6|Livro 6|"}));
}

struct TMemoReader {
  TDataCursor* Cursor = nullptr;
  uint8_t Response = 0;
  std::string Memo;
};

// Reads the stored record's memo, leaving the BLOB open; a retry moves the record to code 11.
void ReadOldMemo(void* ClientData, int32_t, uint16_t, uint8_t* RecordBuffer,
                 uint8_t* OldRecordBuffer, const std::exception&, uint8_t, bool,
                 uint8_t& Response) {
  auto& reader = *static_cast<TMemoReader*>(ClientData);
  reader.Memo.resize(static_cast<size_t>(reader.Cursor->OpenBlob(3, OldRecordBuffer, bmRead)));
  reader.Cursor->GetBlob(3, OldRecordBuffer, 0, reader.Memo.data(),
                         static_cast<int32_t>(reader.Memo.size()));
  Response = reader.Response;
  const int32_t code = 11;
  if (Response == TDataCursor::kCacheErrorRetry)
    reader.Cursor->PutField(1, RecordBuffer, &code, false, false);
}

// The BLOBs a failed change opened, in the stream's record and in the callback's old record,
// are given back whatever the answer, and the callback's look at the stored memo leaves the
// record's new memo as it is.
TEST_F(CachedUpdatesTest, AFailedChangeLeavesNoBlobOpen) {
  struct TCase {
    uint8_t Response;
    std::string Row;
  } cases[] = {{TDataCursor::kCacheErrorSkip, "3|Livro 3|memo"},
               {TDataCursor::kCacheErrorRetry, "11|Livro 3|memo mudado"}};
  int table = 0;
  for (const TCase& c : cases) {
    TDataCursor& source = Source({}, "Livros" + std::to_string(++table));
    TDataCursor& cache = source.GetCachedUpdatesCursor();
    Add(source, 10, "Livro 10");
    std::vector<uint8_t> record;
    Edit(cache, 3, record);
    const int32_t code = 10;
    cache.PutField(1, record.data(), &code, false, false);
    cache.OpenBlob(3, record.data(), bmReadWrite);
    cache.PutBlob(3, record.data(), 0, "memo mudado", 11);
    cache.ModifyRecord(record.data(), {.UnlockIt = true, .RefreshFilter = true});
    cache.ReleaseBlobHandles(record.data(), false);
    TMemoReader reader{&source, c.Response, ""};
    source.SetCacheErrorCallback(&reader, ReadOldMemo);
    cache.ApplyCachedUpdatesToCursor(source);
    EXPECT_EQ(reader.Memo, "memo");
    EXPECT_EQ(source.OpenBlobCount(), 0);
    EXPECT_EQ(Rows(source)[1], c.Row);
  }
}

// A new record whose key the source gained meanwhile is retried with another code, and keeps
// its memo through the callback's call.
TEST_F(CachedUpdatesTest, ARetriedAppendKeepsItsMemo) {
  TDataCursor& source = Source();
  TDataCursor& cache = source.GetCachedUpdatesCursor();
  Add(cache, 10, "Novo", "memo novo");
  Add(source, 10, "Livro 10");
  TAnswers answers{{TDataCursor::kCacheErrorRetry}, {}, {}, {}, 11, &source};
  source.SetCacheErrorCallback(&answers, Answer);
  cache.ApplyCachedUpdatesToCursor(source);
  EXPECT_EQ(answers.Numbers, (std::vector<int32_t>{0}));
  EXPECT_EQ(answers.Operations, (std::vector<uint8_t>{TDataCursor::coAppend}));
  EXPECT_EQ(Rows(source).back(), "11|Novo|memo novo");
  EXPECT_EQ(source.OpenBlobCount(), 0);
}

TEST_F(CachedUpdatesTest, IndexesOverFieldsBeyondTheCursorsStayOutOfTheCache) {
  CreateTable("Vivo", {},
              Numbered({Field("Codigo", kTypeInteger), Field("Nome", kTypeString, 0, 20),
                        Field("Extra", kTypeInteger)}),
              2,
              {btree_testing::MakeIndex({.Fields = {}}),
               btree_testing::MakeIndex({.Name = "PorCodigo", .Fields = {1}, .Unique = true}),
               btree_testing::MakeIndex({.Name = "PorExtra", .Fields = {3}})});
  TDataCursor& live = NewCursor("Vivo");
  live.SetResultSet(true);
  live.SetSourceTable(true);
  live.OpenCursor();
  std::vector<TFieldDefinition> mapped = {live.GetFieldDefinitionByPos(1),
                                          live.GetFieldDefinitionByPos(2)};
  live.SetFieldMapping(mapped);
  TDataCursor& cache = live.GetCachedUpdatesCursor();
  EXPECT_EQ(Names(cache), (std::vector<std::string>{"Codigo", "Nome"}));
  EXPECT_EQ(cache.IndexCount(), 1);
  EXPECT_TRUE(cache.IndexExists("PorCodigo"));
  EXPECT_FALSE(cache.IndexExists("PorExtra"));

  // Closing the source frees the cache.
  live.CloseCursor(false);
  EXPECT_EQ(live.CacheDataCursor(), nullptr);
}

TEST_F(CachedUpdatesTest, HiddenFieldsStayOutOfTheCacheAndKeepTheirValues) {
  TFieldDefinition hidden = Field("Segredo", kTypeInteger);
  hidden.Hidden = true;
  TDataCursor& source = Source({hidden});
  std::vector<uint8_t> record;
  Edit(source, 4, record);
  const int32_t secret = 42;
  source.PutField(4, record.data(), &secret, false, false);
  source.ModifyRecord(record.data(), {.UnlockIt = true, .RefreshFilter = true});

  TDataCursor& cache = source.GetCachedUpdatesCursor();
  EXPECT_EQ(Names(cache), (std::vector<std::string>{"Codigo", "Nome", "Obs"}));
  Rename(cache, 4, "Mudado");
  Add(cache, 8, "Novo");
  cache.ApplyCachedUpdatesToCursor(source);

  Edit(source, 4, record, false);
  int32_t kept = 0;
  EXPECT_FALSE(source.GetField(4, record.data(), &kept));
  EXPECT_EQ(kept, 42);
  // Every written record's hash is its own digest in the source.
  for (const int32_t code : {4, 8}) {
    Edit(source, code, record, false);
    const auto digest = MD5DigestToBytes(source.CalcRecordHash(record.data()));
    EXPECT_TRUE(std::equal(digest.begin(), digest.end(), record.begin() + kRecordHashOffset))
        << code;
  }
}

TEST_F(CachedUpdatesTest, FailuresGoToTheSourcesCallbackOneRecordAtATime) {
  struct TCase {
    std::vector<uint8_t> Responses;  // none: no callback
    std::vector<std::string> Rows;
    std::string Error;
  } cases[] = {
      {{TDataCursor::kCacheErrorSkip},
       {"1|Um|", "3|Livro 3|memo", "4|Livro 4|", "5|Livro 5|", "6|Seis|", "10|Livro 10|"},
       ""},
      {{TDataCursor::kCacheErrorRetry, TDataCursor::kCacheErrorFail},
       {"1|Um|", "3|Livro 3|memo", "40|Livro 4|", "5|Livro 5|", "6|Seis|", "10|Livro 10|"},
       ""},
      {{},
       {"1|Um|", "3|Livro 3|memo", "4|Livro 4|", "5|Livro 5|", "6|Livro 6|", "10|Livro 10|"},
       "9729: QDB Engine Error # 9729 Duplicate key found in the index 'PorCodigo' of the table "
       "'Livros3'"},
  };
  int table = 0;
  for (const TCase& c : cases) {
    const std::string name = "Livros" + std::to_string(++table);
    TDataCursor& source = Source({}, name);
    TDataCursor& cache = source.GetCachedUpdatesCursor();
    // In slot order: source 1 renamed, source 4 takes code 10, which the source gained
    // meanwhile (refused), source 6 renamed.
    Add(source, 10, "Livro 10");
    Rename(cache, 1, "Um");
    Recode(cache, 4, 10);
    Rename(cache, 6, "Seis");
    TAnswers answers{c.Responses, {}, {}, {}, 40, &source};
    if (!c.Responses.empty()) source.SetCacheErrorCallback(&answers, Answer);
    EXPECT_EQ(EngineErrorOf([&] { cache.ApplyCachedUpdatesToCursor(source); }), c.Error);
    EXPECT_EQ(Rows(source), c.Rows);
    if (c.Responses.empty()) continue;
    // The callback stands for the source record, asked once (and, after the retry's changed
    // code went in, not again).
    EXPECT_EQ(answers.Numbers, (std::vector<int32_t>{4}));
    EXPECT_EQ(answers.Operations, (std::vector<uint8_t>{TDataCursor::coChange}));
    EXPECT_EQ(answers.Retrying, (std::vector<bool>{false}));
  }
}

}  // namespace
}  // namespace qdb
