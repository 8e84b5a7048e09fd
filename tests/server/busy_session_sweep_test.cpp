// The sweep of dropped sessions passes over a session busy with a request instead of waiting for
// it, on a real qdbsrv: a writer whose request waits for what a dropped session holds (its
// transaction and its changes) gets it once the dropped session's grace is over, because
// the sweep that gives it back is not itself held up by the waiting writer.
#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <memory>
#include <string>

#include "engine/base/error_codes.h"
#include "tests/server/hostile_rights_fixture.h"
#include "tests/server/raw_sql_client.h"
#include "tests/server/remote_test_support.h"

namespace qdb {
namespace {

using hostile_test::TUser;
using server_test::TRawClient;

struct TVariant {
  const char* Name;
  // What the session that drops holds on "Emprestimos"; 0 when it holds it.
  std::function<int32_t(TUser& holder, int32_t database)> Hold;
  // What the writer then waits for.
  const char* WriterSql;
};

class BusySessionSweepTest : public ::testing::TestWithParam<TVariant> {
 protected:
  void SetUp() override {
    server_ = remote_test::ServerKeepingDeadSessions("1");
    ASSERT_FALSE(HasFatalFailure());
    TUser owner(server_->MainPort(), "ana", remote_test::kAnaPassword);
    const int32_t database = owner.Open("Biblioteca");
    ASSERT_EQ(owner.Sql(database, "CREATE TABLE Emprestimos (Codigo INTEGER, Leitor INTEGER, "
                                  "PRIMARY KEY (Codigo))"),
              0);
    ASSERT_EQ(owner.Sql(database, "INSERT INTO Emprestimos VALUES (1, 10)"), 0);
  }
  void TearDown() override {
    if (HasFailure()) std::cerr << "server log:\n" << server_->LogText();
    server_.reset();
  }

  std::unique_ptr<remote_test::TQdbsrv> server_;
};

TEST_P(BusySessionSweepTest, AWriterWaitingOnADroppedSessionIsServedOnceItsGraceEnds) {
  // The writer's session comes first in the table, so that a sweep that waits for busy sessions
  // stops at it before it reaches the dropped one.
  TUser writer(server_->MainPort(), "ana", remote_test::kAnaPassword);
  const int32_t writerDatabase = writer.Open("Biblioteca");
  auto holder = std::make_unique<TUser>(server_->MainPort(), "ana", remote_test::kAnaPassword);
  const int32_t holderDatabase = holder->Open("Biblioteca");
  ASSERT_EQ(GetParam().Hold(*holder, holderDatabase), 0);

  const int32_t statement = writer.Statement(writerDatabase);
  ASSERT_EQ(writer.Prepare(statement, GetParam().WriterSql), 0);
  ASSERT_TRUE(server_test::SendExecute(writer.Client(), statement));
  holder.reset();
  EXPECT_EQ(writer.Client().Receive(), 0);
  EXPECT_EQ(writer.Count(writerDatabase, "Emprestimos WHERE Leitor = 11"), 0)
      << "the dropped session's change was kept";
}

int32_t StartAndChange(TUser& holder, int32_t database, const std::string& sql) {
  const int32_t started = holder.Sql(database, "START TRANSACTION");
  return started != 0 ? started : holder.Sql(database, sql);
}

INSTANTIATE_TEST_SUITE_P(
    Holds, BusySessionSweepTest,
    ::testing::Values(
        TVariant{"TransactionWithAnUpdate",
                 [](TUser& holder, int32_t database) {
                   return StartAndChange(holder, database,
                                         "UPDATE Emprestimos SET Leitor = 11 WHERE Codigo = 1");
                 },
                 "UPDATE Emprestimos SET Leitor = 10 WHERE Codigo = 1"},
        TVariant{"TransactionWithAnInsert",
                 [](TUser& holder, int32_t database) {
                   return StartAndChange(holder, database, "INSERT INTO Emprestimos VALUES (2, 11)");
                 },
                 "INSERT INTO Emprestimos VALUES (3, 12)"},
        TVariant{"TransactionStartedBehindIt",
                 [](TUser& holder, int32_t database) {
                   return StartAndChange(holder, database,
                                         "UPDATE Emprestimos SET Leitor = 11 WHERE Codigo = 1");
                 },
                 "START TRANSACTION"}),
    [](const ::testing::TestParamInfo<TVariant>& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace qdb
