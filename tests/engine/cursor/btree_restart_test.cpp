/*
 * Checks that a B-tree search starts again when a page does not fit what it expects. In one test a
 * second process changes the table while this cursor still has the old root in its cache; in the
 * other a leaf is emptied in place. Both read SearchRestarts before and after a FindKey, so the
 * difference counts the new attempts of that search.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/error_codes.h"
#include "engine/storage/data_session.h"
#include "tests/engine/cursor/btree_test_support.h"
#include "tests/engine/storage/database_test_support.h"
#include "tests/engine/storage/storage_test_support.h"

namespace qdb {
namespace {

using btree_testing::BTreeTest;
using storage_testing::THelperProcess;

class BTreeRestartTest : public BTreeTest {};

TEST_F(BTreeRestartTest, ASearchStartsAgainWhenAnotherProcessChangedTheTableBetweenTwoPages) {
  TDataCursor& cursor = OpenWideKeys("Numeros", false);
  session_->SetStrictChangeDetection(false);
  auto key = [&](int32_t n) { return WideKey(cursor, n); };
  cursor.WriteLockTable();
  MakeRecords(cursor, 100);
  for (int32_t n = 1; n <= 100; ++n) cursor.InsertKey(key(n).data(), n);
  cursor.FlushBuffers(true, {});
  cursor.WriteUnlockTable();
  ASSERT_GE(LeftmostPath(cursor).size(), 3u);

  // Only the root stays in the cache: the next page of a search comes from the disk.
  cursor.FreeBuffers({});
  // The root is read under the lock, and its pin ends with the inner block, so the cache is left
  // with the root as it was before the helper writes.
  cursor.ReadLockOrDetectChanges();
  {
    TPagePin root;
    bool restart = false;
    ASSERT_TRUE(cursor.GetRootPage(root, restart));
  }
  cursor.ReadUnlockTable();

  THelperProcess helper(folder_.Path());
  ASSERT_EQ(helper.Ask("write Numeros 5"), "ok");
  const int64_t restarts = cursor.SearchRestarts();
  ASSERT_TRUE(cursor.FindKey(key(77).data(), false));
  EXPECT_EQ(cursor.SearchRestarts(), restarts + 1);
  EXPECT_EQ(cursor.CurrentKeyRecordNumber(), 77);
  EXPECT_EQ(cursor.SequenceNumber(), 77);
  EXPECT_FALSE(cursor.HoldsReadLock());
  // The next search finds the cursor up to date.
  ASSERT_TRUE(cursor.FindKey(key(3).data(), false));
  EXPECT_EQ(cursor.SearchRestarts(), restarts + 1);
}

TEST_F(BTreeRestartTest, APageWithoutKeysIsReadAgainAFewTimesThenCountsAsDamage) {
  TDataCursor& cursor = OpenWideKeys("Numeros");
  auto key = [&](int32_t n) { return WideKey(cursor, n); };
  MakeRecords(cursor, 20);
  for (int32_t n = 1; n <= 20; ++n) cursor.InsertKey(key(n).data(), n);
  const auto leaves = LeafWalk(cursor);
  // Keys went in ascending, so a search for key 20 ends on this emptied last leaf. Key 1 lies
  // elsewhere: twenty keys at six to a page need at least four leaves.
  cursor.GetPage(leaves.back().Page)->SetNumberOfKeys(0);
  const int64_t restarts = cursor.SearchRestarts();
  EXPECT_EQ(ErrorCodeOf([&] { cursor.FindKey(key(20).data(), false); }), QDB_INDEXCORRUPT);
  EXPECT_EQ(cursor.SearchRestarts(), restarts + 3);
  // Keys elsewhere are still found.
  EXPECT_TRUE(cursor.FindKey(key(1).data(), false));
}

}  // namespace
}  // namespace qdb
