// WHERE conditions distributed over filters and per-row tests: the same conditions give the same
// rows whether an index serves them (a filter) or each row is tested, NULL and '' included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "tests/engine/sql/join_run_support.h"
#include "tests/engine/sql/prepare_test_support.h"

namespace qdb::sql_testing {
namespace {

class WhereOptimizationTest : public PrepareTest {
 protected:
  void SetUp() override {
    PrepareTest::SetUp();
    // '' is stored as NULL, like the missing titles and years.
    const std::vector<TRow> rows = {{1, std::string("abc"), 1990}, {2, TCell{}, 2000},
                                    {3, std::string(""), TCell{}}, {4, std::string("b"), 2000},
                                    {5, std::string("Abd"), 1985}, {6, std::string("a-b"), TCell{}}};
    const std::vector<TFieldDefinition> fields = {
        Column("codigo", kTypeInteger), Column("titulo", kTypeString, 10), Column("ano", kTypeInteger)};
    MakeTable("livro", {.Fields = fields,
                        .Primary = {.Fields = {1}},
                        .Secondary = {{.Name = "PorTitulo", .Fields = {2}},
                                      {.Name = "PorAno", .Fields = {3}}},
                        .Rows = rows});
    MakeTable("copia", {.Fields = fields, .Rows = rows});
  }

  // The codes (first column) of a run of a statement with one text parameter, NULL for a cell
  // without text, in code order.
  std::vector<int32_t> RunWithText(TQueryStatement& statement, const TCell& parameter) {
    TFieldDefinition definition = Column("p", kTypeString, 10);
    SetFieldDataSize(definition);
    definition.Offset = 0;
    const std::vector<const TFieldDefinition*> definitions{&definition};
    std::vector<uint8_t> record(1 + definition.DataSize, 0);
    if (const auto* text = std::get_if<std::string>(&parameter)) {
      record[0] = 1;
      std::memcpy(record.data() + 1, text->data(), text->size());
    }
    TDataCursor* result = nullptr;
    std::string plan;
    EXPECT_TRUE(statement.ExecuteStatement(result, {definitions, record}, false, plan));
    std::vector<int32_t> codes;
    if (result != nullptr) codes = IntegerColumn(*result, 1);
    std::sort(codes.begin(), codes.end());
    return codes;
  }

  // The codes of the rows a run yields, in code order.
  std::string Codes(TDataQuery& query) {
    std::vector<std::string> codes;
    for (const std::string& row : Sorted(RunJoinedRows(query)))
      codes.push_back(row.substr(0, row.find('/')));
    std::string text;
    for (const std::string& code : codes) text += (text.empty() ? "" : ",") + code;
    return text;
  }
};

TEST_F(WhereOptimizationTest, FiltersAndRowByRowTestsGiveTheSameRows) {
  struct TCase {
    std::string where;
    std::string codes;
  };
  const std::vector<TCase> cases = {
      {"titulo = 'abc'", "1"},
      {"titulo = ''", "2,3"},
      {"titulo IS NULL", "2,3"},
      {"titulo <> 'abc'", "2,3,4,5,6"},
      {"titulo < 'b'", "1,2,3,5,6"},
      // Capitals sort before small letters.
      {"titulo > 'a'", "1,4,6"},
      {"titulo LIKE 'a%'", "1,6"},
      {"titulo NOT LIKE 'a%'", "2,3,4,5"},
      {"UPPER(titulo) = 'ABD'", "5"},
      {"titulo + 'x' = 'x'", "2,3"},
      {"ano = 2000", "2,4"},
      {"ano = NULL", "3,6"},
      {"ano <> 2000", "1,3,5,6"},
      {"ano < 2000", "1,5"},
      {"ano BETWEEN 1985 AND 1990", "1,5"},
      {"ano NOT BETWEEN 1985 AND 1990", "2,3,4,6"},
      {"ano IN (1990, 2000)", "1,2,4"},
      {"ano NOT IN (1990, 2000)", "3,5,6"},
      {"ano > 1985 AND titulo < 'b'", "1,2"},
      {"ano = 1990 OR titulo = 'b'", "1,4"},
      {"NOT (ano = 2000)", "1,3,5,6"},
      {"NOT titulo LIKE 'a%'", "2,3,4,5"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.where);
    TDataQuery& indexed = *Prepare("SELECT * FROM livro WHERE " + c.where).DataQuery();
    TDataQuery& scanned = *Prepare("SELECT * FROM copia WHERE " + c.where).DataQuery();
    EXPECT_EQ(Codes(indexed), c.codes);
    EXPECT_EQ(Codes(scanned), c.codes);
    // Without indexes every condition is tested row by row.
    EXPECT_TRUE(scanned.SourceTables.front()->DataCursor->Filters().empty());
    EXPECT_TRUE(scanned.TempScanTokens != nullptr);
  }
}

TEST_F(WhereOptimizationTest, ALiveResultFiltersEveryConditionOnItsCursor) {
  TDataQuery& query = *Prepare("SELECT * FROM copia WHERE titulo + 'x' = 'bx'", true).DataQuery();
  ASSERT_TRUE(query.IsLiveResult);
  query.OptimizeWhere(false);
  TDataCursor& cursor = *query.SourceTables.front()->DataCursor;
  EXPECT_EQ(cursor.Filters().size(), 1u);
  EXPECT_TRUE(query.TempScanTokens == nullptr);
  EXPECT_EQ(cursor.RecordCount(), 1);  // only "b" + "x"
}

// Within an AND, a side whose own index read costs more than reading the other side's few records
// is tested on those records: the costs decide that, so they are weighed with or without a plan.
TEST_F(WhereOptimizationTest, AnAndIsServedAlikeWithAndWithoutAPlan) {
  for (const bool plan : {false, true}) {
    SCOPED_TRACE(plan);
    TQueryStatement& statement = Prepare("SELECT * FROM livro WHERE codigo = 1 AND ano > 1900");
    statement.GeneratePlan = plan;
    TDataQuery& query = *statement.DataQuery();
    EXPECT_EQ(Codes(query), "1");
    const TDataCursor& cursor = *query.SourceTables.front()->DataCursor;
    ASSERT_EQ(cursor.Filters().size(), 1u);
    EXPECT_EQ(cursor.Filters().front()->OptimizeLevel(), olPartial);
  }
}

// In a join, a condition no index serves becomes a filter on its table when that reads less than
// the served filters before it, else a per-row test: the served filters' figures decide, so they
// are weighed alike with or without a plan (without one they are counted only when so wanted).
TEST_F(WhereOptimizationTest, AJoinsUnservedConditionIsPlacedAlikeWithAndWithoutAPlan) {
  MakeTable("um", {.Fields = {Column("nome", kTypeString, 4)}, .Rows = {{std::string("a")}}});
  struct TCase {
    std::string served;  // on livro
    bool filtered;       // the unserved condition on um
  };
  // Six keys of livro read more than um's one record; one key reads less.
  const std::vector<TCase> cases = {{"livro.codigo > 0", true}, {"livro.codigo = 1", false}};
  for (const TCase& c : cases) {
    for (const bool plan : {false, true}) {
      SCOPED_TRACE(c.served + (plan ? ", plan" : ""));
      TQueryStatement& statement = Prepare("SELECT livro.codigo, um.nome FROM livro, um WHERE " +
                                           c.served + " AND um.nome + 'x' = 'ax'");
      statement.GeneratePlan = plan;
      TDataQuery& query = *statement.DataQuery();
      for (int run = 0; run < 2; ++run) {
        EXPECT_EQ(Codes(query), c.filtered ? "1,2,3,4,5,6" : "1");
        for (const auto& table : query.SourceTables) {
          if (table->AliasName() == "um") {
            EXPECT_EQ(table->DataCursor->Filters().size(), c.filtered ? 1u : 0u);
          }
        }
      }
    }
  }
}

// A prepared statement plans its WHERE again on every run: a parameter an index serves in one run
// (a text) and not in the next (NULL, which orders against no text key) must leave nothing of one
// run's placement in the other's rows. The unindexed copy, tested row by row, says what is right.
TEST_F(WhereOptimizationTest, EachRunOfAPreparedStatementPlacesItsConditionAnew) {
  auto run = [&](TQueryStatement& statement, const TCell& parameter) {
    return RunWithText(statement, parameter);
  };
  const std::vector<TCell> parameters = {std::string("b"), TCell{}, std::string("abc"), TCell{},
                                         std::string("b")};
  for (const bool live : {false, true}) {
    TQueryStatement& indexed = Prepare("SELECT codigo FROM livro WHERE titulo < ?", live);
    TQueryStatement& scanned = Prepare("SELECT codigo FROM copia WHERE titulo < ?", live);
    for (size_t i = 0; i < parameters.size(); ++i) {
      SCOPED_TRACE(std::string(live ? "live" : "canned") + ", run " + std::to_string(i));
      const std::vector<int32_t> expected = run(scanned, parameters[i]);
      EXPECT_EQ(run(indexed, parameters[i]), expected);
      if (i == 0) {
        EXPECT_EQ(expected, (std::vector<int32_t>{1, 2, 3, 5, 6}));
      }
    }
  }
}

// `column = ?` is a null test while the parameter is NULL and a comparison while it is a text: a
// prepared statement's per-row test is set up again for each run, never kept from the one before.
TEST_F(WhereOptimizationTest, EachRunOfAPreparedStatementSetsUpItsRowTestAnew) {
  TQueryStatement& statement =
      Prepare("SELECT codigo FROM copia WHERE titulo = ? AND ano IS NOT NULL");
  const std::vector<std::pair<TCell, std::vector<int32_t>>> runs = {
      {TCell{}, {2}}, {std::string("b"), {4}}, {TCell{}, {2}}, {std::string("abc"), {1}}};
  for (size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE("run " + std::to_string(i));
    EXPECT_EQ(RunWithText(statement, runs[i].first), runs[i].second);
  }
}

}  // namespace
}  // namespace qdb::sql_testing
