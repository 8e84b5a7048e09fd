// A long statement on a real qdbsrv whose client is gone, and one running when the server is told
// to stop (SIGTERM): the statement stops at its next progress check, and the server stops. The
// statement is INSERT INTO t SELECT * FROM t on a Memory table, made long by size: each run
// doubles the table, until one run takes the server a good share of processor time. What the
// server burns after the client goes (or after SIGTERM, its own stop included) must stay below
// that last run; a statement that ran on to its end would burn at least twice as much.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>

#include "tests/server/long_statement_fixture.h"

namespace qdb {
namespace {

using server_test::RunSql;
using test_support::CpuTicks;

// The last doubling before the long run takes at least this much of the server's processor
// time (one second at 100 ticks a second), or the table has 2^kMaxDoublings rows.
constexpr int64_t kRunTicks = 100;
constexpr int kMaxDoublings = 22;
constexpr const char* kDouble = "INSERT INTO Dobra SELECT * FROM Dobra";

class GoneStatementTest : public remote_test::LongStatementTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(LongStatementTest::SetUp());
    ASSERT_EQ(RunSql(*client_, database_, "CREATE TABLE Dobra (Codigo INTEGER, Nome VARCHAR(24))"),
              0);
    ASSERT_EQ(
        RunSql(*client_, database_, "INSERT INTO Dobra VALUES (1, 'abcdefghijklmnopqrstuvw')"), 0);
  }

  // Doubles the table until a run takes kRunTicks; the last run's ticks.
  int64_t Grow() {
    int64_t ticks = 0;
    for (int run = 0; run < kMaxDoublings && ticks < kRunTicks; ++run) {
      const int64_t before = CpuTicks(Pid());
      EXPECT_EQ(RunSql(*client_, database_, kDouble), 0);
      ticks = CpuTicks(Pid()) - before;
    }
    return ticks;
  }
};

TEST_F(GoneStatementTest, AStatementStopsOnceItsClientIsGone) {
  const int64_t lastRun = Grow();
  ASSERT_NO_FATAL_FAILURE(Start(kDouble));
  const int64_t cut = CpuTicks(Pid());
  client_.reset();
  const int64_t after = TicksUntilIdle(cut, lastRun);
  EXPECT_LT(after, lastRun) << "the last whole run took " << lastRun << " ticks";
  EXPECT_EQ(RunOnAnotherConnection("SELECT * FROM Dobra"), 0) << "the server serves on";
}

TEST_F(GoneStatementTest, SigtermDuringAStatementStopsTheServer) {
  const int64_t lastRun = Grow();
  ASSERT_NO_FATAL_FAILURE(Start(kDouble));
  const int64_t stop = CpuTicks(Pid());
  rusage used{};
  ASSERT_TRUE(server_->Process().StopWithin(test_support::kLongWait, &used));
  const int64_t after = Ticks(used) - stop;
  EXPECT_LT(after, lastRun) << "the last whole run took " << lastRun << " ticks";
}

}  // namespace
}  // namespace qdb
