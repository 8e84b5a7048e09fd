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

}  // namespace
}  // namespace qdb::sql_testing
