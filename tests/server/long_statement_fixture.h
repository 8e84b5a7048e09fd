// The fixture of the tests of a long statement on a real qdbsrv whose client goes, or whose server
// is told to stop while it runs: a connection of ana's to the Memory database, a statement sent
// without waiting for its end, and the server's processor time, which a loaded machine does not
// make grow.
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

#include "tests/server/raw_sql_client.h"
#include "tests/server/remote_test_support.h"
#include "tests/support/process_usage.h"

namespace qdb::remote_test {

class LongStatementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<TQdbsrv>();
    client_ =
        server_test::DatabaseClient(server_->MainPort(), "ana", kAnaPassword, "Memory", memory_);
  }
  void TearDown() override {
    if (HasFailure()) std::cerr << "server log:\n" << server_->LogText();
    client_.reset();
    server_.reset();
  }

  pid_t Pid() { return server_->Process().Pid(); }

  // Sends the statement without waiting for its end, once the server works on it.
  void Start(const std::string& sql) {
    const int32_t statement = server_test::NewStatement(*client_, memory_);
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

  // The answer to the statement on a new connection of ana's: the server serves on.
  int32_t RunOnAnotherConnection(const std::string& sql) {
    int32_t memory = 0;
    auto other =
        server_test::DatabaseClient(server_->MainPort(), "ana", kAnaPassword, "Memory", memory);
    return server_test::RunSql(*other, memory, sql);
  }

  std::unique_ptr<TQdbsrv> server_;
  std::unique_ptr<server_test::TRawClient> client_;
  int32_t memory_ = 0;
};

}  // namespace qdb::remote_test
