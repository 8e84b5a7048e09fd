// JOIN clauses whose ON conditions read one, two or three earlier tables, INNER, LEFT and RIGHT
// OUTER joins in any order, the first in parentheses or not, WHERE conditions over any table, with
// and without indexes (made before or after the rows) and NOJOINOPTIMIZE: every answer must hold
// exactly the rows of the clauses applied one after another to the rows so far, as a nested loop
// finds them, with the dialect's NULL comparisons (NULL equals NULL, and nothing else), unless the
// dialect refuses the statement's shape. A few shapes that once lost rows or failed stand in a
// table of their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/sql/query_statement.h"
#include "tests/engine/sql/prepare_test_support.h"

namespace qdb::sql_testing::join_conditions {
namespace {

class TRandom {
 public:
  explicit TRandom(uint32_t seed) : seed_(seed) {}
  int Below(int bound) {
    seed_ = seed_ * 1103515245u + 12345u;
    return static_cast<int>((seed_ >> 16) % static_cast<uint32_t>(bound));
  }

 private:
  uint32_t seed_;
};

// A table's row: its columns a and b, each a value or NULL.
using TValue = std::optional<int>;
struct TRow {
  TValue a;
  TValue b;
};
// One row per table of the FROM clause, in its order; none where an outer join extended that
// table with NULLs.
using TCombination = std::vector<std::optional<TRow>>;

// The dialect's equality: NULL equals NULL, and no value.
bool Equal(const TValue& left, const TValue& right) {
  if (!left || !right) return !left && !right;
  return *left == *right;
}

// <table>.<column> = <table>.<column>, or <table>.<column> = <constant>; negated or not.
struct TTerm {
  int leftTable;
  bool leftB;
  int rightTable;  // -1: the constant
  bool rightB;
  int constant;
  bool negated;
};

enum class TKind : uint8_t { Inner, Left, Right };

struct TClause {
  TKind kind;
  std::vector<TTerm> on;
};

struct TStatement {
  std::vector<int> tables;  // the FROM clause's tables, t<n>, in its order
  std::vector<TClause> clauses;
  std::vector<TTerm> where;
  bool parenthesised = false;
  bool noJoinOptimize = false;
};

TValue Cell(const TCombination& row, int table, bool b) {
  const std::optional<TRow>& r = row[static_cast<size_t>(table)];
  if (!r) return std::nullopt;
  return b ? r->b : r->a;
}

bool Holds(const std::vector<TTerm>& terms, const TCombination& row) {
  return std::all_of(terms.begin(), terms.end(), [&](const TTerm& term) {
    const TValue left = Cell(row, term.leftTable, term.leftB);
    const TValue right =
        term.rightTable < 0 ? TValue(term.constant) : Cell(row, term.rightTable, term.rightB);
    return Equal(left, right) != term.negated;
  });
}

std::string Text(const TStatement& statement, const TTerm& term) {
  auto column = [&](int table, bool b) {
    return "t" + std::to_string(statement.tables[static_cast<size_t>(table)]) + (b ? ".b" : ".a");
  };
  const std::string comparison =
      column(term.leftTable, term.leftB) + " = " +
      (term.rightTable < 0 ? std::to_string(term.constant) : column(term.rightTable, term.rightB));
  return term.negated ? "NOT (" + comparison + ")" : comparison;
}

std::string Text(const TStatement& statement) {
  std::string text = "SELECT ";
  for (size_t t = 0; t < statement.tables.size(); ++t) {
    const std::string name = "t" + std::to_string(statement.tables[t]);
    text += (t ? ", " : "") + name + ".a, " + name + ".b";
  }
  text += " FROM " + std::string(statement.parenthesised ? "(" : "") + "t" +
          std::to_string(statement.tables[0]);
  for (size_t k = 0; k < statement.clauses.size(); ++k) {
    static const char* const kWords[] = {" INNER JOIN ", " LEFT OUTER JOIN ", " RIGHT OUTER JOIN "};
    const TClause& clause = statement.clauses[k];
    text += kWords[static_cast<int>(clause.kind)] + std::string("t") +
            std::to_string(statement.tables[k + 1]) + " ON ";
    for (size_t i = 0; i < clause.on.size(); ++i)
      text += (i ? " AND " : "") + Text(statement, clause.on[i]);
    if (statement.parenthesised && k == 0) text += ")";
  }
  for (size_t i = 0; i < statement.where.size(); ++i)
    text += (i ? " AND " : " WHERE ") + Text(statement, statement.where[i]);
  if (statement.noJoinOptimize) text += " NOJOINOPTIMIZE";
  return text;
}

std::string RowText(const TCombination& row) {
  std::string text;
  for (const std::optional<TRow>& r : row)
    for (const TValue value : {r ? r->a : TValue(), r ? r->b : TValue()})
      text += (text.empty() ? "" : " | ") + (value ? std::to_string(*value) : "NULL");
  return text;
}

// The clauses applied in turn to the rows so far, then WHERE; each row as text.
std::vector<std::string> NestedLoop(const TStatement& statement,
                                    const std::vector<std::vector<TRow>>& data) {
  const size_t count = statement.tables.size();
  auto rowsOf = [&](size_t t) -> const std::vector<TRow>& {
    return data[static_cast<size_t>(statement.tables[t])];
  };
  std::vector<TCombination> rows;
  for (const TRow& r : rowsOf(0)) {
    TCombination row(count);
    row[0] = r;
    rows.push_back(row);
  }
  for (size_t k = 0; k < statement.clauses.size(); ++k) {
    const TClause& clause = statement.clauses[k];
    const size_t target = k + 1;
    std::vector<TCombination> next;
    auto with = [&](TCombination row, const std::optional<TRow>& t) {
      row[target] = t;
      return row;
    };
    if (clause.kind == TKind::Right) {
      for (const TRow& t : rowsOf(target)) {
        bool matched = false;
        for (const TCombination& row : rows)
          if (TCombination joined = with(row, t); Holds(clause.on, joined)) {
            next.push_back(joined);
            matched = true;
          }
        if (!matched) next.push_back(with(TCombination(count), t));
      }
    } else {
      for (const TCombination& row : rows) {
        bool matched = false;
        for (const TRow& t : rowsOf(target))
          if (TCombination joined = with(row, t); Holds(clause.on, joined)) {
            next.push_back(joined);
            matched = true;
          }
        if (!matched && clause.kind == TKind::Left) next.push_back(with(row, std::nullopt));
      }
    }
    rows = std::move(next);
  }
  std::vector<std::string> texts;
  for (const TCombination& row : rows)
    if (Holds(statement.where, row)) texts.push_back(RowText(row));
  std::sort(texts.begin(), texts.end());
  return texts;
}

// A random statement over `tables` of the five: each clause's ON compares its target with one
// earlier table and, at times, reads one or two more earlier tables (or the target again);
// WHERE compares any of the tables with a constant or another table.
TStatement RandomStatement(TRandom& random) {
  TStatement statement;
  std::vector<int> pool = {0, 1, 2, 3, 4};
  const int count = 2 + random.Below(4);
  for (int t = 0; t < count; ++t) {
    const int pick = random.Below(static_cast<int>(pool.size()));
    statement.tables.push_back(pool[static_cast<size_t>(pick)]);
    pool.erase(pool.begin() + pick);
  }
  auto term = [&](int left, int right) {
    return TTerm{left, random.Below(2) == 1, right, random.Below(2) == 1, random.Below(3), false};
  };
  for (int target = 1; target < count; ++target) {
    TClause clause{static_cast<TKind>(random.Below(3)), {}};
    clause.on.push_back(term(random.Below(target), target));
    for (int more = random.Below(3); more > 0; --more) {
      TTerm extra = term(random.Below(target), random.Below(3) == 0 ? -1 : target);
      // Now and then a comparison of two earlier tables, or a negated one.
      if (extra.rightTable == target && random.Below(3) == 0)
        extra.rightTable = random.Below(target);
      extra.negated = random.Below(5) == 0;
      clause.on.push_back(extra);
    }
    statement.clauses.push_back(clause);
  }
  for (int terms = random.Below(3); terms > 0; --terms) {
    TTerm condition = term(random.Below(count), random.Below(2) == 0 ? -1 : random.Below(count));
    condition.negated = random.Below(4) == 0;
    statement.where.push_back(condition);
  }
  statement.parenthesised = count > 2 && random.Below(3) == 0;
  statement.noJoinOptimize = random.Below(4) == 0;
  return statement;
}

// The dialect refuses a join tree where a table would be the target of two join conditions
// (the multiple join conditions error): a WHERE comparison may meet a table on an outer join's
// NULL side.
bool MayBeRefused(const TStatement& statement) {
  const bool outer = std::any_of(statement.clauses.begin(), statement.clauses.end(),
                                 [](const TClause& clause) { return clause.kind != TKind::Inner; });
  return outer && std::any_of(statement.where.begin(), statement.where.end(),
                              [](const TTerm& term) { return term.rightTable >= 0; });
}

// Whether a RIGHT OUTER JOIN's ON reads a table that an earlier outer join may extend with NULLs:
// the target of a LEFT one, the tables joined before a RIGHT one, and a table whose inner join
// reads one of them.
bool RightJoinReadsNullSide(const TStatement& statement) {
  std::vector<bool> nullSide(statement.tables.size(), false);
  for (size_t k = 0; k < statement.clauses.size(); ++k) {
    const TClause& clause = statement.clauses[k];
    const int target = static_cast<int>(k) + 1;
    bool readsNullSide = false;
    for (const TTerm& term : clause.on)
      for (const int table : {term.leftTable, term.rightTable})
        if (table >= 0 && table != target)
          readsNullSide = readsNullSide || nullSide[static_cast<size_t>(table)];
    if (clause.kind == TKind::Right) {
      if (readsNullSide) return true;
      std::fill(nullSide.begin(), nullSide.begin() + target, true);
    } else {
      nullSide[static_cast<size_t>(target)] = clause.kind == TKind::Left || readsNullSide;
    }
  }
  return false;
}

// The tables each round's statements read.
struct TTables {
  int maxRows;       // each table holds 0 to maxRows rows
  int values;        // of values 0 to values - 1
  bool bothIndexed;  // an index on a and one on b, rather than at most one of them
  int rounds;
  int statements;  // a round
};

class JoinConditionsTest : public PrepareTest {
 protected:
  // The rows of the statement's result, each as text, sorted; none, with `failure` set to the
  // engine's error, when preparing or running it failed.
  std::vector<std::string> Answer(const std::string& text, std::string& failure) {
    std::vector<std::string> rows;
    TQueryStatement* statement = TQueryStatement::Create(*directory_);
    try {
      statement->PrepareStatement(text, 1, 1);
      TDataCursor* result = nullptr;
      std::string plan;
      statement->ExecuteStatement(result, {}, false, plan);
      if (result != nullptr) {
        std::vector<uint8_t> record(result->RecordSize(), 0);
        result->SetToBegin();
        while (result->GetNextRecord(record.data()) == 0) {
          std::string row;
          for (uint16_t field = 1; field <= result->FieldCount(); ++field) {
            int32_t value = 0;
            const bool null = result->GetField(field, record.data(), &value);
            row += (field > 1 ? " | " : "") + (null ? std::string("NULL") : std::to_string(value));
          }
          rows.push_back(row);
        }
      }
    } catch (const EQDBEngineError& e) {
      failure = std::to_string(e.ErrorCode()) + " " + e.ErrorMessage();
    }
    directory_->FreeQueryStatement(statement);
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  void Run(const std::string& text) {
    std::string failure;
    Answer(text, failure);
    ASSERT_EQ(failure, "") << text;
  }

  // Drops the table where there is one.
  void Drop(const std::string& name) {
    std::string failure;
    Answer("DROP TABLE " + name, failure);
  }

  void CompareWithNestedLoops(const TTables& tables) {
    TRandom random(87);
    int compared = 0;
    int refused = 0;
    int refusedNullSide = 0;
    for (int round = 0; round < tables.rounds; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      // Five tables of rows of values, NULLs among them in every other round; an index on a or b
      // (or on both) made before the rows, after them, or none.
      std::vector<std::vector<TRow>> data(5);
      const bool nulls = round % 2 == 1;
      auto value = [&]() -> TValue {
        if (nulls && random.Below(4) == 0) return std::nullopt;
        return random.Below(tables.values);
      };
      for (size_t t = 0; t < data.size(); ++t) {
        const std::string name = "t" + std::to_string(t);
        Drop(name);
        Run("CREATE TABLE " + name + " (a INTEGER, b INTEGER)");
        const int index = random.Below(5);
        const std::string column = random.Below(2) == 0 ? "a" : "b";
        const std::string create =
            "CREATE INDEX " + name + column + " ON " + name + " (" + column + ")";
        const std::string other = column == "a" ? "b" : "a";
        const std::string second =
            "CREATE INDEX " + name + other + " ON " + name + " (" + other + ")";
        if (index == 0) Run(create);
        if (tables.bothIndexed && index != 4) Run(second);
        for (int r = random.Below(tables.maxRows + 1); r > 0; --r) {
          const TRow row{value(), value()};
          data[t].push_back(row);
          auto cell = [](const TValue& v) { return v ? std::to_string(*v) : std::string("NULL"); };
          Run("INSERT INTO " + name + " VALUES (" + cell(row.a) + ", " + cell(row.b) + ")");
        }
        if (index == 1 || index == 2) Run(create);
      }
      for (int n = 0; n < tables.statements; ++n) {
        const TStatement statement = RandomStatement(random);
        const std::string text = Text(statement);
        std::string failure;
        const std::vector<std::string> rows = Answer(text, failure);
        if (!failure.empty() && MayBeRefused(statement) &&
            failure.find("multiple join conditions") != std::string::npos) {
          ++refused;
          continue;
        }
        if (!failure.empty() && RightJoinReadsNullSide(statement) &&
            failure.find("which an earlier outer join extends with NULLs") != std::string::npos) {
          ++refusedNullSide;
          continue;
        }
        ++compared;
        EXPECT_EQ(failure, "") << text;
        EXPECT_EQ(rows, NestedLoop(statement, data)) << text;
      }
    }
    // The refusals leave most statements compared.
    EXPECT_GT(compared, 4 * refused);
    EXPECT_GT(compared, 2 * refusedNullSide);
  }
};

TEST_F(JoinConditionsTest, EveryJoinAnswersTheNestedLoopsRows) {
  // Small tables, and tables whose joins outnumber an indexed target's records several times
  // over, so that the walk hashes the target rather than probing its index.
  for (const TTables tables : {TTables{8, 3, false, 6, 200}, TTables{40, 12, true, 4, 60}}) {
    SCOPED_TRACE("tables of up to " + std::to_string(tables.maxRows) + " rows");
    CompareWithNestedLoops(tables);
  }
}

// Statements once answered wrongly: the right rows, in any order, with and without
// NOJOINOPTIMIZE, and again with an index on each table's first column.
TEST_F(JoinConditionsTest, ShapesOnceAnsweredWronglyAnswerTheirRows) {
  struct TCase {
    std::string name;
    std::vector<std::string> setup;
    std::string select;
    std::vector<std::string> rows;
    // Where set, the statement is refused with an error holding it, rather than answered.
    std::string refusal = {};
  };
  const std::string nullSide = "which an earlier outer join extends with NULLs";
  const std::vector<std::string> fourTables = {"CREATE TABLE a (k INTEGER, m INTEGER)",
                                               "CREATE TABLE b (k INTEGER, m INTEGER)",
                                               "CREATE TABLE c (k INTEGER, m INTEGER)",
                                               "CREATE TABLE d (k INTEGER, m INTEGER)",
                                               "INSERT INTO a VALUES (1, 7)",
                                               "INSERT INTO b VALUES (2, 5)",
                                               "INSERT INTO c VALUES (5, 7)",
                                               "INSERT INTO c VALUES (7, 7)",
                                               "INSERT INTO d VALUES (5, 0)"};
  const std::vector<TCase> cases = {
      {"an inner join whose ON reads two earlier tables",
       {"CREATE TABLE a (x INTEGER, y INTEGER)", "CREATE TABLE b (y INTEGER, z INTEGER)",
        "CREATE TABLE c (x INTEGER, z INTEGER)", "INSERT INTO a VALUES (2, 4)",
        "INSERT INTO a VALUES (5, 4)", "INSERT INTO b VALUES (4, 1)",
        "INSERT INTO c VALUES (5, 1)"},
       "SELECT a.x, c.x FROM a INNER JOIN b ON a.y = b.y INNER JOIN c ON c.x = a.x AND c.z = b.z",
       {"5 | 5"}},
      {"a left outer join whose ON reads a table of another branch",
       {"CREATE TABLE e (id INTEGER, livro INTEGER, leitor INTEGER)",
        "CREATE TABLE l (id INTEGER, autor INTEGER)", "CREATE TABLE a (id INTEGER)",
        "CREATE TABLE r (id INTEGER)", "INSERT INTO e VALUES (7, 3, 3)",
        "INSERT INTO e VALUES (8, 5, 3)", "INSERT INTO l VALUES (3, 2)",
        "INSERT INTO l VALUES (5, 4)", "INSERT INTO a VALUES (2)", "INSERT INTO r VALUES (3)"},
       "SELECT e2.id FROM e INNER JOIN l ON e.livro = l.id INNER JOIN a ON l.autor = a.id "
       "INNER JOIN r ON e.leitor = r.id LEFT OUTER JOIN e e2 ON r.id = e2.leitor AND a.id = 2",
       {"7", "8"}},
      {"a right outer join after an inner join with a condition of its own",
       {"CREATE TABLE a (id INTEGER, m INTEGER)", "CREATE TABLE b (id INTEGER, m INTEGER)",
        "CREATE TABLE c (id INTEGER, m INTEGER)", "INSERT INTO c VALUES (2, 9)"},
       "SELECT c.id FROM a INNER JOIN b ON b.m = a.m AND b.id = 1 RIGHT OUTER JOIN c ON "
       "c.m = a.m",
       {"2"}},
      {"a right outer join whose ON reads two earlier tables",
       {"CREATE TABLE d (id INTEGER, k INTEGER, m INTEGER)",
        "CREATE TABLE e (id INTEGER, k INTEGER, m INTEGER)",
        "CREATE TABLE b (id INTEGER, k INTEGER, m INTEGER)", "INSERT INTO d VALUES (1, 1, 1)",
        "INSERT INTO e VALUES (10, 1, 1)", "INSERT INTO b VALUES (100, 2, 1)"},
       "SELECT e.id FROM d INNER JOIN e ON e.k = d.m RIGHT OUTER JOIN b ON b.m = e.m AND "
       "b.m = d.k",
       {"10"}},
      {"right outer joins whose WHERE reads a left outer join's NULL side, empty tables",
       {"CREATE TABLE b (id INTEGER, m INTEGER)", "CREATE TABLE c (id INTEGER, m INTEGER)",
        "CREATE TABLE d (id INTEGER, m INTEGER)", "CREATE TABLE e (k INTEGER)"},
       "SELECT e.k FROM d LEFT OUTER JOIN c ON c.m = d.id RIGHT OUTER JOIN b ON b.m = d.m "
       "RIGHT OUTER JOIN e ON e.k = b.id WHERE e.k = c.id",
       {}},
      {"the same with a row in each",
       {"CREATE TABLE b (id INTEGER, m INTEGER)", "CREATE TABLE c (id INTEGER, m INTEGER)",
        "CREATE TABLE d (id INTEGER, m INTEGER)", "CREATE TABLE e (k INTEGER)",
        "INSERT INTO b VALUES (1, 1)", "INSERT INTO c VALUES (1, 1)", "INSERT INTO d VALUES (1, 1)",
        "INSERT INTO e VALUES (1)"},
       "SELECT e.k FROM d LEFT OUTER JOIN c ON c.m = d.id RIGHT OUTER JOIN b ON b.m = d.m "
       "RIGHT OUTER JOIN e ON e.k = b.id WHERE e.k = c.id",
       {"1"}},
      // A RIGHT OUTER JOIN is turned round to lead from its target; its condition reading a
      // table an earlier outer join extends with NULLs would reverse that outer join too.
      {"a right outer join whose ON reads a left outer join's NULL side",
       fourTables,
       "SELECT a.k, b.k, c.k FROM a LEFT OUTER JOIN b ON b.k = a.k RIGHT OUTER JOIN c ON "
       "c.k = b.m",
       {"NULL | NULL | 5", "NULL | NULL | 7"},
       nullSide},
      {"a right outer join whose ON reads the tables before another one",
       fourTables,
       "SELECT a.k, b.k, c.k FROM a RIGHT OUTER JOIN b ON b.k = a.k RIGHT OUTER JOIN c ON "
       "c.k = a.m",
       {"NULL | NULL | 5", "NULL | NULL | 7"},
       nullSide},
      {"a right outer join whose ON reads an inner join over another one's NULL side",
       fourTables,
       "SELECT a.k, b.k, c.k, d.k FROM a RIGHT OUTER JOIN b ON b.k = a.k INNER JOIN c ON "
       "c.k = b.m AND c.m = a.m RIGHT OUTER JOIN d ON d.k = c.k",
       {"NULL | NULL | NULL | 5"},
       nullSide},
  };
  for (const TCase& shape : cases) {
    SCOPED_TRACE(shape.name);
    for (const char* name : {"a", "b", "c", "d", "e", "l", "r"}) Drop(name);
    for (const std::string& step : shape.setup) Run(step);
    for (const bool indexed : {false, true}) {
      if (indexed)
        for (const std::string& step : shape.setup)
          if (step.rfind("CREATE TABLE ", 0) == 0) {
            const std::string table = step.substr(13, step.find(' ', 13) - 13);
            const std::string column = step.substr(
                step.find('(') + 1, step.find(' ', step.find('(')) - step.find('(') - 1);
            Run("CREATE INDEX " + table + "first ON " + table + " (" + column + ")");
          }
      for (const std::string& text : {shape.select, shape.select + " NOJOINOPTIMIZE"}) {
        std::string failure;
        const std::vector<std::string> rows = Answer(text, failure);
        if (!shape.refusal.empty()) {
          EXPECT_NE(failure.find(shape.refusal), std::string::npos)
              << text << ": " << failure << " " << testing::PrintToString(rows);
          continue;
        }
        EXPECT_EQ(failure, "") << text;
        std::vector<std::string> expected = shape.rows;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(rows, expected) << text << (indexed ? " (indexed)" : "");
      }
    }
  }
}

}  // namespace
}  // namespace qdb::sql_testing::join_conditions
