// IN (SELECT ...) and NOT IN run end to end: one filter on the sub-select's result per run, its
// outer value taken again for every outer row, over a live and a canned sub-select, the
// two-valued NULL rules, the plan's section written once, and the single column it may have.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/cursor/filter.h"
#include "tests/engine/sql/prepare_test_support.h"

namespace qdb::sql_testing {
namespace {

class SubSelectTest : public PrepareTest {
 protected:
  void SetUp() override {
    PrepareTest::SetUp();
    std::vector<TRow> readers;
    for (int32_t i = 1; i <= 1000; ++i) readers.push_back({i, "leitor " + std::to_string(i)});
    MakeTable("leitor", {.Fields = {Column("codigo", kTypeInteger), Column("nome", kTypeString, 20)},
                         .Primary = {.Fields = {1}},
                         .Rows = readers});
    const std::vector<TRow> codes = {{999}, {5}, {2000}, {10}, {5}};
    // The same codes with an index on them (a live sub-select) and without (a canned one).
    MakeTable("indexado", {.Fields = {Column("y", kTypeInteger)},
                           .Secondary = {{.Name = "PorY", .Fields = {1}}},
                           .Rows = codes});
    MakeTable("solto", {.Fields = {Column("y", kTypeInteger)}, .Rows = codes});
    MakeTable("t", {.Fields = {Column("x", kTypeInteger)}, .Rows = {{1}, {TCell{}}, {3}}});
    MakeTable("u", {.Fields = {Column("x", kTypeInteger)}, .Rows = {{5}, {7}, {5}}});
  }

  // The integer first column of every row of a run, in the result's order (-1 for NULL), the
  // run given one integer parameter when asked.
  std::vector<int32_t> Rows(TQueryStatement& statement, bool plan = false,
                            std::optional<int32_t> parameter = {}) {
    TDataCursor* result = nullptr;
    TFieldDefinition definition;
    definition.FieldNum = 1;
    definition.DataType = kTypeInteger;
    definition.DataSize = sizeof(int32_t);
    const TFieldDefinition* definitions[] = {&definition};
    uint8_t record[1 + sizeof(int32_t)] = {1};
    TStatementParameterValues parameters;
    if (parameter) {
      std::memcpy(record + 1, &*parameter, sizeof(int32_t));
      parameters = {definitions, record};
    }
    EXPECT_TRUE(statement.ExecuteStatement(result, parameters, plan, plan_));
    if (result == nullptr) return {};
    return IntegerColumn(*result, 1, -1);
  }

  std::string plan_;
};

TEST_F(SubSelectTest, EachOuterRowResetsTheOneFilterOnTheSubSelect) {
  struct TShape {
    std::string table;
    std::string outer;
    // A canned sub-select answers an outer integer column from its values, with no filter.
    bool filtered;
  };
  for (const TShape& shape : {TShape{"indexado", "codigo", true}, TShape{"solto", "codigo", false},
                              TShape{"solto", "codigo + 0", true}}) {
    const std::string& table = shape.table;
    SCOPED_TRACE(table + " " + shape.outer);
    TQueryStatement& in = Prepare("SELECT codigo FROM leitor WHERE " + shape.outer +
                                  " IN (SELECT y FROM " + table + ")");
    TDataQuery& sub = *in.DataQuery()->SubQueries.at(0);
    EXPECT_EQ(sub.IsLiveResult, table == "indexado");
    EXPECT_EQ(Rows(in), (std::vector<int32_t>{5, 10, 999}));
    EXPECT_EQ(sub.ResultTable->Filters().size(), shape.filtered ? 1u : 0u);
    if (shape.filtered) {
      ASSERT_NE(sub.SubSelectFilterHandle, 0);
      EXPECT_EQ(
          sub.ResultTable->FindFilter(sub.SubSelectFilterHandle).FilterTokens()->TokenOperator,
          eoEQ);
    }
    // A second run starts with a filter of its own, not a second one beside the first.
    EXPECT_EQ(Rows(in), (std::vector<int32_t>{5, 10, 999}));
    EXPECT_EQ(sub.ResultTable->Filters().size(), shape.filtered ? 1u : 0u);

    TQueryStatement& notIn = Prepare("SELECT codigo FROM leitor WHERE codigo NOT IN (SELECT y FROM " +
                                     table + ") AND codigo > 990");
    EXPECT_EQ(Rows(notIn), (std::vector<int32_t>{991, 992, 993, 994, 995, 996, 997, 998, 1000}));
    TQueryStatement& count = Prepare("SELECT codigo FROM leitor WHERE codigo NOT IN (SELECT y FROM " +
                                     table + ")");
    EXPECT_EQ(Rows(count).size(), 997u);
  }
}

TEST_F(SubSelectTest, TheOuterValueMayBeAnExpressionAndTheSubSelectHaveConditions) {
  struct TCase {
    std::string text;
    std::vector<int32_t> rows;
  };
  const std::vector<TCase> cases = {
      {"SELECT codigo FROM leitor WHERE codigo + 1 IN (SELECT y FROM solto)", {4, 9, 998}},
      {"SELECT codigo FROM leitor WHERE codigo IN (SELECT y FROM solto WHERE y > 5)", {10, 999}},
      {"SELECT codigo FROM leitor WHERE codigo < 12 AND codigo IN (SELECT y * 2 FROM indexado)",
       {10}},
      // Two-valued NULL rules: a NULL outer value matches no code, so NOT IN holds for it.
      {"SELECT x FROM t WHERE x NOT IN (SELECT y FROM solto WHERE y < 3)", {1, -1, 3}},
      {"SELECT x FROM t WHERE x IN (SELECT codigo FROM leitor WHERE codigo < 3)", {1}},
      // In a join the condition is still tested on the rows being joined.
      {"SELECT l.codigo FROM t, leitor l WHERE t.x = l.codigo AND l.codigo IN (SELECT y FROM "
       "indexado) ",
       {}},
      {"SELECT l.codigo FROM t, leitor l WHERE t.x = l.codigo AND l.codigo NOT IN (SELECT y FROM "
       "solto) ORDER BY 1",
       {1, 3}},
      {"SELECT l.codigo FROM solto s, leitor l WHERE s.y = l.codigo AND l.codigo IN (SELECT x "
       "FROM t) ",
       {}},
      {"SELECT l.codigo FROM solto s, leitor l WHERE s.y = l.codigo AND l.codigo + 994 IN "
       "(SELECT y * 1 FROM solto) ORDER BY 1",
       {5, 5}},
      {"SELECT x FROM t WHERE x NOT IN (SELECT codigo FROM leitor WHERE codigo < 3)", {-1, 3}},
      // Asked as the joined table's rows are read, and again on the joined row; never so below
      // an outer join, where a refused row would come back as NULLs.
      {"SELECT u.x FROM u, leitor l WHERE u.x = l.codigo AND l.codigo IN (SELECT y FROM solto)",
       {5, 5}},
      {"SELECT u.x FROM u, leitor l WHERE u.x = l.codigo AND l.codigo NOT IN (SELECT y FROM "
       "solto) ORDER BY 1",
       {7}},
      {"SELECT u.x FROM u LEFT OUTER JOIN leitor l ON u.x = l.codigo WHERE l.codigo NOT IN "
       "(SELECT y FROM solto) ORDER BY 1",
       {7}},
      {"SELECT u.x FROM u LEFT OUTER JOIN leitor l ON u.x = l.codigo WHERE l.codigo IN "
       "(SELECT y FROM solto) ORDER BY 1",
       {5, 5}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      EXPECT_EQ(Rows(Prepare(c.text)), c.rows);
    } catch (const EQDBEngineError& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

TEST_F(SubSelectTest, ThePlanShowsTheSubQueryExecutionOnce) {
  // A canned sub-select whose outer values come with a NULL among them too.
  TQueryStatement& canned = Prepare("SELECT x FROM t WHERE x IN (SELECT y FROM solto)");
  Rows(canned, true);
  const std::string cannedSection =
      "Sub-Query Execution\r\n-------------------\r\n\r\nThe expression:\r\n\r\nx IN ";
  const size_t first = plan_.find(cannedSection);
  ASSERT_NE(first, std::string::npos) << plan_;
  EXPECT_EQ(plan_.find(cannedSection, first + 1), std::string::npos) << plan_;

  TQueryStatement& statement =
      Prepare("SELECT codigo FROM leitor WHERE codigo IN (SELECT y FROM indexado)");
  Rows(statement, true);
  const std::string plan = plan_;
  const std::string section =
      "Sub-Query Execution\r\n-------------------\r\n\r\nThe expression:\r\n\r\ncodigo IN ";
  const size_t at = plan.find(section);
  ASSERT_NE(at, std::string::npos) << plan;
  EXPECT_EQ(plan.find(section, at + 1), std::string::npos) << plan;
  // The index on y answers the filter.
  const size_t sentence = plan.find("\r\n\r\n", at + section.size()) + 4;
  EXPECT_EQ(plan.substr(sentence).rfind("is OPTIMIZED and is estimated to cost ", 0), 0u) << plan;
}

TEST_F(SubSelectTest, AnInSubQueryHasOneColumn) {
  ExpectPrepareFailures(
      *this, {{"SELECT codigo FROM leitor WHERE codigo IN (SELECT y, y FROM solto)",
               "The number of columns in an IN sub-query cannot be more than 1 in SELECT SQL "
               "statement",
               1, 54}});
}


TEST_F(SubSelectTest, LaterOuterRowsProbeTheIndexTheFilterIsServedBy) {
  // Codes with an index and a NULL, texts with an index, and a code deleted from the indexed
  // table: the probe of each outer row answers as the filter's rebuild did, the sub-select's own
  // WHERE filters and deleted rows included.
  MakeTable("nulos", {.Fields = {Column("y", kTypeInteger)},
                      .Secondary = {{.Name = "PorY", .Fields = {1}}},
                      .Rows = {{TCell{}}, {1}, {1}}});
  MakeTable("nomes", {.Fields = {Column("n", kTypeString, 20)},
                      .Secondary = {{.Name = "PorN", .Fields = {1}}},
                      .Rows = {{std::string("leitor 7")}, {std::string("LEITOR 8")},
                               {std::string("leitor 9 ")}}});
  // A canned column whose NULL must not stand for a zero, beside duplicates.
  MakeTable("zeros", {.Fields = {Column("y", kTypeInteger)},
                      .Rows = {{TCell{}}, {3}, {0}, {3}, {-2}}});
  TQueryStatement& remove = Prepare("DELETE FROM indexado WHERE y = 999");
  TDataCursor* removed = nullptr;
  remove.ExecuteStatement(removed, {}, false, plan_);
  struct TCase {
    std::string text;
    std::vector<int32_t> rows;
    bool probes = true;  // an outer value no code can equal leaves the filter to answer
  };
  const std::vector<TCase> cases = {
      {"SELECT codigo FROM leitor WHERE codigo IN (SELECT y FROM indexado)", {5, 10}},
      {"SELECT codigo FROM leitor WHERE codigo IN (SELECT y FROM indexado WHERE y > 6)", {10}},
      {"SELECT codigo FROM leitor WHERE codigo NOT IN (SELECT y FROM indexado WHERE y <> 10) "
       "AND codigo < 12",
       {1, 2, 3, 4, 6, 7, 8, 9, 10, 11}},
      {"SELECT codigo FROM leitor WHERE codigo IN (SELECT y FROM solto WHERE y < 999)", {5, 10}},
      // NULL = NULL in this dialect.
      {"SELECT x FROM t WHERE x IN (SELECT y FROM nulos)", {1, -1}},
      {"SELECT x FROM t WHERE x NOT IN (SELECT y FROM nulos)", {3}},
      {"SELECT y FROM nulos WHERE y IN (SELECT x FROM t)", {-1, 1, 1}},
      {"SELECT codigo FROM leitor WHERE codigo * 1.0 IN (SELECT y FROM indexado)", {5, 10}},
      {"SELECT codigo FROM leitor WHERE codigo + 0.5 IN (SELECT y FROM indexado)", {}, false},
      {"SELECT codigo FROM leitor WHERE nome IN (SELECT n FROM nomes)", {7, 9}},
      {"SELECT codigo FROM leitor WHERE codigo - 2 IN (SELECT y FROM zeros WHERE y <> 0)", {5}},
      {"SELECT codigo FROM leitor WHERE codigo - 4 IN (SELECT y FROM zeros) AND codigo < 9",
       {2, 4, 7}},
      {"SELECT codigo FROM leitor WHERE codigo IN (SELECT y FROM zeros WHERE y > 3)", {}},
      {"SELECT codigo FROM leitor WHERE codigo NOT IN (SELECT y FROM zeros) AND codigo < 6",
       {1, 2, 4, 5}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    TQueryStatement& statement = Prepare(c.text);
    EXPECT_EQ(Rows(statement), c.rows);
    const TDataQuery& sub = *statement.DataQuery()->SubQueries.at(0);
    // Probed, or answered from the values without the sub-select's rows written.
    EXPECT_EQ(sub.SubSelectProbes || !sub.SubSelectRowsWritten, c.probes);
  }
  // The sub-select's table changed between two runs of one statement.
  TQueryStatement& again = Prepare("SELECT codigo FROM leitor WHERE codigo IN (SELECT y FROM indexado)");
  EXPECT_EQ(Rows(again), (std::vector<int32_t>{5, 10}));
  TDataCursor* written = nullptr;
  Prepare("INSERT INTO indexado VALUES (7)").ExecuteStatement(written, {}, false, plan_);
  Prepare("DELETE FROM indexado WHERE y = 10").ExecuteStatement(written, {}, false, plan_);
  EXPECT_EQ(Rows(again), (std::vector<int32_t>{5, 7}));
  // A parameter of the sub-select, another value each run.
  TQueryStatement& statement = Prepare(
      "SELECT codigo FROM leitor WHERE codigo IN (SELECT y FROM solto WHERE y <> ?)");
  EXPECT_EQ(Rows(statement, false, 10), (std::vector<int32_t>{5, 999}));
  EXPECT_EQ(Rows(statement, false, 5), (std::vector<int32_t>{10, 999}));
}

}  // namespace
}  // namespace qdb::sql_testing
