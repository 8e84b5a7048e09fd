// Access paths chosen by the rows they cover: on tables shaped as the library's loans, readers,
// items and reservations, a condition that covers most of its table is tested on the rows the
// joins reach from a selective side (one loan, one reader, a few reservations) instead of being
// served before the joins, the plan says so with both estimates, the selective table drives, and
// the rows are those of the declared order (NOJOINOPTIMIZE, which keeps every served condition
// before the joins).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/engine/sql/join_run_support.h"
#include "tests/engine/sql/prepare_test_support.h"

namespace qdb::sql_testing {
namespace {

// Keys run from 1 to these counts, so the literals in the queries, such as loan 77 and reader 17,
// exist. With 2,000 loans over 200 readers, a reader has about ten.
constexpr int32_t kReaders = 200;
constexpr int32_t kLoans = 2000;
constexpr int32_t kItems = 1000;
constexpr int32_t kReservations = 60;

// NULL when `null` is true. Callers pass a random draw: below(50) != 0 gives NULL in about 49 rows
// of 50, so an `is Null` condition covers most of the table, while below(20) == 0 gives NULL in
// about one of 20.
TCell OrNull(bool null, int32_t value) { return null ? TCell{} : TCell{value}; }

// Fills seven related tables with the same rows on each run, and turns a run's plan into text the
// tests can search. Columns that refer to another table draw from the range of its keys, so the
// joins on them find a match for each row.
class AccessPathTest : public PrepareTest {
 protected:
  void SetUp() override {
    PrepareTest::SetUp();
    // One generator feeds the tables in turn, so an added, removed or moved draw changes the
    // values after it. The draws inside a row are ordered too, since a braced list is evaluated
    // left to right. The tests that expect rows depend on this: loan 77, for one, must come out
    // with T11_Devolucao set and with T13_Exclusao and T11_Exclusao NULL.
    std::mt19937 random(8117);
    // A number from 0 to n - 1; n must be above 0. The remainder is taken on unsigned operands, so
    // it can't be negative. Callers that need a key add 1.
    auto below = [&](int32_t n) { return static_cast<int32_t>(random() % static_cast<uint32_t>(n)); };
    std::vector<TRow> classes;
    for (int32_t code = 1; code <= 10; ++code) classes.push_back({code, "turma" + std::to_string(code)});
    // Index fields are column positions counted from 1: {1} is the first column here, and {3} in
    // I09_NUMTIPOITEM is T09_NumTipoItem.
    MakeTable("T16_TURM", {.Fields = {Column("T16_NumTurma", kTypeInteger),
                                      Column("T16_Turma", kTypeString, 12)},
                           .Primary = {.Fields = {1}},
                           .Rows = classes});
    std::vector<TRow> types;
    for (int32_t code = 1; code <= 5; ++code) types.push_back({code, "tipo" + std::to_string(code)});
    MakeTable("T08_TIPO", {.Fields = {Column("T08_NumTipoItem", kTypeInteger),
                                      Column("T08_TipoItem", kTypeString, 12)},
                           .Primary = {.Fields = {1}},
                           .Rows = types});
    std::vector<TRow> readers;
    for (int32_t code = 1; code <= kReaders; ++code)
      readers.push_back({code, "leitor" + std::to_string(code), 1 + below(10), OrNull(below(50) != 0, 1)});
    MakeTable("T04_LEIT", {.Fields = {Column("T04_NumLeitor", kTypeInteger),
                                      Column("T04_Leitor", kTypeString, 12),
                                      Column("T04_NumTurma", kTypeInteger),
                                      Column("T04_Exclusao", kTypeInteger)},
                           .Primary = {.Fields = {1}},
                           .Rows = readers});
    std::vector<TRow> items;
    for (int32_t code = 1; code <= kItems; ++code)
      items.push_back({code, "titulo" + std::to_string(below(300)), 1 + below(5),
                       OrNull(below(20) != 0, 1), OrNull(below(40) != 0, 1)});
    MakeTable("T09_ACER", {.Fields = {Column("T09_NumAcervo", kTypeInteger),
                                      Column("T09_Titulo", kTypeString, 12),
                                      Column("T09_NumTipoItem", kTypeInteger),
                                      Column("T09_Baixa", kTypeInteger),
                                      Column("T09_Exclusao", kTypeInteger)},
                           .Primary = {.Fields = {1}},
                           .Secondary = {{.Name = "I09_NUMTIPOITEM", .Fields = {3}}},
                           .Rows = items});
    // One line per loan, loans in date order; nearly every line returned.
    std::vector<TRow> headers;
    std::vector<TRow> lines;
    for (int32_t code = 1; code <= kLoans; ++code) {
      // The date equals the loan number, so a date range translates directly into a row count: 100
      // to 1900 is 1,801 of the 2,000 loans.
      headers.push_back({code, 1 + below(kReaders), code, OrNull(below(30) != 0, 1)});
      // A single draw decides between NULL, about one line in 20, and code + 7, so `T11_Devolucao
      // is not Null` holds for about 95% of the lines.
      lines.push_back({code, code, 1 + below(kItems), OrNull(below(20) == 0, code + 7),
                       OrNull(below(30) != 0, 1)});
    }
    MakeTable("T13_MOVM", {.Fields = {Column("T13_NumEmprestimo", kTypeInteger),
                                      Column("T13_NumLeitor", kTypeInteger),
                                      Column("T13_Data", kTypeInteger),
                                      Column("T13_Exclusao", kTypeInteger)},
                           .Primary = {.Fields = {1}},
                           .Secondary = {{.Name = "I13_NUMLEITOR", .Fields = {2}},
                                         {.Name = "I13_DATA", .Fields = {3}}},
                           .Rows = headers});
    MakeTable("T11_MOVI", {.Fields = {Column("T11_NumMovimento", kTypeInteger),
                                      Column("T11_NumEmprestimo", kTypeInteger),
                                      Column("T11_NumAcervo", kTypeInteger),
                                      Column("T11_Devolucao", kTypeInteger),
                                      Column("T11_Exclusao", kTypeInteger)},
                           .Primary = {.Fields = {1}},
                           .Secondary = {{.Name = "I11_NUMACERVO", .Fields = {3}},
                                         {.Name = "I11_NUMEMPRESTIMO", .Fields = {2}},
                                         {.Name = "I11_DEVOLUCAO", .Fields = {4}}},
                           .Rows = lines});
    std::vector<TRow> reservations;
    for (int32_t code = 1; code <= kReservations; ++code) {
      // A reservation spans `from` to `from` + 10, with `from` between 0 and 1,999. The
      // reservations query asks for 500 to 900, which is touched when `from` lies between 490 and
      // 900: 411 values of 2,000, or about 12 of the 60 reservations.
      const int32_t from = below(kLoans);
      reservations.push_back({code, 1 + below(kReaders), 1 + below(kItems), from, from + 10,
                              OrNull(below(10) != 0, 1)});
    }
    MakeTable("T15_RESE", {.Fields = {Column("T15_NumReserva", kTypeInteger),
                                      Column("T15_NumLeitor", kTypeInteger),
                                      Column("T15_NumAcervo", kTypeInteger),
                                      Column("T15_Validade1", kTypeInteger),
                                      Column("T15_Validade2", kTypeInteger),
                                      Column("T15_Exclusao", kTypeInteger)},
                           .Primary = {.Fields = {1}},
                           .Secondary = {{.Name = "I15_NUMLEITOR", .Fields = {2}},
                                         {.Name = "I15_NUMACERVO", .Fields = {3}},
                                         {.Name = "I15_VALIDADE1", .Fields = {4}},
                                         {.Name = "I15_VALIDADE2", .Fields = {5}}},
                           .Rows = reservations});
  }

  // The run's plan with its wrapped lines joined again.
  std::string PlanOf(TQueryStatement& statement, std::vector<std::string>& rows) {
    // Set before the run, because the plan is read as soon as the rows have been fetched. The rows
    // are sorted so that runs with different join orders can be compared.
    statement.GeneratePlan = true;
    TDataQuery& query = *statement.DataQuery();
    rows = Sorted(RunJoinedRows(query));
    std::string plan;
    for (const std::string& entry : statement.Plan.Lines()) plan += entry + "\n";
    // A sentence wrapped inside its entry broke after a blank.
    for (size_t at = plan.find(" \r\n"); at != std::string::npos; at = plan.find(" \r\n", at))
      plan.replace(at, 3, " ");
    // Has to come second: had the remaining breaks been turned into \n first, the loop above would
    // no longer find the blank plus \r\n that marks a wrapped sentence.
    for (size_t at = plan.find("\r\n"); at != std::string::npos; at = plan.find("\r\n", at))
      plan.replace(at, 2, "\n");
    return plan;
  }
};

// The sentence the plan gives the condition, empty when it has none.
std::string SentenceOf(const std::string& plan, const std::string& condition) {
  // The condition's text may end in a blank.
  const size_t at = plan.find("The expression:\n\n" + condition);
  // Callers look for a phrase in the sentence, so an empty result makes their check fail rather
  // than pass.
  if (at == std::string::npos) return {};
  // Skips the heading and its blank line, then looks for the blank line that ends the condition.
  // With "The expression:\n\nA\n\nS\n" at 0, the first \n is at 15, the condition starts at 17 and
  // ends at 18, and the sentence S starts at 20. Only the start of the condition is matched, so
  // the first part of an AND is enough to find it.
  const size_t start = plan.find("\n\n", plan.find('\n', at) + 2) + 2;
  return plan.substr(start, plan.find('\n', start) - start);
}

TEST_F(AccessPathTest, ConditionsCoveringMostOfATableAreTestedOnTheRowsTheSelectiveSideReaches) {
  // Ends in "and ", so a case has to add a condition after it.
  const std::string loanJoins =
      "T13_NumLeitor = T04_NumLeitor and T13_NumEmprestimo = T11_NumEmprestimo and "
      "T11_NumAcervo = T09_NumAcervo and T04_NumTurma = T16_NumTurma and ";
  struct TCase {
    std::string name;
    std::string text;
    // Alias expected at the front of SourceTables. For the reader history it is T04_LEIT although
    // the query names T13_MOVM first, so that case passes only if the joins are reordered.
    std::string driver;
    std::vector<std::string> joined;  // conditions left to the joined rows
    std::string served;               // a condition still served before the joins
  };
  const std::vector<TCase> cases = {
      {"return receipt",
       "Select T09_Titulo, T11_Devolucao, T04_Leitor, T16_Turma, T13_Data "
       "From T13_MOVM, T04_LEIT, T11_MOVI, T09_ACER, T16_TURM Where T13_Exclusao is Null and "
       "T11_Exclusao is Null and T11_Devolucao is not Null and " +
           loanJoins + "T13_NumEmprestimo = 77",
       "T13_MOVM",
       {"T11_Devolucao is not Null", "T11_Exclusao is Null"},
       "T13_NumEmprestimo = 77"},
      {"reader history",
       "Select T13_Data, T09_Titulo, T04_Leitor, T08_TipoItem, T16_Turma, T11_Devolucao "
       "From T13_MOVM, T11_MOVI, T09_ACER, T04_LEIT, T08_TIPO, T16_TURM Where T09_Baixa is Null "
       "and T13_Exclusao is Null and T11_Exclusao is Null and " +
           loanJoins +
           "T09_NumTipoItem = T08_NumTipoItem and T13_Data >= 100 and T13_Data <= 1900 and "
           "T04_NumLeitor = 17",
       "T04_LEIT",
       {"T13_Data >= 100", "T13_Data <= 1900", "T09_Baixa is Null"},
       "T04_NumLeitor = 17"},
      {"reservations",
       "Select * From T15_RESE, T09_ACER, T04_LEIT, T16_TURM Where T09_Baixa is Null and "
       "T09_Exclusao is Null and T15_Exclusao is Null and T04_Exclusao is Null and "
       "T15_NumAcervo = T09_NumAcervo and T15_NumLeitor = T04_NumLeitor and "
       "T04_NumTurma = T16_NumTurma and ((500 >= T15_Validade1 and 500 <= T15_Validade2) or "
       "(900 >= T15_Validade1 and 900 <= T15_Validade2) or "
       "(500 <= T15_Validade1 and 900 >= T15_Validade2))",
       "T15_RESE",
       // The two conditions on the items stand as one, their AND.
       {"T09_Baixa is Null"},
       ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> declared;
    // This run supplies only the rows to compare with; its plan is dropped.
    PlanOf(Prepare(c.text + " NOJOINOPTIMIZE"), declared);
    std::vector<std::string> rows;
    TQueryStatement& statement = Prepare(c.text);
    const std::string plan = PlanOf(statement, rows);
    EXPECT_EQ(statement.DataQuery()->SourceTables.front()->AliasName(), c.driver);
    // Two empty results would be equal as well, so the comparison below needs at least one row to
    // mean something.
    EXPECT_FALSE(rows.empty());
    EXPECT_EQ(rows, declared);
    for (const std::string& condition : c.joined) {
      SCOPED_TRACE(condition);
      const std::string sentence = SentenceOf(plan, condition);
      EXPECT_NE(sentence.find(" rows the joins are estimated to reach the "), std::string::npos)
          << sentence;
      EXPECT_NE(sentence.find("will be applied to each candidate row in it"), std::string::npos)
          << sentence;
    }
    if (!c.served.empty()) {
      EXPECT_NE(SentenceOf(plan, c.served).find("before any joins"), std::string::npos) << plan;
    }
  }
}

// Without a selective side every served condition is still served before the joins.
TEST_F(AccessPathTest, WithoutASelectiveSideServedConditionsFilterBeforeTheJoins) {
  std::vector<std::string> rows;
  const std::string plan = PlanOf(
      Prepare("Select T13_Data, T11_Devolucao From T13_MOVM, T11_MOVI Where "
              "T13_NumEmprestimo = T11_NumEmprestimo and T13_Data >= 1990"),
      rows);
  // Loans 1990 to 2000 carry those same numbers as dates and have one line each, which makes 11
  // rows.
  EXPECT_EQ(rows.size(), 11u);
  EXPECT_NE(SentenceOf(plan, "T13_Data >= 1990").find("before any joins"), std::string::npos)
      << plan;
}

}  // namespace
}  // namespace qdb::sql_testing
