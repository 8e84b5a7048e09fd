// The fixture of the tests of a long statement on a real qdbsrv whose client goes, or whose server
// is told to stop while it runs: a connection of ana's to a database (Memory unless the test names
// another), a statement sent without waiting for its end, and the server's processor time, which a
// loaded machine does not make grow.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "tests/server/raw_sql_client.h"
#include "tests/server/remote_test_support.h"
#include "tests/support/process_usage.h"

namespace qdb::remote_test {

class LongStatementTest : public ::testing::Test {
 protected:
  explicit LongStatementTest(std::string databaseName = "Memory")
      : databaseName_(std::move(databaseName)) {}

  void SetUp() override {
    server_ = std::make_unique<TQdbsrv>();
    client_ = server_test::DatabaseClient(server_->MainPort(), "ana", kAnaPassword, databaseName_,
                                          database_);
  }
  void TearDown() override {
    if (HasFailure()) std::cerr << "server log:\n" << server_->LogText();
    client_.reset();
    server_.reset();
  }

  pid_t Pid() { return server_->Process().Pid(); }

  // Sends the statement without waiting for its end, once the server works on it.
  void Start(const std::string& sql) {
    const int32_t statement = server_test::NewStatement(*client_, database_);
    ASSERT_EQ(server_test::PrepareSql(*client_, statement, sql), 0);
    const int64_t before = test_support::CpuTicks(Pid());
    ASSERT_TRUE(server_test::SendExecute(*client_, statement));
    ASSERT_TRUE(
        test_support::Eventually([&] { return test_support::CpuTicks(Pid()) > before + 2; }));
  }

  // Polls until the server's processor time has stopped growing for a second, or has grown past
  // `bound` ticks since `from`; the ticks it took since `from`.
  int64_t TicksUntilIdle(int64_t from, int64_t bound) {
    int64_t last = from;
    for (int calm = 0; calm < 10 && last - from <= bound;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      const int64_t now = test_support::CpuTicks(Pid());
      calm = now - last <= 1 ? calm + 1 : 0;
      last = now;
    }
    return last - from;
  }

  // The processor time, user and system, of a process's whole life, in clock ticks.
  static int64_t Ticks(const rusage& used) {
    const auto ticks = [](const timeval& time) {
      return (static_cast<int64_t>(time.tv_sec) * 1000000 + time.tv_usec) * sysconf(_SC_CLK_TCK) /
             1000000;
    };
    return ticks(used.ru_utime) + ticks(used.ru_stime);
  }

  // Five seconds of processor time at the usual 100 ticks a second.
  static int64_t FiveSeconds() { return 5 * sysconf(_SC_CLK_TCK); }

  // The statement runs and its client goes: the server's processor time stops growing within
  // `bound` ticks of the going, and a new connection has `check` answered.
  void ExpectStopOnceClientGone(const std::string& sql, const std::string& check, int64_t bound) {
    ASSERT_NO_FATAL_FAILURE(Start(sql));
    const int64_t cut = test_support::CpuTicks(Pid());
    client_.reset();
    EXPECT_LE(TicksUntilIdle(cut, bound), bound);
    EXPECT_EQ(RunOnAnotherConnection(check), 0) << "the server serves on";
  }

  // The statement runs and the server is told to stop (SIGTERM): it ends with status 0 within
  // `bound` ticks of its own processor time after the signal. The wait on the wall clock is only
  // a guard against a hang: a loaded machine stretches it, never the server's processor time.
  void ExpectSigtermStopsServer(const std::string& sql, int64_t bound) {
    ASSERT_NO_FATAL_FAILURE(Start(sql));
    const int64_t stop = test_support::CpuTicks(Pid());
    rusage used{};
    EXPECT_TRUE(server_->Process().StopWithin(test_support::kLongWait, &used))
        << "no end with status 0";
    EXPECT_LE(Ticks(used) - stop, bound);
  }

  // The answer to the statement on a new connection of ana's: the server serves on.
  int32_t RunOnAnotherConnection(const std::string& sql) {
    int32_t database = 0;
    auto other = server_test::DatabaseClient(server_->MainPort(), "ana", kAnaPassword,
                                             databaseName_, database);
    return server_test::RunSql(*other, database, sql);
  }

  const std::string databaseName_;
  std::unique_ptr<TQdbsrv> server_;
  std::unique_ptr<server_test::TRawClient> client_;
  int32_t database_ = 0;
};

}  // namespace qdb::remote_test
