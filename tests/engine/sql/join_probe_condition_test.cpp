// Joins whose condition is an indexed equality ANDed with a part no index answers (the open loans
// of each reader: the reader's loans whose return date is NULL): the index is probed for each
// outer row and the further part asked of each record read. Against the same joins read through
// their filter: the same rows in the same order for inner and left outer joins, with NULLs on
// both sides, and records whose further part changes while the walk stands between two of them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/sql/query_statement.h"
#include "tests/engine/sql/join_run_support.h"
#include "tests/engine/sql/prepare_test_support.h"

namespace qdb::sql_testing {
namespace {

class JoinProbeConditionTest : public PrepareTest {
 protected:
  void SetUp() override {
    PrepareTest::SetUp();
    MakeReaders();
    // Loans keyed on their code with an index on the reader and none on the return day; the
    // reader's loans stand in the reader index out of code order. Loan 5 has no reader.
    MakeTable("emp",
              {.Fields = {Column("id", kTypeInteger), Column("leitor", kTypeInteger),
                          Column("devolucao", kTypeInteger)},
               .Primary = {.Fields = {1}},
               .Secondary = {{.Name = "PorLeitor", .Fields = {2}}},
               .Rows = {{30, 1, TCell{}},
                        {5, TCell{}, TCell{}},
                        {10, 1, 7},
                        {20, 1, TCell{}},
                        {40, 3, 2},
                        {50, 3, 9},
                        {60, 2, TCell{}},
                        {70, 1, TCell{}}}});
    Execute("DELETE FROM emp WHERE id = 70");
  }
};

TEST_F(JoinProbeConditionTest, ProbesAskTheFurtherPartAsTheFilterRouteDoes) {
  struct TCase {
    std::string text;
    bool probed;
    std::vector<std::string> rows;  // every column of every table, in the order read
  };
  const std::vector<TCase> cases = {
      {"SELECT * FROM leitor l LEFT OUTER JOIN emp e ON l.codigo = e.leitor "
       "AND e.devolucao IS NULL",
       true,
       {"1/ana/20/1/-", "1/ana/30/1/-", "2/bia/60/2/-", "3/caio/-/-/-", "4/davi/-/-/-"}},
      // The inner join's single-table part goes to WHERE, a filter of the target the probe
      // asks too.
      {"SELECT * FROM leitor l INNER JOIN emp e ON l.codigo = e.leitor AND e.devolucao IS NULL",
       true,
       {"1/ana/20/1/-", "1/ana/30/1/-", "2/bia/60/2/-"}},
      {"SELECT * FROM leitor l LEFT OUTER JOIN emp e ON l.codigo = e.leitor AND e.devolucao > 5",
       true,
       {"1/ana/10/1/7", "2/bia/-/-/-", "3/caio/50/3/9", "4/davi/-/-/-"}},
      {"SELECT * FROM leitor l LEFT OUTER JOIN emp e ON l.codigo = e.leitor "
       "AND e.devolucao IS NOT NULL AND e.devolucao < 8",
       true,
       {"1/ana/10/1/7", "2/bia/-/-/-", "3/caio/40/3/2", "4/davi/-/-/-"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    TDataQuery& probed = *Prepare(c.text).DataQuery();
    const std::vector<std::string> rows = RunJoinedRows(probed);
    EXPECT_EQ(EveryTargetProbed(probed), c.probed);
    TDataQuery& filtered = *Prepare(c.text).DataQuery();
    EXPECT_EQ(RunJoinedRows(filtered, KeepJoinFilters), rows);
    EXPECT_FALSE(EveryTargetProbed(filtered));
    EXPECT_EQ(rows, c.rows);
  }
}

TEST_F(JoinProbeConditionTest, AFurtherPartChangedBetweenTwoMovesIsReadAsItNowStands) {
  // Reader 1 stands on its open loan 20 when loan 30 is returned and loan 10 reopened: loan 30
  // is no longer read, and loan 10 was passed over before it changed.
  const std::string text =
      "SELECT * FROM leitor l LEFT OUTER JOIN emp e ON l.codigo = e.leitor "
      "AND e.devolucao IS NULL";
  for (const bool probe : {true, false}) {
    SCOPED_TRACE(probe ? "probe" : "filter");
    TDataQuery& query = *Prepare(text).DataQuery();
    PrepareJoinedRun(query);
    if (!probe) KeepJoinFilters(query);
    std::vector<std::string> rows;
    TSourceTable& driver = *query.SourceTables.front();
    for (bool more = driver.FirstRecordRead(jtNone); more; more = driver.NextRecordRead()) {
      rows.push_back(CellText(driver, 1) + "/" + CellText(*query.SourceTables[1], 1));
      if (rows.size() != 1) continue;
      Execute("UPDATE emp SET devolucao = 4 WHERE id = 30");
      Execute("UPDATE emp SET devolucao = NULL WHERE id = 10");
    }
    EXPECT_EQ(query.SourceTables[1]->Probed, probe);
    EXPECT_EQ(rows, (std::vector<std::string>{"1/20", "2/60", "3/-", "4/-"}));
    Execute("UPDATE emp SET devolucao = NULL WHERE id = 30");
    Execute("UPDATE emp SET devolucao = 7 WHERE id = 10");
  }
}

TEST_F(JoinProbeConditionTest, ATargetsWhereFilterPassesTheRecordsAMoveThroughItWould) {
  // The WHERE filter on the loans is built before the walk. While reader 1 stands on loan 20,
  // loan 30 is returned and loan 50 reopened: a probe shows what a move through the filters
  // shows.
  const std::string text =
      "SELECT * FROM leitor l INNER JOIN emp e ON l.codigo = e.leitor WHERE e.devolucao IS NULL";
  std::vector<std::vector<std::string>> answers;
  for (const bool probe : {true, false}) {
    SCOPED_TRACE(probe ? "probe" : "filter");
    TDataQuery& query = *Prepare(text).DataQuery();
    PrepareJoinedRun(query);
    if (!probe) KeepJoinFilters(query);
    std::vector<std::string> rows;
    TSourceTable& driver = *query.SourceTables.front();
    for (bool more = driver.FirstRecordRead(jtNone); more; more = driver.NextRecordRead()) {
      rows.push_back(CellText(driver, 1) + "/" + CellText(*query.SourceTables[1], 1));
      if (rows.size() != 1) continue;
      Execute("UPDATE emp SET devolucao = 4 WHERE id = 30");
      Execute("UPDATE emp SET devolucao = NULL WHERE id = 50");
    }
    EXPECT_EQ(query.SourceTables[1]->Probed, probe);
    answers.push_back(rows);
    Execute("UPDATE emp SET devolucao = NULL WHERE id = 30");
    Execute("UPDATE emp SET devolucao = 9 WHERE id = 50");
  }
  EXPECT_EQ(answers[0], answers[1]);
  EXPECT_EQ(answers[0], (std::vector<std::string>{"1/20", "2/60", "3/50"}));
}

TEST_F(JoinProbeConditionTest, AStatementRunAgainProbesTheTablesAsTheyNowStand) {
  TQueryStatement& statement = Prepare(
      "SELECT e.id FROM leitor l INNER JOIN emp e ON l.codigo = e.leitor "
      "WHERE e.devolucao IS NULL ORDER BY 1 NOJOINOPTIMIZE");
  const auto run = [&] {
    TDataCursor* result = nullptr;
    std::string plan;
    statement.ExecuteStatement(result, {}, false, plan);
    return IntegerColumn(*result, 1);
  };
  EXPECT_EQ(run(), (std::vector<int32_t>{20, 30, 60}));
  Execute("UPDATE emp SET devolucao = NULL WHERE id = 40");
  Execute("UPDATE emp SET devolucao = 1 WHERE id = 20");
  Execute("INSERT INTO emp VALUES (80, 4, NULL)");
  Execute("DELETE FROM emp WHERE id = 60");
  EXPECT_EQ(run(), (std::vector<int32_t>{30, 40, 80}));
  const TSourceTable& loans = *statement.DataQuery()->SourceTables[1];
  EXPECT_EQ(loans.AliasName(), "e");
  EXPECT_TRUE(loans.Probed);
}

}  // namespace
}  // namespace qdb::sql_testing
