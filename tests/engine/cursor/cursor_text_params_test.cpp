// The full-text parameters of a table in its index file: written at create, kept by emptying,
// spread over a chain of pages, and refused when the chain is damaged.
#include <gtest/gtest.h>

#include "engine/base/error_codes.h"
#include "engine/base/locale_string_list.h"
#include "engine/cursor/data_cursor.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/index_file.h"
#include "engine/storage/stored_layout.h"
#include "tests/engine/cursor/cursor_test_support.h"

namespace qdb {
namespace {

using cursor_testing::CursorTest;

// One set of parameters in comparable form, used both for what a test expects and for what Stored
// reads back.
struct TParams {
  std::vector<std::string> Words;
  TCharSet Space;
  TCharSet Include;
};

TParams Defaults() {
  TLocaleStringList words;
  TParams params;
  TDataEngine::GetDefaultTextIndexParams(words, params.Space, params.Include);
  for (int i = 0; i < words.Count(); ++i) params.Words.push_back(words.Strings(i));
  return params;
}

TCharSet SetOf(const std::string& characters) { return StrToCharSet(characters); }

// The tests set parameters through one cursor and judge them through another: Stored opens the
// table anew, so its answer does not come from the memory of the cursor that made the change. A
// test that holds the table exclusively closes its cursor before it calls Stored.
class TextParamsTest : public CursorTest {
 protected:
  // The parameters as a new cursor reads them from the index file, and the chain's first page.
  TParams Stored(const std::string& table, int32_t* firstPage = nullptr) {
    TDataCursor& cursor = NewCursor(table);
    cursor.OpenCursor();
    TParams params{cursor.TextStopWords(), cursor.TextSpaceChars(), cursor.TextIncludeChars()};
    if (firstPage) *firstPage = cursor.GetTextParamsPageNumber();
    directory_->FreeDataCursor(&cursor);
    return params;
  }
  std::string IndexFile(const std::string& table) const {
    return folder_.Path() + table + ".idx";
  }
  // Where a page of a table of 1,024-byte pages starts in its index file.
  static size_t PageOffset(int32_t page) {
    // Pages are numbered from 1 and follow the file header: page 1 starts at kIndexFileHeaderSize,
    // page 3 at 2,048 bytes after that.
    return static_cast<size_t>(kIndexFileHeaderSize) + static_cast<size_t>(page - 1) * 1024;
  }
};

TEST_F(TextParamsTest, ANewTableWritesItsParametersAtCreate) {
  const std::vector<std::string> none;
  const std::vector<std::string> two = {"de", "da"};
  const TParams defaults = Defaults();
  // A null word list and empty character sets stand for the engine's defaults, while a list that
  // is present but empty is stored as no words at all.
  const struct {
    const char* Table;
    const std::vector<std::string>* Words;
    TCharSet Space;
    TCharSet Include;
    std::vector<std::string> StoredWords;
    TCharSet StoredSpace;
    TCharSet StoredInclude;
  } cases[] = {
      {"Padrao", nullptr, {}, {}, defaults.Words, defaults.Space, defaults.Include},
      {"SemPalavras", &none, {}, {}, {}, defaults.Space, defaults.Include},
      {"Proprias", &two, SetOf(" ;"), SetOf("-"), two, SetOf(" ;"), SetOf("-")},
  };
  // If the default list were empty, the first two cases would expect the same words and could not
  // tell a null list from an empty one.
  ASSERT_FALSE(defaults.Words.empty());
  for (const auto& c : cases) {
    CreateTable(c.Table, {.TextIndexStopWords = c.Words,
                          .TextIndexSpaceChars = c.Space,
                          .TextIndexIncludeChars = c.Include});
    int32_t firstPage = 0;
    const TParams stored = Stored(c.Table, &firstPage);
    // Page number 0 means that the table has no parameter page, so even the table made with
    // defaults must have one of its own.
    EXPECT_NE(firstPage, 0) << c.Table;
    EXPECT_EQ(stored.Words, c.StoredWords) << c.Table;
    EXPECT_EQ(stored.Space, c.StoredSpace) << c.Table;
    EXPECT_EQ(stored.Include, c.StoredInclude) << c.Table;
  }
}

TEST_F(TextParamsTest, EmptyingATableKeepsItsParameters) {
  const std::vector<std::string> words = {"o", "a", "os"};
  CreateTable("Livros", {.TextIndexStopWords = &words, .TextIndexSpaceChars = SetOf(" /")});
  TDataCursor& cursor = NewCursor("Livros");
  cursor.SetExclusive(true);
  cursor.OpenCursor();
  cursor.EmptyTable();
  // The words are checked twice: here in the cursor that emptied the table, and below as a fresh
  // cursor finds them once this one is closed.
  EXPECT_EQ(cursor.TextStopWords(), words);
  cursor.CloseCursor(false);
  int32_t firstPage = 0;
  const TParams stored = Stored("Livros", &firstPage);
  EXPECT_NE(firstPage, 0);
  EXPECT_EQ(stored.Words, words);
  EXPECT_EQ(stored.Space, SetOf(" /"));
}

// 300 words of 50 characters on pages of 1,011 bytes of data, and one word longer than a page.
std::vector<std::string> LongList() {
  std::vector<std::string> words;
  // Each word is 47 letters and a three-digit number from 100 to 399, so no two are equal.
  // Together they take 15,000 bytes, which needs at least 15 pages of 1,011.
  for (int i = 0; i < 300; ++i)
    words.push_back(std::string(47, static_cast<char>('a' + i % 26)) + std::to_string(100 + i));
  words.push_back(std::string(1500, 'z'));
  return words;
}

TEST_F(TextParamsTest, ALongListSpansPagesAndAnOverlongWordIsCut) {
  const std::vector<std::string> words = LongList();
  CreateTable("Livros", {.IndexPageSize = 1024, .TextIndexStopWords = &words});
  std::vector<std::string> expected = words;
  // A page keeps 1,024 - 13 = 1,011 bytes for data, so the word of 1,500 characters comes back as
  // its first 1,011 while the words before it stay whole.
  expected.back().resize(1024 - 13);
  EXPECT_EQ(Stored("Livros").Words, expected);

  // A shorter list replaced later reuses the chain.
  TDataCursor& cursor = NewCursor("Livros");
  cursor.SetExclusive(true);
  cursor.OpenCursor();
  const std::vector<std::string> shorter = {"e"};
  cursor.SetTextIndexParams(&shorter, SetOf(" "), SetOf("'"));
  cursor.CloseCursor(false);
  EXPECT_EQ(Stored("Livros").Words, shorter);
}

TEST_F(TextParamsTest, ADamagedChainIsRefused) {
  const std::vector<std::string> words = LongList();
  // Each damage is made on the chain's first page.
  const struct {
    const char* Table;
    // The offset counts from the start of the page: its type is at 0, the number of the next page
    // at 7, and the data begins at 13 with the word count, followed at 17 by the first word's
    // length. Numbers are little-endian, so four 0xFF bytes read as -1.
    size_t At;
    std::vector<uint8_t> Bytes;
  } cases[] = {
      {"TipoErrado", 0, {2}},
      {"ContagemNegativa", 13, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"PalavraLonga", 17, {0xF4, 0x03, 0, 0}},  // 1,012: one past the data area
      {"SemProxima", 7, {0, 0, 0, 0}},
      {"TamanhoNegativo", 17, {0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const auto& c : cases) {
    CreateTable(c.Table, {.IndexPageSize = 1024, .TextIndexStopWords = &words});
    int32_t firstPage = 0;
    // This read gives the page to patch and also shows that the chain is readable before the
    // damage, so the error below comes from the patched bytes alone.
    Stored(c.Table, &firstPage);
    PatchFile(IndexFile(c.Table), PageOffset(firstPage) + c.At, c.Bytes);
    EXPECT_EQ(ErrorCodeOf([&] { Stored(c.Table); }), QDB_INDEXCORRUPT) << c.Table;
  }
  // The chain's second page is not raw data.
  CreateTable("SegundaErrada", {.IndexPageSize = 1024, .TextIndexStopWords = &words});
  int32_t first = 0;
  Stored("SegundaErrada", &first);
  const std::vector<uint8_t> image = ReadFileBytes(IndexFile("SegundaErrada"));
  // The link at byte 7 of the first page leads to the second. The list is too long for one page,
  // so the link cannot be 0 here.
  const int32_t second = GetInt32LE(image.data() + PageOffset(first) + 7);
  ASSERT_GT(second, 0);
  PatchFile(IndexFile("SegundaErrada"), PageOffset(second), {2});
  EXPECT_EQ(ErrorCodeOf([&] { Stored("SegundaErrada"); }), QDB_INDEXCORRUPT);

  // A chain that leads back to its own first page ends at the file's page count.
  CreateTable("Circular", {.IndexPageSize = 1024, .TextIndexStopWords = &words});
  int32_t firstPage = 0;
  Stored("Circular", &firstPage);
  std::vector<uint8_t> link(4);
  PutInt32LE(link.data(), firstPage);
  // The first page now names itself as its successor, so a reader that only followed links would
  // never meet a final 0.
  PatchFile(IndexFile("Circular"), PageOffset(firstPage) + 7, link);
  EXPECT_EQ(ErrorCodeOf([&] { Stored("Circular"); }), QDB_INDEXCORRUPT);
}

TEST_F(TextParamsTest, ATableWithoutAParameterPageHasTheEngineDefaults) {
  const std::vector<std::string> words = {"de"};
  CreateTable("Livros", {.TextIndexStopWords = &words, .TextIndexSpaceChars = SetOf(" ")});
  TDataCursor& cursor = NewCursor("Livros");
  cursor.SetExclusive(true);
  cursor.OpenCursor();
  // Setting the number to 0 cuts the table off from the parameters it was created with, and
  // closing the cursor makes that visible to the next one.
  cursor.SetTextParamsPageNumber(0);
  cursor.CloseCursor(false);
  // Starting from -1 shows that the 0 expected below was really read by Stored and is not just the
  // initial value.
  int32_t firstPage = -1;
  const TParams stored = Stored("Livros", &firstPage);
  const TParams defaults = Defaults();
  EXPECT_EQ(firstPage, 0);
  EXPECT_EQ(stored.Words, defaults.Words);
  EXPECT_EQ(stored.Space, defaults.Space);
  EXPECT_EQ(stored.Include, defaults.Include);
}

TEST_F(TextParamsTest, NewParametersReachTheFileWhenTheCursorCloses) {
  const std::vector<std::string> old = {"de"};
  const std::vector<std::string> replaced = {"da", "do"};
  CreateTable("Livros", {.TextIndexStopWords = &old});
  // The whole file is compared, so a write to any page or to the header before the close would be
  // noticed.
  const std::vector<uint8_t> before = ReadFileBytes(IndexFile("Livros"));
  TDataCursor& cursor = NewCursor("Livros");
  cursor.OpenCursor();
  cursor.SetTextIndexParams(&replaced, SetOf(" "), SetOf("-"));
  EXPECT_EQ(cursor.TextStopWords(), replaced);
  // The new list is so far known only to the cursor that set it: a second cursor, opened while the
  // first is still open, reads the old one. This works because the first cursor was not made
  // exclusive.
  EXPECT_EQ(Stored("Livros").Words, old);
  EXPECT_EQ(ReadFileBytes(IndexFile("Livros")), before);
  cursor.CloseCursor(false);
  const TParams stored = Stored("Livros");
  EXPECT_EQ(stored.Words, replaced);
  EXPECT_EQ(stored.Include, SetOf("-"));
}

}  // namespace
}  // namespace qdb
