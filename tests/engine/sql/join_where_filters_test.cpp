// The WHERE filters of a join built again at every run of one prepared statement: IN lists and ORs
// of equalities on indexed columns, a join condition that is an IN list of the outer row's
// columns, with duplicate keys and NULLs, and the tables written between two runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/field_type_rules.h"
#include "tests/engine/sql/prepare_test_support.h"

namespace qdb::sql_testing {
namespace {

using TRows = std::vector<std::string>;

// Each row of a result as text ("7/ana", "-" for NULL), from its first row to its last.
TRows RowsOf(TDataCursor& result) {
  TRows rows;
  std::vector<uint8_t> record(result.RecordSize(), 0);
  result.SetToBegin();
  while (result.GetNextRecord(record.data()) == 0) {
    std::string row;
    for (uint16_t field = 1; field <= result.FieldCount(); ++field) {
      if (field > 1) row += '/';
      if (result.GetFieldDefinition(field).DataType == kTypeString) {
        std::vector<char> text(result.GetFieldDefinition(field).DataSize + 1, 0);
        row += result.GetField(field, record.data(), text.data()) ? "-" : text.data();
      } else {
        int32_t value = 0;
        row += result.GetField(field, record.data(), &value) ? "-" : std::to_string(value);
      }
    }
    rows.push_back(row);
  }
  return rows;
}

TRows Sorted(TRows rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

class JoinWhereFiltersTest : public PrepareTest {
 protected:
  void SetUp() override {
    PrepareTest::SetUp();
    // Items keyed on codigo, with an index on tipo that holds duplicates and NULLs.
    MakeTable("item", {.Fields = {Column("codigo", kTypeInteger), Column("editora", kTypeInteger),
                                  Column("tipo", kTypeInteger)},
                       .Primary = {.Fields = {1}},
                       .Secondary = {{.Name = "PorTipo", .Fields = {3}}},
                       .Rows = {{1, 10, 1},
                                {2, 20, 2},
                                {3, 10, 3},
                                {4, 30, 1},
                                {5, 20, TCell{}},
                                {6, 20, 1},
                                {7, 10, 2}}});
    MakeTable("editora", {.Fields = {Column("codigo", kTypeInteger), Column("nome", kTypeString, 10)},
                          .Primary = {.Fields = {1}},
                          .Rows = {{10, std::string("dez")},
                                   {20, std::string("vinte")},
                                   {30, std::string("trinta")}}});
    MakeTable("classe", {.Fields = {Column("codigo", kTypeInteger), Column("nome", kTypeString, 10)},
                         .Primary = {.Fields = {1}},
                         .Rows = {{1, std::string("um")},
                                  {2, std::string("dois")},
                                  {3, std::string("tres")}}});
    // Each row names two item types; the second may be NULL.
    MakeTable("par", {.Fields = {Column("codigo", kTypeInteger), Column("a", kTypeInteger),
                                 Column("b", kTypeInteger)},
                      .Primary = {.Fields = {1}},
                      .Rows = {{1, 1, 3}, {2, 2, TCell{}}, {3, 3, 3}}});
  }

  // The rows of one more run of the statement.
  TRows RunAgain(TQueryStatement& statement) {
    TDataCursor* result = nullptr;
    EXPECT_TRUE(statement.ExecuteStatement(result, {}, false, plan_));
    return result != nullptr ? RowsOf(*result) : TRows{"no result"};
  }

  // The rows of a statement prepared afresh for the text, in its order.
  TRows RunFresh(const std::string& text) {
    TQueryStatement& statement = Prepare(text);
    TRows rows = RunAgain(statement);
    directory_->FreeQueryStatement(&statement);
    return rows;
  }

  void Write(const std::string& text) {
    TQueryStatement& statement = Prepare(text);
    TDataCursor* result = nullptr;
    statement.ExecuteStatement(result, {}, false, plan_);
    directory_->FreeQueryStatement(&statement);
  }

  // The rows of one more run with one integer parameter (NULL without a value), and its plan
  // when one is asked for.
  TRows RunWith(TQueryStatement& statement, std::optional<int32_t> value,
                std::string* plan = nullptr) {
    TFieldDefinition definition = Column("p", kTypeInteger);
    SetFieldDataSize(definition);
    definition.Offset = 0;
    const std::vector<const TFieldDefinition*> definitions{&definition};
    std::vector<uint8_t> record(1 + definition.DataSize, 0);
    if (value) {
      record[0] = 1;
      std::memcpy(record.data() + 1, &*value, sizeof(int32_t));
    }
    TDataCursor* result = nullptr;
    std::string text;
    EXPECT_TRUE(statement.ExecuteStatement(result, {definitions, record}, plan != nullptr, text));
    if (plan != nullptr) *plan = text;
    return result != nullptr ? RowsOf(*result) : TRows{"no result"};
  }

  // A run's WHERE and join sections, without the tail whose time differs from run to run.
  static std::string WhereAndJoins(const std::string& plan) {
    const size_t begin = plan.find("WHERE Clause Execution");
    if (begin == std::string::npos) return {};
    return plan.substr(begin, plan.find("rows affected", begin) - begin);
  }

  std::string plan_;
};

// One prepared statement run again after each write sees the tables as they now stand, row for
// row and in the order a statement prepared afresh gives.
TEST_F(JoinWhereFiltersTest, ARunAgainSeesRowsAddedDeletedAndKeysChangedSinceTheLast) {
  const std::string text =
      "SELECT item.codigo, editora.nome, classe.nome FROM item, editora, classe "
      "WHERE item.editora = editora.codigo AND item.tipo IN (1, 3) "
      "AND (classe.codigo = 1 OR classe.codigo = 3) AND editora.codigo IN (10, 20)";
  TQueryStatement& statement = Prepare(text);
  struct TStep {
    std::string write;  // before the run; none for the first
    TRows rows;         // item/editora/classe, sorted
  };
  const std::vector<TStep> steps = {
      {"", {"1/dez/tres", "1/dez/um", "3/dez/tres", "3/dez/um", "6/vinte/tres", "6/vinte/um"}},
      // The same again: nothing of the last run's sets is left over or missing.
      {"", {"1/dez/tres", "1/dez/um", "3/dez/tres", "3/dez/um", "6/vinte/tres", "6/vinte/um"}},
      {"INSERT INTO item (codigo, editora, tipo) VALUES (8, 20, 3)",
       {"1/dez/tres", "1/dez/um", "3/dez/tres", "3/dez/um", "6/vinte/tres", "6/vinte/um",
        "8/vinte/tres", "8/vinte/um"}},
      {"DELETE FROM item WHERE codigo = 1",
       {"3/dez/tres", "3/dez/um", "6/vinte/tres", "6/vinte/um", "8/vinte/tres", "8/vinte/um"}},
      // A key moved into the list, one out of it to NULL, one to another listed value.
      {"UPDATE item SET tipo = 1 WHERE codigo = 7",
       {"3/dez/tres", "3/dez/um", "6/vinte/tres", "6/vinte/um", "7/dez/tres", "7/dez/um",
        "8/vinte/tres", "8/vinte/um"}},
      {"UPDATE item SET tipo = NULL WHERE codigo = 6",
       {"3/dez/tres", "3/dez/um", "7/dez/tres", "7/dez/um", "8/vinte/tres", "8/vinte/um"}},
      {"UPDATE item SET tipo = 3 WHERE codigo = 3",
       {"3/dez/tres", "3/dez/um", "7/dez/tres", "7/dez/um", "8/vinte/tres", "8/vinte/um"}},
      // The OR's table and the IN list's other table change too.
      {"DELETE FROM classe WHERE codigo = 3",
       {"3/dez/um", "7/dez/um", "8/vinte/um"}},
      {"UPDATE editora SET codigo = 40 WHERE codigo = 20", {"3/dez/um", "7/dez/um"}},
      {"UPDATE item SET tipo = 2 WHERE tipo IN (1, 3)", {}},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.write);
    if (!step.write.empty()) Write(step.write);
    const TRows rows = RunAgain(statement);
    EXPECT_EQ(Sorted(rows), step.rows);
    EXPECT_EQ(rows, RunFresh(text));
  }
  directory_->FreeQueryStatement(&statement);
}

// A join condition that is an IN list of the outer row's columns, or the OR of their equalities,
// lists each outer row's items alone: none of an earlier outer row's is left, a NULL value matches
// the items without a type (NULL equals NULL here) and a value listed twice gives its items once.
TEST_F(JoinWhereFiltersTest, AnInListOfTheOuterRowsColumnsListsEachOuterRowsItemsAlone) {
  for (const std::string condition :
       {"item.tipo IN (par.a, par.b)", "(item.tipo = par.a OR item.tipo = par.b)"}) {
    SCOPED_TRACE(condition);
    const std::string text = "SELECT par.codigo, item.codigo FROM par, item WHERE " + condition;
    TQueryStatement& statement = Prepare(text);
    const TRows rows = RunAgain(statement);
    EXPECT_EQ(Sorted(rows), (TRows{"1/1", "1/3", "1/4", "1/6", "2/2", "2/5", "2/7", "3/3"}));
    EXPECT_EQ(rows, RunFresh(text));
    Write("UPDATE item SET tipo = 2 WHERE codigo = 4");
    const TRows again = RunAgain(statement);
    EXPECT_EQ(Sorted(again), (TRows{"1/1", "1/3", "1/6", "2/2", "2/4", "2/5", "2/7", "3/3"}));
    EXPECT_EQ(again, RunFresh(text));
    Write("UPDATE item SET tipo = 1 WHERE codigo = 4");
    directory_->FreeQueryStatement(&statement);
  }
}

// A parameter in a join's IN list or OR of equalities takes each run's value: no run answers
// with an earlier run's values. NULL matches the items without a type (NULL equals NULL here).
TEST_F(JoinWhereFiltersTest, AParameterInAJoinsConditionTakesEachRunsValue) {
  for (const std::string shape : {"item.tipo IN (%, 3)", "(item.tipo = % OR item.tipo = 3)"}) {
    const auto text = [&](const std::string& value) {
      std::string condition = shape;
      condition.replace(condition.find('%'), 1, value);
      return "SELECT item.codigo, classe.nome FROM item, classe WHERE " + condition +
             " AND (classe.codigo = 1 OR classe.codigo = 3)";
    };
    TQueryStatement& statement = Prepare(text("?"));
    const std::vector<std::optional<int32_t>> values = {1, 2, std::nullopt, 1, 9};
    for (const std::optional<int32_t>& value : values) {
      const std::string literal = value ? std::to_string(*value) : "NULL";
      SCOPED_TRACE(text(literal));
      const TRows rows = RunWith(statement, value);
      EXPECT_EQ(rows, RunFresh(text(literal)));
      EXPECT_FALSE(rows.empty());
    }
    directory_->FreeQueryStatement(&statement);
  }
}

// Runs again of one statement, with and without a plan, write the plan a statement prepared afresh
// writes (a condition with an AND is served rewritten each time) and see tables emptied and
// filled between them.
TEST_F(JoinWhereFiltersTest, RunsAgainWriteTheFreshPlanAndSeeTablesEmptiedBetweenThem) {
  const std::string text =
      "SELECT item.codigo, editora.nome, classe.nome FROM item, editora, classe "
      "WHERE item.editora = editora.codigo AND (item.tipo > 0 AND item.codigo IN (3, 4, 6)) "
      "AND editora.codigo IN (10, 30) AND NOT (classe.codigo BETWEEN 2 AND 3)";
  TQueryStatement& statement = Prepare(text);
  const auto freshPlan = [&] {
    TQueryStatement& fresh = Prepare(text);
    std::string plan;
    RunWith(fresh, std::nullopt, &plan);
    directory_->FreeQueryStatement(&fresh);
    return WhereAndJoins(plan);
  };
  const TRows all = {"3/dez/um", "4/trinta/um"};
  for (const bool plan : {true, false, true, true}) {
    SCOPED_TRACE(plan ? "plan" : "no plan");
    std::string written;
    EXPECT_EQ(Sorted(RunWith(statement, std::nullopt, plan ? &written : nullptr)), all);
    if (!plan) continue;
    EXPECT_NE(WhereAndJoins(written).find("has been rewritten"), std::string::npos);
    EXPECT_EQ(WhereAndJoins(written), freshPlan());
  }
  Write("DELETE FROM classe");
  EXPECT_EQ(RunAgain(statement), TRows{});
  Write("INSERT INTO classe (codigo, nome) VALUES (1, 'um')");
  Write("DELETE FROM editora");
  EXPECT_EQ(RunAgain(statement), TRows{});
  Write("INSERT INTO editora (codigo, nome) VALUES (30, 'trinta')");
  Write("INSERT INTO classe (codigo, nome) VALUES (4, 'quatro')");
  EXPECT_EQ(Sorted(RunAgain(statement)), (TRows{"4/trinta/quatro", "4/trinta/um"}));
  EXPECT_EQ(RunAgain(statement), RunFresh(text));
  directory_->FreeQueryStatement(&statement);
}

}  // namespace
}  // namespace qdb::sql_testing
