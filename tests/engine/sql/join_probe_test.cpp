// Joins that probe the index of their equality for each outer row against the same joins read
// through their filter: the same rows in the same order, for inner and left outer joins, NULL
// join columns on either side, duplicate keys whose index order is not the target's own order,
// deleted rows, and records deleted or changed while the walk stands between two of them; and
// the targets of condition-less joins read from a list of their records, which see the changes
// of this process and, with strict change detection, of another one.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/data_session.h"
#include "tests/engine/sql/join_run_support.h"
#include "tests/engine/sql/prepare_test_support.h"
#include "tests/engine/storage/database_test_support.h"

namespace qdb::sql_testing {
namespace {

class JoinProbeTest : public PrepareTest {
 protected:
  void SetUp() override {
    PrepareTest::SetUp();
    MakeReaders();
    // Loans keyed on their code, written out of code order: reader 1's loans 30, 10, 20 stand
    // in that order in the index on the reader, and must be read 10, 20, 30 as the target's own
    // key shows them. Two loans without a reader, one of a reader that does not exist.
    MakeTable("emp",
              {.Fields = {Column("id", kTypeInteger), Column("leitor", kTypeInteger)},
               .Primary = {.Fields = {1}},
               .Secondary = {{.Name = "PorLeitor", .Fields = {2}}},
               .Rows = {{30, 1}, {5, TCell{}}, {10, 1}, {7, 9}, {20, 1}, {40, 3}, {6, TCell{}},
                        {50, 3}, {60, 2}}});
    // Classes with a NULL code, found by the index on the code.
    MakeTable("turma",
              {.Fields = {Column("nome", kTypeString, 10), Column("codigo", kTypeInteger)},
               .Primary = {.Fields = {1}},
               .Secondary = {{.Name = "PorCodigo", .Fields = {2}}},
               .Rows = {{std::string("b"), 1}, {std::string("a"), TCell{}},
                        {std::string("c"), 3}, {std::string("d"), 1}}});
    Execute("DELETE FROM emp WHERE id = 60");
  }
};

TEST_F(JoinProbeTest, ProbesGiveTheFilterRoutesRowsInItsOrder) {
  struct TCase {
    std::string text;
    std::vector<std::string> rows;  // in the order read, every column of every table
  };
  const std::vector<TCase> cases = {
      {"SELECT * FROM leitor l INNER JOIN emp e ON l.codigo = e.leitor",
       {"1/ana/10/1", "1/ana/20/1", "1/ana/30/1", "3/caio/40/3", "3/caio/50/3"}},
      {"SELECT * FROM leitor l LEFT OUTER JOIN emp e ON l.codigo = e.leitor",
       {"1/ana/10/1", "1/ana/20/1", "1/ana/30/1", "2/bia/-/-", "3/caio/40/3", "3/caio/50/3",
        "4/davi/-/-"}},
      {"SELECT * FROM emp e LEFT OUTER JOIN leitor l ON e.leitor = l.codigo",
       {"5/-/-/-", "6/-/-/-", "7/9/-/-", "10/1/1/ana", "20/1/1/ana", "30/1/1/ana", "40/3/3/caio",
        "50/3/3/caio"}},
      {"SELECT * FROM emp e INNER JOIN turma t ON e.leitor = t.codigo", {}},
      {"SELECT * FROM emp e LEFT OUTER JOIN turma t ON e.leitor = t.codigo", {}},
      {"SELECT * FROM turma t LEFT OUTER JOIN emp e ON t.codigo = e.leitor", {}},
      {"SELECT * FROM leitor l, emp e, turma t WHERE l.codigo = e.leitor AND e.leitor = t.codigo",
       {}},
      // Targets with WHERE filters of their own: one an index serves, one it does not.
      {"SELECT * FROM leitor l INNER JOIN emp e ON l.codigo = e.leitor WHERE e.id > 15 "
       "NOJOINOPTIMIZE",
       {"1/ana/20/1", "1/ana/30/1", "3/caio/40/3", "3/caio/50/3"}},
      {"SELECT * FROM leitor l, emp e WHERE l.codigo = e.leitor AND e.id * 2 <> 60 NOJOINOPTIMIZE",
       {"1/ana/10/1", "1/ana/20/1", "3/caio/40/3", "3/caio/50/3"}},
      {"SELECT * FROM leitor l, emp e, turma t WHERE l.codigo = e.leitor AND e.leitor = t.codigo "
       "AND t.nome <> 'b' AND e.id < 45 NOJOINOPTIMIZE",
       {"1/ana/10/1/d/1", "1/ana/20/1/d/1", "1/ana/30/1/d/1", "3/caio/40/3/c/3"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    TDataQuery& probed = *Prepare(c.text).DataQuery();
    const std::vector<std::string> rows = RunJoinedRows(probed);
    EXPECT_TRUE(EveryTargetProbed(probed));
    TDataQuery& filtered = *Prepare(c.text).DataQuery();
    EXPECT_EQ(RunJoinedRows(filtered, KeepJoinFilters), rows);
    EXPECT_FALSE(EveryTargetProbed(filtered));
    if (!c.rows.empty()) {
      EXPECT_EQ(rows, c.rows);
    }
  }
}

TEST_F(JoinProbeTest, ManyRecordsOfOneKeyComeInTheTargetsOwnKeyOrder) {
  // Readers 1 to 4 have 2, 8, 9 and 20 loans, their codes dealt out of order, so the index on
  // the reader lists each reader's loans in an order the target's own key does not have. The
  // loans are keyed on a number, or on a long text whose keys take more room than a few of them
  // are sorted in.
  const std::vector<int32_t> counts = {2, 8, 9, 20};
  std::vector<int32_t> codes;
  for (int32_t i = 0; i < 39; ++i) codes.push_back((i * 17) % 39 + 1);
  struct TCase {
    std::string table;
    bool text;
  };
  for (const TCase& c : {TCase{"emp_n", false}, TCase{"emp_t", true}}) {
    SCOPED_TRACE(c.table);
    const auto codeCell = [&](int32_t code) -> TCell {
      if (!c.text) return code;
      return std::string(code < 10 ? "0" : "") + std::to_string(code);
    };
    std::vector<std::vector<TCell>> rows;
    std::vector<std::string> expected;
    size_t next = 0;
    for (int32_t reader = 1; reader <= 4; ++reader) {
      std::vector<int32_t> own(codes.begin() + static_cast<std::ptrdiff_t>(next),
                               codes.begin() + static_cast<std::ptrdiff_t>(next) +
                                   counts[static_cast<size_t>(reader - 1)]);
      next += own.size();
      for (const int32_t code : own) rows.push_back({codeCell(code), reader});
      std::sort(own.begin(), own.end());
      const std::string name = std::vector<std::string>{"ana", "bia", "caio", "davi"}[reader - 1];
      for (const int32_t code : own) {
        const TCell cell = codeCell(code);
        const std::string shown =
            c.text ? std::get<std::string>(cell) : std::to_string(std::get<int32_t>(cell));
        expected.push_back(std::to_string(reader) + "/" + name + "/" + shown + "/" +
                           std::to_string(reader));
      }
    }
    MakeTable(c.table,
              {.Fields = {c.text ? Column("codigo", kTypeString, 150)
                                 : Column("codigo", kTypeInteger),
                          Column("leitor", kTypeInteger)},
               .Primary = {.Fields = {1}},
               .Secondary = {{.Name = "PorLeitor", .Fields = {2}}},
               .Rows = rows});
    const std::string text =
        "SELECT * FROM leitor l INNER JOIN " + c.table + " e ON l.codigo = e.leitor";
    TDataQuery& probed = *Prepare(text).DataQuery();
    const std::vector<std::string> read = RunJoinedRows(probed);
    EXPECT_TRUE(EveryTargetProbed(probed));
    EXPECT_EQ(read, expected);
    TDataQuery& filtered = *Prepare(text).DataQuery();
    EXPECT_EQ(RunJoinedRows(filtered, KeepJoinFilters), expected);
  }
}

TEST_F(JoinProbeTest, RecordsDeletedOrChangedBetweenTwoMovesAreReadAsTheyNowStand) {
  // Reader 1 stands on its first loan when loan 20 goes and loan 30 passes to reader 3.
  const std::string text = "SELECT * FROM leitor l INNER JOIN emp e ON l.codigo = e.leitor";
  for (const bool probe : {true, false}) {
    SCOPED_TRACE(probe ? "probe" : "filter");
    TDataQuery& query = *Prepare(text).DataQuery();
    PrepareJoinedRun(query);
    if (!probe) KeepJoinFilters(query);
    const std::vector<std::string> rows =
        WalkFirstCells(query, [&](const std::vector<std::string>& read) {
          if (read.size() != 1) return;
          Execute("DELETE FROM emp WHERE id = 20");
          Execute("UPDATE emp SET leitor = 3 WHERE id = 30");
        });
    EXPECT_EQ(query.SourceTables[1]->Probed, probe);
    EXPECT_EQ(rows, (std::vector<std::string>{"1/10", "3/30", "3/40", "3/50"}));
    Execute("INSERT INTO emp VALUES (20, 1)");
    Execute("UPDATE emp SET leitor = 1 WHERE id = 30");
  }
}

TEST_F(JoinProbeTest, AListedTargetSeesItsRecordsAsTheyStandAtEachRead) {
  // The classes of code 1 are listed once for the run and read by number for each reader:
  // class d leaves the WHERE range and class b is renamed while reader 1 stands on b.
  TDataQuery& query =
      *Prepare("SELECT * FROM leitor l, turma t WHERE t.codigo = 1").DataQuery();
  PrepareJoinedRun(query);
  const TSourceTable& classes = *query.SourceTables[1];
  const std::vector<std::string> rows =
      WalkFirstCells(query, [&](const std::vector<std::string>& read) {
        if (read.size() != 1) return;
        EXPECT_TRUE(classes.Probed);
        EXPECT_FALSE(classes.ListedImages.empty());
        Execute("UPDATE turma SET codigo = 3 WHERE nome = 'd'");
        Execute("UPDATE turma SET nome = 'e' WHERE nome = 'b'");
      });
  EXPECT_EQ(rows, (std::vector<std::string>{"1/b", "2/e", "3/e", "4/e"}));
}

TEST_F(JoinProbeTest, OuterValuesOfAnotherTypeAreConvertedAgainForEveryOuterRow) {
  // Each outer row's value becomes a constant of the code's type: 2.5 and 1e12 stand for no
  // code, NULL for none either, and the rows after them still meet theirs.
  Execute("CREATE TABLE reais (v FLOAT)");
  for (const char* value : {"1.0", "2.5", "NULL", "3.0", "1e12", "4.0"})
    Execute(std::string("INSERT INTO reais VALUES (") + value + ")");
  const std::string text =
      "SELECT * FROM reais r INNER JOIN leitor l ON r.v = l.codigo NOJOINOPTIMIZE";
  TDataQuery& probed = *Prepare(text).DataQuery();
  const std::vector<std::string> rows = RunJoinedRows(probed);
  EXPECT_EQ(rows, (std::vector<std::string>{"1/1/ana", "3/3/caio", "4/4/davi"}));
  TDataQuery& filtered = *Prepare(text).DataQuery();
  EXPECT_EQ(RunJoinedRows(filtered, KeepJoinFilters), rows);
}

TEST_F(JoinProbeTest, AListedTargetsFewRecordsComeInItsKeyOrder) {
  // The classes are stored b, a, c, d and keyed on their name; the loans keyed on their code
  // were stored 30, 5, 10 ... . A listed target reads its filtered records in key order, the
  // deleted loan 60 and the classes its filter leaves out not at all.
  struct TCase {
    std::string text;
    std::vector<std::string> rows;
  };
  const std::vector<TCase> cases = {
      {"SELECT * FROM leitor l, turma t WHERE l.codigo < 3 AND t.nome IN ('d', 'a', 'b') "
       "NOJOINOPTIMIZE",
       {"1/ana/a/-", "1/ana/b/1", "1/ana/d/1", "2/bia/a/-", "2/bia/b/1", "2/bia/d/1"}},
      {"SELECT * FROM leitor l, emp e WHERE l.codigo = 4 AND e.id IN (60, 50, 5, 30, 7) "
       "NOJOINOPTIMIZE",
       {"4/davi/5/-", "4/davi/7/9", "4/davi/30/1", "4/davi/50/3"}},
      {"SELECT * FROM leitor l, turma t WHERE l.codigo = 2 AND t.codigo IS NOT NULL "
       "NOJOINOPTIMIZE",
       {"2/bia/b/1", "2/bia/c/3", "2/bia/d/1"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    TDataQuery& query = *Prepare(c.text).DataQuery();
    EXPECT_EQ(RunJoinedRows(query), c.rows);
    EXPECT_TRUE(EveryTargetProbed(query));
  }
  // Classes changed after the WHERE filter was built, before the listing: d is read as it now
  // stands, and a, renamed e, is asked the filter again and left out.
  const auto change = [&](TDataQuery&) {
    Execute("UPDATE turma SET codigo = 5 WHERE nome = 'd'");
    Execute("UPDATE turma SET nome = 'e' WHERE nome = 'a'");
  };
  TDataQuery& query = *Prepare(cases[0].text).DataQuery();
  EXPECT_EQ(RunJoinedRows(query, change),
            (std::vector<std::string>{"1/ana/b/1", "1/ana/d/5", "2/bia/b/1", "2/bia/d/5"}));
}

TEST_F(JoinProbeTest, AJoinsDriverReadsItsFewFilteredRecordsAsMovesWould) {
  // The loans' driver lists the few records its WHERE filters leave, in the order of the index
  // it is read by (the code, not the physical order), so that loans of one reader reach a
  // result ordered by reader in the order the single table gives them.
  TQueryStatement& alone = Prepare("SELECT id, leitor FROM emp WHERE leitor IN (3, 1) ORDER BY leitor");
  TDataCursor* result = nullptr;
  std::string plan;
  alone.ExecuteStatement(result, {}, false, plan);
  const std::vector<int32_t> byReader = IntegerColumn(*result, 1);
  struct TCase {
    std::string text;
    std::vector<int32_t> ids;
    bool listed;
  };
  const std::vector<TCase> cases = {
      {"SELECT e.id, t.nome FROM emp e, turma t WHERE e.id IN (50, 5, 30, 60, 8) "
       "AND t.nome = 'c' NOJOINOPTIMIZE",
       {5, 30, 50}, true},
      {"SELECT e.id, e.leitor, t.nome FROM emp e, turma t WHERE e.leitor IN (3, 1) "
       "AND t.nome = 'c' ORDER BY e.leitor",
       byReader, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    TQueryStatement& statement = Prepare(c.text);
    statement.ExecuteStatement(result, {}, false, plan);
    EXPECT_EQ(IntegerColumn(*result, 1), c.ids);
    EXPECT_EQ(statement.DataQuery()->SourceTables.front()->Probed, c.listed);
  }
  // A later run lists the records as they then stand.
  TQueryStatement& again = Prepare(cases[0].text);
  again.ExecuteStatement(result, {}, false, plan);
  Execute("DELETE FROM emp WHERE id = 30");
  Execute("INSERT INTO emp VALUES (8, 2)");
  again.ExecuteStatement(result, {}, false, plan);
  EXPECT_EQ(IntegerColumn(*result, 1), (std::vector<int32_t>{5, 8, 50}));
}

TEST_F(JoinProbeTest, AListedDriverSeesItsRecordsAsTheyStandAtEachRead) {
  // Loans 10, 20, 30, 40 and 50 are listed for readers 1 and 3; while the walk stands on loan
  // 10, loan 20 goes, loan 40 passes to reader 2 and loan 30 to reader 3.
  TDataQuery& query = *Prepare("SELECT * FROM emp e, turma t WHERE e.leitor IN (1, 3) "
                               "AND t.nome = 'c' NOJOINOPTIMIZE")
                           .DataQuery();
  PrepareJoinedRun(query);
  std::vector<std::string> rows;
  TSourceTable& driver = *query.SourceTables.front();
  for (bool more = driver.FirstRecordRead(jtNone); more; more = driver.NextRecordRead()) {
    rows.push_back(CellText(driver, 1) + "/" + CellText(driver, 2));
    if (rows.size() != 1) continue;
    EXPECT_TRUE(driver.Probed);
    Execute("DELETE FROM emp WHERE id = 20");
    Execute("UPDATE emp SET leitor = 2 WHERE id = 40");
    Execute("UPDATE emp SET leitor = 3 WHERE id = 30");
  }
  EXPECT_EQ(rows, (std::vector<std::string>{"10/1", "30/3", "50/3"}));
}

TEST_F(JoinProbeTest, ListedRecordsChangedInsideATransactionAreReadAsTheyNowStand) {
  // The listed records of the two tests above, changed the same way while the walk stands on its
  // first row, inside a transaction: the changes stand in the cache, not yet in the files.
  const struct {
    size_t Listed;  // the place of the listed table among the tables
    std::string Text;
    std::vector<std::string> Changes;
    std::vector<std::string> Rows;
  } cases[] = {
      {1, "SELECT * FROM leitor l, turma t WHERE t.codigo = 1",
       {"UPDATE turma SET codigo = 3 WHERE nome = 'd'",
        "UPDATE turma SET nome = 'e' WHERE nome = 'b'"},
       {"1/b", "2/e", "3/e", "4/e"}},
      {0, "SELECT * FROM emp e, turma t WHERE e.leitor IN (1, 3) AND t.nome = 'c' NOJOINOPTIMIZE",
       {"DELETE FROM emp WHERE id = 20", "UPDATE emp SET leitor = 2 WHERE id = 40",
        "UPDATE emp SET leitor = 3 WHERE id = 30"},
       {"10/c", "30/c", "50/c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    directory_->StartTransaction();
    TDataQuery& query = *Prepare(c.Text).DataQuery();
    PrepareJoinedRun(query);
    const TSourceTable& listed = *query.SourceTables[c.Listed];
    const std::vector<std::string> rows =
        WalkFirstCells(query, [&](const std::vector<std::string>& read) {
          if (read.size() != 1) return;
          EXPECT_TRUE(listed.Probed);
          EXPECT_FALSE(listed.ListedImages.empty());
          for (const std::string& change : c.Changes) Execute(change);
        });
    directory_->RollbackTransaction();
    EXPECT_EQ(rows, c.Rows);
  }
}

TEST_F(JoinProbeTest, ListedRecordsAnotherProcessChangesAreSeenUnderStrictChangeDetection) {
  // Rooms 1 and 2 are on floor 1 and listed once for the run, as the driver or as a
  // condition-less join's target; while the walk stands on its first row another process moves
  // room 2 to floor 5. With strict change detection every read asks the files for another
  // process's changes, so room 2 is not read again.
  MakeTable("sala", {.Fields = {Column("codigo", kTypeInteger), Column("nome", kTypeString, 10),
                                Column("andar", kTypeInteger)},
                     .Primary = {.Fields = {1}},
                     .Secondary = {{.Name = "PorAndar", .Fields = {3}}},
                     .Rows = {{1, std::string("a"), 1},
                              {2, std::string("b"), 1},
                              {3, std::string("c"), 2}}});
  const struct {
    size_t Listed;  // the place of sala among the tables
    std::string Text;
    std::vector<std::string> Rows;
  } cases[] = {
      {1, "SELECT * FROM leitor l, sala s WHERE s.andar = 1 AND l.codigo < 3", {"1/1", "2/1"}},
      {0, "SELECT * FROM sala s, leitor l WHERE s.andar = 1 AND l.codigo = 2 NOJOINOPTIMIZE",
       {"1/2"}},
  };
  storage_testing::THelperProcess other(folder_.Path(), CURSOR_HELPER_PATH);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    TDataQuery& query = *Prepare(c.Text).DataQuery();
    TDataSession& session = query.SourceTables[0]->DataCursor->DataSession();
    session.SetStrictChangeDetection(true);
    PrepareJoinedRun(query);
    const TSourceTable& sala = *query.SourceTables[c.Listed];
    const std::vector<std::string> rows =
        WalkFirstCells(query, [&](const std::vector<std::string>& read) {
          if (read.size() != 1) return;
          EXPECT_TRUE(sala.Probed);
          EXPECT_FALSE(sala.ListedImages.empty());
          ASSERT_EQ(other.Ask("modifycode sala 2 5"), "ok");
        });
    session.SetStrictChangeDetection(false);
    EXPECT_EQ(rows, c.Rows);
    ASSERT_EQ(other.Ask("modifycode sala 2 1"), "ok");
  }
}

TEST_F(JoinProbeTest, AValueProbedAgainSeesTheTargetAsItNowStands) {
  // Loans 10, 20 and 30 all probe the classes of code 1 (b and d); while the walk stands on
  // loan 10's last row, b goes, c passes to code 1 and e comes with it. The later loans of
  // reader 1 ask the same value again and find the classes as they now stand. (The loans
  // without a reader meet the class without a code, as on the filter route.)
  TDataQuery& query =
      *Prepare("SELECT * FROM emp e INNER JOIN turma t ON e.leitor = t.codigo NOJOINOPTIMIZE")
           .DataQuery();
  PrepareJoinedRun(query);
  const TSourceTable& classes = *query.SourceTables[1];
  const std::vector<std::string> rows =
      WalkFirstCells(query, [&](const std::vector<std::string>& read) {
        if (read.back() != "10/d") return;
        EXPECT_TRUE(classes.Probed);
        Execute("DELETE FROM turma WHERE nome = 'b'");
        Execute("UPDATE turma SET codigo = 1 WHERE nome = 'c'");
        Execute("INSERT INTO turma VALUES ('e', 1)");
      });
  EXPECT_EQ(rows, (std::vector<std::string>{"5/a", "6/a", "10/b", "10/d", "20/c", "20/d", "20/e",
                                            "30/c", "30/d", "30/e"}));
}

TEST_F(JoinProbeTest, JoinColumnsOfOtherTypesMeetAsTheFilterRouteHasThem) {
  // Small integers and dates, whose equal values are equal bytes, with NULLs and duplicates,
  // met by outer values of their own type and of others: a value the column cannot hold
  // (70,000, 7.5, coming last, where the join goes on through its filter) meets nothing.
  MakeTable("alvo", {.Fields = {Column("id", kTypeInteger), Column("n", kTypeSmallInt),
                                Column("d", kTypeDate)},
                     .Primary = {.Fields = {1}},
                     .Secondary = {{.Name = "PorN", .Fields = {2}}, {.Name = "PorD", .Fields = {3}}},
                     .Rows = {{1, 2, 738000},
                              {2, 7, 738001},
                              {3, 2, TCell{}},
                              {4, TCell{}, 738000},
                              {5, 4464, 738005},
                              {6, 7, 738001}}});
  Execute("CREATE TABLE fonte (i INTEGER, f FLOAT)");
  for (const char* row : {"2, 2.0", "4464, 4464.0", "7, 1e6", "70000, 7.5"})
    Execute(std::string("INSERT INTO fonte VALUES (") + row + ")");
  struct TCase {
    std::string text;
    std::vector<std::string> rows;  // where spelled out
    bool probedToTheEnd = false;
  };
  const std::vector<TCase> cases = {
      {"SELECT * FROM fonte f INNER JOIN alvo a ON f.i = a.n NOJOINOPTIMIZE",
       {"2/2/1/2/738000", "2/2/3/2/-", "4464/4464/5/4464/738005", "7/1e+06/2/7/738001",
        "7/1e+06/6/7/738001"}},
      {"SELECT * FROM fonte f LEFT OUTER JOIN alvo a ON f.f = a.n NOJOINOPTIMIZE",
       {"2/2/1/2/738000", "2/2/3/2/-", "4464/4464/5/4464/738005", "7/1e+06/-/-/-",
        "70000/7.5/-/-/-"}},
      {"SELECT * FROM alvo a INNER JOIN alvo b ON a.d = b.d NOJOINOPTIMIZE", {}, true},
      {"SELECT * FROM alvo a LEFT OUTER JOIN alvo b ON a.n = b.n NOJOINOPTIMIZE", {}, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    TDataQuery& probed = *Prepare(c.text).DataQuery();
    const std::vector<std::string> rows = RunJoinedRows(probed);
    EXPECT_EQ(EveryTargetProbed(probed), c.probedToTheEnd);
    TDataQuery& filtered = *Prepare(c.text).DataQuery();
    EXPECT_EQ(RunJoinedRows(filtered, KeepJoinFilters), rows);
    if (!c.rows.empty()) {
      EXPECT_EQ(rows, c.rows);
    }
  }
}

}  // namespace
}  // namespace qdb::sql_testing
