// A long statement on a real qdbsrv whose client is gone, and one running when the server is told
// to stop (SIGTERM): the statement stops at its next progress check, and the server stops. The
// statement is INSERT INTO t SELECT * FROM t on a Memory table, made long by size: each run
// doubles the table, until one run takes the server a good share of processor time. What the
// server burns after the client goes (or after SIGTERM, its own stop included) must stay below
// that last run; a statement that ran on to its end would burn at least twice as much.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "tests/server/raw_sql_client.h"
#include "tests/server/remote_test_support.h"
#include "tests/support/process_usage.h"

namespace qdb {
namespace {

using server_test::RunSql;
using server_test::TRawClient;
using test_support::CpuTicks;

// The last doubling before the long run takes at least this much of the server's processor
// time (one second at 100 ticks a second), or the table has 2^kMaxDoublings rows.
constexpr int64_t kRunTicks = 100;
constexpr int kMaxDoublings = 22;
constexpr const char* kDouble = "INSERT INTO Dobra SELECT * FROM Dobra";

class GoneStatementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<remote_test::TQdbsrv>();
    client_ = server_test::DatabaseClient(server_->MainPort(), "ana", remote_test::kAnaPassword,
                                          "Memory", memory_);
    ASSERT_EQ(RunSql(*client_, memory_, "CREATE TABLE Dobra (Codigo INTEGER, Nome VARCHAR(24))"),
              0);
    ASSERT_EQ(RunSql(*client_, memory_, "INSERT INTO Dobra VALUES (1, 'abcdefghijklmnopqrstuvw')"),
              0);
  }
  void TearDown() override {
    if (HasFailure()) std::cerr << "server log:\n" << server_->LogText();
    client_.reset();
    server_.reset();
  }

  pid_t Pid() { return server_->Process().Pid(); }

  // Doubles the table until a run takes kRunTicks; the last run's ticks.
  int64_t Grow() {
    int64_t ticks = 0;
    for (int run = 0; run < kMaxDoublings && ticks < kRunTicks; ++run) {
      const int64_t before = CpuTicks(Pid());
      EXPECT_EQ(RunSql(*client_, memory_, kDouble), 0);
      ticks = CpuTicks(Pid()) - before;
    }
    return ticks;
  }

  // Sends one more doubling without waiting for its end, once the server works on it.
  void StartLongRun() {
    const int32_t statement = server_test::NewStatement(*client_, memory_);
    ASSERT_EQ(server_test::PrepareSql(*client_, statement, kDouble), 0);
    const int64_t before = CpuTicks(Pid());
    ASSERT_TRUE(server_test::SendExecute(*client_, statement));
    ASSERT_TRUE(test_support::Eventually([&] { return CpuTicks(Pid()) > before + 2; }));
  }

  // Polls until the server's processor time has stopped growing for a second; the ticks it took
  // since `from`.
  int64_t TicksUntilIdle(int64_t from) {
    const auto end = std::chrono::steady_clock::now() + test_support::kLongWait;
    int64_t last = CpuTicks(Pid());
    for (int calm = 0; calm < 10 && std::chrono::steady_clock::now() < end;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      const int64_t now = CpuTicks(Pid());
      calm = now - last <= 1 ? calm + 1 : 0;
      last = now;
    }
    return last - from;
  }

  std::unique_ptr<remote_test::TQdbsrv> server_;
  std::unique_ptr<TRawClient> client_;
  int32_t memory_ = 0;
};

TEST_F(GoneStatementTest, AStatementStopsOnceItsClientIsGone) {
  const int64_t lastRun = Grow();
  ASSERT_NO_FATAL_FAILURE(StartLongRun());
  const int64_t cut = CpuTicks(Pid());
  client_.reset();
  const int64_t after = TicksUntilIdle(cut);
  EXPECT_LT(after, lastRun) << "the last whole run took " << lastRun << " ticks";
  // The server serves on.
  int32_t memory = 0;
  auto other = server_test::DatabaseClient(server_->MainPort(), "ana", remote_test::kAnaPassword,
                                           "Memory", memory);
  EXPECT_EQ(RunSql(*other, memory, "SELECT * FROM Dobra"), 0);
}

TEST_F(GoneStatementTest, SigtermDuringAStatementStopsTheServer) {
  const int64_t lastRun = Grow();
  ASSERT_NO_FATAL_FAILURE(StartLongRun());
  const int64_t stop = CpuTicks(Pid());
  rusage used{};
  ASSERT_TRUE(server_->Process().StopWithin(test_support::kLongWait, &used));
  const auto ticks = [](const timeval& time) {
    return (static_cast<int64_t>(time.tv_sec) * 1000000 + time.tv_usec) * sysconf(_SC_CLK_TCK) /
           1000000;
  };
  const int64_t after = ticks(used.ru_utime) + ticks(used.ru_stime) - stop;
  EXPECT_LT(after, lastRun) << "the last whole run took " << lastRun << " ticks";
}

}  // namespace
}  // namespace qdb
