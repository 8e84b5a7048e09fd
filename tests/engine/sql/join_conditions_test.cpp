// JOIN clauses whose ON conditions read one, two or three earlier FROM items, INNER, LEFT and
// RIGHT OUTER joins and commas in any order, the first JOIN in parentheses or not, a table named
// twice, WHERE conditions over any item, with and without indexes (made before or after the rows)
// and NOJOINOPTIMIZE, the rows listed, counted, grouped (HAVING over the SUM of an expression
// too) or made DISTINCT: every answer must hold exactly the rows of the FROM items applied one
// after another to the rows so far, as a nested loop finds them (join_statement_model.h), unless the dialect refuses the statement's shape. A
// difference is reduced to a few statements that show it. A few shapes that once lost rows or
// failed stand in a table of their own.
//
// The seeded share runs under ctest; a long run takes its count and seed from the environment:
//   QDB_JOIN_STATEMENTS=50000 QDB_JOIN_SEED=1 engine_sql_tests
//       --gtest_filter=JoinConditionsTest.EveryJoinAnswersTheNestedLoopsRows
// (scripts/join_trials.sh).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/field_definition.h"
#include "engine/sql/query_statement.h"
#include "tests/engine/sql/join_run_support.h"
#include "tests/engine/sql/join_statement_model.h"
#include "tests/engine/sql/prepare_test_support.h"

namespace qdb::sql_testing::join_conditions {
namespace {

// How a table is indexed: on a or b, the index made before its rows, after them, or none.
struct TIndexing {
  enum TWhen : uint8_t { None, BeforeRows, AfterRows } when = None;
  bool b = false;
};

// The five tables' rows and indexes.
struct TData {
  std::vector<std::vector<TRow>> rows = std::vector<std::vector<TRow>>(kTableCount);
  std::vector<TIndexing> indexes = std::vector<TIndexing>(kTableCount);
};

// The statements that make table t<t> of `data`.
std::vector<std::string> MakingStatements(const TData& data, int t) {
  std::vector<std::string> steps;
  const std::string name = "t" + std::to_string(t);
  const TIndexing& index = data.indexes[static_cast<size_t>(t)];
  const std::string column = index.b ? "b" : "a";
  const std::string create = "CREATE INDEX " + name + column + " ON " + name + " (" + column + ")";
  steps.push_back("CREATE TABLE " + name + " (a INTEGER, b INTEGER)");
  if (index.when == TIndexing::BeforeRows) steps.push_back(create);
  for (const TRow& row : data.rows[static_cast<size_t>(t)])
    steps.push_back("INSERT INTO " + name + " VALUES (" + ValueText(row.a) + ", " +
                    ValueText(row.b) + ")");
  if (index.when == TIndexing::AfterRows) steps.push_back(create);
  return steps;
}

// Five tables of 0 to 8 rows of values 0 to 2, NULLs among them when `nulls`; an index on a or b
// made before the rows, after them, or none.
TData RandomData(TRandom& random, bool nulls) {
  TData data;
  auto value = [&]() -> TValue {
    if (nulls && random.Below(4) == 0) return std::nullopt;
    return random.Below(3);
  };
  for (int t = 0; t < kTableCount; ++t) {
    const int index = random.Below(5);
    TIndexing& indexing = data.indexes[static_cast<size_t>(t)];
    indexing.b = random.Below(2) == 1;
    indexing.when = index == 0 ? TIndexing::BeforeRows
                    : index <= 2 ? TIndexing::AfterRows
                                 : TIndexing::None;
    for (int r = random.Below(9); r > 0; --r) {
      const TValue a = value();
      data.rows[static_cast<size_t>(t)].push_back({a, value()});
    }
  }
  return data;
}

// The statements to run, from the environment where the long run sets them.
int EnvironmentNumber(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::atoi(text) : fallback;
}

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
            int64_t value[2] = {0, 0};
            const bool null = result->GetField(field, record.data(), value);
            int64_t number = 0;
            switch (result->GetFieldDefinition(field).DataType) {
              case kTypeLargeInt:
                number = value[0];
                break;
              case kTypeSmallInt: {
                int16_t small = 0;
                std::memcpy(&small, value, sizeof small);
                number = small;
                break;
              }
              default: {
                int32_t integer = 0;
                std::memcpy(&integer, value, sizeof integer);
                number = integer;
              }
            }
            row += (field > 1 ? " | " : "") + (null ? std::string("NULL") : std::to_string(number));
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

  void Make(const TData& data) {
    for (int t = 0; t < kTableCount; ++t) {
      Drop("t" + std::to_string(t));
      for (const std::string& step : MakingStatements(data, t)) Run(step);
    }
  }

  enum class TOutcome : uint8_t { Same, Refused, RefusedNullSide, RefusedHaving, Differs };

  // The engine's answer against the nested loop's on the tables as they stand; `detail` tells a
  // difference.
  TOutcome Check(const TStatement& statement, const TData& data, std::string& detail) {
    const std::string text = Text(statement);
    std::string failure;
    const std::vector<std::string> rows = Answer(text, failure);
    if (!failure.empty() && MayBeRefused(statement) &&
        failure.find("multiple join conditions") != std::string::npos)
      return TOutcome::Refused;
    if (!failure.empty() && RightJoinReadsNullSide(statement) &&
        failure.find("which an earlier outer join extends with NULLs") != std::string::npos)
      return TOutcome::RefusedNullSide;
    // An aggregate HAVING reads that the select list does not hold.
    if (statement.shape == TShape::Summed && !statement.havingSelected) {
      if (failure.find("Expression in HAVING clause not found in source columns") !=
          std::string::npos)
        return TOutcome::RefusedHaving;
      detail = text + "\n  expected the refusal of HAVING's aggregate\n  answered: " +
               (failure.empty() ? testing::PrintToString(rows) : failure);
      return TOutcome::Differs;
    }
    const std::vector<std::string> expected = NestedLoop(statement, data.rows);
    if (failure.empty() && rows == expected) return TOutcome::Same;
    detail = text + "\n  expected: " + testing::PrintToString(expected) + "\n  answered: " +
             (failure.empty() ? testing::PrintToString(rows) : failure);
    return TOutcome::Differs;
  }

  // The statement and tables cut down, a part at a time, while the difference stays: WHERE and
  // ON terms, rows, indexes, the select list and the options. The tables are left as `data`.
  std::string Reduce(TStatement statement, TData data) {
    std::string detail;
    auto differs = [&](const TStatement& candidate, const TData& tables) {
      Make(tables);
      std::string found;
      if (Check(candidate, tables, found) != TOutcome::Differs) return false;
      detail = found;
      return true;
    };
    differs(statement, data);
    const TData original = data;
    for (bool smaller = true; smaller;) {
      smaller = false;
      auto tryStatement = [&](const TStatement& candidate) {
        if (!differs(candidate, data)) return false;
        statement = candidate;
        return smaller = true;
      };
      auto tryData = [&](const TData& candidate) {
        if (!differs(statement, candidate)) return false;
        data = candidate;
        return smaller = true;
      };
      for (size_t i = statement.where.size(); i-- > 0;) {
        TStatement candidate = statement;
        candidate.where.erase(candidate.where.begin() + static_cast<std::ptrdiff_t>(i));
        tryStatement(candidate);
      }
      for (size_t k = 0; k < statement.clauses.size(); ++k)
        for (size_t i = statement.clauses[k].on.size(); i-- > 1;) {
          TStatement candidate = statement;
          auto& on = candidate.clauses[k].on;
          on.erase(on.begin() + static_cast<std::ptrdiff_t>(i));
          tryStatement(candidate);
        }
      for (size_t t = 0; t < data.rows.size(); ++t)
        for (size_t r = data.rows[t].size(); r-- > 0;) {
          TData candidate = data;
          candidate.rows[t].erase(candidate.rows[t].begin() + static_cast<std::ptrdiff_t>(r));
          tryData(candidate);
        }
      for (size_t t = 0; t < data.indexes.size(); ++t)
        if (data.indexes[t].when != TIndexing::None) {
          TData candidate = data;
          candidate.indexes[t].when = TIndexing::None;
          tryData(candidate);
        }
      if (statement.shape != TShape::Columns) {
        TStatement candidate = statement;
        candidate.shape = TShape::Columns;
        candidate.picked.clear();
        tryStatement(candidate);
      }
      for (bool TStatement::*option : {&TStatement::noJoinOptimize, &TStatement::parenthesised})
        if (statement.*option) {
          TStatement candidate = statement;
          candidate.*option = false;
          tryStatement(candidate);
        }
    }
    std::string text;
    for (int t = 0; t < kTableCount; ++t)
      if (std::find(statement.tables.begin(), statement.tables.end(), t) != statement.tables.end())
        for (const std::string& step : MakingStatements(data, t)) text += step + ";\n";
    Make(original);
    return text + detail;
  }
};

// The seeded share: 2,000 statements over ten rounds of tables, NULLs in every other round. Each
// difference is reported reduced, the first few of a long run at most.
TEST_F(JoinConditionsTest, EveryJoinAnswersTheNestedLoopsRows) {
  const int statements = EnvironmentNumber("QDB_JOIN_STATEMENTS", 2000);
  TRandom random(static_cast<uint32_t>(EnvironmentNumber("QDB_JOIN_SEED", 87)));
  constexpr int kPerRound = 200;
  constexpr int kReported = 20;
  int compared = 0;
  int refused = 0;
  int refusedNullSide = 0;
  int refusedHaving = 0;
  int differences = 0;
  TMemoBounds bounds;
  for (int round = 0; round * kPerRound < statements; ++round) {
    const TData data = RandomData(random, round % 2 == 1);
    Make(data);
    // Every other pair of rounds, a hashed target of more than a few records lies in a work file
    // of several runs.
    if (round % 4 >= 2)
      bounds.Set(2, 3);
    else
      bounds.Restore();
    for (int n = 0; n < kPerRound && round * kPerRound + n < statements; ++n) {
      const TStatement statement = RandomStatement(random);
      std::string detail;
      switch (Check(statement, data, detail)) {
        case TOutcome::Same:
          ++compared;
          break;
        case TOutcome::Refused:
          ++refused;
          break;
        case TOutcome::RefusedNullSide:
          ++refusedNullSide;
          break;
        case TOutcome::RefusedHaving:
          ++refusedHaving;
          break;
        case TOutcome::Differs:
          ++compared;
          if (++differences <= kReported)
            ADD_FAILURE() << "round " << round << ":\n" << Reduce(statement, data);
          break;
      }
    }
  }
  bounds.Restore();
  std::printf("%d statements compared, %d refused (multiple join conditions), %d refused (a RIGHT "
              "OUTER JOIN reading a NULL side), %d refused (HAVING reading an aggregate not "
              "selected), %d differences\n",
              compared, refused, refusedNullSide, refusedHaving, differences);
  EXPECT_EQ(differences, 0);
  // The refusals leave most statements compared.
  EXPECT_GT(compared, 4 * refused);
  EXPECT_GT(compared, 2 * refusedNullSide);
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
  const std::vector<std::string> fourTables = {
      "CREATE TABLE a (k INTEGER, m INTEGER)", "CREATE TABLE b (k INTEGER, m INTEGER)",
      "CREATE TABLE c (k INTEGER, m INTEGER)", "CREATE TABLE d (k INTEGER, m INTEGER)",
      "INSERT INTO a VALUES (1, 7)",           "INSERT INTO b VALUES (2, 5)",
      "INSERT INTO c VALUES (5, 7)",           "INSERT INTO c VALUES (7, 7)",
      "INSERT INTO d VALUES (5, 0)"};
  // A WHERE comparison of two tables inner-joined before a RIGHT OUTER JOIN filters the joined
  // rows: false for the pair (a, e) or for the NULL row, the target's row goes.
  const std::vector<std::string> pairBeforeRight = {
      "CREATE TABLE a (id INTEGER, k INTEGER)", "CREATE TABLE e (id INTEGER, k INTEGER, m INTEGER)",
      "CREATE TABLE c (id INTEGER, m INTEGER)", "INSERT INTO a VALUES (6, 1)",
      "INSERT INTO e VALUES (6, 3, 1)", "INSERT INTO c VALUES (6, 3)"};
  const std::vector<std::string> emptyPairBeforeRight = {
      "CREATE TABLE e (id INTEGER, k INTEGER, m INTEGER)",
      "CREATE TABLE c (id INTEGER, k INTEGER, m INTEGER)", "CREATE TABLE b (id INTEGER, m INTEGER)",
      "INSERT INTO b VALUES (1, 1)"};
  const std::vector<std::string> commaBeforeRight = {
      "CREATE TABLE a (id INTEGER, k INTEGER)", "CREATE TABLE b (id INTEGER, m INTEGER)",
      "CREATE TABLE c (id INTEGER, m INTEGER, k INTEGER)", "CREATE TABLE d (id INTEGER, k INTEGER)",
      "INSERT INTO a VALUES (1, 1)", "INSERT INTO b VALUES (10, 1)",
      "INSERT INTO c VALUES (100, 1, 1)", "INSERT INTO c VALUES (200, 5, 5)"};
  // A setup and one statement more.
  const auto plus = [](std::vector<std::string> setup, const std::string& statement) {
    setup.push_back(statement);
    return setup;
  };
  const std::vector<std::string> twoRowsOfA = plus(commaBeforeRight, "INSERT INTO a VALUES (2, 2)");
  const std::vector<std::string> rowOfD = plus(commaBeforeRight, "INSERT INTO d VALUES (7, 1)");
  // After the RIGHT OUTER JOIN is turned round, c leads to b, whose ON reads a, and to a, whose
  // nest holds d and the left outer join of e, whose ON reads b and d.
  std::vector<std::string> siblingCircle;
  for (const char* name : {"a", "b", "c", "d", "e"})
    siblingCircle.push_back(std::string("CREATE TABLE ") + name +
                            " (id INTEGER, k INTEGER, m INTEGER)");
  for (const char* row : {"a VALUES (1, 2, 2)", "c VALUES (7, 2, 2)", "b VALUES (9, 2, 2)",
                          "c VALUES (8, 3, 3)"})
    siblingCircle.push_back(std::string("INSERT INTO ") + row);
  std::vector<std::string> siblingCircleMatched = siblingCircle;
  for (const char* row : {"d VALUES (4, 2, 2)", "e VALUES (5, 2, 2)", "e VALUES (6, 2, 9)"})
    siblingCircleMatched.push_back(std::string("INSERT INTO ") + row);
  const std::string siblingCircleSelect =
      "SELECT a.id, c.id, b.id, d.id, e.id FROM a RIGHT OUTER JOIN c ON a.k = c.k "
      "INNER JOIN b ON a.m = b.k AND c.k = b.k LEFT OUTER JOIN d ON a.m = d.m ";
  const std::vector<TCase> cases = {
      {"a left outer join whose ON reads both sides of a turned right outer join",
       siblingCircle,
       siblingCircleSelect + "LEFT OUTER JOIN e ON e.k = b.k AND e.m = d.k",
       {"1 | 7 | 9 | NULL | NULL"}},
      {"a left outer join whose ON reads both sides of a turned right outer join, matched",
       siblingCircleMatched,
       siblingCircleSelect + "LEFT OUTER JOIN e ON e.m = d.k AND b.k = e.k",
       {"1 | 7 | 9 | 4 | 5"}},
      {"a left outer join whose ON reads both sides of a turned right outer join, then another",
       siblingCircleMatched,
       siblingCircleSelect + "LEFT OUTER JOIN e ON e.k = b.k AND e.m = d.k "
                             "LEFT OUTER JOIN d d2 ON d2.k = e.m AND d2.m = a.m",
       {"1 | 7 | 9 | 4 | 5"}},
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
      {"a WHERE comparison false for the pair an inner join made before a right outer join",
       pairBeforeRight,
       "SELECT c.id, e.id, a.id FROM a INNER JOIN e ON e.m = a.k RIGHT OUTER JOIN c ON "
       "c.m = e.k WHERE a.k = e.k",
       {}},
      {"the same comparison true for the pair",
       pairBeforeRight,
       "SELECT c.id, e.id, a.id FROM a INNER JOIN e ON e.m = a.k RIGHT OUTER JOIN c ON "
       "c.m = e.k WHERE a.k = e.m",
       {"6 | 6 | 6"}},
      {"a WHERE comparison false for the NULL row of a right outer join",
       emptyPairBeforeRight,
       "SELECT b.id FROM e INNER JOIN c ON c.k = e.k RIGHT OUTER JOIN b ON b.m = c.m WHERE "
       "e.m < c.m",
       {}},
      {"a WHERE comparison true for the NULL row (NULL equals NULL)",
       emptyPairBeforeRight,
       "SELECT b.id FROM e INNER JOIN c ON c.k = e.k RIGHT OUTER JOIN b ON b.m = c.m WHERE "
       "e.m = c.m",
       {"1"}},
      {"a WHERE comparison of an inner join's table and a left outer join's target",
       plus(pairBeforeRight, "INSERT INTO c VALUES (3, 1)"),
       "SELECT a.id, e.id, c.id FROM a INNER JOIN e ON e.m = a.k LEFT OUTER JOIN c ON "
       "c.m = a.k WHERE e.k = c.id",
       {"6 | 6 | 3"}},
      {"a WHERE comparison of two comma tables before a right outer join, false for NULLs",
       plus(pairBeforeRight, "INSERT INTO c VALUES (7, 9)"),
       "SELECT a.id, e.id, c.id FROM a, e RIGHT OUTER JOIN c ON c.m = e.k WHERE a.k < e.m",
       {}},
      {"the same comparison true for NULLs",
       plus(pairBeforeRight, "INSERT INTO c VALUES (7, 9)"),
       "SELECT a.id, e.id, c.id FROM a, e RIGHT OUTER JOIN c ON c.m = e.k WHERE a.k = e.m",
       {"6 | 6 | 6", "NULL | NULL | 7"}},
      // The FROM list is read left to right: `a, b RIGHT OUTER JOIN c` is (a, b) RIGHT OUTER
      // JOIN c, whose ON may read a, and whose unmatched rows of c stand beside NULLs for both.
      {"a right outer join after a comma list whose ON reads a comma table",
       commaBeforeRight,
       "SELECT b.id, c.id FROM a, b RIGHT OUTER JOIN c ON c.m = b.m AND c.k = a.k",
       {"10 | 100", "NULL | 200"}},
      {"a right outer join after a comma list: one NULL row for the whole list",
       twoRowsOfA,
       "SELECT a.id, b.id, c.id FROM a, b RIGHT OUTER JOIN c ON c.m = b.m",
       {"1 | 10 | 100", "2 | 10 | 100", "NULL | NULL | 200"}},
      {"a right outer join whose ON reads the first of three comma tables, one of them empty",
       commaBeforeRight,
       "SELECT a.id, b.id, d.id, c.id FROM a, b, d RIGHT OUTER JOIN c ON c.k = a.k",
       {"NULL | NULL | NULL | 100", "NULL | NULL | NULL | 200"}},
      {"a right outer join after a left outer join and a comma",
       rowOfD,
       "SELECT a.id, d.id, b.id, c.id FROM a LEFT OUTER JOIN d ON d.k = a.k, b RIGHT OUTER JOIN "
       "c ON c.m = b.m AND c.k = a.k",
       {"1 | 7 | 10 | 100", "NULL | NULL | NULL | 200"}},
      {"a comma after two right outer joins",
       rowOfD,
       "SELECT a.id, b.id, c.id, d.id FROM a RIGHT OUTER JOIN b ON b.m = a.k RIGHT OUTER JOIN c "
       "ON c.m = b.m, d",
       {"1 | 10 | 100 | 7", "NULL | NULL | 200 | 7"}},
      {"a left outer join after a comma list whose ON reads the first comma table",
       twoRowsOfA,
       "SELECT a.id, b.id, c.id FROM a, b LEFT OUTER JOIN c ON c.k = a.k",
       {"1 | 10 | 100", "2 | 10 | NULL"}},
      {"a right outer join after a right outer join and a comma",
       rowOfD,
       "SELECT a.id, b.id, d.id, c.id FROM a RIGHT OUTER JOIN b ON b.m = a.k, d RIGHT OUTER "
       "JOIN c ON c.k = d.k",
       {"1 | 10 | 7 | 100", "NULL | NULL | NULL | 200"}},
      {"two right outer joins after an inner join, the second reading the first's target",
       fourTables,
       "SELECT a.k, b.k, c.k, d.k FROM a INNER JOIN b ON b.k = a.k RIGHT OUTER JOIN c ON "
       "c.m = a.m RIGHT OUTER JOIN d ON d.k = c.k",
       {"NULL | NULL | 5 | 5"}},
      // Hung below c to join it, the tree of a would have the ON of c's inner join, which reads
      // b, tested as part of the left outer join's match.
      {"a WHERE comparison with a tree holding a left outer join",
       {"CREATE TABLE a (k INTEGER, m INTEGER)", "CREATE TABLE b (k INTEGER, m INTEGER)",
        "CREATE TABLE c (k INTEGER, m INTEGER)", "CREATE TABLE d (k INTEGER, m INTEGER)",
        "INSERT INTO a VALUES (0, 2)", "INSERT INTO c VALUES (1, 2)",
        "INSERT INTO d VALUES (1, 2)"},
       "SELECT a.k, b.k, c.k, d.k FROM a LEFT OUTER JOIN b ON a.m < b.m, c INNER JOIN d ON "
       "a.k < d.k AND b.m = c.k WHERE a.m = d.m",
       {}},
      {"an ON that reads no earlier table",
       commaBeforeRight,
       "SELECT a.id FROM a LEFT OUTER JOIN b ON b.m = 1",
       {},
       "JOIN clause expression for table b is invalid"},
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
