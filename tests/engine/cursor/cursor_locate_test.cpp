#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/storage/data_record.h"
#include "tests/engine/cursor/ten_records_test_support.h"

namespace qdb {
namespace {

using btree_testing::BTreeTest;
using btree_testing::Field;
using btree_testing::StoreRecord;
using TFieldsLookup = TDataCursor::TFieldsLookup;

enum : uint8_t { kCodigo = 1, kTitulo = 2, kAutor = 3, kAno = 4 };
// Index positions.
enum : uint8_t {
  kByCode = 0,
  kByTitleAnyCase = 1,
  kByYear = 2,
  kByAuthorYear = 3,
  kByYearDownCode = 4,
  kByTitleAuthor = 5
};

struct TBook {
  int32_t Code;
  std::string Title;
  std::string Author;
  int32_t Year;
};

// Books under a unique code (record ID code / 10); by author and year (not unique) they order
// Alencar 1865 (20, then 70), Alencar 1875 (60), Alencar 1880 (80), Azevedo 1890 (40),
// Machado 1876 (50), Machado 1881 (30), Machado 1899 (10).
const TBook kBooks[] = {
    {10, "Dom Casmurro", "Machado", 1899}, {20, "Iracema", "Alencar", 1865},
    {30, "Memorias", "Machado", 1881},     {40, "O Cortico", "Azevedo", 1890},
    {50, "Helena", "Machado", 1876},       {60, "Senhora", "Alencar", 1875},
    {70, "Luciola", "Alencar", 1865},      {80, "Helena", "Alencar", 1880},
};

class CursorLocateTest : public BTreeTest {
 protected:
  // The books in a table of their own, the cursor (exclusive) before the first by code.
  TDataCursor& OpenBooks(const std::string& name = "Obras") {
    TDataCursor& cursor =
        OpenTable(name,
                  {Field("Codigo", kTypeInteger), Field("Titulo", kTypeString, 0, 20),
                   Field("Autor", kTypeString, 0, 20), Field("Ano", kTypeInteger)},
                  {.Fields = {kCodigo}, .Unique = true},
                  {{.Name = "TituloCI", .Fields = {kTitulo}, .CaseInsensitive = true},
                   {.Name = "Ano", .Fields = {kAno}},
                   {.Name = "AutorAno", .Fields = {kAutor, kAno}},
                   {.Name = "AnoDesc", .Fields = {kAno, kCodigo}, .Descending = {true, false}},
                   {.Name = "TituloAutor", .Fields = {kTitulo, kAutor}, .Unique = true}});
    for (const TBook& book : kBooks) AddBook(cursor, book);
    UseIndex(cursor, kByCode);
    cursor.ForceRefresh();
    cursor.SetToBegin();
    return cursor;
  }

  std::vector<uint8_t> BookRecord(TDataCursor& cursor, const TBook& book) {
    std::vector<uint8_t> record = Record(cursor, book.Code / 10);
    Put(cursor, record, kCodigo, book.Code);
    PutText(cursor, record, kTitulo, book.Title);
    PutText(cursor, record, kAutor, book.Author);
    Put(cursor, record, kAno, book.Year);
    return record;
  }

  // The record and its key in every index; the cursor keeps its current index.
  void AddBook(TDataCursor& cursor, const TBook& book) {
    const std::vector<uint8_t> record = BookRecord(cursor, book);
    const int32_t number = StoreRecord(cursor, record);
    const uint8_t current = cursor.IndexPos();
    for (uint8_t pos = kByCode; pos <= kByTitleAuthor; ++pos) {
      UseIndex(cursor, pos);
      cursor.InsertKey(KeyOf(cursor, record).data(), number);
    }
    UseIndex(cursor, current);
    cursor.IncRecordCount();
  }

  static int32_t CurrentCode(TDataCursor& cursor) {
    int32_t code = 0;
    cursor.GetField(kCodigo, cursor.CurrentRecordBuffer(), &code);
    return code;
  }
  static int32_t CodeIn(TDataCursor& cursor, const std::vector<uint8_t>& buffer) {
    int32_t code = 0;
    cursor.GetField(kCodigo, buffer.data(), &code);
    return code;
  }
  static TFieldsLookup Lookup(std::vector<uint16_t> fields, bool anyCase = false,
                              int32_t partial = 0) {
    TFieldsLookup lookup{.NumberOfFields = static_cast<uint16_t>(fields.size()),
                         .IsCaseInsensitive = anyCase,
                         .LastPartialLength = partial};
    std::copy(fields.begin(), fields.end(), lookup.Fields.begin());
    return lookup;
  }
};

// The search runs on the index of the fields; the cursor stays on its own index, and on the
// record in that index's order.
TEST_F(CursorLocateTest, LocateThroughAThirdIndexLeavesTheCursorInPrimaryOrder) {
  TDataCursor& cursor = OpenBooks();
  struct TCase {
    std::vector<uint16_t> Fields;
    TBook Values;
    bool AnyCase;
    int32_t Partial;
    int32_t Found;  // the code; 0 none
  };
  const TCase cases[] = {
      {{kAutor, kAno}, {0, "", "Machado", 1881}, false, 0, 30},
      {{kAutor, kAno}, {0, "", "Machado", 1900}, false, 0, 0},
      // Leading fields and a prefix of the last: the first by the serving index's order.
      {{kAutor}, {0, "", "Machado", 0}, false, 3, 50},
      {{kAutor}, {0, "", "Mac", 0}, false, 3, 50},
      {{kAutor}, {0, "", "Azx", 0}, false, 2, 40},
      {{kAutor}, {0, "", "Alencar", 0}, false, 0, 20},
      {{kAutor}, {0, "", "Amado", 0}, false, 0, 0},
      // The cursor's own index.
      {{kCodigo}, {40, "", "", 0}, false, 0, 40},
      {{kCodigo}, {45, "", "", 0}, false, 0, 0},
      // Letter case: any case through the case-insensitive index; as given through the other.
      {{kTitulo}, {0, "helena", "", 0}, true, 0, 50},
      {{kTitulo}, {0, "helena", "", 0}, false, 0, 0},
      {{kTitulo}, {0, "Helena", "", 0}, false, 0, 80},
      {{kAno}, {0, "", "", 1865}, false, 0, 20},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Values.Author + c.Values.Title + std::to_string(c.Values.Year));
    ASSERT_TRUE(cursor.SetToRecordNumber(7));
    std::vector<uint8_t> copy(cursor.RecordSize(), 0xEE);
    EXPECT_EQ(cursor.Locate(Lookup(c.Fields, c.AnyCase, c.Partial),
                            BookRecord(cursor, c.Values).data(), copy.data()),
              c.Found != 0);
    EXPECT_EQ(cursor.IndexPos(), kByCode);
    EXPECT_FALSE(cursor.AtBOF() || cursor.AtEOF());
    if (c.Found == 0) {
      // Nothing found: the former record, the buffer untouched.
      EXPECT_EQ(CurrentCode(cursor), 70);
      EXPECT_EQ(cursor.RecordNumber(), 7);
      EXPECT_EQ(copy[0], 0xEE);
      continue;
    }
    EXPECT_EQ(CurrentCode(cursor), c.Found);
    EXPECT_EQ(CodeIn(cursor, copy), c.Found);
    EXPECT_EQ(cursor.RecordNumber(), c.Found / 10);
    EXPECT_EQ(cursor.CurrentKeyRecordNumber(), c.Found / 10);
  }
  // Reading on follows the codes.
  ASSERT_TRUE(cursor.Locate(Lookup({kAutor, kAno}),
                            BookRecord(cursor, {0, "", "Machado", 1876}).data(), nullptr));
  std::vector<uint8_t> next(cursor.RecordSize());
  ASSERT_EQ(cursor.GetNextRecord(next.data()), 0);
  EXPECT_EQ(CodeIn(cursor, next), 60);
  EXPECT_FALSE(cursor.Locate(Lookup({kAutor}), nullptr, nullptr));
  // Within a range of the index that serves the fields, only its records are found.
  cursor.SetRange({.BeginBuffer = BookRecord(cursor, {30, "", "", 0}).data(),
                   .EndBuffer = BookRecord(cursor, {60, "", "", 0}).data()});
  EXPECT_TRUE(
      cursor.Locate(Lookup({kCodigo}), BookRecord(cursor, {50, "", "", 0}).data(), nullptr));
  EXPECT_FALSE(
      cursor.Locate(Lookup({kCodigo}), BookRecord(cursor, {70, "", "", 0}).data(), nullptr));
  EXPECT_FALSE(
      cursor.Locate(Lookup({kCodigo}), BookRecord(cursor, {20, "", "", 0}).data(), nullptr));
}

TEST_F(CursorLocateTest, LocateInPhysicalOrderStandsOnTheRecordNumber) {
  TDataCursor& cursor = OpenBooks();
  cursor.SetIndexPos(kPhysicalOrderPos);
  cursor.SetToBegin();
  ASSERT_TRUE(cursor.Locate(Lookup({kAutor, kAno}),
                            BookRecord(cursor, {0, "", "Azevedo", 1890}).data(), nullptr));
  EXPECT_TRUE(cursor.IsPhysicalNavigation());
  EXPECT_EQ(cursor.PhysicalRecordNumber(), 4);
  EXPECT_EQ(CurrentCode(cursor), 40);
  EXPECT_FALSE(cursor.Locate(Lookup({kAutor, kAno}),
                             BookRecord(cursor, {0, "", "Azevedo", 1891}).data(), nullptr));
  EXPECT_EQ(cursor.PhysicalRecordNumber(), 4);
}

TEST_F(CursorLocateTest, AServingIndexHasTheFieldsFirstInOrderWithTheCaseRuleOfItsTexts) {
  TDataCursor& cursor = OpenBooks();
  struct TCase {
    std::vector<uint16_t> Fields;
    bool AnyCase;
    bool MatchDescending;
    int32_t Pos;  // -1 none
  };
  const TCase cases[] = {
      {{kAutor}, false, false, kByAuthorYear},
      {{kAutor}, true, false, -1},
      {{kTitulo}, true, false, kByTitleAnyCase},
      {{kTitulo}, false, false, kByTitleAuthor},
      {{kAno}, true, false, kByYear},
      {{kCodigo}, true, false, kByCode},
      {{kAno, kCodigo}, false, false, kByYearDownCode},
      {{kAno, kCodigo}, false, true, -1},
      {{kAno, kAutor}, false, false, -1},
      {{kAutor, kAno, kCodigo}, false, false, -1},
      {{}, false, false, -1},
  };
  for (const TCase& c : cases) {
    uint8_t pos = 99;
    const bool found =
        cursor.IndexAvailableForFields(Lookup(c.Fields, c.AnyCase), c.MatchDescending, pos);
    EXPECT_EQ(found ? pos : -1, c.Pos)
        << c.Fields.size() << " fields, field " << (c.Fields.empty() ? 0 : c.Fields[0]);
  }
  // Without partial matching the field counts must agree; with descending matching the order
  // of the whole index too.
  TIndexDefinition author;
  author.KeyFieldCount = 1;
  author.KeyFields[0] = kAutor;
  const TIndexDefinition& authorYear = *cursor.GetIndexDefinition(kByAuthorYear);
  EXPECT_FALSE(cursor.CompareIndexDefinitions(author, authorYear, {}));
  EXPECT_TRUE(cursor.CompareIndexDefinitions(author, authorYear, {.PartialFieldsMatch = true}));
  author.KeyDescending = true;
  EXPECT_TRUE(cursor.CompareIndexDefinitions(author, authorYear, {.PartialFieldsMatch = true}));
  EXPECT_FALSE(cursor.CompareIndexDefinitions(
      author, authorYear, {.PartialFieldsMatch = true, .DescendingFieldsMatch = true}));
}

TEST_F(CursorLocateTest, FindByLeadingFieldsStandsOnTheLowestRestAndKeepsToTheRange) {
  TDataCursor& cursor = OpenBooks();
  struct TCase {
    uint8_t Pos;
    TBook Values;
    int32_t Fields;
    bool Found;
    int32_t StandsOn;
  };
  const TCase cases[] = {
      // A unique two-field index searched by its first field: the lowest second field.
      {kByTitleAuthor, {0, "Helena", "", 0}, 1, true, 80},
      // A non-unique index by all its fields: the lowest record ID of the equal values.
      {kByAuthorYear, {0, "", "Alencar", 1865}, 0, true, 20},
      {kByAuthorYear, {0, "", "Alencar", 1866}, 0, false, 60},
  };
  for (const TCase& c : cases) {
    UseIndex(cursor, c.Pos);
    cursor.ForceRefresh();
    EXPECT_EQ(
        cursor.Find(BookRecord(cursor, c.Values).data(), {.SearchFieldCount = c.Fields}, nullptr),
        c.Found)
        << c.Values.Title << c.Values.Author;
    EXPECT_EQ(CurrentCode(cursor), c.StandsOn) << c.Values.Title << c.Values.Author;
  }
  // Within Alencar's books a search below the range stands on its first, above it on its last
  // (EOF clear), and inside it on the nearest at or after the key.
  UseIndex(cursor, kByAuthorYear);
  const std::vector<uint8_t> alencar = BookRecord(cursor, {0, "", "Alencar", 0});
  cursor.SetRange({.BeginBuffer = alencar.data(),
                   .BeginFieldCount = 1,
                   .EndBuffer = alencar.data(),
                   .EndFieldCount = 1});
  ASSERT_EQ(cursor.RecordCount(), 4);
  // The key search itself finds nothing outside the range and stands on its nearer end.
  struct TKeyCase {
    const TBook& Book;
    bool Found;
    int32_t Record;
  };
  const TKeyCase keys[] = {{kBooks[2], false, 8}, {kBooks[6], true, 7}, {kBooks[3], false, 8}};
  for (const TKeyCase& c : keys) {
    EXPECT_EQ(cursor.FindKey(KeyOf(cursor, BookRecord(cursor, c.Book)).data(), false), c.Found)
        << c.Book.Code;
    EXPECT_EQ(cursor.CurrentKeyRecordNumber(), c.Record) << c.Book.Code;
  }
  EXPECT_FALSE(cursor.FindKey(KeyOf(cursor, BookRecord(cursor, {0, "", "Aa", 0})).data(), true));
  EXPECT_EQ(cursor.CurrentKeyRecordNumber(), 2);
  struct TRangeCase {
    TBook Values;
    bool Soft;
    bool Found;
    int32_t StandsOn;
  };
  const TRangeCase inRange[] = {
      {{0, "", "Aa", 1900}, false, false, 20},     {{0, "", "Machado", 1881}, false, false, 80},
      {{0, "", "Machado", 1881}, true, false, 80}, {{0, "", "Alencar", 1870}, true, false, 60},
      {{0, "", "Alencar", 1875}, false, true, 60}, {{0, "", "Alencar", 1881}, true, false, 80},
  };
  for (const TRangeCase& c : inRange) {
    SCOPED_TRACE(c.Values.Author + std::to_string(c.Values.Year));
    EXPECT_EQ(cursor.Find(BookRecord(cursor, c.Values).data(),
                          {.SearchFieldCount = 2, .IsSoftSeek = c.Soft}, nullptr),
              c.Found);
    EXPECT_EQ(CurrentCode(cursor), c.StandsOn);
    EXPECT_FALSE(cursor.AtEOF());
  }
}

TEST_F(CursorLocateTest, CompareFindTellsWhetherTheKeyReachedIsNotAboveTheSearch) {
  TDataCursor& cursor = OpenBooks();
  UseIndex(cursor, kByAuthorYear);
  cursor.ForceRefresh();
  struct TCase {
    TBook Values;
    int32_t RecordID;
    int32_t Fields;
    bool Result;
    int32_t StandsOn;
  };
  const TCase cases[] = {
      {{0, "", "Alencar", 0}, 0, 1, true, 20},
      {{0, "", "Amado", 0}, 0, 1, false, 40},
      // Above every key: the last key, which lies below the search.
      {{0, "", "Zola", 0}, 0, 1, true, 10},
      // The whole key, record ID included.
      {{0, "", "Alencar", 1865}, 7, 2, true, 70},
      {{0, "", "Alencar", 1865}, 9, 0, false, 60},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Values.Author + std::to_string(c.RecordID));
    std::vector<uint8_t> record = BookRecord(cursor, c.Values);
    PutInt32LE(record.data() + 5, c.RecordID);
    EXPECT_EQ(cursor.CompareFind(record.data(), c.Fields), c.Result);
    EXPECT_EQ(CurrentCode(cursor), c.StandsOn);
    EXPECT_FALSE(cursor.AtEOF());
  }
  EXPECT_FALSE(cursor.CompareFind(nullptr, 1));
}

// Another writer's record before the first or after the last: a cursor before the first (after
// the last) record reads it next.
TEST_F(CursorLocateTest, RepositioningKeepsTheCursorBeforeTheFirstOrAfterTheLastRecord) {
  TDataCursor& cursor = OpenBooks();
  std::vector<uint8_t> read(cursor.RecordSize());
  ASSERT_TRUE(cursor.AtBOF());
  AddBook(cursor, {5, "Ubirajara", "Alencar", 1874});
  cursor.RefreshRangeAndFilters();
  cursor.RepositionCurrentRecord();
  EXPECT_TRUE(cursor.AtBOF());
  ASSERT_EQ(cursor.GetNextRecord(read.data()), 0);
  EXPECT_EQ(CodeIn(cursor, read), 5);

  cursor.SetToEnd();
  AddBook(cursor, {95, "Esau e Jaco", "Machado", 1904});
  cursor.RefreshRangeAndFilters();
  cursor.RepositionCurrentRecord();
  EXPECT_TRUE(cursor.AtEOF());
  ASSERT_EQ(cursor.GetPriorRecord(read.data()), 0);
  EXPECT_EQ(CodeIn(cursor, read), 95);
}

TEST_F(CursorLocateTest, ActivatedLimitsCountUntilTheRangeIsReset) {
  TDataCursor& cursor = OpenBooks();
  auto key = [&](int32_t code) { return KeyOf(cursor, BookRecord(cursor, {code, "", "", 0})); };
  cursor.SetRangeBegin(key(30).data());
  cursor.SetRangeEnd(key(60).data());
  EXPECT_FALSE(cursor.RangeInEffect());
  cursor.ActivateRange();
  cursor.RefreshRangeAndFilters();
  EXPECT_EQ(cursor.RecordCount(), 4);
  cursor.SetToBegin();
  std::vector<uint8_t> read(cursor.RecordSize());
  ASSERT_EQ(cursor.GetNextRecord(read.data()), 0);
  EXPECT_EQ(CodeIn(cursor, read), 30);
  cursor.ResetRange();
  EXPECT_FALSE(cursor.RangeInEffect());
  EXPECT_EQ(cursor.RecordCount(), 8);
  EXPECT_EQ(cursor.TotalRecordCount(), 8);
}

// A bookmark names a key (or a record number): once its record went, only a near search stands
// anywhere, on the record after it.
TEST_F(CursorLocateTest, ABookmarkOfARecordDeletedSinceFindsOnlyItsNeighbour) {
  TDataCursor& cursor = OpenBooks();
  ASSERT_TRUE(cursor.SetToRecordNumber(3));
  std::vector<uint8_t> mark(cursor.BookmarkSize());
  cursor.GetBookmark(mark.data());
  const std::vector<uint8_t> record = BookRecord(cursor, kBooks[2]);
  for (uint8_t pos = kByCode; pos <= kByTitleAuthor; ++pos) {
    UseIndex(cursor, pos);
    cursor.DeleteKey(KeyOf(cursor, record).data());
  }
  UseIndex(cursor, kByCode);
  {
    TRecordPin gone = cursor.GetRecord(3, 0, false);
    cursor.ReleaseRecord(*gone);
  }
  cursor.DecRecordCount();
  cursor.RefreshRangeAndFilters();
  cursor.SetToBegin();
  EXPECT_FALSE(cursor.SetToBookmark(mark.data(), false, false));
  EXPECT_TRUE(cursor.SetToBookmark(mark.data(), true, false));
  EXPECT_EQ(CurrentCode(cursor), 40);

  // An empty table: zeros in index order, record number 0 in physical order.
  TDataCursor& empty =
      OpenTable("Vazia", {Field("Codigo", kTypeInteger)}, {.Fields = {1}, .Unique = true}, {});
  std::vector<uint8_t> none(empty.BookmarkSize(), 0xEE);
  empty.GetBookmark(none.data());
  EXPECT_EQ(none, std::vector<uint8_t>(empty.BookmarkSize(), 0));
  empty.SetIndexPos(kPhysicalOrderPos);
  std::vector<uint8_t> number(4, 0xEE);
  empty.GetBookmark(number.data());
  EXPECT_EQ(number, std::vector<uint8_t>(4, 0));
}

// Opening selects the primary index, its key description loaded, and stands before the first
// record; a live result set reads its source table in physical order.
TEST_F(CursorLocateTest, OpeningStandsBeforeTheFirstRecordOfTheSelectedIndex) {
  OpenBooks().CloseCursor(false);
  TDataCursor& cursor = NewCursor("Obras");
  cursor.OpenCursor();
  EXPECT_EQ(cursor.IndexPos(), kByCode);
  EXPECT_EQ(cursor.KeySize(), cursor.GetIndexDefinition(kByCode)->KeySize);
  EXPECT_TRUE(cursor.KeyUnique());
  EXPECT_TRUE(cursor.AtBOF());
  EXPECT_FALSE(cursor.AtEOF());
  EXPECT_EQ(cursor.RecordCount(), 8);
  std::vector<uint8_t> read(cursor.RecordSize());
  ASSERT_EQ(cursor.GetNextRecord(read.data()), 0);
  EXPECT_EQ(CodeIn(cursor, read), 10);
  ASSERT_EQ(cursor.GetNextRecord(read.data()), 0);
  EXPECT_EQ(CodeIn(cursor, read), 20);

  TDataCursor& live = NewCursor("Obras");
  live.SetResultSet(true);
  live.SetSourceTable(true);
  live.OpenCursor();
  EXPECT_TRUE(live.IsPhysicalNavigation());
  EXPECT_TRUE(live.AtBOF());
  ASSERT_EQ(live.GetNextRecord(read.data()), 0);
  EXPECT_EQ(live.PhysicalRecordNumber(), 1);
  EXPECT_EQ(CodeIn(live, read), 10);
}

}  // namespace
}  // namespace qdb
