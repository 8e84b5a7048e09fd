/*
 * Reads rows in blocks from a table of ten records, whose codes 10 to 100 are ten times their
 * record numbers, and checks which rows arrive, what the call returns and where the cursor is
 * left. The row count goes into each read as the capacity and comes back as the number of rows
 * delivered. Block makes buffers full of a filler byte, and Codes turns the delivered rows into
 * codes and checks that the rest was zeroed. Position is state of the cursor, so the sequential
 * steps depend on their order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/base/error_codes.h"
#include "engine/storage/stored_layout.h"
#include "tests/engine/cursor/ten_records_test_support.h"

namespace qdb {
namespace {

using btree_testing::TenRecordsTest;

class CursorBlocksTest : public TenRecordsTest {
 protected:
  CursorBlocksTest() : TenRecordsTest("Blocos") {}

  // A block of Capacity rows, filled with a pattern so that cleared rows show.
  struct TBlock {
    int32_t Capacity;
    std::vector<uint8_t> Records;
    std::vector<uint8_t> Bookmarks;
  };
  static TBlock Block(TDataCursor& cursor, int32_t capacity) {
    return {capacity, std::vector<uint8_t>(capacity * cursor.RecordSize(), 0xEE),
            std::vector<uint8_t>(capacity * cursor.BookmarkSize(), 0xEE)};
  }
  // The codes of the first Rows rows, and whether every row after them is cleared.
  static std::vector<int32_t> Codes(TDataCursor& cursor, const TBlock& block, int32_t rows,
                                    bool& restCleared) {
    // Rows lie one record size apart, bookmarks one bookmark size apart. Rows must not exceed the
    // block's capacity, since it sets both the reads here and the start of the zero check.
    std::vector<int32_t> codes;
    for (int32_t row = 0; row < rows; ++row) {
      int32_t code = 0;
      cursor.GetField(1, block.Records.data() + row * cursor.RecordSize(), &code);
      codes.push_back(code);
    }
    auto zero = [](uint8_t b) { return b == 0; };
    restCleared =
        std::all_of(block.Records.begin() + rows * cursor.RecordSize(), block.Records.end(), zero) &&
        std::all_of(block.Bookmarks.begin() + rows * cursor.BookmarkSize(), block.Bookmarks.end(),
                    zero);
    return codes;
  }
  using TCodes = std::vector<int32_t>;
};

TEST_F(CursorBlocksTest, PartialBlocksStopAtTheEndsWithRowsInAscendingOrder) {
  TDataCursor& cursor = Reader();
  TDataCursor& checker = Reader();
  enum TRead { First, Next, Prior, Last };
  struct TStep {
    TRead Read;
    uint16_t Result;
    TCodes Codes;
  };
  // With a capacity of 4, ten rows come as 4, 4 and 2. The short block already returns the end
  // code together with its rows, and the next read returns it with none. After running off the
  // start, Next begins again at 10.
  const TStep steps[] = {
      {First, 0, {10, 20, 30, 40}},     {Next, 0, {50, 60, 70, 80}},
      {Next, QDB_EOF, {90, 100}},       {Next, QDB_EOF, {}},
      {Last, 0, {70, 80, 90, 100}},     {Prior, 0, {30, 40, 50, 60}},
      {Prior, QDB_BOF, {10, 20}},       {Prior, QDB_BOF, {}},
      {Next, 0, {10, 20, 30, 40}},
  };
  // One cursor runs through all the steps, each starting from where the one before left it, so a
  // step cannot be moved or taken out alone.
  for (const TStep& step : steps) {
    TBlock block = Block(cursor, 4);
    int32_t rows = block.Capacity;
    uint16_t result = 0;
    switch (step.Read) {
      case First:
        result = cursor.ReadFirstRecordBlock(rows, block.Records.data(), block.Bookmarks.data());
        break;
      case Next:
        result = cursor.ReadNextRecordBlock(rows, block.Records.data(), block.Bookmarks.data());
        break;
      case Prior:
        result = cursor.ReadPriorRecordBlock(rows, block.Records.data(), block.Bookmarks.data());
        break;
      case Last:
        result = cursor.ReadLastRecordBlock(rows, block.Records.data(), block.Bookmarks.data());
        break;
    }
    SCOPED_TRACE(::testing::Message() << int{step.Read} << " " << step.Codes.size());
    EXPECT_EQ(result, step.Result);
    ASSERT_EQ(rows, static_cast<int32_t>(step.Codes.size()));
    bool restCleared = false;
    EXPECT_EQ(Codes(cursor, block, rows, restCleared), step.Codes);
    EXPECT_TRUE(restCleared);
    // Each row's bookmark finds its record (through another cursor, leaving this one where the
    // block left it).
    for (int32_t row = 0; row < rows; ++row) {
      ASSERT_TRUE(checker.SetToBookmark(block.Bookmarks.data() + row * cursor.BookmarkSize(),
                                        false, false));
      // The code divided by ten is the record number, so this ties the bookmark to the row beside
      // it: code 70 must lead to record 7.
      EXPECT_EQ(checker.RecordNumber(), step.Codes[row] / 10);
    }
  }
}

// The offset names the first row on both paths; a source table's result set steps from the
// nearer end to it.
TEST_F(CursorBlocksTest, AbsoluteBlocksStartAtTheirOffsetOnBothPaths) {
  struct TCase {
    int32_t Offset;
    uint16_t Result;
    TCodes Codes;
  };
  // Offsets count from 1, and 0 is read as 1. Offset 8 just fills the three rows with 80, 90 and
  // 100 and returns 0; offset 9 finds two rows and returns the end code.
  const TCase cases[] = {
      {1, 0, {10, 20, 30}},  {4, 0, {40, 50, 60}},       {6, 0, {60, 70, 80}},
      {8, 0, {80, 90, 100}}, {9, QDB_EOF, {90, 100}},    {10, QDB_EOF, {100}},
      {11, QDB_EOF, {}},     {0, 0, {10, 20, 30}},
  };
  // The cases run for both kinds of table and for two index positions, and the rows must be the
  // same in all four combinations.
  for (bool sourceTable : {false, true}) {
    for (uint8_t pos : {uint8_t{0}, kPhysicalOrderPos}) {
      TDataCursor& cursor = Reader(pos);
      cursor.SetSourceTable(sourceTable);
      cursor.SetResultSet(sourceTable);
      for (const TCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << sourceTable << " " << int{pos} << " " << c.Offset);
        TBlock block = Block(cursor, 3);
        int32_t rows = block.Capacity;
        EXPECT_EQ(cursor.ReadAbsoluteRecordBlock(c.Offset, rows, block.Records.data(),
                                                 block.Bookmarks.data()),
                  c.Result);
        bool restCleared = false;
        EXPECT_EQ(Codes(cursor, block, rows, restCleared), c.Codes);
        EXPECT_TRUE(restCleared);
      }
      cursor.CloseCursor(false);
    }
  }
}

TEST_F(CursorBlocksTest, RefreshedRowsOfADeletedRecordAreMarkedGone) {
  TDataCursor& cursor = Reader();
  TBlock block = Block(cursor, 3);
  int32_t rows = block.Capacity;
  // Starting at 3 gives the rows 30, 40 and 50, so the record deleted below is the middle one and
  // has a live neighbour on each side.
  ASSERT_EQ(cursor.ReadAbsoluteRecordBlock(3, rows, block.Records.data(), block.Bookmarks.data()),
            0);
  // Record 4 (code 40) goes, key and all.
  cursor.WriteLockTable();
  {
    // The pin ends with this scope, before the key is deleted. Record, key and count all change
    // under one table write lock.
    TRecordPin record = cursor.GetRecord(4, 0, false);
    cursor.ReleaseRecord(*record);
  }
  // The middle row's bookmark, one bookmark size into the buffer, identifies the key of record 4.
  cursor.DeleteKey(block.Bookmarks.data() + cursor.BookmarkSize());
  cursor.DecRecordCount();
  cursor.WriteUnlockTable();
  // The old rows are overwritten so that stale contents cannot pass for refreshed ones; the
  // bookmarks stay, as the refresh finds its records by them.
  std::fill_n(block.Records.begin(), block.Records.size(), 0xEE);
  cursor.RefreshRecordBlock(rows, block.Records.data(), block.Bookmarks.data());
  const uint8_t* gone = block.Records.data() + cursor.RecordSize();
  // A row whose record is gone starts with 1, followed by the error code in four little-endian
  // bytes; the rest, from byte 5, is zero. A live row starts with 0.
  EXPECT_EQ(gone[0], 1);
  EXPECT_EQ(GetInt32LE(gone + 1), QDB_KEYORRECDELETED);
  EXPECT_TRUE(std::all_of(gone + 5, gone + cursor.RecordSize(), [](uint8_t b) { return b == 0; }));
  for (int32_t row : {0, 2}) {
    const uint8_t* record = block.Records.data() + row * cursor.RecordSize();
    EXPECT_EQ(record[0], 0);
    int32_t code = 0;
    cursor.GetField(1, record, &code);
    EXPECT_EQ(code, row == 0 ? 30 : 50);
  }
}

TEST_F(CursorBlocksTest, BookmarkBlocksReadOnFromTheBookmarkAndCanComeBackToIt) {
  TDataCursor& cursor = Reader();
  ASSERT_TRUE(cursor.SetToRecordNumber(3));
  std::vector<uint8_t> mark(cursor.BookmarkSize());
  cursor.GetBookmark(mark.data());
  struct TCase {
    int32_t Offset;
    bool Reset;
    uint16_t Result;
    TCodes Codes;
    int32_t RecordNumberAfter;
  };
  // The bookmark is on record 3, and offsets count from it: 1 starts at 40 and 3 at 60. Offset 8
  // would be row 11, so no rows come, while -5 falls before the start and reads from 10. With
  // Reset the cursor returns to record 3, otherwise it stays on the last row read.
  const TCase cases[] = {
      {1, true, 0, {40, 50}, 3},   {3, false, 0, {60, 70}, 7},
      {8, true, QDB_EOF, {}, 3},   {-5, false, 0, {10, 20}, 2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Offset);
    TBlock block = Block(cursor, 2);
    int32_t rows = block.Capacity;
    EXPECT_EQ(cursor.ReadBookmarkRecordBlock(c.Offset, mark.data(), c.Reset, rows,
                                             block.Records.data(), block.Bookmarks.data()),
              c.Result);
    bool restCleared = false;
    EXPECT_EQ(Codes(cursor, block, rows, restCleared), c.Codes);
    EXPECT_EQ(cursor.RecordNumber(), c.RecordNumberAfter);
  }
  std::vector<uint8_t> missing = mark;
  // Overwriting the code inside the bookmark leaves it matching no record; the read then returns
  // the end code and no rows instead of starting at a neighbour.
  PutInt32LE(missing.data() + 1, 0);  // no such code
  TBlock block = Block(cursor, 2);
  int32_t rows = block.Capacity;
  EXPECT_EQ(cursor.ReadBookmarkRecordBlock(1, missing.data(), true, rows, block.Records.data(),
                                           block.Bookmarks.data()),
            QDB_EOF);
  EXPECT_EQ(rows, 0);
}

}  // namespace
}  // namespace qdb
