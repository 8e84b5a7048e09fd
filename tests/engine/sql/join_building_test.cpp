// Joins built by preparation: the cartesian chain, JOIN clauses, WHERE comparisons that join,
// RIGHT OUTER joins reversed, the checks, and the join order chosen before rows are read.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/expr/expression_tree.h"
#include "tests/engine/sql/join_run_support.h"
#include "tests/engine/sql/prepare_test_support.h"

namespace qdb::sql_testing {
namespace {

class JoinBuildingTest : public PrepareTest {
 protected:
  void SetUp() override {
    PrepareTest::SetUp();
    MakeReaders();
    // More loans than readers; reader 5 does not exist and reader 4 has no loan.
    MakeTable("emprestimo",
              {.Fields = {Column("leitor", kTypeInteger), Column("obra", kTypeInteger)},
               .Secondary = {{.Name = "PorLeitor", .Fields = {1}}},
               .Rows = {{1, 10}, {3, 12}, {2, 99}, {1, 11}, {3, 10}, {2, 11}, {1, 12}, {5, 10}}});
    MakeTable("obra", {.Fields = {Column("codigo", kTypeInteger), Column("ano", kTypeInteger)},
                       .Primary = {.Fields = {1}},
                       .Rows = {{12, 2002}, {10, 2000}, {11, 2001}}});
  }

  TDataQuery& Query(const std::string& text) { return *Prepare(text).DataQuery(); }
};

TEST_F(JoinBuildingTest, TheJoinTreeTakesWhatItCanAnswerFromFromJoinAndWhere) {
  struct TCase {
    std::string text;
    std::string joins;  // the join paragraph of the plan
    std::string where;
    std::string scan;
  };
  const std::string l = "The driver table is the leitor table (l)\r\n\r\n";
  const std::string le = "The leitor table (l) is joined to the emprestimo table (e) with the ";
  const std::vector<TCase> cases = {
      {"SELECT * FROM leitor l, obra o",
       l + "The leitor table (l) is joined to the obra table (o) with a CARTESIAN JOIN", "", ""},
      {"SELECT * FROM leitor l, emprestimo e WHERE l.codigo = e.leitor AND l.codigo = 5",
       l + le + "INNER JOIN expression:\r\n\r\nl.codigo = e.leitor", "l.codigo = 5", ""},
      // The comparison is turned so that the target's column stands on the right.
      {"SELECT * FROM leitor l, emprestimo e WHERE e.leitor = l.codigo",
       l + le + "INNER JOIN expression:\r\n\r\nl.codigo = e.leitor", "", ""},
      {"SELECT * FROM leitor l, emprestimo e WHERE l.codigo = e.leitor OR l.codigo = 5",
       l + "The leitor table (l) is joined to the emprestimo table (e) with a CARTESIAN JOIN", "",
       "l.codigo = e.leitor OR l.codigo = 5"},
      // A second comparison across a LEFT OUTER JOIN is tested per row, not joined.
      {"SELECT * FROM leitor l LEFT OUTER JOIN emprestimo e ON l.codigo = e.leitor "
       "WHERE l.codigo < e.obra",
       l + le + "LEFT OUTER JOIN expression:\r\n\r\nl.codigo = e.leitor", "", "l.codigo < e.obra"},
      {"SELECT * FROM emprestimo e RIGHT OUTER JOIN leitor l ON e.leitor = l.codigo",
       l + le + "LEFT OUTER JOIN expression:\r\n\r\nl.codigo = e.leitor", "", ""},
      // The loans join the works, so the works are read after the loans, and the cartesian
      // links made from the FROM list go.
      {"SELECT * FROM leitor l, obra o, emprestimo e WHERE l.codigo = e.leitor AND "
       "e.obra = o.codigo",
       l + le + "INNER JOIN expression:\r\n\r\nl.codigo = e.leitor\r\n\r\nThe emprestimo table (e) "
               "is joined to the obra table (o) with the INNER JOIN expression:\r\n\r\n"
               "e.obra = o.codigo",
       "", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    TDataQuery& query = Query(c.text);
    EXPECT_TRUE(query.Joined);
    EXPECT_EQ(query.BuildJoinPlanText(), c.joins);
    EXPECT_EQ(ExpressionToText(query.WhereTokens.get()), c.where);
    EXPECT_EQ(ExpressionToText(query.ScanTokens.get()), c.scan);
  }
}

TEST_F(JoinBuildingTest, JoinedRowsFollowTheJoinTypes) {
  struct TCase {
    std::string text;
    std::vector<std::string> rows;  // sorted
  };
  const std::vector<TCase> cases = {
      {"SELECT * FROM leitor l, emprestimo e WHERE l.codigo = e.leitor AND l.codigo = 3",
       {"3/caio/3/10", "3/caio/3/12"}},
      {"SELECT * FROM leitor l, emprestimo e WHERE l.codigo = e.leitor AND e.obra = 99 OR "
       "l.nome = 'davi' AND e.obra = 10",
       {"2/bia/2/99", "4/davi/1/10", "4/davi/3/10", "4/davi/5/10"}},
      // The FROM list is read left to right: (o, e) RIGHT OUTER JOIN l, read as readers to
      // loans and works. Reader 4 has no loan: it stands beside NULLs for both, which the
      // WHERE comparison on the work then drops.
      {"SELECT * FROM obra o, emprestimo e RIGHT OUTER JOIN leitor l ON e.leitor = l.codigo "
        "WHERE o.codigo = 12",
       {"12/2002/1/10/1/ana", "12/2002/1/11/1/ana", "12/2002/1/12/1/ana", "12/2002/2/11/2/bia",
        "12/2002/2/99/2/bia", "12/2002/3/10/3/caio", "12/2002/3/12/3/caio"}},
      {"SELECT * FROM obra o, emprestimo e RIGHT OUTER JOIN leitor l ON e.leitor = l.codigo "
        "WHERE l.codigo = 4",
       {"-/-/-/-/4/davi"}},
      // A WHERE comparison with a table an outer join may extend with NULLs filters the joined
      // rows: loan 99 has no work, and its NULL row fails it.
      {"SELECT * FROM leitor l INNER JOIN emprestimo e ON l.codigo = e.leitor LEFT OUTER JOIN "
       "obra o ON e.obra = o.codigo WHERE e.obra = o.codigo",
       {"1/ana/1/10/10/2000", "1/ana/1/11/11/2001", "1/ana/1/12/12/2002", "2/bia/2/11/11/2001",
        "3/caio/3/10/10/2000", "3/caio/3/12/12/2002"}},
      {"SELECT * FROM leitor l INNER JOIN emprestimo e ON l.codigo = e.leitor LEFT OUTER JOIN "
       "obra o ON e.obra = o.codigo WHERE l.codigo = o.codigo",
       {}},
      {"SELECT * FROM emprestimo e RIGHT OUTER JOIN leitor l ON e.leitor = l.codigo WHERE "
       "l.codigo > 2",
       {"-/-/4/davi", "3/10/3/caio", "3/12/3/caio"}},
      // Conditions on one table other than the driver filter that table.
      {"SELECT * FROM leitor l, emprestimo e WHERE l.codigo = e.leitor AND NOT (e.obra = 10)",
       {"1/ana/1/11", "1/ana/1/12", "2/bia/2/11", "2/bia/2/99", "3/caio/3/12"}},
      {"SELECT * FROM leitor l, emprestimo e WHERE l.codigo = e.leitor AND e.obra IN (10, 99)",
       {"1/ana/1/10", "2/bia/2/99", "3/caio/3/10"}},
      {"SELECT * FROM leitor l, obra o, emprestimo e WHERE l.codigo = e.leitor AND "
       "e.obra = o.codigo AND o.ano > 2000",
       {"1/ana/11/2001/1/11", "1/ana/12/2002/1/12", "2/bia/11/2001/2/11", "3/caio/12/2002/3/12"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Sorted(RunJoinedRows(Query(c.text))), c.rows);
  }
}

TEST_F(JoinBuildingTest, JoinsThatCannotBeBuiltAreRefused) {
  const std::string in = " in SELECT SQL statement";
  ExpectPrepareFailures(
      *this,
      {
          {"SELECT * FROM leitor l JOIN emprestimo e ON e.obra = 10",
           "JOIN clause expression for table e is invalid" + in, 1, 54},
          {"SELECT * FROM leitor l JOIN emprestimo e ON e.obra = o.codigo JOIN obra o ON "
           "o.codigo = l.codigo",
           "Table correlation name o in JOIN clause expression is invalid" + in, 1, 54},
      });
}

TEST_F(JoinBuildingTest, ASmallerIndexedTableBecomesTheDriverUnlessTheOrderIsKept) {
  const std::string text = "SELECT * FROM emprestimo e, leitor l WHERE e.leitor = l.codigo";
  TQueryStatement& reordered = Prepare(text);
  TQueryStatement& kept = Prepare(text + " NOJOINOPTIMIZE");
  TDataQuery& fast = *reordered.DataQuery();
  TDataQuery& slow = *kept.DataQuery();
  const std::vector<std::string> rows = Sorted(RunJoinedRows(slow));
  EXPECT_EQ(rows.size(), 7u);
  EXPECT_EQ(slow.SourceTables.front()->AliasName(), "e");
  EXPECT_EQ(Sorted(RunJoinedRows(fast)), rows);
  EXPECT_EQ(fast.SourceTables.front()->AliasName(), "l");
  EXPECT_EQ(fast.BuildJoinPlanText(),
            "The driver table is the leitor table (l)\r\n\r\nThe leitor table (l) is joined to "
            "the emprestimo table (e) with the INNER JOIN expression:\r\n\r\nl.codigo = e.leitor");
  // The loans' join filter was added once for the whole run, and a second run (from the new
  // order) adds it once again.
  TSourceTable& loans = *fast.SourceTables[1];
  EXPECT_EQ(loans.DataCursor->Filters().size(), 1u);
  EXPECT_EQ(Sorted(RunJoinedRows(fast)), rows);
  EXPECT_EQ(loans.DataCursor->Filters().size(), 1u);
  EXPECT_EQ(fast.SourceTables.front()->AliasName(), "l");
}

TEST_F(JoinBuildingTest, ADriverIsNotTakenFromBelowALeftOuterJoin) {
  TDataQuery& query = Query(
      "SELECT * FROM obra o LEFT OUTER JOIN emprestimo e ON o.codigo = e.obra, leitor l "
      "WHERE e.leitor = l.codigo");
  const std::vector<std::string> rows = Sorted(RunJoinedRows(query));
  EXPECT_EQ(query.SourceTables.front()->AliasName(), "o");
  // Every loan of a work whose reader exists; the loan of work 99 has no work.
  EXPECT_EQ(rows, (std::vector<std::string>{"10/2000/1/10/1/ana", "10/2000/3/10/3/caio",
                                            "11/2001/1/11/1/ana", "11/2001/2/11/2/bia",
                                            "12/2002/1/12/1/ana", "12/2002/3/12/3/caio"}));
}

TEST_F(JoinBuildingTest, LongConditionsAreDistributedWithoutDeepCalls) {
  // Thousands of terms make trees thousands of levels deep.
  std::string on = "l.codigo = e.leitor";
  std::string where = "l.codigo = 2";
  for (int i = 0; i < 3000; ++i) {
    on += " AND e.obra <> " + std::to_string(1000 + i);
    where += " OR e.obra = " + std::to_string(1000 + i);
  }
  TDataQuery& query =
      Query("SELECT * FROM leitor l JOIN emprestimo e ON " + on + " WHERE " + where);
  // The OR over two tables is tested per joined row.
  EXPECT_EQ(ExpressionToText(query.ScanTokens.get()).substr(0, 36),
            "l.codigo = 2 OR e.obra = 1000 OR e.o");
  EXPECT_EQ(Sorted(RunJoinedRows(query)), (std::vector<std::string>{"2/bia/2/11", "2/bia/2/99"}));
}

TEST_F(JoinBuildingTest, ConditionsBeyondACursorsFiltersAreTestedPerRow) {
  // Alternating tables, every condition is a filter of its own until the cursor is full.
  std::string where = "l.codigo = e.leitor";
  for (int i = 0; i < 80; ++i)
    where += " AND l.codigo <> " + std::to_string(100 + i) + " AND e.obra <> " +
             std::to_string(100 + i);
  where += " AND e.obra <> 11";
  TDataQuery& query = Query("SELECT * FROM leitor l, emprestimo e WHERE " + where);
  EXPECT_EQ(Sorted(RunJoinedRows(query)),
            (std::vector<std::string>{"1/ana/1/10", "1/ana/1/12", "2/bia/2/99", "3/caio/3/10",
                                      "3/caio/3/12"}));
  // The conditions beyond the filters are tested as their table's rows are read.
  EXPECT_TRUE(std::any_of(query.SourceTables.begin(), query.SourceTables.end(),
                          [](const auto& table) { return table->RunScanTokens != nullptr; }));
  for (const auto& table : query.SourceTables)
    EXPECT_LE(table->DataCursor->Filters().size(), static_cast<size_t>(TDataCursor::kMaxFilters));
}

}  // namespace
}  // namespace qdb::sql_testing
