/*
 * Exercises the locks and change detection of cursors on one small table, from this process and
 * against a helper process that works in the same folder. The helper answers each request with a
 * short text, so a write it reports as "ok" shows that no read lock was left behind here, and an
 * error shows that one is held. Conflicts inside one process are made with two shared cursors.
 * Strict change detection is a session setting that decides how early a read takes its lock, so
 * several tests run in both modes. The last tests cover the cached writes of exclusive cursors and
 * the stack of index pages.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/base/error_codes.h"
#include "engine/cursor/data_cursor.h"
#include "engine/storage/data_file.h"
#include "engine/storage/data_header.h"
#include "engine/storage/data_table.h"
#include "tests/engine/cursor/cursor_test_support.h"
#include "tests/engine/storage/database_test_support.h"

namespace qdb {
namespace {

using cursor_testing::CursorTest;
using storage_testing::THelperProcess;

class CursorLocksTest : public CursorTest {
 protected:
  // The table is created without records, so a test that needs some appends them itself.
  void SetUp() override {
    CursorTest::SetUp();
    CreateTable("Livros");
  }
  TDataCursor& OpenShared() {
    TDataCursor& cursor = NewCursor("Livros");
    cursor.OpenCursor();
    return cursor;
  }
  // Records with the codes 1 and 2; answers a record buffer of the cursor.
  static std::vector<uint8_t> AppendTwoRecords(TDataCursor& writer) {
    // One buffer serves both appends, and InitRecord resets it before each, so nothing of code 1
    // is carried into code 2. Callers get it back holding the second record and use it as a buffer
    // for reading.
    std::vector<uint8_t> record(writer.RecordSize(), 0);
    for (int32_t code : {1, 2}) {
      writer.InitRecord(record.data());
      writer.PutField(1, record.data(), &code, false, false);
      writer.AppendRecord(record.data(), {.RefreshFilter = true, .SetRecordHash = true});
    }
    return record;
  }
  // Asks the data file object this process works with, not the disk, so the answer tells whether
  // another process's write has been taken in yet.
  int32_t LastAutoInc(TDataCursor& cursor) {
    return cursor.DataTable()->DataFile()->GetLastAutoIncID();
  }
};

TEST_F(CursorLocksTest, ANestedReadKeepsTheReadLockUntilTheOutermostEnd) {
  THelperProcess helper(folder_.Path());
  TDataCursor& cursor = OpenShared();
  for (bool strict : {true, false}) {
    session_->SetStrictChangeDetection(strict);
    cursor.ReadLockOrDetectChanges();
    // Without strict detection the lock comes with the first block read from a file.
    if (!strict) cursor.ReadLockAndDetectChanges();
    ASSERT_TRUE(cursor.HoldsReadLock()) << strict;
    // Levels are counted by ReadLockOrDetectChanges and ReadUnlockTable. This read is the second
    // level, so the first unlock only brings the count back to one and the helper's write is still
    // refused; the second unlock frees the table. The extra ReadLockAndDetectChanges of the
    // non-strict round adds no level: two unlocks are enough in both rounds.
    cursor.Refresh();
    cursor.ReadLockOrDetectChanges();
    cursor.ReadUnlockTable();
    EXPECT_TRUE(cursor.HoldsReadLock()) << strict;
    EXPECT_EQ(helper.Ask("write Livros 5"), "error " + std::to_string(QDB_WRITELOCK)) << strict;
    cursor.ReadUnlockTable();
    EXPECT_FALSE(cursor.HoldsReadLock());
    EXPECT_EQ(helper.Ask("write Livros 5"), "ok") << strict;
  }
}

// The read lock a cursor's open reads the table's headers under serves its first positioning and
// is given back by the time the open returns, whether that positioning read anything or not.
TEST_F(CursorLocksTest, AnOpenCursorHoldsNoReadLock) {
  THelperProcess helper(folder_.Path());
  // The empty table has to come first, because the records appended in the second round stay in
  // it.
  for (const bool withRecords : {false, true}) {
    SCOPED_TRACE(withRecords ? "records" : "empty");
    if (withRecords) {
      TDataCursor& writer = OpenShared();
      AppendTwoRecords(writer);
      // The writer is closed and freed so that the cursor opened below does not share the table
      // with it.
      writer.CloseCursor(true);
      directory_->FreeDataCursor(&writer);
    }
    for (const bool strict : {true, false}) {
      session_->SetStrictChangeDetection(strict);
      TDataCursor& cursor = OpenShared();
      EXPECT_FALSE(cursor.HoldsReadLock()) << strict;
      EXPECT_EQ(helper.Ask("write Livros 5"), "ok") << strict;
      cursor.CloseCursor(true);
      directory_->FreeDataCursor(&cursor);
    }
  }
}

TEST_F(CursorLocksTest, AnotherProcesssFlushedWriteIsSeenAtTheNextRead) {
  THelperProcess helper(folder_.Path());
  TDataCursor& cursor = OpenShared();
  session_->SetStrictChangeDetection(true);
  ASSERT_EQ(helper.Ask("write Livros 7"), "ok");
  // In strict mode the start of the read already picks up the helper's 7. The later
  // PerformChangeDetection therefore has nothing left to report.
  cursor.ReadLockOrDetectChanges();
  EXPECT_EQ(LastAutoInc(cursor), 7);
  cursor.ReadUnlockTable();
  EXPECT_FALSE(cursor.PerformChangeDetection());

  // Without strict detection the fetch of a block answers the change, and the caller restarts.
  session_->SetStrictChangeDetection(false);
  ASSERT_EQ(helper.Ask("write Livros 8"), "ok");
  cursor.ReadLockOrDetectChanges();
  // The first call finds the write of 8 and takes it in. The second answers false because the read
  // lock is held by then, which keeps other processes from writing in between.
  EXPECT_TRUE(cursor.ReadLockAndDetectChanges());
  EXPECT_FALSE(cursor.ReadLockAndDetectChanges());
  EXPECT_EQ(LastAutoInc(cursor), 8);
  cursor.ReadUnlockTable();
}

// A table the database keeps open after its last cursor closed keeps its cached blocks; a cursor
// opened on it later sees the table as an open of the table would: what another workstation wrote
// meanwhile, with or without strict detection.
TEST_F(CursorLocksTest, ACursorOpenedOnAKeptTableSeesWhatAnotherProcessWroteMeanwhile) {
  directory_->SetKeepTablesOpen(true);
  THelperProcess helper(folder_.Path());
  // Counted up before every helper write: 11 and 12 in the first round, 13 and 14 in the second.
  // With a new value each time, one left in the cache cannot pass for the one just written.
  int32_t written = 10;
  for (const bool strict : {false, true}) {
    SCOPED_TRACE(strict ? "strict" : "not strict");
    session_->SetStrictChangeDetection(strict);
    TDataCursor& first = OpenShared();
    AppendTwoRecords(first);
    first.CloseCursor(true);
    directory_->FreeDataCursor(&first);
    // Guards the premise: if the table had closed with its cursor, the next open would read
    // everything afresh and the test would show nothing about kept blocks.
    ASSERT_TRUE(directory_->DataTableList()[0]->IsOpen()) << "kept open";

    ASSERT_EQ(helper.Ask("write Livros " + std::to_string(++written)), "ok");
    TDataCursor& second = OpenShared();
    EXPECT_EQ(LastAutoInc(second), written);
    EXPECT_FALSE(second.HoldsReadLock());
    EXPECT_EQ(helper.Ask("write Livros " + std::to_string(++written)), "ok")
        << "no read lock left behind";
    second.CloseCursor(true);
    directory_->FreeDataCursor(&second);
  }
}

// Writing replaced full-text parameters at the close reads their page chain, which takes the read
// lock on a cache miss; the table stays open for another cursor, so the close must release it.
TEST_F(CursorLocksTest, ClosingAfterNewTextParametersLeavesNoReadLock) {
  THelperProcess helper(folder_.Path());
  session_->SetStrictChangeDetection(false);
  // Stays open throughout, so the table outlives the other cursor and can still be asked about its
  // read lock after that one has closed.
  TDataCursor& keeper = OpenShared();
  TDataCursor& cursor = OpenShared();
  const std::vector<std::string> words = {"e"};
  cursor.SetTextIndexParams(&words, {}, {});
  // Written between setting the parameters and the close, so the close meets a table that has
  // changed behind this process's cached blocks.
  ASSERT_EQ(helper.Ask("write Livros 5"), "ok");
  cursor.CloseCursor(false);
  EXPECT_FALSE(keeper.HoldsReadLock());
  EXPECT_EQ(helper.Ask("write Livros 6"), "ok");
}

TEST_F(CursorLocksTest, AnotherProcesssRecordLockIsRefusedAfterTheRetries) {
  THelperProcess helper(folder_.Path());
  TDataCursor& cursor = OpenShared();
  ASSERT_EQ(helper.Ask("lockrecord Livros 1"), "ok");
  EXPECT_EQ(ErrorCodeOf([&] { cursor.LockRecord(1); }), QDB_RECLOCKFAILED);
  // A refused request must not be remembered as a lock of this cursor.
  EXPECT_FALSE(cursor.RecordIsLocked(1));
  // A record locked elsewhere keeps the whole table from being locked.
  EXPECT_EQ(ErrorCodeOf([&] { cursor.LockTable(); }), QDB_LOCKED);
  EXPECT_FALSE(cursor.TableIsLocked());
  cursor.LockRecord(2);
  EXPECT_TRUE(cursor.RecordIsLocked(2));
  // Record locks do not nest as read locks do: a second request is refused even to the cursor that
  // holds the lock, and one unlock gives it up.
  EXPECT_EQ(ErrorCodeOf([&] { cursor.LockRecord(2); }), QDB_RECLOCKFAILED);
  cursor.UnlockRecord(2);
}

TEST_F(CursorLocksTest, ADeleteIsRefusedWhileAnotherCursorHoldsTheRecordsLock) {
  TDataCursor& writer = OpenShared();
  std::vector<uint8_t> record = AppendTwoRecords(writer);
  TDataCursor& holder = OpenShared();
  holder.LockRecord(1);
  // The delete is given the record just read, so the writer is placed before the first record and
  // reads record 1. The same two steps are repeated before the second attempt.
  writer.SetToBegin();
  ASSERT_EQ(writer.GetNextRecord(record.data()), 0);
  EXPECT_EQ(ErrorCodeOf([&] { writer.DeleteRecord(record.data(), true); }), QDB_RECLOCKFAILED);
  EXPECT_EQ(writer.RecordCount(), 2);
  holder.UnlockRecord(1);
  writer.SetToBegin();
  ASSERT_EQ(writer.GetNextRecord(record.data()), 0);
  writer.DeleteRecord(record.data(), true);
  EXPECT_EQ(writer.RecordCount(), 1);
}

TEST_F(CursorLocksTest, LockingRecordZeroLocksTheCurrentRecord) {
  TDataCursor& writer = OpenShared();
  std::vector<uint8_t> record = AppendTwoRecords(writer);
  TDataCursor& holder = OpenShared();
  ASSERT_TRUE(holder.SetToRecordNumber(2));
  // Number 0 stands for the record the holder is on, here 2. The writer's refused delete below
  // shows that the lock counts for other cursors too, not only in the holder's own answer.
  holder.LockRecord(0);
  EXPECT_TRUE(holder.RecordIsLocked(2));
  EXPECT_FALSE(holder.RecordIsLocked(1));
  ASSERT_TRUE(writer.SetToRecordNumber(2));
  ASSERT_EQ(writer.GetCurrentRecord(record.data(), false), 0);
  EXPECT_EQ(ErrorCodeOf([&] { writer.DeleteRecord(record.data(), true); }), QDB_RECLOCKFAILED);
  holder.UnlockRecord(2);
}

TEST_F(CursorLocksTest, SemaphoresAndTheLocksOfAnExclusiveCursor) {
  TDataCursor& cursor = OpenShared();
  // Semaphores are numbered 1 to 1024; a number outside that range answers false and raises no
  // error.
  EXPECT_FALSE(cursor.LockSemaphore(0));
  EXPECT_FALSE(cursor.LockSemaphore(1025));
  EXPECT_TRUE(cursor.LockSemaphore(1024));
  EXPECT_TRUE(cursor.UnlockSemaphore(1024));
  cursor.CloseCursor(false);

  TDataCursor& exclusive = NewCursor("Livros");
  exclusive.SetExclusive(true);
  exclusive.OpenCursor();
  // An exclusive cursor shares the table with nobody, so its lock requests succeed without
  // registering anything, and the queries go on answering false.
  exclusive.LockRecord(3);
  EXPECT_FALSE(exclusive.RecordIsLocked(3));
  exclusive.ReadLockTable();
  EXPECT_FALSE(exclusive.HoldsReadLock());
  EXPECT_FALSE(exclusive.ReadLockAndDetectChanges());
  exclusive.ReadUnlockTable();
  exclusive.LockTable();
  EXPECT_FALSE(exclusive.TableIsLocked());
}

TEST_F(CursorLocksTest, AnotherProcesssSemaphoreIsRefusedHere) {
  // The other process works through a cursor (cursor_helper.cpp).
  THelperProcess helper(folder_.Path(), CURSOR_HELPER_PATH);
  // The digit after "ok" is the result of the call in the other process: 1 for true, 0 for false.
  ASSERT_EQ(helper.Ask("locksemaphore Livros 7"), "ok 1");
  TDataCursor& cursor = OpenShared();
  EXPECT_FALSE(cursor.LockSemaphore(7));
  // Only the holder can give a semaphore up; an unlock from elsewhere answers false and leaves it
  // taken.
  EXPECT_FALSE(cursor.UnlockSemaphore(7));
  EXPECT_TRUE(cursor.LockSemaphore(8));
  EXPECT_EQ(helper.Ask("locksemaphore Livros 8"), "ok 0");
  ASSERT_EQ(helper.Ask("unlocksemaphore Livros 7"), "ok 1");
  EXPECT_TRUE(cursor.LockSemaphore(7));
  EXPECT_TRUE(cursor.UnlockSemaphore(8));
  EXPECT_EQ(helper.Ask("locksemaphore Livros 8"), "ok 1");
}

// The other process holds the table exclusively, so this one sees only the file.
TEST_F(CursorLocksTest, AnotherProcesssExclusiveWriteReachesTheFileOnlyWithAForcedFlush) {
  // The other process works through a cursor (cursor_helper.cpp).
  THelperProcess helper(folder_.Path(), CURSOR_HELPER_PATH);
  // Decodes the header from the bytes of the file, past the caches of both processes.
  auto lastAutoIncOnDisk = [&] {
    return DecodeDataHeader(ReadFileBytes(DataFile("Livros")).data()).LastAutoIncID;
  };
  const int32_t before = lastAutoIncOnDisk();
  ASSERT_EQ(helper.Ask("exclusive Livros"), "ok");
  ASSERT_EQ(helper.Ask("setautoinc Livros 99"), "ok");
  EXPECT_EQ(lastAutoIncOnDisk(), before);
  TDataCursor& cursor = NewCursor("Livros");
  EXPECT_EQ(ErrorCodeOf([&] { cursor.OpenCursor(); }), QDB_OSEACCES);
  ASSERT_EQ(helper.Ask("flush Livros"), "ok");
  EXPECT_EQ(lastAutoIncOnDisk(), 99);
  // This second value stays in the helper's cache, so the file keeps the 99 of the forced flush
  // until the close writes 100.
  ASSERT_EQ(helper.Ask("setautoinc Livros 100"), "ok");
  EXPECT_EQ(lastAutoIncOnDisk(), 99);
  // Closing writes what stayed cached.
  ASSERT_EQ(helper.Ask("close Livros"), "ok");
  // The cursor whose open was refused above can be opened once the table is free.
  cursor.OpenCursor();
  EXPECT_EQ(LastAutoInc(cursor), 100);
}

TEST_F(CursorLocksTest, AnExclusiveCursorsWritesStayCachedUntilAForcedFlush) {
  TDataCursor& cursor = NewCursor("Livros");
  cursor.SetExclusive(true);
  cursor.OpenCursor();
  const auto onDisk = ReadFileBytes(DataFile("Livros"));
  cursor.DataTable()->DataFile()->SetLastAutoIncID(99);
  // Asking for the data header is not enough: with false as the first argument nothing reaches the
  // file, and only the call with true writes it.
  cursor.FlushBuffers(false, {.ForceHeaders = {.Data = true}});
  EXPECT_EQ(ReadFileBytes(DataFile("Livros")), onDisk);
  EXPECT_FALSE(cursor.PerformChangeDetection());
  cursor.FlushBuffers(true, {.ForceHeaders = {.Data = true}});
  EXPECT_NE(ReadFileBytes(DataFile("Livros")), onDisk);
}

TEST_F(CursorLocksTest, ThePathStackHoldsSixtyFourLevels) {
  TDataCursor& cursor = OpenShared();
  // Level 1 is the bottom of the stack, and going below it has no effect.
  cursor.DecIndexLevel();
  EXPECT_EQ(cursor.CurIndexLevel(), 1);
  for (int level = 2; level <= 64; ++level) {
    cursor.IncIndexLevel();
    // Each level stores its own number as its page, so a page read back tells which level it came
    // from: 64 at the top, 63 after one step down.
    cursor.SetParentPage(level);
  }
  EXPECT_EQ(cursor.CurIndexLevel(), 64);
  // A path deeper than 64 levels is taken as a damaged index. The refused step leaves the level
  // and the stored pages as they were.
  EXPECT_EQ(ErrorCodeOf([&] { cursor.IncIndexLevel(); }), QDB_INDEXCORRUPT);
  EXPECT_EQ(cursor.CurIndexLevel(), 64);
  EXPECT_EQ(cursor.GetParentPage(), 64);
  cursor.DecIndexLevel();
  EXPECT_EQ(cursor.GetParentPage(), 63);
}

}  // namespace
}  // namespace qdb
