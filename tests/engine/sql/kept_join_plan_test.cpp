// A join prepared once and run again and again with new parameter values, as the receipt and
// report screens run theirs: each run answers as a statement prepared afresh for its values
// would, whatever the kinds of the values before it and whatever was written to its tables
// between runs, while its WHERE conditions are prepared only once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/sql/data_query.h"
#include "engine/storage/data_session.h"
#include "tests/engine/sql/parameter_values.h"
#include "tests/engine/sql/prepare_test_support.h"

namespace qdb::sql_testing {
namespace {

using TValues = std::vector<TValue>;
using TCodes = std::vector<int32_t>;

// The loan receipt's shape: one loan's open lines with their reader; and the class history's:
// the loans of one class's readers over a period.
constexpr const char* kReceipt =
    "SELECT e.codigo, l.nome FROM emprestimo e, leitor l "
    "WHERE e.leitor = l.codigo AND e.baixa = 0 AND e.pedido = ? ORDER BY e.codigo";
constexpr const char* kHistory =
    "SELECT e.codigo, l.nome FROM emprestimo e, leitor l, turma t "
    "WHERE e.leitor = l.codigo AND l.turma = t.codigo AND e.data >= ? AND e.data <= ? "
    "AND t.codigo = ? ORDER BY e.codigo";

class KeptJoinPlanTest : public PrepareTest {
 protected:
  void SetUp() override {
    PrepareTest::SetUp();
    MakeTable("turma", {.Fields = {Column("codigo", kTypeInteger), Column("nome", kTypeString, 10)},
                        .Primary = {.Fields = {1}},
                        .Rows = {{1, std::string("manha")}, {2, std::string("tarde")}}});
    MakeTable("leitor",
              {.Fields = {Column("codigo", kTypeInteger), Column("nome", kTypeString, 10),
                          Column("turma", kTypeInteger)},
               .Primary = {.Fields = {1}},
               .Secondary = {{.Name = "porturma", .Fields = {3}}},
               .Rows = {{1, std::string("ana"), 1},
                        {2, std::string("bia"), 2},
                        {3, std::string("caio"), 1},
                        {4, std::string("davi"), 2}}});
    // codigo, pedido (the loan a line belongs to), leitor, data (a day number), baixa.
    std::vector<TRow> lines;
    for (int32_t i = 1; i <= 24; ++i)
      lines.push_back({i, (i + 1) / 2, 1 + i % 4, 100 + i, i % 6 == 0 ? 1 : 0});
    MakeTable("emprestimo",
              {.Fields = {Column("codigo", kTypeInteger), Column("pedido", kTypeInteger),
                          Column("leitor", kTypeInteger), Column("data", kTypeInteger),
                          Column("baixa", kTypeInteger)},
               .Primary = {.Fields = {1}},
               .Secondary = {{.Name = "porpedido", .Fields = {2}},
                             {.Name = "porleitor", .Fields = {3}},
                             {.Name = "pordata", .Fields = {4}}},
               .Rows = lines});
  }

  // The codes (first column) of one run, in the result's order.
  static TCodes RunWith(TQueryStatement& statement, const TValues& values) {
    std::vector<TFieldDefinition> definitions;
    std::vector<uint8_t> record;
    for (const TValue& value : values) {
      TFieldDefinition definition = Column("p", value.Type);
      SetFieldDataSize(definition);
      definition.Offset = static_cast<uint16_t>(record.size());
      record.push_back(value.Null ? 0 : 1);
      const size_t at = record.size();
      record.resize(at + definition.DataSize, 0);
      std::memcpy(record.data() + at, value.Bytes.data(),
                  std::min<size_t>(value.Bytes.size(), definition.DataSize));
      definitions.push_back(definition);
    }
    std::vector<const TFieldDefinition*> pointers;
    for (const TFieldDefinition& definition : definitions) pointers.push_back(&definition);
    TDataCursor* result = nullptr;
    std::string plan;
    EXPECT_TRUE(statement.ExecuteStatement(result, {pointers, record}, false, plan));
    return result != nullptr ? IntegerColumn(*result, 1) : TCodes{-1};
  }

  // The same values through a statement prepared for them alone.
  TCodes FreshRun(const std::string& text, const TValues& values) {
    TQueryStatement& statement = Prepare(text);
    const TCodes codes = RunWith(statement, values);
    directory_->FreeQueryStatement(&statement);
    return codes;
  }

  static int64_t ConditionsPrepared(TQueryStatement& statement) {
    return statement.DataQuery()->ConditionsPrepared;
  }
};

// Values of every kind one after another, each run's answer the fresh statement's: a NULL
// (no row), a fraction that is a whole number and one that is none, a number of another size,
// and integers between them.
TEST_F(KeptJoinPlanTest, EachRunAnswersItsValuesWhateverTheKindsOfTheOnesBefore) {
  const std::vector<std::pair<const char*, std::vector<TValues>>> cases = {
      {kReceipt,
       {{Integer(2)},
        {Integer(5)},
        {Null()},
        {Integer(3)},
        {ValueOf(kTypeFloat, 4.0)},
        {ValueOf(kTypeFloat, 4.5)},
        {ValueOf(kTypeSmallInt, int16_t{6})},
        {Integer(99)},
        {ValueOf(kTypeLargeInt, int64_t{1})},
        {Integer(1)}}},
      {kHistory,
       {{Integer(100), Integer(110), Integer(1)},
        {Integer(105), Integer(124), Integer(2)},
        {Null(), Integer(124), Integer(2)},
        {Integer(101), Integer(124), Null()},
        {ValueOf(kTypeFloat, 103.5), Integer(115), Integer(1)},
        {Integer(112), ValueOf(kTypeSmallInt, int16_t{120}), ValueOf(kTypeLargeInt, int64_t{2})},
        {Integer(130), Integer(140), Integer(1)},
        {Integer(100), Integer(200), Integer(1)}}},
  };
  for (const auto& [text, runs] : cases) {
    TQueryStatement& statement = Prepare(text);
    for (size_t i = 0; i < runs.size(); ++i) {
      SCOPED_TRACE(std::string(text) + ", run " + std::to_string(i));
      EXPECT_EQ(RunWith(statement, runs[i]), FreshRun(text, runs[i]));
    }
    directory_->FreeQueryStatement(&statement);
  }
  // Some answers spelled out, so that the fresh statement is not the only judge.
  TQueryStatement& receipt = Prepare(kReceipt);
  EXPECT_EQ(RunWith(receipt, {Integer(2)}), (TCodes{3, 4}));
  EXPECT_EQ(RunWith(receipt, {Integer(3)}), (TCodes{5}));
  EXPECT_EQ(RunWith(receipt, {Null()}), TCodes{});
  EXPECT_EQ(RunWith(receipt, {Integer(12)}), (TCodes{23}));
  TQueryStatement& history = Prepare(kHistory);
  // Class 1 holds readers 1 and 3: the lines whose code is 0 or 2 modulo 4.
  EXPECT_EQ(RunWith(history, {Integer(100), Integer(110), Integer(1)}), (TCodes{2, 4, 6, 8, 10}));
  EXPECT_EQ(RunWith(history, {Integer(110), Integer(116), Integer(2)}), (TCodes{11, 13, 15}));
  directory_->FreeQueryStatement(&receipt);
  directory_->FreeQueryStatement(&history);
}

// The conditions prepared by the first run serve the later ones with their new values: no
// condition is prepared again while the values keep their kinds. A value of another kind
// prepares afresh, and the runs after it keep that preparation.
TEST_F(KeptJoinPlanTest, LaterRunsPrepareNoConditionAgain) {
  for (const char* text : {kReceipt, kHistory}) {
    SCOPED_TRACE(text);
    const bool receipt = std::string(text) == kReceipt;
    auto values = [&](int32_t n) {
      return receipt ? TValues{Integer(n)} : TValues{Integer(100 + n), Integer(124), Integer(1 + n % 2)};
    };
    TQueryStatement& statement = Prepare(text);
    RunWith(statement, values(1));
    const int64_t first = ConditionsPrepared(statement);
    EXPECT_GT(first, 0);
    for (int32_t n = 2; n < 6; ++n) {
      EXPECT_EQ(RunWith(statement, values(n)), FreshRun(text, values(n)));
      EXPECT_EQ(ConditionsPrepared(statement), first) << "run with " << n;
    }
    TValues other = values(3);
    other.front() = ValueOf(kTypeFloat, receipt ? 3.0 : 103.0);
    EXPECT_EQ(RunWith(statement, other), FreshRun(text, other));
    const int64_t afterOther = ConditionsPrepared(statement);
    EXPECT_GT(afterOther, first);
    other.front() = ValueOf(kTypeFloat, receipt ? 4.0 : 110.0);
    EXPECT_EQ(RunWith(statement, other), FreshRun(text, other));
    EXPECT_EQ(ConditionsPrepared(statement), afterOther);
    directory_->FreeQueryStatement(&statement);
  }
}

// Between two runs of the same statement its tables' rows change: written, deleted, changed in
// the columns the conditions and the joins read, all deleted. Each run answers as a statement
// prepared afresh. (A change of a table's structure or indexes is refused while a prepared
// statement holds the table open.)
TEST_F(KeptJoinPlanTest, ChangesToTheTablesBetweenRunsAreInTheNextRunsAnswer) {
  struct TChange {
    const char* Name;
    std::vector<std::string> Statements;
  };
  const std::vector<TChange> changes = {
      {"a line added to the loan", {"INSERT INTO emprestimo VALUES (30, 2, 3, 102, 0)"}},
      {"a line deleted", {"DELETE FROM emprestimo WHERE codigo = 3"}},
      {"a line returned", {"UPDATE emprestimo SET baixa = 1 WHERE codigo = 4"}},
      {"a reader moved to the other class", {"UPDATE leitor SET turma = 1 WHERE codigo = 2"}},
      {"the table emptied", {"DELETE FROM emprestimo"}},
  };
  TQueryStatement& receipt = Prepare(kReceipt);
  TQueryStatement& history = Prepare(kHistory);
  const TValues loan = {Integer(2)};
  const TValues period = {Integer(100), Integer(124), Integer(1)};
  EXPECT_EQ(RunWith(receipt, loan), (TCodes{3, 4}));
  RunWith(history, period);
  for (const TChange& change : changes) {
    SCOPED_TRACE(change.Name);
    for (const std::string& statement : change.Statements) Execute(statement);
    EXPECT_EQ(RunWith(receipt, loan), FreshRun(kReceipt, loan));
    EXPECT_EQ(RunWith(history, period), FreshRun(kHistory, period));
  }
  EXPECT_EQ(RunWith(receipt, loan), TCodes{});
  directory_->FreeQueryStatement(&receipt);
  directory_->FreeQueryStatement(&history);
}

}  // namespace
}  // namespace qdb::sql_testing
