#include "engine/cursor/record_write_locks.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "engine/base/error_codes.h"
#include "tests/engine/cursor/cursor_test_support.h"
#include "tests/engine/storage/database_test_support.h"

namespace qdb {
namespace {

using storage_testing::THelperProcess;

// Another process's write meets our write lock at its opening read (10225) or at its own write
// lock (10227).
bool Refused(const std::string& answer) {
  return answer == "error " + std::to_string(QDB_READLOCK) ||
         answer == "error " + std::to_string(QDB_WRITELOCK);
}

class RecordWriteLocksTest : public cursor_testing::CursorTest {
 protected:
  void SetUp() override {
    CursorTest::SetUp();
    CreateTable("Livros");
    cursor_ = &NewCursor("Livros");
    cursor_->OpenCursor();
  }
  TDataCursor* cursor_ = nullptr;
};

TEST_F(RecordWriteLocksTest, LocksAreHeldForTheGuardsLifeAndGivenBackOnEveryPath) {
  THelperProcess helper(folder_.Path());
  {
    TWriteLockGuard table(*cursor_);
    TRecordLockGuard record(*cursor_, 3);
    EXPECT_TRUE(Refused(helper.Ask("write Livros 5")));
    EXPECT_TRUE(cursor_->RecordIsLocked(3));
  }
  EXPECT_FALSE(cursor_->RecordIsLocked(3));
  EXPECT_EQ(helper.Ask("write Livros 5"), "ok");

  // A failure inside the write gives both back.
  EXPECT_THROW(
      {
        TWriteLockGuard table(*cursor_);
        TRecordLockGuard record(*cursor_, 4);
        throw std::runtime_error("falhou");
      },
      std::runtime_error);
  EXPECT_FALSE(cursor_->RecordIsLocked(4));
  EXPECT_EQ(helper.Ask("write Livros 6"), "ok");

  // Given back early, once.
  {
    TRecordLockGuard record(*cursor_, 5);
    record.Release();
    EXPECT_FALSE(cursor_->RecordIsLocked(5));
    EXPECT_NO_THROW(record.Release());
  }
  EXPECT_EQ(helper.Ask("lockrecord Livros 5"), "ok");
  // A record another process holds is refused, and the failed guard gives back nothing.
  EXPECT_EQ(ErrorCodeOf([&] { TRecordLockGuard record(*cursor_, 5); }), QDB_RECLOCKFAILED);
}

TEST_F(RecordWriteLocksTest, InsideATransactionTheTransactionKeepsItsWriteLock) {
  THelperProcess helper(folder_.Path());
  directory_->StartTransaction();
  { TWriteLockGuard table(*cursor_); }
  EXPECT_TRUE(Refused(helper.Ask("write Livros 5")));
  directory_->RollbackTransaction();
  EXPECT_EQ(helper.Ask("write Livros 5"), "ok");
}

}  // namespace
}  // namespace qdb
