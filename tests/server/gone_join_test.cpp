// A nest of joins on a real qdbsrv that would run for hours: a six-table self-join of a 100-row
// table whose every pair of rows meets the join conditions, its driver's rows reported 5 % at a
// time, each of them 100^5 combinations apart. Its client gone, the server's processor time must
// stop growing soon; told to stop (SIGTERM) while it runs, the server must end, with status 0.
// Both are measured in the server's processor time, which a loaded machine does not make grow.
// The same for a join whose rows are few but whose work is not: a < join that keeps no pair.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

#include "tests/server/long_statement_fixture.h"

namespace qdb {
namespace {

using server_test::RunSql;

std::string SixTableJoin() {
  std::string text = "SELECT COUNT(*) FROM Livros t1";
  for (int t = 2; t <= 6; ++t)
    text += " INNER JOIN Livros t" + std::to_string(t) + " ON t" + std::to_string(t) +
            ".Codigo >= t" + std::to_string(t - 1) + ".Codigo - 1000";
  return text;
}

class GoneJoinTest : public remote_test::LongStatementTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(LongStatementTest::SetUp());
    ASSERT_EQ(RunSql(*client_, database_, "CREATE TABLE Livros (Codigo INTEGER)"), 0);
    for (int row = 1; row <= 100; ++row)
      ASSERT_EQ(
          RunSql(*client_, database_, "INSERT INTO Livros VALUES (" + std::to_string(row) + ")"),
          0);
  }
};

TEST_F(GoneJoinTest, TheJoinStopsOnceItsClientIsGone) {
  ExpectStopOnceClientGone(SixTableJoin(), "SELECT COUNT(*) FROM Livros", FiveSeconds());
}

TEST_F(GoneJoinTest, SigtermDuringTheJoinStopsTheServer) {
  ExpectSigtermStopsServer(SixTableJoin(), FiveSeconds());
}

// A join on < whose condition keeps no pair (x is 0 in every row): each of the 65,536 outer
// rows builds the target's filter over its 262,144 records and reads nothing, so that only the
// checks inside the builds hear the client's going or the server's stop.
class GoneUnmatchedJoinTest : public remote_test::LongStatementTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(LongStatementTest::SetUp());
    for (const auto& [table, doublings] : {std::pair{"Outros", 16}, std::pair{"Alvos", 18}}) {
      const std::string name = table;
      ASSERT_EQ(RunSql(*client_, database_, "CREATE TABLE " + name + " (x INTEGER)"), 0);
      ASSERT_EQ(RunSql(*client_, database_, "INSERT INTO " + name + " VALUES (0)"), 0);
      for (int d = 0; d < doublings; ++d)
        ASSERT_EQ(RunSql(*client_, database_, "INSERT INTO " + name + " SELECT x FROM " + name), 0);
    }
  }
  static std::string LessJoin() { return "SELECT COUNT(*) FROM Outros a, Alvos b WHERE a.x < b.x"; }
};

TEST_F(GoneUnmatchedJoinTest, TheJoinStopsOnceItsClientIsGone) {
  ExpectStopOnceClientGone(LessJoin(), "SELECT COUNT(*) FROM Outros", FiveSeconds());
}

TEST_F(GoneUnmatchedJoinTest, SigtermDuringTheJoinStopsTheServer) {
  ExpectSigtermStopsServer(LessJoin(), FiveSeconds());
}

}  // namespace
}  // namespace qdb
