/*
 * Checks where a cursor stands, what record number it reports and which edge flags it sets after
 * moves, jumps, ranges and deletions. The fixture writes records and keys straight into the files,
 * so counts and positions hold only after a refresh, which AddTens does itself. With the codes 10,
 * 20, ... added in order, sequence number n, physical record n and code 10 * n belong together,
 * and expected values can be read off directly. Other tests use the wide text index, physical
 * order or a two-field index, and one compares random moves with a sorted list.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/base/error_codes.h"
#include "engine/storage/data_record.h"
#include "tests/engine/cursor/ten_records_test_support.h"

namespace qdb {
namespace {

using btree_testing::BTreeTest;
using btree_testing::Field;

// The primary index is at position 0 and the secondary ones follow in the order they are declared.
enum : uint8_t { kByCode = 0, kByText = 1 };

// A table of integer codes (unique primary index) and six-digit texts (a unique index of wide
// keys, six to a page of 1,024 bytes), records and keys written straight into the files.
class CursorNavigationTest : public BTreeTest {
 protected:
  TDataCursor& OpenCodes(bool noStatistics = false, const std::string& name = "Codigos") {
    TNewTableSettings settings;
    // Small pages make the text index several levels deep with only a few dozen records.
    settings.IndexPageSize = 1024;
    TDataCursor& cursor = OpenTable(
        name, {Field("Codigo", kTypeInteger), Field("Texto", kTypeString, 0, 148)},
        {.Fields = {1}, .Unique = true},
        {{.Name = "Largo", .Fields = {2}, .Unique = true, .NoStatistics = noStatistics}}, settings);
    // Keys are added to the current index only, so a test of the text index has to switch to it
    // before it adds records.
    UseIndex(cursor, kByCode);
    return cursor;
  }

  // Zeros in front make the order of the texts that of the numbers: "000070" comes before
  // "000100", while "70" would come after "100". A number of more than six digits would make the
  // subtraction wrap round and the string constructor throw.
  static std::string Text(int32_t n) {
    std::string text = std::to_string(n);
    return std::string(6 - text.size(), '0') + text;
  }

  std::vector<uint8_t> RecordFor(TDataCursor& cursor, int32_t code) {
    std::vector<uint8_t> record = Record(cursor, code);
    Put(cursor, record, 1, code);
    PutText(cursor, record, 2, Text(code));
    return record;
  }

  // Builds a whole record because the key is taken from it for whichever index is current. The
  // code need not exist in the table, which lets tests place range limits between records.
  std::vector<uint8_t> KeyFor(TDataCursor& cursor, int32_t code) {
    return KeyOf(cursor, RecordFor(cursor, code));
  }

  // Writes one record and its key in the current index; answers its physical number.
  int32_t AddRecord(TDataCursor& cursor, int32_t code) {
    const std::vector<uint8_t> record = RecordFor(cursor, code);
    // The record is stored first because its key must carry the physical number it received. The
    // key goes into the current index only, and the record count has to be raised separately.
    const int32_t number = btree_testing::StoreRecord(cursor, record);
    cursor.InsertKey(KeyOf(cursor, record).data(), number);
    cursor.IncRecordCount();
    return number;
  }

  // Codes 10, 20, ... in the current index, then the range and position computed afresh.
  void AddTens(TDataCursor& cursor, int32_t count) {
    for (int32_t i = 1; i <= count; ++i) AddRecord(cursor, 10 * i);
    cursor.ForceRefresh();
  }

  // Reads the cursor's own record buffer, while KeyCode follows the current key to its record.
  static int32_t CurrentCode(TDataCursor& cursor) {
    int32_t code = 0;
    cursor.GetField(1, cursor.CurrentRecordBuffer(), &code);
    return code;
  }
  // The code under the current key, read from the record the key points at.
  int32_t KeyCode(TDataCursor& cursor) {
    const int32_t number = cursor.PhysicalRecordNumber();
    // No current record, as in an empty table or range.
    if (number == 0) return 0;
    TRecordPin record = cursor.GetRecord(number, 0, true);
    int32_t code = 0;
    cursor.GetField(1, record->Buffer(), &code);
    return code;
  }
};

// One expected landing. The test of record numbers outside the table uses Start as the target and
// leaves By at 0. EOF_ has its underscore because EOF is a standard macro.
struct TMove {
  int32_t Start;
  int32_t By;
  int32_t RecordNumber;
  bool BOF;
  bool EOF_;
};

TEST_F(CursorNavigationTest, MoveByStopsOnTheEdgeKeysWithTheirFlag) {
  TDataCursor& cursor = OpenCodes();
  AddTens(cursor, 10);
  // Landing exactly on an edge leaves the flags clear; only a move that would go past it sets one.
  // From 7, a move by -6 reaches 1 without BOF, while from 1 a move by -1 stays on 1 with BOF. The
  // two extreme steps show that the target must not overflow: 4 + INT32_MAX does not fit in 32
  // bits, yet the move has to end on 10 with EOF.
  const TMove moves[] = {
      {10, 1, 10, false, true},  {1, -1, 1, true, false},   {3, 4, 7, false, false},
      {7, -6, 1, false, false},  {3, 20, 10, false, true},  {3, -20, 1, true, false},
      {5, 0, 5, false, false},   {1, 9, 10, false, false},  {10, -9, 1, false, false},
      {4, INT32_MIN, 1, true, false}, {4, INT32_MAX, 10, false, true},
  };
  for (const TMove& move : moves) {
    // Each row starts with a jump, so neither the position nor the flags of the row before carry
    // over.
    cursor.GoToSequenceNumber(move.Start);
    ASSERT_EQ(cursor.RecordNumber(), move.Start);
    cursor.MoveBy(move.By);
    SCOPED_TRACE(::testing::Message() << move.Start << " by " << move.By);
    EXPECT_EQ(cursor.RecordNumber(), move.RecordNumber);
    EXPECT_EQ(KeyCode(cursor), 10 * move.RecordNumber);
    EXPECT_EQ(cursor.AtBOF(), move.BOF);
    EXPECT_EQ(cursor.AtEOF(), move.EOF_);
  }
}

TEST_F(CursorNavigationTest, RecordNumbersOutsideTheTableStandOnTheEdgeRecords) {
  TDataCursor& cursor = OpenCodes();
  AddTens(cursor, 10);
  EXPECT_EQ(cursor.RecordCount(), 10);
  const TMove targets[] = {
      {11, 0, 10, false, true}, {0, 0, 1, true, false},     {-5, 0, 1, true, false},
      {1, 0, 1, false, false},  {10, 0, 10, false, false},  {6, 0, 6, false, false},
  };
  for (const TMove& target : targets) {
    cursor.GoToSequenceNumber(target.Start);
    SCOPED_TRACE(target.Start);
    EXPECT_EQ(cursor.RecordNumber(), target.RecordNumber);
    EXPECT_EQ(KeyCode(cursor), 10 * target.RecordNumber);
    EXPECT_EQ(cursor.AtBOF(), target.BOF);
    EXPECT_EQ(cursor.AtEOF(), target.EOF_);
  }
  // Answers false for a number outside the table, but still moves: the cursor ends on the first
  // record with BOF set.
  EXPECT_FALSE(cursor.SetToRecordNumber(0));
  EXPECT_TRUE(cursor.AtBOF());
  EXPECT_EQ(CurrentCode(cursor), 10);
  EXPECT_TRUE(cursor.SetToRecordNumber(10));
  EXPECT_EQ(CurrentCode(cursor), 100);
}

TEST_F(CursorNavigationTest, RangesCountFromTheSequenceNumbersOfTheirEnds) {
  TDataCursor& cursor = OpenCodes();
  AddTens(cursor, 10);
  struct TRange {
    int32_t Begin;
    int32_t End;
    int32_t Count;
    int32_t First;  // code of the first visible record, 0 for none
  };
  // Both limits are included and need not be keys of the table: 25 to 75 holds 30, 40, 50, 60 and
  // 70, as 30 to 70 does. Limits between two neighbouring keys, in reverse order or beyond the
  // codes give an empty range.
  const TRange ranges[] = {
      {30, 70, 5, 30}, {25, 75, 5, 30}, {25, 27, 0, 0}, {70, 30, 0, 0}, {0, 5, 0, 0},
      {101, 500, 0, 0}, {100, 100, 1, 100}, {0, 1000, 10, 10}, {10, 10, 1, 10},
  };
  for (const TRange& range : ranges) {
    SCOPED_TRACE(::testing::Message() << range.Begin << ".." << range.End);
    cursor.SetRangeKeys(KeyFor(cursor, range.Begin).data(), KeyFor(cursor, range.End).data());
    EXPECT_EQ(cursor.RecordCount(), range.Count);
    cursor.SetToBegin();
    if (range.Count == 0) {
      EXPECT_TRUE(cursor.AtBOF() && cursor.AtEOF());
      EXPECT_EQ(cursor.RecordNumber(), 0);
      continue;
    }
    EXPECT_EQ(CurrentCode(cursor), range.First);
    EXPECT_EQ(cursor.RecordNumber(), 1);
    EXPECT_TRUE(cursor.AtBOF());
    // Three steps beyond the last record, to show that the range stops the move and not the end of
    // the table. For 30 to 70 the cursor ends on number 5, code 30 + 10 * 4 = 70.
    cursor.MoveBy(range.Count + 3);
    EXPECT_TRUE(cursor.AtEOF());
    EXPECT_EQ(cursor.RecordNumber(), range.Count);
    EXPECT_EQ(KeyCode(cursor), range.First + 10 * (range.Count - 1));
    cursor.SetToEnd();
    EXPECT_EQ(CurrentCode(cursor), range.First + 10 * (range.Count - 1));
    EXPECT_TRUE(cursor.AtEOF());
  }
  cursor.ResetRange();
  EXPECT_EQ(cursor.RecordCount(), 10);
}

TEST_F(CursorNavigationTest, ARangeOverOneLeafCountsThatLeaf) {
  TDataCursor& cursor = OpenCodes();
  // Selected before the records are added, so that their keys go into the text index.
  UseIndex(cursor, kByText);
  AddTens(cursor, 60);
  const std::vector<btree_testing::TLeafKey> keys = LeafWalk(cursor);
  // Makes sure that the tree has at least three levels, so the chosen leaf has pages above and
  // beside it.
  ASSERT_GT(LeftmostPath(cursor).size(), 2u);
  // A leaf in the middle: its first and last keys are the range's ends.
  const int32_t page = keys[keys.size() / 2].Page;
  std::vector<btree_testing::TLeafKey> leaf;
  for (const auto& key : keys)
    if (key.Page == page) leaf.push_back(key);
  cursor.SetRangeKeys(leaf.front().Key.data(), leaf.back().Key.data());
  // Both limits lie on the same page, so the count must be exactly its keys, with nothing from the
  // neighbouring leaves. Record numbers then start again at 1 at the first key of the leaf.
  EXPECT_EQ(cursor.RecordCount(), static_cast<int32_t>(leaf.size()));
  cursor.SetToBegin();
  EXPECT_EQ(cursor.RecordNumber(), 1);
  EXPECT_EQ(cursor.PhysicalRecordNumber(), leaf.front().Record);
  EXPECT_TRUE(cursor.SetToRecordNumber(static_cast<int32_t>(leaf.size())));
  EXPECT_EQ(cursor.PhysicalRecordNumber(), leaf.back().Record);
}

TEST_F(CursorNavigationTest, WithoutKeyStatisticsRecordNumbersCountWithinTheLeaf) {
  TDataCursor& cursor = OpenCodes(true);
  UseIndex(cursor, kByText);
  AddTens(cursor, 40);
  const std::vector<btree_testing::TLeafKey> keys = LeafWalk(cursor);
  cursor.GoToLastKey();
  int32_t lastLeafKeys = 0;
  // Adds 1 for every key on the page of the last one. The check that follows makes sure the 40
  // keys fill more than one leaf, since otherwise both ways of counting would agree.
  for (const auto& key : keys) lastLeafKeys += key.Page == keys.back().Page;
  ASSERT_LT(lastLeafKeys, 40);
  EXPECT_EQ(cursor.RecordNumber(), lastLeafKeys);
  EXPECT_EQ(cursor.PhysicalRecordNumber(), keys.back().Record);
}

TEST_F(CursorNavigationTest, PhysicalOrderWalksTheLiveSlotsOnly) {
  TDataCursor& cursor = OpenCodes();
  AddTens(cursor, 10);
  for (int32_t number : {3, 4, 8}) {
    TRecordPin record = cursor.GetRecord(number, 0, false);
    // Frees the slot only. The keys stay in the code index, which physical order does not use, and
    // the count is lowered by hand.
    cursor.ReleaseRecord(*record);
    cursor.DecRecordCount();
  }
  UseIndex(cursor, kPhysicalOrderPos);
  cursor.ForceRefresh();
  cursor.SetToBegin();
  EXPECT_TRUE(cursor.AtBOF());
  EXPECT_EQ(cursor.RecordCount(), 7);
  std::vector<int32_t> walked;
  // EOF comes only with the move that tries to pass slot 10, so the last slot is listed once. The
  // limit of ten rounds ends the loop should the flag never be set.
  for (int i = 0; i < 10 && !cursor.AtEOF(); ++i) {
    walked.push_back(cursor.PhysicalRecordNumber());
    cursor.MoveBy(1);
  }
  EXPECT_EQ(walked, (std::vector<int32_t>{1, 2, 5, 6, 7, 9, 10}));
  EXPECT_EQ(cursor.PhysicalRecordNumber(), 10);
  // Steps count live slots: back from 10 over 9 and 7 to 6.
  cursor.MoveBy(-3);
  EXPECT_EQ(cursor.PhysicalRecordNumber(), 6);
  // Only 1, 2 and 5 lie before slot 6. A physical move that runs out of slots sets BOF and stays
  // where it was, unlike a move in index order, which goes to the first record.
  cursor.MoveBy(-10);
  EXPECT_EQ(cursor.PhysicalRecordNumber(), 6);
  EXPECT_TRUE(cursor.AtBOF());
  // Pairs of target and slot reached. A deleted slot leads to the next live one, 3 to 5 and 8 to
  // 9, and a target outside the file leads to the nearest end.
  const std::pair<int32_t, int32_t> jumps[] = {{3, 5}, {8, 9}, {100, 10}, {-4, 1}, {1, 1}};
  for (const auto& [target, reached] : jumps) {
    cursor.GoToPhysicalRecord(target);
    EXPECT_EQ(cursor.PhysicalRecordNumber(), reached) << target;
  }
  // Sequence numbers count the live slots 1, 2, 5, 6, so the fourth is slot 6.
  cursor.GoToSequenceNumber(4);
  EXPECT_EQ(cursor.PhysicalRecordNumber(), 6);
  cursor.SetToEnd();
  EXPECT_EQ(cursor.PhysicalRecordNumber(), 10);
  EXPECT_EQ(CurrentCode(cursor), 100);
  EXPECT_TRUE(cursor.AtEOF());
}

// Physical order's visible set is made by reading every slot's status from the file: the read
// runs ahead over the slots to come, a load for many records, and still leaves the deleted out.
TEST_F(CursorNavigationTest, PhysicalOrderReadsItsSlotsAheadWhenItMakesItsVisibleSet) {
  TDataCursor& cursor = OpenCodes();
  AddTens(cursor, 400);
  for (int32_t number : {2, 3, 399}) {
    TRecordPin record = cursor.GetRecord(number, 0, false);
    cursor.ReleaseRecord(*record);
    cursor.DecRecordCount();
  }
  TDataFile& file = *cursor.DataTable()->DataFile();
  // Flushed before the buffers are dropped, so that nothing written is lost and the statuses must
  // then be loaded from the file. The misses counted from here on belong to making the visible
  // set.
  file.FlushBuffers();
  file.FreeBuffers();
  const int32_t missesBefore = file.CacheMisses();
  UseIndex(cursor, kPhysicalOrderPos);
  cursor.ForceRefresh();
  // Fewer than 100 loads for 400 slots; loading each slot by itself would cost about four times
  // that limit.
  EXPECT_LT(file.CacheMisses() - missesBefore, 400 / 4);
  EXPECT_EQ(cursor.RecordCount(), 397);
  const auto walk = [&cursor](int32_t steps, int32_t by) {
    std::vector<int32_t> walked;
    // Records the position before each move, so the starting slot is the first one listed.
    for (int32_t i = 0; i < steps; ++i, cursor.MoveBy(by))
      walked.push_back(cursor.PhysicalRecordNumber());
    return walked;
  };
  cursor.SetToBegin();
  EXPECT_EQ(walk(3, 1), (std::vector<int32_t>{1, 4, 5}));
  cursor.SetToEnd();
  EXPECT_EQ(walk(2, -1), (std::vector<int32_t>{400, 398}));
}

TEST_F(CursorNavigationTest, AnEmptyTableLeavesBothFlagsAndAnEmptyRecord) {
  // kByCode is converted because both entries of the braced list must have the same type. Each
  // round opens a table of its own name.
  for (uint8_t pos : {uint8_t{kByCode}, kPhysicalOrderPos}) {
    TDataCursor& cursor = OpenCodes(false, "Vazia" + std::to_string(pos));
    UseIndex(cursor, pos);
    cursor.ForceRefresh();
    cursor.SetToBegin();
    EXPECT_TRUE(cursor.AtBOF() && cursor.AtEOF());
    EXPECT_EQ(cursor.RecordCount(), 0);
    // Even without records there is a current record to ask: its number is 0 and its buffer holds
    // only zeros.
    EXPECT_EQ(cursor.CurrentRecord()->Number(), 0);
    const uint8_t* buffer = cursor.CurrentRecordBuffer();
    EXPECT_TRUE(std::all_of(buffer, buffer + cursor.RecordSize(), [](uint8_t b) { return b == 0; }));
    cursor.MoveBy(1);
    cursor.GoToSequenceNumber(1);
    EXPECT_TRUE(cursor.AtBOF() && cursor.AtEOF());
  }
}

// Random moves over 10,000 codes in random order, checked against the sorted codes.
TEST_F(CursorNavigationTest, RecordNumbersAfterRandomMovesMatchASortedModel) {
  TDataCursor& cursor = OpenCodes();
  // The fixed seed repeats the same insertions and moves in every run.
  std::mt19937 random(20261212);
  std::vector<int32_t> codes(10000);
  // Rank r has code 3 * r + 1, so a code one above or below an existing one is never in the table
  // and can serve as a range limit.
  for (size_t i = 0; i < codes.size(); ++i) codes[i] = static_cast<int32_t>(i * 3 + 1);
  std::shuffle(codes.begin(), codes.end(), random);
  for (int32_t code : codes) AddRecord(cursor, code);
  cursor.ForceRefresh();
  std::sort(codes.begin(), codes.end());
  ASSERT_GT(LeftmostPath(cursor).size(), 2u);

  // Finds the rank of the current code in the sorted list, then checks that it lies in the visible
  // part and that the record number counts from its start. With lowRank 1234, code 3703 has rank
  // 1234 and must be number 1. A failed ASSERT leaves only this lambda, so the moves after it
  // still run.
  auto check = [&](int32_t lowRank, int32_t highRank, const char* what) {
    const int32_t code = KeyCode(cursor);
    const auto rank =
        static_cast<int32_t>(std::lower_bound(codes.begin(), codes.end(), code) - codes.begin());
    ASSERT_LT(rank, static_cast<int32_t>(codes.size())) << what;
    ASSERT_EQ(codes[rank], code) << what;
    ASSERT_GE(rank, lowRank) << what;
    ASSERT_LE(rank, highRank) << what;
    ASSERT_EQ(cursor.RecordNumber(), rank - lowRank + 1) << what << " code " << code;
  };
  for (int round = 0; round < 2; ++round) {
    int32_t low = 0;
    int32_t high = static_cast<int32_t>(codes.size()) - 1;
    if (round == 1) {
      low = 1234;
      high = 8765;
      // The limits 3702 and 26297 lie just outside the codes 3703 and 26296, so exactly the ranks
      // 1234 to 8765 are visible, 7532 records.
      cursor.SetRangeKeys(KeyFor(cursor, codes[low] - 1).data(),
                          KeyFor(cursor, codes[high] + 1).data());
    }
    ASSERT_EQ(cursor.RecordCount(), high - low + 1);
    cursor.SetToBegin();
    check(low, high, "begin");
    std::uniform_int_distribution<int32_t> step(-700, 700);
    // Reaches 11 beyond either end of the valid numbers, so that jumps outside the range are tried
    // too.
    std::uniform_int_distribution<int32_t> number(-10, high - low + 12);
    for (int i = 0; i < 400; ++i) {
      switch (i % 4) {
        case 0:
        case 1:
          cursor.MoveBy(step(random));
          break;
        case 2:
          cursor.GoToSequenceNumber(number(random));
          break;
        default:
          // Here i % 8 is either 3 or 7, so the steps start in turn from the last and the first
          // key, and many of them push against that edge.
          if (i % 8 == 3) cursor.GoToLastKey(); else cursor.GoToFirstKey();
          cursor.MoveBy(step(random));
          break;
      }
      check(low, high, "move");
    }
  }
}

TEST_F(CursorNavigationTest, RepositioningAfterTheCurrentRecordWentStandsOnItsNeighbour) {
  TDataCursor& cursor = OpenCodes();
  AddTens(cursor, 5);
  // Takes a record out by hand: the slot, then its key, then the count. The pin is given up before
  // the key is deleted. The final refresh brings range and count up to date, while finding a new
  // position is left to RepositionCurrentRecord.
  auto remove = [&](int32_t code) {
    TRecordPin record = cursor.GetRecord(code / 10, 0, false);
    cursor.ReleaseRecord(*record);
    record.Release();
    cursor.DeleteKey(KeyFor(cursor, code).data());
    cursor.DecRecordCount();
    cursor.RefreshRangeAndFilters();
  };
  ASSERT_TRUE(cursor.SetToRecordNumber(3));
  remove(30);
  // The record after the deleted one is preferred, so 30 gives way to 40. When 50 goes there is
  // none after it, so the cursor falls back to 40 and keeps its EOF.
  cursor.RepositionCurrentRecord();
  EXPECT_EQ(CurrentCode(cursor), 40);
  EXPECT_FALSE(cursor.AtEOF());
  cursor.SetToEnd();
  remove(50);
  cursor.RepositionCurrentRecord();
  EXPECT_EQ(CurrentCode(cursor), 40);
  EXPECT_TRUE(cursor.AtEOF());
}

}  // namespace
}  // namespace qdb

namespace qdb {
namespace {

// Limits given as records: a limit of fewer fields than the key covers every value of the rest.
TEST_F(CursorNavigationTest, RangeLimitsOfFewerFieldsCoverTheRestOfTheKey) {
  TDataCursor& cursor = OpenTable(
      "Autores", {Field("Autor", kTypeString, 0, 20), Field("Ano", kTypeInteger)}, {},
      {{.Name = "AutorAno", .Fields = {1, 2}}, {.Name = "Ano", .Fields = {2}, .Unique = true}});
  UseIndex(cursor, 1);
  // Listed out of key order, so that physical numbers differ from index positions: B 1950 is
  // record 3 and B 2001 is record 2. The years are all different because the second index is
  // unique.
  const std::pair<std::string, int32_t> books[] = {{"A", 1990}, {"B", 2001}, {"B", 1950},
                                                   {"B", 1999}, {"C", 1900}, {"B", 1951}};
  int32_t id = 0;
  for (const auto& [author, year] : books) {
    std::vector<uint8_t> record = Record(cursor, ++id);
    PutText(cursor, record, 1, author);
    Put(cursor, record, 2, year);
    btree_testing::StoreRecord(cursor, record);
    for (uint8_t pos : {1, 2}) {
      UseIndex(cursor, pos);
      // The running id serves as the physical number, which holds because a new table stores its
      // records in slots 1, 2, 3 and so on. Each record needs a key in both indexes, since the
      // test later switches from one to the other.
      cursor.InsertKey(KeyOf(cursor, record).data(), id);
    }
    cursor.IncRecordCount();
  }
  UseIndex(cursor, 1);
  std::vector<uint8_t> limit = Record(cursor, 0);
  PutText(cursor, limit, 1, "B");
  Put(cursor, limit, 2, 1999);
  struct TCase {
    int32_t BeginFields;
    int32_t EndFields;
    int32_t Count;
  };
  // B from 1999 on, B up to 1999, every B, only B 1999 (the record ID suffix is padded).
  const TCase cases[] = {{0, 1, 2}, {1, 0, 3}, {1, 1, 4}, {0, 0, 1}, {2, 2, 1}};
  for (const TCase& c : cases) {
    // A field count of 0 takes the whole key, as 2 does here. With B in the years 1950, 1951, 1999
    // and 2001, counts of 0 and 1 run from B 1999 to the last B, which makes 2 records.
    cursor.SetRange({.BeginBuffer = limit.data(), .BeginFieldCount = c.BeginFields,
                     .EndBuffer = limit.data(), .EndFieldCount = c.EndFields});
    EXPECT_EQ(cursor.RecordCount(), c.Count) << c.BeginFields << " " << c.EndFields;
  }
  cursor.SetRange({.BeginBuffer = limit.data(), .BeginFieldCount = 1,
                   .EndBuffer = limit.data(), .EndFieldCount = 1});
  cursor.GoToFirstKey();
  EXPECT_EQ(cursor.PhysicalRecordNumber(), 3);  // B 1950
  cursor.GoToLastKey();
  EXPECT_EQ(cursor.PhysicalRecordNumber(), 2);  // B 2001
  // A unique index with equal limits holds exactly that record; null limits hold no value.
  UseIndex(cursor, 2);
  cursor.SetRange({.BeginBuffer = limit.data(), .EndBuffer = limit.data()});
  EXPECT_EQ(cursor.RecordCount(), 1);
  cursor.SetRange({});
  EXPECT_EQ(cursor.RecordCount(), 0);
  cursor.ResetRange();
  EXPECT_EQ(cursor.RecordCount(), 6);
}

}  // namespace
}  // namespace qdb
