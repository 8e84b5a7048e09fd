/*
 * Checks which record and page numbers a cursor hands out after releases, and what it fetches once
 * another process has written to the table. Each test starts at OpenWithRecords, which creates the
 * table and returns its cursor open, with records 1 to count flushed and the write lock given
 * back. The tests go on with that same cursor, so its buffers and free chains carry over from step
 * to step.
 */
#include <gtest/gtest.h>

#include "engine/base/error_codes.h"
#include "engine/cursor/data_cursor.h"
#include "engine/storage/data_table.h"
#include "engine/storage/index_page.h"
#include "engine/storage/record_buffer.h"
#include "tests/engine/cursor/cursor_test_support.h"
#include "tests/engine/storage/database_test_support.h"

namespace qdb {
namespace {

using cursor_testing::CursorTest;

class CursorSlotsTest : public CursorTest {
 protected:
  TDataCursor& OpenWithRecords(int count) {
    CreateTable("Livros");
    TDataCursor& cursor = NewCursor("Livros");
    cursor.OpenCursor();
    cursor.WriteLockTable();
    for (int i = 1; i <= count; ++i) {
      TRecordPin record = cursor.AllocateRecord();
      EXPECT_EQ(record->Number(), i);
      record->SetIsDirty(true);
    }
    cursor.FlushBuffers(true, {.ForceHeaders = {.Data = true}});
    cursor.WriteUnlockTable();
    return cursor;
  }
  void Delete(TDataCursor& cursor, int32_t recordNum) {
    TRecordPin record = cursor.GetRecord(recordNum, kDirectionNone, false);
    ASSERT_TRUE(record);
    cursor.ReleaseRecord(*record);
  }
};

TEST_F(CursorSlotsTest, DeletedRecordsAreReusedLastFirst) {
  TDataCursor& cursor = OpenWithRecords(10);
  EXPECT_EQ(cursor.NextFreeRecordNumber(), 11);
  Delete(cursor, 5);
  Delete(cursor, 9);
  // Released records form a last-in, first-out chain: releasing 5 and then 9 puts 9 at its head,
  // so allocation gives 9, then 5, and then 11, one past the ten records.
  EXPECT_EQ(cursor.NextFreeRecordNumber(), 9);
  TRecordPin first = cursor.AllocateRecord();
  TRecordPin second = cursor.AllocateRecord();
  TRecordPin third = cursor.AllocateRecord();
  EXPECT_EQ(first->Number(), 9);
  EXPECT_EQ(second->Number(), 5);
  EXPECT_EQ(third->Number(), 11);
  EXPECT_EQ(first->OriginalNumber(), 9);
}

TEST_F(CursorSlotsTest, TheOnlyPageReleasedWithAnEmptyChainLinksToNothing) {
  TDataCursor& cursor = OpenWithRecords(0);
  TPagePin page = cursor.AllocatePage();
  ASSERT_TRUE(page);
  const int32_t number = page->Number();
  // The pin outlives the release, so the freed page can still be inspected below.
  cursor.ReleasePage(*page);
  EXPECT_EQ(page->RightNumber(), 0);
  EXPECT_EQ(page->NumberOfKeys(), 0);
  EXPECT_EQ(cursor.NextFreePageNumber(), number);
}

TEST_F(CursorSlotsTest, AFetchAfterAnotherProcesssWriteAnswersNothingOnce) {
  TDataCursor& cursor = OpenWithRecords(3);
  session_->SetStrictChangeDetection(false);
  storage_testing::THelperProcess helper(folder_.Path());
  ASSERT_EQ(helper.Ask("write Livros 4"), "ok");
  cursor.FreeBuffers({});
  cursor.ReadLockOrDetectChanges();
  // One empty answer does not mean that record 2 is gone: the same call repeated gives it.
  EXPECT_FALSE(cursor.GetRecord(2, kDirectionNone, true));
  TRecordPin again = cursor.GetRecord(2, kDirectionNone, true);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->OriginalNumber(), 2);
  again.Release();
  cursor.ReadUnlockTable();
  EXPECT_FALSE(cursor.HoldsReadLock());
}

}  // namespace
}  // namespace qdb
