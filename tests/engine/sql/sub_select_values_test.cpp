// A canned IN (SELECT ...) of one integer column answers its outer rows from the column's values,
// collected as its rows are made, without writing the rows; anything the values cannot answer
// (a NULL outer value, one of another type, a sub-select of another shape) takes the rows. Each
// statement is run beside its twin with the plan asked for, which writes the rows and filters
// them: both give the same rows. Then a prepared statement run again after its sub-select's
// table changed, in this session and in another process.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sql/query_statement.h"
#include "tests/engine/sql/prepare_test_support.h"
#include "tests/engine/storage/database_test_support.h"

namespace qdb::sql_testing {
namespace {

class SubSelectValuesTest : public PrepareTest {
 protected:
  void SetUp() override {
    PrepareTest::SetUp();
    std::vector<TRow> readers;
    for (int32_t i = 1; i <= 30; ++i) readers.push_back({i, "leitor " + std::to_string(i)});
    MakeTable("leitor", {.Fields = {Column("codigo", kTypeInteger), Column("nome", kTypeString, 20)},
                         .Primary = {.Fields = {1}},
                         .Rows = readers});
    // No index: the sub-selects of these tables are canned.
    MakeTable("solto", {.Fields = {Column("y", kTypeInteger)},
                        .Rows = {{29}, {5}, {2000}, {10}, {5}}});
    MakeTable("zeros", {.Fields = {Column("y", kTypeInteger)},
                        .Rows = {{TCell{}}, {3}, {0}, {3}, {-2}}});
    MakeTable("nomes", {.Fields = {Column("n", kTypeString, 20)},
                        .Rows = {{std::string("leitor 7")}, {std::string("LEITOR 8")},
                                 {std::string("leitor 9 ")}}});
    MakeTable("t", {.Fields = {Column("x", kTypeInteger)}, .Rows = {{1}, {TCell{}}, {3}}});
    MakeTable("u", {.Fields = {Column("x", kTypeInteger)}, .Rows = {{5}, {7}, {5}}});
    MakeTable("autor", {.Fields = {Column("codigo", kTypeInteger), Column("nome", kTypeString, 20)},
                        .Primary = {.Fields = {1}},
                        .Rows = {{1, std::string("ANA SILVA")},
                                 {2, std::string("BRUNO COSTA")},
                                 {3, std::string("SILVANA REIS")}}});
    MakeTable("liga", {.Fields = {Column("item", kTypeInteger), Column("autor", kTypeInteger)},
                       .Rows = {{4, 1}, {9, 1}, {4, 3}, {TCell{}, 1}, {17, 2}, {22, 3}, {0, 1}}});
  }

  // The first column of every row of a run (-1 for NULL), the plan asked for when `plan`.
  std::vector<int32_t> Rows(TQueryStatement& statement, bool plan = false) {
    TDataCursor* result = nullptr;
    EXPECT_TRUE(statement.ExecuteStatement(result, {}, plan, plan_));
    if (result == nullptr) return {};
    return IntegerColumn(*result, 1, -1);
  }

  // Whether the statement's (first) sub-select left its rows unwritten in its last run.
  static bool ValuesOnly(TQueryStatement& statement) {
    return !statement.DataQuery()->SubQueries.at(0)->SubSelectRowsWritten;
  }

  std::string plan_;
};

TEST_F(SubSelectValuesTest, TheValuesAnswerAsTheWrittenRowsDo) {
  struct TCase {
    std::string text;
    std::vector<int32_t> rows;
    bool valuesOnly;  // the run ends without the sub-select's rows written
  };
  const std::vector<TCase> cases = {
      {"SELECT codigo FROM leitor WHERE codigo IN (SELECT y FROM solto)", {5, 10, 29}, true},
      {"SELECT codigo FROM leitor WHERE codigo NOT IN (SELECT y FROM solto) AND codigo > 26",
       {27, 28, 30}, true},
      // NULLs and duplicates in the column; a zero is no NULL.
      {"SELECT codigo FROM leitor WHERE codigo - 4 IN (SELECT y FROM zeros) AND codigo < 9",
       {2, 4, 7}, true},
      {"SELECT codigo FROM leitor WHERE codigo - 4 NOT IN (SELECT y FROM zeros) AND codigo < 9",
       {1, 3, 5, 6, 8}, true},
      // A NULL outer value (NULL = NULL in this dialect) asks for the rows after a first outer
      // row the values answered.
      {"SELECT x FROM t WHERE x IN (SELECT y FROM zeros)", {-1, 3}, false},
      {"SELECT x FROM t WHERE x NOT IN (SELECT y FROM zeros)", {1}, false},
      {"SELECT x FROM t WHERE x IN (SELECT y FROM zeros WHERE y IS NOT NULL)", {3}, false},
      {"SELECT x FROM t WHERE x IN (SELECT y FROM zeros WHERE y > 5)", {}, false},
      // An empty sub-select.
      {"SELECT codigo FROM leitor WHERE codigo IN (SELECT y FROM solto WHERE y > 5000)", {}, true},
      {"SELECT codigo FROM leitor WHERE codigo NOT IN (SELECT y FROM solto WHERE y > 5000) AND "
       "codigo < 3",
       {1, 2}, true},
      // Shapes whose rows are written.
      {"SELECT codigo FROM leitor WHERE codigo IN (SELECT DISTINCT y FROM solto)", {5, 10, 29},
       false},
      {"SELECT codigo FROM leitor WHERE codigo IN (SELECT y FROM solto ORDER BY y DESC)",
       {5, 10, 29}, false},
      {"SELECT codigo FROM leitor WHERE codigo IN (SELECT y FROM solto GROUP BY y)", {5, 10, 29},
       false},
      {"SELECT codigo FROM leitor WHERE codigo IN (SELECT MIN(y) FROM solto)", {5}, false},
      {"SELECT codigo FROM leitor WHERE codigo IN (SELECT y FROM solto TOP 2)", {5}, false},
      {"SELECT codigo FROM leitor WHERE nome IN (SELECT n FROM nomes)", {7, 9}, false},
      // A join, as the author search's.
      {"SELECT codigo FROM leitor WHERE codigo IN (SELECT g.item FROM liga g, autor a WHERE "
       "g.autor = a.codigo AND UPPER(a.nome) LIKE '%SILVA%')",
       {4, 9, 22}, true},
      {"SELECT codigo FROM leitor WHERE codigo IN (SELECT y * 2 FROM solto)", {10, 20}, true},
      // Outer values taken into the column's type: one no integer can equal, one that is whole,
      // a text that is no number.
      {"SELECT codigo FROM leitor WHERE codigo + 0.5 IN (SELECT y FROM solto)", {}, false},
      {"SELECT codigo FROM leitor WHERE codigo * 1.0 IN (SELECT y FROM solto)", {5, 10, 29}, true},
      // Sub-selects within sub-selects.
      {"SELECT codigo FROM leitor WHERE codigo IN (SELECT y FROM solto WHERE y IN (SELECT x FROM "
       "u))",
       {5}, true},
      // A joined table's probe lists thinned by the values; below an outer join.
      {"SELECT u.x FROM u, leitor l WHERE u.x = l.codigo AND l.codigo IN (SELECT y FROM solto)",
       {5, 5}, true},
      {"SELECT u.x FROM u LEFT OUTER JOIN leitor l ON u.x = l.codigo WHERE l.codigo IN (SELECT y "
       "FROM solto) ORDER BY 1",
       {5, 5}, true},
      {"SELECT u.x FROM u LEFT OUTER JOIN leitor l ON u.x = l.codigo WHERE l.codigo NOT IN "
       "(SELECT y FROM solto) ORDER BY 1",
       {7}, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      TQueryStatement& statement = Prepare(c.text);
      EXPECT_EQ(Rows(statement), c.rows);
      EXPECT_EQ(ValuesOnly(statement), c.valuesOnly);
      TQueryStatement& twin = Prepare(c.text);
      EXPECT_EQ(Rows(twin, true), c.rows);
      EXPECT_FALSE(ValuesOnly(twin));
    } catch (const EQDBEngineError& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

TEST_F(SubSelectValuesTest, EachRunTakesTheValuesOfItsTablesAsTheyStand) {
  using TCodes = std::vector<int32_t>;
  // A canned sub-select (an expression) of a keyed table another process can change.
  MakeTable("chaves", {.Fields = {Column("y", kTypeInteger)},
                       .Primary = {.Fields = {1}},
                       .Rows = {{29}, {5}, {10}}});
  TQueryStatement& codes =
      Prepare("SELECT codigo FROM leitor WHERE codigo IN (SELECT y * 1 FROM chaves)");
  EXPECT_EQ(Rows(codes), (TCodes{5, 10, 29}));
  EXPECT_TRUE(ValuesOnly(codes));
  Execute("INSERT INTO chaves VALUES (7)");
  Execute("DELETE FROM chaves WHERE y = 10");
  EXPECT_EQ(Rows(codes), (TCodes{5, 7, 29}));
  storage_testing::THelperProcess other(folder_.Path(), CURSOR_HELPER_PATH);
  ASSERT_EQ(other.Ask("appendcode chaves 12"), "ok");
  ASSERT_EQ(other.Ask("deletecode chaves 5"), "ok");
  EXPECT_EQ(Rows(codes), (TCodes{7, 12, 29}));
  EXPECT_TRUE(ValuesOnly(codes));
  // A run with the plan asked for writes its rows and answers from them, not from the values
  // of the run before.
  Execute("INSERT INTO chaves VALUES (3)");
  Execute("DELETE FROM chaves WHERE y = 7");
  EXPECT_EQ(Rows(codes, true), (TCodes{3, 12, 29}));
  EXPECT_FALSE(ValuesOnly(codes));

  // A run whose NULL outer value had the rows written, then runs after changes.
  TQueryStatement& nulls = Prepare("SELECT x FROM t WHERE x IN (SELECT y FROM zeros)");
  EXPECT_EQ(Rows(nulls), (TCodes{-1, 3}));
  EXPECT_EQ(Rows(nulls), (TCodes{-1, 3}));
  Execute("DELETE FROM zeros WHERE y IS NULL");
  Execute("INSERT INTO zeros VALUES (1)");
  EXPECT_EQ(Rows(nulls), (TCodes{1, 3}));
  EXPECT_FALSE(ValuesOnly(nulls));
  Execute("DELETE FROM t WHERE x IS NULL");
  EXPECT_EQ(Rows(nulls), (TCodes{1, 3}));
  EXPECT_TRUE(ValuesOnly(nulls));
}

}  // namespace
}  // namespace qdb::sql_testing
