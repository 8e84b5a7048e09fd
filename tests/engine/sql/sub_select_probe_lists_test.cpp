// A join target whose rows must meet IN (SELECT ...) of its own indexed integer column reads only
// the probed records whose key is among the sub-select's values. Each statement is run beside
// its twin whose outer value is an expression ("+ 0"), which the records are not thinned for:
// both give the same rows in the same order, ties of the ORDER BY included, over NULLs and
// duplicates in the sub-select, deleted items, an empty sub-select, NOT IN and outer joins, and
// again after the sub-select's table changed between two runs of one statement. A joined
// table's IN is asked as its rows are read, on every route a join reads them by.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/engine/sql/prepare_test_support.h"

namespace qdb::sql_testing {
namespace {

class SubSelectProbeListsTest : public PrepareTest {
 protected:
  void SetUp() override {
    PrepareTest::SetUp();
    MakeTable(
        "tipo",
        {.Fields = {Column("codigo", kTypeInteger), Column("nome", kTypeString, 10)},
         .Primary = {.Fields = {1}},
         .Rows = {{2, std::string("dois")}, {1, std::string("um")}, {3, std::string("tres")}}});
    // Items written out of key order, three titles among them (many ties), a few written off.
    std::vector<TRow> items;
    for (int32_t i = 0; i < 36; ++i) {
      const int32_t code = (i * 7) % 36 + 1;
      items.push_back({code, code % 3 + 1, std::string(1, static_cast<char>('a' + code % 4)),
                       code % 5 == 0 ? TCell{1} : TCell{}});
    }
    MakeTable("item",
              {.Fields = {Column("codigo", kTypeInteger), Column("tipo", kTypeInteger),
                          Column("titulo", kTypeString, 10), Column("exclusao", kTypeInteger)},
               .Primary = {.Fields = {1}},
               .Secondary = {{.Name = "PorTipo", .Fields = {2}}},
               .Rows = items});
    MakeTable("autor", {.Fields = {Column("codigo", kTypeInteger), Column("nome", kTypeString, 20)},
                        .Primary = {.Fields = {1}},
                        .Rows = {{1, std::string("ANA SILVA")},
                                 {2, std::string("BRUNO COSTA")},
                                 {3, std::string("SILVANA REIS")}}});
    // Links with duplicates, a NULL item and items that do not exist.
    MakeTable("liga", {.Fields = {Column("item", kTypeInteger), Column("autor", kTypeInteger)},
                       .Rows = {{4, 1},
                                {9, 1},
                                {4, 3},
                                {TCell{}, 1},
                                {99, 3},
                                {17, 2},
                                {22, 3},
                                {30, 1},
                                {12, 2},
                                {35, 3},
                                {7, 1},
                                {9, 3},
                                {0, 1},
                                {25, 3},
                                {26, 1},
                                {3, 2},
                                {21, 3}}});
    // Items deleted after their links were written.
    for (const char* text :
         {"DELETE FROM item WHERE codigo = 7", "DELETE FROM item WHERE codigo = 26"}) {
      TDataCursor* result = nullptr;
      Prepare(text).ExecuteStatement(result, {}, false, plan_);
    }
  }

  // The first column of every row of a run, in the result's order (-1 for NULL).
  std::vector<int32_t> Rows(TQueryStatement& statement) {
    TDataCursor* result = nullptr;
    EXPECT_TRUE(statement.ExecuteStatement(result, {}, false, plan_));
    if (result == nullptr) return {};
    return IntegerColumn(*result, 1, -1);
  }

  // The statement with its IN's outer value made an expression.
  static std::string Twin(std::string text) {
    const std::string column = "i.codigo ";
    const size_t at = text.rfind(column, text.find(" IN ("));
    EXPECT_NE(at, std::string::npos) << text;
    if (at != std::string::npos) text.insert(at + column.size(), "+ 0 ");
    return text;
  }

  void Write(const std::string& text) {
    TDataCursor* result = nullptr;
    Prepare(text).ExecuteStatement(result, {}, false, plan_);
  }

  std::string plan_;
};

constexpr const char* kSilva =
    "(SELECT l.item FROM liga l, autor a WHERE l.autor = a.codigo AND UPPER(a.nome) LIKE "
    "'%SILVA%')";

TEST_F(SubSelectProbeListsTest, TheThinnedListsGiveTheRowsAndTheirOrderOfTheWholeOnes) {
  const std::string silva = kSilva;
  const std::vector<std::string> cases = {
      // The item table probed for each type, ordered by a title many items share.
      "SELECT i.codigo, i.titulo FROM tipo t INNER JOIN item i ON i.tipo = t.codigo WHERE "
      "i.codigo IN " +
          silva + " ORDER BY i.titulo",
      "SELECT i.codigo, i.titulo FROM item i, tipo t WHERE i.tipo = t.codigo AND i.exclusao IS "
      "NULL AND "
      "i.codigo IN " +
          silva + " ORDER BY i.titulo",
      "SELECT i.codigo, i.titulo FROM item i, tipo t WHERE i.tipo = t.codigo AND i.codigo IN " +
          silva,
      // NULLs, duplicates and missing items among the values; none at all.
      "SELECT i.codigo, i.titulo FROM tipo t INNER JOIN item i ON i.tipo = t.codigo WHERE i.codigo "
      "IN "
      "(SELECT item FROM liga) ORDER BY i.titulo",
      "SELECT i.codigo, i.titulo FROM tipo t INNER JOIN item i ON i.tipo = t.codigo WHERE i.codigo "
      "IN "
      "(SELECT item FROM liga WHERE autor > 100) ORDER BY i.titulo",
      "SELECT i.codigo, i.titulo FROM tipo t INNER JOIN item i ON i.tipo = t.codigo WHERE i.codigo "
      "IN "
      "(SELECT item * 1 FROM liga WHERE autor <> 2) AND i.titulo <> 'b' ORDER BY i.titulo",
      // NOT IN and an outer join's target keep their lists whole.
      "SELECT i.codigo, i.titulo FROM tipo t INNER JOIN item i ON i.tipo = t.codigo WHERE i.codigo "
      "NOT IN " +
          silva + " ORDER BY i.titulo",
      "SELECT t.codigo, i.titulo FROM tipo t LEFT OUTER JOIN item i ON i.tipo = t.codigo WHERE "
      "i.codigo IN " +
          silva + " ORDER BY i.titulo",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    try {
      const std::vector<int32_t> twin = Rows(Prepare(Twin(text)));
      EXPECT_EQ(Rows(Prepare(text)), twin);
    } catch (const EQDBEngineError& e) {
      ADD_FAILURE() << e.what();
    }
  }
  // The first case's rows, so that the comparison above stands on rows, ties among them.
  EXPECT_EQ(Rows(Prepare(cases[0])), (std::vector<int32_t>{4, 9, 21, 25, 30, 22, 35}));
}

// The IN of a table the driver joins to is asked as that table's rows are read, on whichever
// route the join reads them; each joined statement (its order fixed) gives the items of the
// item table's statement alone, where the IN is asked of each row.
TEST_F(SubSelectProbeListsTest, AJoinedTableMeetsItsInOnEveryRouteItsRowsAreReadBy) {
  const std::string in = std::string("i.codigo IN ") + kSilva;
  struct TCase {
    std::string Joined;  // FROM and WHERE of the join, the item table not its driver
    std::string Alone;   // WHERE of the item table alone
  };
  const std::vector<TCase> cases = {
      // Probed through the type index, for each type.
      {"FROM tipo t INNER JOIN item i ON i.tipo = t.codigo WHERE " + in, in},
      // A range no probe answers: the target's filter is reset for each type.
      {"FROM tipo t INNER JOIN item i ON i.tipo >= t.codigo WHERE t.codigo = 3 AND " + in,
       in + " AND i.tipo >= 3"},
      // A column no index serves.
      {"FROM tipo t INNER JOIN item i ON i.exclusao = t.codigo WHERE " + in,
       in + " AND i.exclusao = 1"},
      // A condition-less join: the target's records listed once and read by number.
      {"FROM tipo t, item i WHERE t.codigo = 2 AND " + in, in},
      // The item table between the driver and a join of its own.
      {"FROM tipo t INNER JOIN item i ON i.tipo = t.codigo INNER JOIN autor a ON a.codigo = "
       "i.tipo WHERE " +
           in,
       in},
      // Its probe kept while the join before it steps.
      {"FROM tipo t, autor a, item i WHERE i.tipo = t.codigo AND a.codigo = 1 AND " + in, in},
      // The IN inside an OR of the item's columns, and NOT IN.
      {"FROM tipo t INNER JOIN item i ON i.tipo = t.codigo WHERE (" + in + " OR i.titulo = 'b')",
       "(" + in + " OR i.titulo = 'b')"},
      {"FROM tipo t INNER JOIN item i ON i.tipo = t.codigo WHERE i.codigo NOT IN " +
           std::string(kSilva),
       "i.codigo NOT IN " + std::string(kSilva)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Joined);
    try {
      const std::vector<int32_t> expected =
          Rows(Prepare("SELECT i.codigo FROM item i WHERE " + c.Alone + " ORDER BY 1"));
      EXPECT_FALSE(expected.empty());
      EXPECT_EQ(Rows(Prepare("SELECT i.codigo " + c.Joined + " ORDER BY 1 NOJOINOPTIMIZE")),
                expected);
    } catch (const EQDBEngineError& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

TEST_F(SubSelectProbeListsTest, EachRunThinsByTheValuesOfItsOwnSubSelect) {
  const std::string text =
      std::string(
          "SELECT i.codigo, i.titulo FROM tipo t INNER JOIN item i ON i.tipo = "
          "t.codigo WHERE i.codigo IN ") +
      kSilva + " ORDER BY i.titulo";
  TQueryStatement& statement = Prepare(text);
  TQueryStatement& twin = Prepare(Twin(text));
  EXPECT_EQ(Rows(statement), Rows(twin));
  Write("INSERT INTO liga VALUES (5, 1)");
  Write("DELETE FROM liga WHERE item = 9");
  Write("UPDATE autor SET nome = 'BRUNO SILVA' WHERE codigo = 2");
  const std::vector<int32_t> changed = Rows(twin);
  EXPECT_EQ(Rows(statement), changed);
  EXPECT_NE(std::find(changed.begin(), changed.end(), 5), changed.end());
  // Items added and deleted between runs.
  Write("INSERT INTO item VALUES (40, 2, 'a', NULL)");
  Write("INSERT INTO liga VALUES (40, 3)");
  Write("DELETE FROM item WHERE codigo = 4");
  EXPECT_EQ(Rows(statement), Rows(twin));
}

}  // namespace
}  // namespace qdb::sql_testing
