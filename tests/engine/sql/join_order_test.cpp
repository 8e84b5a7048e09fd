// Join ordering by the rows a whole plan reads: a driver picked for its WHERE range rather than
// for being the smallest table, and every statement giving the rows it gives in its declared
// order (NOJOINOPTIMIZE).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/sql/join_run_support.h"
#include "tests/engine/sql/prepare_test_support.h"

namespace qdb::sql_testing {
namespace {

class JoinOrderTest : public PrepareTest {
 protected:
  void SetUp() override {
    PrepareTest::SetUp();
    MakeTable("tipo", {.Fields = {Column("codigo", kTypeInteger), Column("nome", kTypeString, 8)},
                       .Primary = {.Fields = {1}},
                       .Rows = {{1, std::string("livro")}, {2, std::string("revista")},
                                {3, std::string("mapa")}}});
    MakeTable("editora", {.Fields = {Column("codigo", kTypeInteger)},
                          .Primary = {.Fields = {1}},
                          .Rows = {{1}, {2}, {3}, {4}, {5}, {6}}});
    // Sixty items: type 1 + code % 3 (none for every tenth), publisher 1 + code % 5 (none of
    // publisher 6).
    std::vector<TRow> items;
    for (int32_t code = 1; code <= 60; ++code)
      items.push_back({code, code % 10 == 0 ? TCell{} : TCell{1 + code % 3}, 1 + code % 5});
    MakeTable("item", {.Fields = {Column("codigo", kTypeInteger), Column("tipo", kTypeInteger),
                                  Column("editora", kTypeInteger)},
                       .Primary = {.Fields = {1}},
                       .Secondary = {{.Name = "PorTipo", .Fields = {2}},
                                     {.Name = "PorEditora", .Fields = {3}}},
                       .Rows = items});
    // Index topics of a few items, two for item 3.
    MakeTable("topico", {.Fields = {Column("item", kTypeInteger), Column("pagina", kTypeInteger)},
                         .Secondary = {{.Name = "PorItem", .Fields = {1}}},
                         .Rows = {{3, 1}, {3, 2}, {5, 7}, {12, 4}, {99, 1}}});
  }
};

TEST_F(JoinOrderTest, TheItemSheetDrivesFromTheRangeOfItsItems) {
  TDataQuery& query = *Prepare(
                           "SELECT * FROM tipo, editora, item WHERE item.tipo = tipo.codigo AND "
                           "item.editora = editora.codigo AND item.codigo >= 1 AND "
                           "item.codigo <= 6")
                           .DataQuery();
  const std::vector<std::string> rows = RunJoinedRows(query);
  EXPECT_EQ(query.SourceTables.front()->AliasName(), "item");
  EXPECT_EQ(rows.size(), 6u);
}

TEST_F(JoinOrderTest, ReorderedJoinsGiveTheRowsOfTheDeclaredOrder) {
  const std::vector<std::string> texts = {
      "SELECT * FROM tipo, editora, item WHERE item.tipo = tipo.codigo AND "
      "item.editora = editora.codigo AND item.codigo >= 1 AND item.codigo <= 12",
      "SELECT * FROM item, tipo WHERE item.tipo = tipo.codigo AND tipo.codigo = 2",
      "SELECT * FROM item i INNER JOIN tipo t ON i.tipo = t.codigo "
      "INNER JOIN editora e ON i.editora = e.codigo WHERE e.codigo = 3",
      "SELECT * FROM editora e INNER JOIN item i ON e.codigo = i.editora "
      "LEFT OUTER JOIN topico p ON i.codigo = p.item WHERE i.codigo <= 13",
      "SELECT * FROM topico p INNER JOIN item i ON p.item = i.codigo "
      "INNER JOIN tipo t ON i.tipo = t.codigo",
      "SELECT * FROM tipo t, editora e, item i WHERE i.tipo = t.codigo AND t.codigo >= 2 AND "
      "e.codigo <= 2",
      "SELECT * FROM item i, topico p, tipo t WHERE i.codigo = p.item AND i.tipo = t.codigo",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const std::vector<std::string> declared =
        Sorted(RunJoinedRows(*Prepare(text + " NOJOINOPTIMIZE").DataQuery()));
    EXPECT_FALSE(declared.empty());
    EXPECT_EQ(Sorted(RunJoinedRows(*Prepare(text).DataQuery())), declared);
  }
}

// c is the smallest table and its index serves its join, but the join's condition reads b as
// well as a: c cannot drive, for the tables' rows the condition needs would be read after it.
// Each statement gives the rows a nested loop finds, whatever the order.
TEST_F(JoinOrderTest, AConditionReadingTwoEarlierTablesKeepsThemBeforeItsTarget) {
  std::vector<TRow> as;
  std::vector<TRow> bs;
  for (int32_t x = 1; x <= 6; ++x) {
    as.push_back({x, x % 3});
    bs.push_back({x, 0});
    bs.push_back({x, 1});
  }
  const std::vector<TRow> cs = {{1, 0}, {2, 1}};
  // Indexes on a.x and b.z make c the cheapest driver but for the condition.
  MakeTable("a", {.Fields = {Column("x", kTypeInteger), Column("y", kTypeInteger)},
                  .Primary = {.Fields = {1}},
                  .Rows = as});
  MakeTable("b", {.Fields = {Column("x", kTypeInteger), Column("z", kTypeInteger)},
                  .Secondary = {{.Name = "PorZ", .Fields = {2}}},
                  .Rows = bs});
  MakeTable("c", {.Fields = {Column("k", kTypeInteger), Column("m", kTypeInteger)},
                  .Primary = {.Fields = {1}},
                  .Rows = cs});
  auto value = [](const TRow& row, size_t cell) { return std::get<int32_t>(row[cell]); };
  // The nested loop's count of the rows a condition on (a.y, b.z, c.k, c.m) keeps.
  auto count = [&](auto keeps) {
    size_t rows = 0;
    for (const TRow& a : as)
      for (const TRow& b : bs)
        for (const TRow& c : cs)
          rows += value(a, 0) == value(b, 0) &&
                          keeps(value(a, 1), value(b, 1), value(c, 0), value(c, 1))
                      ? 1
                      : 0;
    return rows;
  };
  const struct {
    std::string condition;
    size_t rows;
  } cases[] = {
      {"c.k = a.y + b.z", count([](int y, int z, int k, int) { return k == y + z; })},
      {"c.k = a.y AND c.m = b.z", count([](int y, int z, int k, int m) { return k == y && m == z; })},
  };
  for (const auto& c : cases) {
    const std::string text = "SELECT * FROM a JOIN b ON b.x = a.x JOIN c ON " + c.condition;
    SCOPED_TRACE(text);
    ASSERT_GT(c.rows, 0u);
    const std::vector<std::string> declared =
        Sorted(RunJoinedRows(*Prepare(text + " NOJOINOPTIMIZE").DataQuery()));
    EXPECT_EQ(declared.size(), c.rows);
    TDataQuery& query = *Prepare(text).DataQuery();
    EXPECT_EQ(Sorted(RunJoinedRows(query)), declared);
    EXPECT_NE(query.SourceTables.front()->AliasName(), "c");
  }
}

}  // namespace
}  // namespace qdb::sql_testing
