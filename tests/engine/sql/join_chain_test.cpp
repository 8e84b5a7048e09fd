// Comma joins whose WHERE equalities link the tables in a long chain, or in pairs independent of
// one another, written in any order: the comparisons must become joins of one tree (a comparison
// between two tables already hung below others turns one tree round rather than being tested on
// the cartesian product of the trees' rows), and every answer must be what a nested loop over the
// same rows counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/sql/query_statement.h"
#include "tests/engine/sql/prepare_test_support.h"
#include "tests/engine/sql/script_failures.h"
#include "tests/engine/sql/seeded_random.h"

namespace qdb::sql_testing {
namespace {

// Every table has the columns a and b; a NULL is kNull and, in a join, equals a NULL.
constexpr int kNull = -1;

struct TRow {
  int a;
  int b;
};

// t<Left>.b = t<Right>.a
struct TLink {
  int left;
  int right;
};

struct TShape {
  int tables;
  std::vector<TLink> links;
};

std::string Cell(int value) {
  return value == kNull ? "NULL" : std::to_string(value);
}

// A nested loop over the tables, each link tested as soon as both its tables stand on a row: the
// rows kept and the sum of the first table's a (NULL when no row has one).
class TNestedLoop {
 public:
  TNestedLoop(const std::vector<std::vector<TRow>>& data, const TShape& shape)
      : data_(data), shape_(shape), current_(static_cast<size_t>(shape.tables), nullptr) {}

  std::string Answer() {
    Walk(0);
    return std::to_string(rows_) + " | " + (sum_ ? std::to_string(*sum_) : "NULL");
  }

 private:
  void Walk(int table) {
    if (table == shape_.tables) {
      ++rows_;
      if (current_[0]->a != kNull) sum_ = sum_.value_or(0) + current_[0]->a;
      return;
    }
    for (const TRow& row : data_[static_cast<size_t>(table)]) {
      current_[static_cast<size_t>(table)] = &row;
      const bool holds = std::all_of(shape_.links.begin(), shape_.links.end(), [&](const TLink& l) {
        const int last = std::max(l.left, l.right);
        return last != table || current_[static_cast<size_t>(l.left)]->b ==
                                    current_[static_cast<size_t>(l.right)]->a;
      });
      if (holds) Walk(table + 1);
    }
  }

  const std::vector<std::vector<TRow>>& data_;
  const TShape& shape_;
  std::vector<const TRow*> current_;
  int64_t rows_ = 0;
  std::optional<int64_t> sum_;
};

// A chain of `tables` links, t0 - t1 - ... ; independent pairs t0 - t1, t2 - t3, ...; a chain
// beside a pair.
std::vector<TShape> Shapes() {
  std::vector<TShape> shapes;
  for (int n = 2; n <= 20; ++n) {
    TShape chain{n, {}};
    for (int t = 1; t < n; ++t) chain.links.push_back({t - 1, t});
    shapes.push_back(chain);
  }
  for (int pairs = 2; pairs <= 3; ++pairs) {
    TShape shape{2 * pairs, {}};
    for (int p = 0; p < pairs; ++p) shape.links.push_back({2 * p, 2 * p + 1});
    shapes.push_back(shape);
  }
  shapes.push_back({7, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {5, 6}}});
  // A pair beside a table joined to nothing.
  shapes.push_back({3, {{1, 2}}});
  return shapes;
}

// The statement of a shape: its FROM list in the order `from` gives, else in the order `random`
// gives (or the shape's own), and its comparisons in the order `random` gives (or the shape's
// own), each comparison's sides either way round.
std::string Statement(const TShape& shape, TRandom* random,
                      const std::vector<int>* from = nullptr) {
  std::vector<int> tables(static_cast<size_t>(shape.tables));
  std::iota(tables.begin(), tables.end(), 0);
  std::vector<TLink> links = shape.links;
  if (random != nullptr) {
    random->Shuffle(tables);
    random->Shuffle(links);
  }
  if (from != nullptr) tables = *from;
  std::string text = "SELECT COUNT(*), SUM(t0.a) FROM ";
  for (size_t i = 0; i < tables.size(); ++i)
    text += (i == 0 ? "t" : ", t") + std::to_string(tables[i]);
  for (size_t i = 0; i < links.size(); ++i) {
    const std::string left = "t" + std::to_string(links[i].left) + ".b";
    const std::string right = "t" + std::to_string(links[i].right) + ".a";
    const bool flip = random != nullptr && random->Below(2) == 1;
    text += (i == 0 ? " WHERE " : " AND ") + (flip ? right + " = " + left : left + " = " + right);
  }
  return text;
}

TEST(JoinChainTest, ChainsAndIndependentPairsInAnyOrderAnswerTheNestedLoopsCount) {
  // Twenty tables of four rows, values 0 to 3 or NULL: a chain's link keeps about one row in
  // five of each pair of rows.
  TRandom random(2026);
  std::vector<std::vector<TRow>> data(20);
  const auto value = [&] { return random.Below(5) == 4 ? kNull : random.Below(4); };
  for (auto& rows : data)
    for (int r = 0; r < 4; ++r) rows.push_back({value(), value()});
  std::ostringstream script;
  std::map<int, std::string> statements;
  int line = 0;
  const auto write = [&](const std::string& text) {
    script << text << "\n";
    ++line;
  };
  for (size_t t = 0; t < data.size(); ++t) {
    write("@table t" + std::to_string(t) + " a:INTEGER b:INTEGER");
    for (const TRow& row : data[t])
      write("INSERT INTO t" + std::to_string(t) + " VALUES (" + Cell(row.a) + ", " +
            Cell(row.b) + ");");
  }
  const auto select = [&](const std::string& text, const TShape& shape) {
    statements[line + 1] = text;
    write(text + ";");
    write("> " + TNestedLoop(data, shape).Answer());
  };
  const auto writeAll = [&] {
    for (const TShape& shape : Shapes()) {
      select(Statement(shape, nullptr), shape);
      for (int order = 0; order < 3; ++order) select(Statement(shape, &random), shape);
      // Up to four tables, every order of the FROM list: the tables joined by no condition
      // come first, between or last.
      if (shape.tables > 4) continue;
      std::vector<int> from(static_cast<size_t>(shape.tables));
      std::iota(from.begin(), from.end(), 0);
      while (std::next_permutation(from.begin(), from.end()))
        select(Statement(shape, &random, &from), shape);
    }
  };
  writeAll();
  // Indexes on some of the tables: a join reads those by key, the others through a hash.
  for (size_t t = 0; t < data.size(); t += 3)
    write("CREATE INDEX a" + std::to_string(t) + " ON t" + std::to_string(t) + " (a);");
  writeAll();
  ExpectScriptPasses(script.str(), statements);
}

class JoinChainPlanTest : public PrepareTest {
 protected:
  void SetUp() override {
    PrepareTest::SetUp();
    for (const char* name : {"t1", "t2", "t3", "t4", "t5", "t6"})
      MakeTable(name, {.Fields = {Column("x", kTypeInteger)},
                       .Rows = {{1}, {2}, {3}, {TCell{}}}});
  }

  // The plan of a run and its one value, the count.
  std::string PlanOf(const std::string& text, int32_t& count) {
    TQueryStatement& statement = Prepare(text);
    TDataCursor* result = nullptr;
    std::string plan;
    statement.ExecuteStatement(result, {}, true, plan);
    count = result != nullptr ? IntegerColumn(*result, 1).at(0) : -1;
    directory_->FreeQueryStatement(&statement);
    return plan;
  }
};

TEST_F(JoinChainPlanTest, AChainWrittenOutOfOrderJoinsEveryTableWithoutACartesianProduct) {
  // The first two comparisons hang t2 below t1 and t4 below t3; the third finds both of its
  // tables below another. Chains of six with such a turn, in the FROM list's order or not.
  const std::vector<std::string> texts = {
      "SELECT COUNT(*) FROM t1, t2, t3, t4 WHERE t1.x = t2.x AND t3.x = t4.x AND t2.x = t4.x",
      "SELECT COUNT(*) FROM t1, t2, t3, t4 WHERE t2.x = t1.x AND t4.x = t3.x AND t4.x = t2.x",
      "SELECT COUNT(*) FROM t1, t2, t3, t4, t5, t6 WHERE t1.x = t2.x AND t3.x = t4.x AND "
      "t5.x = t6.x AND t2.x = t4.x AND t3.x = t5.x",
      "SELECT COUNT(*) FROM t1, t5, t3, t6, t2, t4 WHERE t1.x = t2.x AND t3.x = t4.x AND "
      "t5.x = t6.x AND t4.x = t2.x AND t6.x = t3.x",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    int32_t count = 0;
    const std::string plan = PlanOf(text, count);
    // Every table joined to the next on its value, NULL to NULL included.
    EXPECT_EQ(count, 4);
    const size_t optimized = plan.find("Join Ordering");
    ASSERT_NE(optimized, std::string::npos);
    EXPECT_EQ(plan.find("CARTESIAN JOIN", optimized), std::string::npos) << plan;
    EXPECT_EQ(plan.find("Scan Expression Execution"), std::string::npos) << plan;
  }
}

TEST_F(JoinChainPlanTest, ATableJoinedByNoConditionIsReadAfterTheJoinedTables) {
  // t1 is joined to nothing: read once for each joined row of the others (its records listed
  // once a run), rather than the others joined again for each of its rows, whatever the place
  // it is written in.
  struct TCase {
    std::string text;
    int32_t count;
  };
  const std::vector<TCase> cases = {
      {"SELECT COUNT(*) FROM t1, t2, t3 WHERE t2.x = t3.x", 16},
      {"SELECT COUNT(*) FROM t2, t1, t3 WHERE t2.x = t3.x", 16},
      {"SELECT COUNT(*) FROM t1, t3, t2 WHERE t3.x = t2.x", 16},
      {"SELECT COUNT(*) FROM t3, t1, t2 WHERE t2.x = t3.x", 16},
      {"SELECT COUNT(*) FROM t1, t2, t3, t4 WHERE t2.x = t3.x AND t3.x = t4.x", 16},
      {"SELECT COUNT(*) FROM t2, t3, t1, t4 WHERE t4.x = t3.x AND t3.x = t2.x", 16},
  };
  const auto check = [&] {
    for (const TCase& c : cases) {
      SCOPED_TRACE(c.text);
      TQueryStatement& statement = Prepare(c.text);
      TDataCursor* result = nullptr;
      std::string plan;
      statement.ExecuteStatement(result, {}, false, plan);
      ASSERT_NE(result, nullptr);
      // Every row of the others joined on its value, NULL to NULL included, with each row of t1.
      EXPECT_EQ(IntegerColumn(*result, 1).at(0), c.count);
      EXPECT_EQ(statement.DataQuery()->SourceTables.back()->AliasName(), "t1");
      directory_->FreeQueryStatement(&statement);
    }
  };
  check();
  // An index on one side of a pair: the pair is joined through it, whatever the FROM order.
  Execute("CREATE INDEX porx ON t3 (x)");
  check();
}

TEST_F(JoinChainPlanTest, APairBesideAnOuterJoinKeepsTheRowsOfBoth) {
  // The pair hangs by a cartesian link below the outer join's target: turning the tree round at
  // the pair would give that target a second outer table.
  for (const char* text :
       {"SELECT COUNT(*) FROM t1 LEFT OUTER JOIN t2 ON t1.x = t2.x, t3, t4 WHERE t3.x = t4.x",
        "SELECT COUNT(*) FROM t1 LEFT OUTER JOIN t2 ON t1.x = t2.x, t3, t4 WHERE t4.x = t3.x",
        "SELECT COUNT(*) FROM t1 LEFT OUTER JOIN t2 ON t1.x = t2.x AND t2.x = 1, t3, t4 "
        "WHERE t3.x = t4.x"}) {
    SCOPED_TRACE(text);
    int32_t count = 0;
    PlanOf(text, count);
    // Each row of t1 once (its match, or NULLs), with each joined row of t3 and t4.
    EXPECT_EQ(count, 16);
  }
}

}  // namespace
}  // namespace qdb::sql_testing
