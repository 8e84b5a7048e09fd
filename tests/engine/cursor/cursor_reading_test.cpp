/*
 * Checks what a table cursor hands back when it reads, moves, edits, bookmarks and sorts, on a
 * table whose physical records 1 to 10 carry the codes 10 to 100. Most tests open views through
 * Reader, in the order of index 0 or in physical order, move them and compare the code in the
 * returned buffer with the cursor's result code and position. Buffers are often prefilled with
 * 0xEE, so that zeros found later must have been written by the call under test. The last tests
 * delete records from a helper process and check when an open view or a new one notices.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/storage/data_session.h"
#include "engine/storage/table_file_contracts.h"
#include "tests/engine/cursor/ten_records_test_support.h"

namespace qdb {
namespace {

using btree_testing::TenRecordsTest;

class CursorReadingTest : public TenRecordsTest {
 protected:
  // The name has to agree with the literal "Leitura" used further down: in the commands sent to
  // the helper process, in NewCursor and in the expected ErrorTableName.
  CursorReadingTest() : TenRecordsTest("Leitura") {}

  // Takes the code from field 1 of a raw record buffer. A cleared buffer is no use here, so
  // callers check the result code of the read first.
  static int32_t Code(TDataCursor& cursor, const std::vector<uint8_t>& buffer) {
    int32_t code = 0;
    cursor.GetField(1, buffer.data(), &code);
    return code;
  }
  // True when each byte is zero, and also for an empty vector, so the buffer must be sized before
  // the check means anything.
  static bool Cleared(const std::vector<uint8_t>& buffer) {
    return std::all_of(buffer.begin(), buffer.end(), [](uint8_t b) { return b == 0; });
  }
};

TEST_F(CursorReadingTest, NextAndPriorWalkTheVisibleRecordsAndClearTheBufferAtTheEnds) {
  // The codes rise with the record numbers, so index 0 and the physical order must give the same
  // walk and one set of expectations serves both.
  for (uint8_t pos : {uint8_t{0}, kPhysicalOrderPos}) {
    TDataCursor& cursor = Reader(pos);
    std::vector<uint8_t> buffer(cursor.RecordSize(), 0xEE);
    // A view just opened stands before its first record: there is no current record yet, and the
    // answer is QDB_BOF rather than an error.
    EXPECT_EQ(cursor.GetCurrentRecord(buffer.data(), false), QDB_BOF);
    EXPECT_TRUE(Cleared(buffer));
    std::vector<int32_t> codes;
    while (cursor.GetNextRecord(buffer.data()) == 0) codes.push_back(Code(cursor, buffer));
    EXPECT_EQ(codes, (std::vector<int32_t>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
    // The GetNextRecord call that ended the loop cleared the buffer; until then it held the record
    // with code 100.
    EXPECT_TRUE(Cleared(buffer));
    // Filled again because the failed move has already zeroed the buffer; without this the next
    // check would pass even if GetCurrentRecord wrote nothing.
    std::fill(buffer.begin(), buffer.end(), 0xEE);
    EXPECT_EQ(cursor.GetCurrentRecord(buffer.data(), false), QDB_EOF);
    EXPECT_TRUE(Cleared(buffer));
    // Another move at the end stays there, so the walk back begins with 100 and not with 90.
    EXPECT_EQ(cursor.GetNextRecord(nullptr), QDB_EOF);
    codes.clear();
    while (cursor.GetPriorRecord(buffer.data()) == 0) codes.push_back(Code(cursor, buffer));
    EXPECT_EQ(codes, (std::vector<int32_t>{100, 90, 80, 70, 60, 50, 40, 30, 20, 10}));
    EXPECT_TRUE(Cleared(buffer));
    // A move without a buffer, then the record it reached.
    EXPECT_EQ(cursor.GetNextRecord(nullptr), 0);
    // The walk back ended before the first record, so the first move reaches code 10 and this one
    // code 20.
    EXPECT_EQ(cursor.GetNextRecord(nullptr), 0);
    EXPECT_EQ(cursor.GetCurrentRecord(buffer.data(), false), 0);
    EXPECT_EQ(Code(cursor, buffer), 20);
    cursor.CloseCursor(false);
  }
}

TEST_F(CursorReadingTest, ACloneCarriesTheValuesWithoutTheRecordHeader) {
  TDataCursor& cursor = Reader();
  ASSERT_TRUE(cursor.SetToRecordNumber(3));
  std::vector<uint8_t> clone(cursor.RecordSize(), 0xEE);
  EXPECT_EQ(cursor.CloneCurrentRecord(clone.data()), 0);
  EXPECT_EQ(Code(cursor, clone), 30);
  // The first 25 bytes started as 0xEE, so finding zeros shows that the clone blanks the header
  // instead of merely skipping it.
  EXPECT_TRUE(std::all_of(clone.begin(), clone.begin() + 25, [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(cursor.CloneCurrentRecord(nullptr), 0);
  // No code lies between 25 and 27, the neighbours being 20 and 30, so the range leaves the view
  // without records.
  cursor.SetRangeKeys(KeyFor(cursor, 25).data(), KeyFor(cursor, 27).data());
  std::fill(clone.begin(), clone.end(), 0xEE);
  EXPECT_EQ(cursor.CloneCurrentRecord(clone.data()), QDB_NOCURRREC);
  // Unlike GetCurrentRecord, which clears the buffer when there is no record, a failed clone
  // leaves the caller's bytes untouched.
  EXPECT_TRUE(std::all_of(clone.begin(), clone.end(), [](uint8_t b) { return b == 0xEE; }));
}

TEST_F(CursorReadingTest, AnEmptyRangeHasNoCurrentRecord) {
  TDataCursor& cursor = Reader();
  cursor.SetRangeKeys(KeyFor(cursor, 25).data(), KeyFor(cursor, 27).data());
  cursor.SetToBegin();
  std::vector<uint8_t> buffer(cursor.RecordSize(), 0xEE);
  // Inside an empty range the answer is QDB_NOCURRREC, not the QDB_BOF that a view with records
  // gives at its start; the moves below still answer with the end they run into.
  EXPECT_EQ(cursor.GetCurrentRecord(buffer.data(), false), QDB_NOCURRREC);
  EXPECT_TRUE(Cleared(buffer));
  EXPECT_EQ(cursor.GetNextRecord(buffer.data()), QDB_EOF);
  EXPECT_EQ(cursor.GetPriorRecord(buffer.data()), QDB_BOF);
}

TEST_F(CursorReadingTest, AnEditOfARecordChangedSinceItWasReadIsRefusedAndUnlocked) {
  for (TLockProtocol protocol : {lpPessimistic, lpOptimistic}) {
    TDataCursor& cursor = Reader();
    cursor.DataSession().SetLockProtocol(protocol);
    std::vector<uint8_t> buffer(cursor.RecordSize());
    ASSERT_EQ(cursor.GetNextRecord(buffer.data()), 0);
    const int32_t number = cursor.PhysicalRecordNumber();
    // With LockIt true the buffer is input as well as output: it must still hold the record as
    // last read, which it does here.
    EXPECT_EQ(cursor.GetCurrentRecord(buffer.data(), true), 0);
    // Only the pessimistic protocol keeps the record locked after the read; under the optimistic
    // one the same call succeeds and leaves no lock.
    EXPECT_EQ(cursor.RecordIsLocked(number), protocol == lpPessimistic);
    EXPECT_EQ(Code(cursor, std::vector<uint8_t>(cursor.LastRecord()->Buffer(),
                                                cursor.LastRecord()->Buffer() + cursor.RecordSize())),
              10);
    // Released here so that the lock check after the refused edit sees only what that second call
    // leaves behind.
    if (protocol == lpPessimistic) cursor.UnlockRecord(number);
    // Inverting all the bits of a byte is sure to change it, whatever value it had.
    buffer[9] ^= 0xFF;  // the caller's copy is not the record any more
    try {
      cursor.GetCurrentRecord(buffer.data(), true);
      FAIL() << int{protocol};
    } catch (const EQDBEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), QDB_KEYORRECDELETED);
    }
    // The refusal must not leave a lock behind under either protocol, since the caller gets an
    // exception and no record to unlock.
    EXPECT_FALSE(cursor.RecordIsLocked(number));
    // Without LockIt nothing is checked.
    EXPECT_EQ(cursor.GetCurrentRecord(buffer.data(), false), 0);
    cursor.CloseCursor(false);
  }
}

TEST_F(CursorReadingTest, BookmarksFindTheirRecordAgain) {
  TDataCursor& cursor = Reader();
  TDataCursor& physical = Reader(kPhysicalOrderPos);
  std::vector<uint8_t> mark(cursor.BookmarkSize(), 0xEE);
  std::vector<uint8_t> number(4, 0xEE);
  cursor.SetRangeKeys(KeyFor(cursor, 25).data(), KeyFor(cursor, 27).data());
  cursor.SetToBegin();
  cursor.GetBookmark(mark.data());
  // With no current record the bookmark is all zeros, written over the 0xEE fill.
  EXPECT_TRUE(Cleared(mark));
  cursor.ResetRange();
  EXPECT_EQ(cursor.RecordCount(), 10);

  ASSERT_TRUE(cursor.SetToRecordNumber(3));
  cursor.GetBookmark(mark.data());
  std::vector<uint8_t> again(mark.size());
  cursor.SetToEnd();
  EXPECT_TRUE(cursor.SetToBookmark(mark.data(), false, false));
  cursor.GetBookmark(again.data());
  EXPECT_EQ(cursor.CompareBookmarks(mark.data(), again.data()), 0);
  std::vector<uint8_t> buffer(cursor.RecordSize());
  EXPECT_EQ(cursor.GetCurrentRecord(buffer.data(), false), 0);
  EXPECT_EQ(Code(cursor, buffer), 30);
  const std::vector<uint8_t> missing = KeyFor(cursor, 35);
  // The second argument decides what happens to a key that is not there: false reports failure,
  // true settles on the next key, so 35 leads to 40.
  EXPECT_FALSE(cursor.SetToBookmark(missing.data(), false, false));
  EXPECT_TRUE(cursor.SetToBookmark(missing.data(), true, false));
  EXPECT_EQ(cursor.GetCurrentRecord(buffer.data(), false), 0);
  EXPECT_EQ(Code(cursor, buffer), 40);
  // In index order a bookmark compares as a key, so the mark on code 30 sorts before a key built
  // for 35 that no record has.
  EXPECT_EQ(cursor.CompareBookmarks(mark.data(), missing.data()), -1);

  // Physical order: record numbers, compared as numbers.
  std::vector<uint8_t> second(4);
  // The four bytes are record number 5 with the low byte first; the move below then reaches 6, and
  // comparing 5 with 6 gives -1, the reverse 1.
  ASSERT_TRUE(physical.SetToBookmark(std::vector<uint8_t>{5, 0, 0, 0}.data(), false, false));
  physical.GetBookmark(number.data());
  EXPECT_EQ(number, (std::vector<uint8_t>{5, 0, 0, 0}));
  physical.GetNextRecord(nullptr);
  physical.GetBookmark(second.data());
  EXPECT_EQ(physical.CompareBookmarks(number.data(), second.data()), -1);
  EXPECT_EQ(physical.CompareBookmarks(second.data(), number.data()), 1);
}

TEST_F(CursorReadingTest, ACursorFollowsAnotherUnlessItsRangeHidesTheRecord) {
  TDataCursor& source = Reader();
  TDataCursor& follower = Reader();
  TDataCursor& physical = Reader(kPhysicalOrderPos);
  ASSERT_TRUE(source.SetToRecordNumber(7));
  follower.SetToDataCursor(source);
  EXPECT_EQ(follower.RecordNumber(), 7);
  physical.SetToDataCursor(source);
  EXPECT_EQ(physical.PhysicalRecordNumber(), 7);
  // The source stands on code 70, outside 10 to 50, so following it must raise an error naming the
  // table rather than settle on a nearby record.
  follower.SetRangeKeys(KeyFor(follower, 10).data(), KeyFor(follower, 50).data());
  try {
    follower.SetToDataCursor(source);
    FAIL();
  } catch (const EQDBEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), QDB_RECNOTFOUND);
    EXPECT_EQ(e.ErrorTableName(), "Leitura");
  }
}

TEST_F(CursorReadingTest, AServerCursorResynchronisesOnceWhenMarked) {
  TDataCursor& cursor = Reader();
  ASSERT_TRUE(cursor.SetToRecordNumber(2));
  const std::vector<uint8_t> client = KeyFor(cursor, 60);
  // While the cursor counts as synchronised the client's key is ignored, so it stays on record 2
  // although the key belongs to code 60.
  cursor.VerifyBookmarkPosition(client.data(), false, false);
  EXPECT_EQ(cursor.RecordNumber(), 2);
  cursor.SetServerSynched(false);
  cursor.VerifyBookmarkPosition(client.data(), false, false);
  EXPECT_EQ(cursor.RecordNumber(), 6);
  ASSERT_TRUE(cursor.SetToRecordNumber(2));
  // The earlier call used up the mark set by SetServerSynched(false), so this one no longer moves
  // the cursor.
  cursor.VerifyBookmarkPosition(client.data(), false, false);
  EXPECT_EQ(cursor.RecordNumber(), 2);
}

}  // namespace
}  // namespace qdb

namespace qdb {
namespace {

// The other process deletes through a cursor of its own (cursor_helper.cpp). Under strict change
// detection every read takes the table read lock, which shows the change.
// A read by number answers what a move through the cache hands over, whether the record is
// read through the cache (its first read, which writes its number into it) or where the cache
// holds it; a deleted record and a number outside the file answer nothing and a cleared buffer.
TEST_F(CursorReadingTest, AReadByNumberGivesWhatAMoveGivesWhereverTheRecordLies) {
  TDataCursor& cursor = Reader(kPhysicalOrderPos);
  std::vector<uint8_t> buffer(cursor.RecordSize());
  ASSERT_EQ(cursor.GetNextRecord(buffer.data()), 0);
  ASSERT_EQ(cursor.GetNextRecord(buffer.data()), 0);
  ASSERT_EQ(cursor.GetNextRecord(buffer.data()), 0);
  ASSERT_EQ(cursor.PhysicalRecordNumber(), 3);
  cursor.DeleteRecord(buffer.data(), false);
  // Eleven slots let the record number 1 to 10 serve as index; slot 0 is unused, and slot 3 stays
  // empty because the walk passes over the deleted record.
  std::vector<std::vector<uint8_t>> moved(11);
  cursor.SetToBegin();
  while (cursor.GetNextRecord(buffer.data()) == 0)
    moved[static_cast<size_t>(cursor.PhysicalRecordNumber())] = buffer;
  ASSERT_TRUE(moved[3].empty());
  // Twice over: the second round finds every record in the cache with its number.
  TDataCursor& reader = Reader();
  for (int round = 0; round < 2; ++round) {
    // 0 and 11 lie just outside the ten records on either side, and 3 is the deleted one.
    for (int32_t number = 0; number <= 11; ++number) {
      SCOPED_TRACE(std::to_string(round) + "/" + std::to_string(number));
      std::vector<uint8_t> read(reader.RecordSize(), 0xEE);
      const bool live = number >= 1 && number <= 10 && number != 3;
      EXPECT_EQ(reader.ReadRecord(number, read.data()), live);
      if (live)
        EXPECT_EQ(read, moved[static_cast<size_t>(number)]);
      else
        EXPECT_TRUE(Cleared(read));
    }
  }
}

// Record numbers put in the order of the view's index (codes 10 n: the numbers' order here), or
// by number in physical order; lists past the few sorted in place, already in order or not.
TEST_F(CursorReadingTest, RecordsArePutInTheViewsOrder) {
  using TNumbers = std::vector<int32_t>;
  // The ten-number lists are reversed, already sorted, or have just the last or first pair
  // swapped; the swaps would expose a test for existing order that overlooks either end.
  const TNumbers ordered = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  const struct {
    TNumbers Given;
    TNumbers Sorted;
  } cases[] = {
      {{7, 2, 9, 1}, {1, 2, 7, 9}},
      {{10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, ordered},
      {ordered, ordered},
      {{1, 2, 3, 4, 5, 6, 7, 8, 10, 9}, ordered},
      {{2, 1, 3, 4, 5, 6, 7, 8, 9, 10}, ordered},
  };
  for (uint8_t pos : {uint8_t{0}, kPhysicalOrderPos}) {
    TDataCursor& cursor = Reader(pos);
    for (const auto& one : cases) {
      // Sorting happens in place, so each pass works on a copy and the shared cases stay intact
      // for the other order.
      TNumbers records = one.Given;
      cursor.SortInViewOrder(records);
      EXPECT_EQ(records, one.Sorted) << int{pos};
    }
  }
}

TEST_F(CursorReadingTest, ARecordDeletedByAnotherProcessGivesWayToItsNeighbour) {
  storage_testing::THelperProcess helper(folder_.Path(), CURSOR_HELPER_PATH);
  TDataCursor& cursor = Reader();
  cursor.DataSession().SetStrictChangeDetection(true);
  std::vector<uint8_t> buffer(cursor.RecordSize());
  ASSERT_TRUE(cursor.SetToRecordNumber(3));
  ASSERT_EQ(helper.Ask("deletecode Leitura 30"), "ok");
  EXPECT_EQ(cursor.GetCurrentRecord(buffer.data(), false), 0);
  EXPECT_EQ(Code(cursor, buffer), 40);
  // The position stays 3 while the record under it changes: with 30 gone, 40 is the third of the
  // nine that remain.
  EXPECT_EQ(cursor.RecordNumber(), 3);
  EXPECT_EQ(cursor.RecordCount(), 9);
  cursor.SetToEnd();
  ASSERT_EQ(helper.Ask("deletecode Leitura 100"), "ok");
  EXPECT_EQ(cursor.GetCurrentRecord(buffer.data(), false), QDB_EOF);
  EXPECT_TRUE(cursor.AtEOF());
  EXPECT_FALSE(cursor.AtBOF());
  // After both deletes eight records are left, so the cursor at the end reports position 8 and its
  // own buffer holds code 90, even though the read answered QDB_EOF.
  EXPECT_EQ(cursor.RecordNumber(), 8);
  EXPECT_EQ(Code(cursor, std::vector<uint8_t>(cursor.CurrentRecordBuffer(),
                                              cursor.CurrentRecordBuffer() + cursor.RecordSize())),
            90);
}

}  // namespace
}  // namespace qdb

namespace qdb {
namespace {

// A second view opened in this process while a first one keeps the table and its cached blocks.
// Under strict change detection its first read takes the table read lock and sees what another
// process wrote meanwhile; without it the cached blocks serve until the view is refreshed.
TEST_F(CursorReadingTest, ANewCursorSeesAnotherProcessesDeleteAtItsReadLockOrAfterRefresh) {
  for (bool strict : {true, false}) {
    SCOPED_TRACE(strict ? "strict" : "stamps only");
    storage_testing::THelperProcess helper(folder_.Path(), CURSOR_HELPER_PATH);
    TDataCursor& keeper = Reader();
    keeper.DataSession().SetStrictChangeDetection(strict);
    std::vector<uint8_t> buffer(keeper.RecordSize());
    // The walk has no body because only its effect counts: it reads the records through the first
    // view, which stays open during the delete.
    while (keeper.GetNextRecord(buffer.data()) == 0) {
    }
    // Deletes last from one pass to the next, so each pass needs its own code: the strict pass
    // removes 30 and leaves nine records, the second removes 70 and leaves eight.
    const int32_t deleted = strict ? 30 : 70;
    ASSERT_EQ(helper.Ask("deletecode Leitura " + std::to_string(deleted)), "ok");

    TDataCursor& fresh = NewCursor("Leitura");
    fresh.OpenCursor();
    UseIndex(fresh, 0);
    if (!strict) fresh.Refresh();
    fresh.SetToBegin();
    std::vector<int32_t> codes;
    while (fresh.GetNextRecord(buffer.data()) == 0) codes.push_back(Code(fresh, buffer));
    EXPECT_EQ(std::count(codes.begin(), codes.end(), deleted), 0);
    EXPECT_EQ(codes.size(), strict ? 9u : 8u);
    EXPECT_EQ(fresh.RecordCount(), strict ? 9 : 8);
    fresh.CloseCursor(false);
    keeper.CloseCursor(false);
  }
}

}  // namespace
}  // namespace qdb
