// A nest of joins on a real qdbsrv that would run for hours: a six-table self-join of a 100-row
// table whose every pair of rows meets the join conditions, its driver's rows reported 5 % at a
// time, each of them 100^5 combinations apart. Its client gone, the server's processor time must
// stop growing soon; told to stop (SIGTERM) while it runs, the server must end, with status 0.
// Both are measured in the server's processor time, which a loaded machine does not make grow.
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

// Five seconds of processor time at the usual 100 ticks a second.
int64_t FiveSeconds() {
  return 5 * sysconf(_SC_CLK_TCK);
}

std::string SixTableJoin() {
  std::string text = "SELECT COUNT(*) FROM Livros t1";
  for (int t = 2; t <= 6; ++t)
    text += " INNER JOIN Livros t" + std::to_string(t) + " ON t" + std::to_string(t) +
            ".Codigo >= t" + std::to_string(t - 1) + ".Codigo - 1000";
  return text;
}

class GoneJoinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<remote_test::TQdbsrv>();
    client_ = server_test::DatabaseClient(server_->MainPort(), "ana", remote_test::kAnaPassword,
                                          "Memory", memory_);
    ASSERT_EQ(RunSql(*client_, memory_, "CREATE TABLE Livros (Codigo INTEGER)"), 0);
    for (int row = 1; row <= 100; ++row)
      ASSERT_EQ(RunSql(*client_, memory_, "INSERT INTO Livros VALUES (" + std::to_string(row) + ")"),
                0);
  }
  void TearDown() override {
    if (HasFailure()) std::cerr << "server log:\n" << server_->LogText();
    client_.reset();
    server_.reset();
  }

  pid_t Pid() { return server_->Process().Pid(); }

  // Sends the join without waiting for its end, once the server works on it.
  void StartJoin() {
    const int32_t statement = server_test::NewStatement(*client_, memory_);
    ASSERT_EQ(server_test::PrepareSql(*client_, statement, SixTableJoin()), 0);
    const int64_t before = CpuTicks(Pid());
    ASSERT_TRUE(server_test::SendExecute(*client_, statement));
    ASSERT_TRUE(test_support::Eventually([&] { return CpuTicks(Pid()) > before + 2; }));
  }

  std::unique_ptr<remote_test::TQdbsrv> server_;
  std::unique_ptr<TRawClient> client_;
  int32_t memory_ = 0;
};

TEST_F(GoneJoinTest, TheJoinStopsOnceItsClientIsGone) {
  ASSERT_NO_FATAL_FAILURE(StartJoin());
  const int64_t cut = CpuTicks(Pid());
  client_.reset();
  // Polled until the server's time stops growing for a second, or has grown past the bound.
  int64_t last = cut;
  for (int calm = 0; calm < 10 && last - cut <= FiveSeconds();) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int64_t now = CpuTicks(Pid());
    calm = now - last <= 1 ? calm + 1 : 0;
    last = now;
  }
  EXPECT_LE(last - cut, FiveSeconds());
  // The server serves on.
  int32_t memory = 0;
  auto other = server_test::DatabaseClient(server_->MainPort(), "ana", remote_test::kAnaPassword,
                                           "Memory", memory);
  EXPECT_EQ(RunSql(*other, memory, "SELECT COUNT(*) FROM Livros"), 0);
}

TEST_F(GoneJoinTest, SigtermDuringTheJoinStopsTheServer) {
  ASSERT_NO_FATAL_FAILURE(StartJoin());
  const int64_t stop = CpuTicks(Pid());
  rusage used{};
  EXPECT_TRUE(server_->Process().StopWithin(test_support::kLongWait, &used))
      << "no end with status 0";
  const auto ticks = [](const timeval& time) {
    return (static_cast<int64_t>(time.tv_sec) * 1000000 + time.tv_usec) * sysconf(_SC_CLK_TCK) /
           1000000;
  };
  EXPECT_LE(ticks(used.ru_utime) + ticks(used.ru_stime) - stop, FiveSeconds());
}

}  // namespace
}  // namespace qdb
