// The transaction guard on a real database: a commit keeps the rows, every way out of a scope
// without one (an exception, an early return, a move-assignment over it) takes them back, a moved
// guard leaves nothing behind in the one it came from, and a rollback that fails in the destructor
// reaches the log, not the caller.
#include "components/transaction_guard.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "components/qdb_query.h"
#include "platform/data/field.h"
#include "platform/rtl/exceptions.h"
#include "tests/components/components_test_support.h"

namespace qdb::components_testing {
namespace {

// A database whose rollback fails once asked to, before it rolls anything back.
class TFailingRollbackDatabase : public TQDBDatabase {
 public:
  bool failRollback = false;
  void Rollback() override {
    if (failRollback) throw EDatabaseError("the disk went away");
    TQDBDatabase::Rollback();
  }
};

class TransactionGuardTest : public ComponentsTest {
 protected:
  TransactionGuardTest() {
    database_.SetDatabaseName("Guard");
    database_.SetDirectory(folder_.Path());
    database_.Open();
    database_.Execute("CREATE TABLE T01_Item (T01_Codigo INTEGER, PRIMARY KEY (T01_Codigo))");
    previousLog_ = SetTransactionLog([this](const std::string& text) { logged_.push_back(text); });
  }
  ~TransactionGuardTest() override {
    database_.failRollback = false;
    if (database_.InTransaction()) database_.Rollback();
    SetTransactionLog(std::move(previousLog_));
  }

  void Insert(int codigo) {
    database_.Execute("INSERT INTO T01_Item VALUES (" + std::to_string(codigo) + ")");
  }
  int Count() {
    TQDBQuery count;
    count.SetDatabaseName("Guard");
    count.SetSQLText("SELECT COUNT(*) AS N FROM T01_Item");
    count.Open();
    return count.FieldByName("N")->AsInteger();
  }

  TFailingRollbackDatabase database_;
  std::vector<std::string> logged_;
  TTransactionLog previousLog_;
};

TEST_F(TransactionGuardTest, ACommitKeepsTheRowsAndEndsTheTransaction) {
  {
    TTransactionGuard guard(database_);
    EXPECT_TRUE(database_.InTransaction());
    Insert(1);
    guard.Commit();
    EXPECT_FALSE(guard.Holds());
    EXPECT_FALSE(database_.InTransaction());
  }
  EXPECT_EQ(Count(), 1);
  // A second transaction may start once the guard is gone.
  TTransactionGuard next(database_);
  EXPECT_TRUE(next.Holds());
}

TEST_F(TransactionGuardTest, EveryWayOutWithoutACommitRollsBack) {
  // An exception out of the scope.
  EXPECT_THROW(
      {
        TTransactionGuard guard(database_);
        Insert(1);
        throw std::runtime_error("the write failed");
      },
      std::runtime_error);
  EXPECT_FALSE(database_.InTransaction());
  // An early return.
  const auto write = [this](bool stop) {
    TTransactionGuard guard(database_);
    Insert(2);
    if (stop) return false;
    guard.Commit();
    return true;
  };
  EXPECT_FALSE(write(true));
  EXPECT_FALSE(database_.InTransaction());
  // An explicit rollback, after which the destructor has nothing left to do.
  {
    TTransactionGuard guard(database_);
    Insert(3);
    guard.Rollback();
    EXPECT_FALSE(guard.Holds());
    EXPECT_FALSE(database_.InTransaction());
  }
  EXPECT_EQ(Count(), 0);
  EXPECT_TRUE(logged_.empty());
}

TEST_F(TransactionGuardTest, AMovedGuardHandsOnItsTransaction) {
  const auto start = [this] {
    TTransactionGuard guard(database_);
    Insert(1);
    return guard;
  };
  TTransactionGuard held = start();
  EXPECT_TRUE(database_.InTransaction());
  TTransactionGuard taken(std::move(held));
  EXPECT_FALSE(held.Holds());
  taken.Commit();
  EXPECT_EQ(Count(), 1);

  // Assigning over a guard that still holds a transaction rolls that one back first.
  // (A database of another folder: one folder holds one transaction at a time.)
  TScratchFolder otherFolder;
  TQDBDatabase other;
  other.SetDatabaseName("Other");
  other.SetDirectory(otherFolder.Path());
  other.Open();
  TTransactionGuard target(database_);
  Insert(2);
  TTransactionGuard source(other);
  target = std::move(source);
  EXPECT_FALSE(database_.InTransaction());
  EXPECT_TRUE(other.InTransaction());
  EXPECT_FALSE(source.Holds());
  target.Commit();
  EXPECT_FALSE(other.InTransaction());
  EXPECT_EQ(Count(), 1);
}

TEST_F(TransactionGuardTest, AStartThatFailsMakesNoGuardAndTouchesNoOtherTransaction) {
  TTransactionGuard first(database_);
  Insert(1);
  EXPECT_THROW(TTransactionGuard second(database_), EDatabaseError);
  EXPECT_TRUE(database_.InTransaction());
  first.Commit();
  EXPECT_EQ(Count(), 1);
}

TEST_F(TransactionGuardTest, ARollbackThatFailsInTheDestructorIsLoggedNotThrown) {
  try {
    TTransactionGuard guard(database_);
    Insert(1);
    database_.failRollback = true;
    throw std::runtime_error("the write failed");
  } catch (const std::runtime_error& error) {
    // The error that unwound the scope is the one the caller sees.
    EXPECT_STREQ(error.what(), "the write failed");
  }
  ASSERT_EQ(logged_.size(), 1u);
  EXPECT_NE(logged_[0].find("'Guard'"), std::string::npos) << logged_[0];
  EXPECT_NE(logged_[0].find("the disk went away"), std::string::npos) << logged_[0];
  database_.failRollback = false;
  database_.Rollback();
  // Asked for in so many words, the same failure reaches the caller.
  TTransactionGuard guard(database_);
  database_.failRollback = true;
  EXPECT_THROW(guard.Rollback(), EDatabaseError);
  EXPECT_FALSE(guard.Holds());
  EXPECT_EQ(logged_.size(), 1u);
  database_.failRollback = false;
  database_.Rollback();
  EXPECT_EQ(Count(), 0);
}

}  // namespace
}  // namespace qdb::components_testing
