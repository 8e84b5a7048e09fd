// A client cut off inside a transaction on a real qdbsrv, its session kept but its transaction
// rolled back by the sweep once the grace period of one second ran out. Whatever the client then
// sends inside that transaction (a write, a start, a commit) fails with 11317 and nothing of it is
// committed, until the client's rollback, which answers 11317 as well and ends it; the session
// then works as before. Through the engine's remote session with cursors, and through SQL.
#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/error_codes.h"
#include "engine/cursor/data_cursor.h"
#include "engine/sql/query_statement.h"
#include "tests/server/remote_test_support.h"

namespace qdb {
namespace {

using remote_test::ErrorOf;
using remote_test::TQdbsrv;

constexpr const char* kTable = "Lancamentos";

class LostTransactionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    remote_test::PrepareClientEngine();
    server_ = remote_test::ServerKeepingDeadSessions("1");
    ASSERT_FALSE(HasFatalFailure());
    local_ = remote_test::LocalSession(*server_, library_);
    client_ = remote_test::RemoteSession(*server_, {"plain", false, 0});
    client_->Remote().Login();
    remote_ = client_->OpenDataDirectory("Biblioteca", "", false, true);
    Run("CREATE TABLE Lancamentos (Codigo INTEGER, Nome VARCHAR(20))");
  }
  void TearDown() override {
    if (HasFailure()) std::cerr << "server log:\n" << server_->LogText();
    client_.reset();
    local_.reset();
    server_.reset();
  }

  TQueryStatement& Prepared(const std::string& sql) {
    TQueryStatement& statement = *TQueryStatement::Create(*remote_);
    try {
      statement.PrepareStatement(sql, 1, 1);
    } catch (...) {
      remote_->FreeQueryStatement(&statement);
      throw;
    }
    return statement;
  }
  void Execute(TQueryStatement& statement) {
    TDataCursor* result = nullptr;
    std::string plan;
    statement.ExecuteStatement(result, {}, false, plan);
  }
  // A statement prepared, run and freed in the client's database.
  void Run(const std::string& sql) {
    TQueryStatement& statement = Prepared(sql);
    try {
      Execute(statement);
    } catch (...) {
      remote_->FreeQueryStatement(&statement);
      throw;
    }
    remote_->FreeQueryStatement(&statement);
  }
  static std::string Insert(int32_t code) {
    return "INSERT INTO Lancamentos (Codigo) VALUES (" + std::to_string(code) + ")";
  }

  TDataCursor& OpenCursor() {
    TDataCursor* cursor = TDataCursor::Create(*remote_);
    cursor->SetTableName(kTable);
    cursor->OpenCursor();
    return *cursor;
  }
  static void Append(TDataCursor& cursor, int32_t code) {
    std::vector<uint8_t> record(cursor.RecordSize(), 0);
    cursor.PutField(1, record.data(), &code, false, false);
    cursor.AppendRecord(record.data(), {.RefreshFilter = true, .SetRecordHash = true});
  }

  // The codes the table holds as committed, read by the test's local session.
  std::vector<int32_t> StoredCodes() { return remote_test::StoredCodes(*library_, kTable); }

  // The server cuts the client's connection; the sweep rolls its transaction back after the
  // grace period.
  void CutAndSweep() {
    remote_test::CutConnection(*server_, *client_);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(server_->Logged("locks released and cursors and statements freed"));
  }

  std::unique_ptr<TQdbsrv> server_;
  std::unique_ptr<TDataSession> local_;
  TDataDirectory* library_ = nullptr;
  std::unique_ptr<TDataSession> client_;
  TDataDirectory* remote_ = nullptr;
};

TEST_F(LostTransactionTest, CursorWritesAndTheCommitFailUntilTheClientRollsBack) {
  TDataCursor& cursor = OpenCursor();
  remote_->StartTransaction();
  Append(cursor, 9001);
  ASSERT_NO_FATAL_FAILURE(CutAndSweep());

  // The client reconnects without a word; its calls inside the lost transaction fail.
  EXPECT_EQ(ErrorOf([&] { Append(cursor, 9002); }), QDB_REMOTETRANSLOST) << "a cursor of before";
  TDataCursor& since = OpenCursor();
  EXPECT_EQ(ErrorOf([&] { Append(since, 9003); }), QDB_REMOTETRANSLOST) << "a cursor of since";
  EXPECT_EQ(ErrorOf([&] { remote_->StartTransaction(); }), QDB_REMOTETRANSLOST);
  EXPECT_EQ(
      ErrorOf([&] { remote_->CommitTransaction({.ForceFlush = false, .ReleaseLocks = true}); }),
      QDB_REMOTETRANSLOST);
  EXPECT_TRUE(remote_->InTransaction());
  EXPECT_EQ(StoredCodes(), std::vector<int32_t>{});

  // The rollback ends it, and says so once more.
  EXPECT_EQ(ErrorOf([&] { remote_->RollbackTransaction(); }), QDB_REMOTETRANSLOST);
  EXPECT_FALSE(remote_->InTransaction());
  remote_->StartTransaction();
  Append(since, 9004);
  remote_->CommitTransaction({.ForceFlush = false, .ReleaseLocks = true});
  EXPECT_EQ(StoredCodes(), std::vector<int32_t>{9004});
  // The cursor the sweep freed is an unknown handle now.
  EXPECT_EQ(ErrorOf([&] { Append(cursor, 9005); }), QDB_REMOTEINVREQUEST);
  EXPECT_EQ(StoredCodes(), std::vector<int32_t>{9004});
}

TEST_F(LostTransactionTest, SqlWritesAndCommitFailUntilARollback) {
  Run("START TRANSACTION");
  Run(Insert(9001));
  TQueryStatement& kept = Prepared(Insert(9002));
  ASSERT_NO_FATAL_FAILURE(CutAndSweep());

  EXPECT_EQ(ErrorOf([&] { Execute(kept); }), QDB_REMOTETRANSLOST) << "prepared before the cut";
  EXPECT_EQ(ErrorOf([&] { Run(Insert(9003)); }), QDB_REMOTETRANSLOST) << "prepared since";
  EXPECT_EQ(ErrorOf([&] { Run("START TRANSACTION"); }), QDB_REMOTETRANSLOST);
  EXPECT_EQ(ErrorOf([&] { Run("COMMIT"); }), QDB_REMOTETRANSLOST);
  EXPECT_EQ(StoredCodes(), std::vector<int32_t>{});

  EXPECT_EQ(ErrorOf([&] { Run("ROLLBACK"); }), QDB_REMOTETRANSLOST);
  EXPECT_FALSE(remote_->InTransaction());
  Run(Insert(9004));
  Run("START TRANSACTION");
  Run(Insert(9005));
  Run("COMMIT");
  EXPECT_EQ(StoredCodes(), (std::vector<int32_t>{9004, 9005}));
  remote_->FreeQueryStatement(&kept);
}

}  // namespace
}  // namespace qdb
