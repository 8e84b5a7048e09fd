// JOIN clauses mixing LEFT and RIGHT OUTER JOINs with INNER JOINs over two to five tables, each
// ON reading an earlier table, the later INNER JOINs reading the tables an outer join extends
// with NULLs: every answer must hold exactly the rows of the clauses applied one after another
// to the rows so far, as a nested loop finds them, with the dialect's NULL comparisons (NULL
// equals NULL, and nothing else). Written plain and with the first join in parentheses, with and
// without indexes, and with an empty table. A RIGHT OUTER JOIN linked to a table an earlier
// outer join extends is refused, and left out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/engine/sql/script_failures.h"
#include "tests/engine/sql/seeded_random.h"

namespace qdb::sql_testing {
namespace {

struct TRow {
  int a;
  int b;
};

// One table's row in a combination; none where an outer join extended it with NULLs.
using TCombination = std::vector<std::optional<TRow>>;

enum class TKind : uint8_t { Inner, Left, Right };

// t<k> joined by `kind` ON t<link>.b = t<k>.a.
struct TClause {
  TKind kind;
  int link;
};

// The dialect's equality: NULL equals NULL, and no value.
bool Equal(const std::optional<TRow>& left, const std::optional<TRow>& right) {
  if (!left || !right) return !left && !right;
  return left->b == right->a;
}

class TOuterJoinScript {
 public:
  explicit TOuterJoinScript(const std::vector<std::vector<TRow>>& data) : data_(data) {}

  void Line(const std::string& text) {
    out_ << text << '\n';
    ++line_;
  }

  void Select(const std::vector<TClause>& clauses, bool parenthesised) {
    if (Refused(clauses)) return;
    const int tables = static_cast<int>(clauses.size()) + 1;
    std::string text = "SELECT ";
    for (int t = 0; t < tables; ++t)
      text += std::string(t ? ", " : "") + Name(t) + ".a, " + Name(t) + ".b";
    text += " FROM " + std::string(parenthesised ? "(" : "") + Name(0);
    for (size_t k = 0; k < clauses.size(); ++k) {
      static const char* const kWords[] = {" INNER JOIN ", " LEFT OUTER JOIN ",
                                           " RIGHT OUTER JOIN "};
      const int target = static_cast<int>(k) + 1;
      text += kWords[static_cast<int>(clauses[k].kind)] + Name(target) + " ON " +
              Name(clauses[k].link) + ".b = " + Name(target) + ".a";
      if (parenthesised && k == 0) text += ")";
    }
    statements_[line_ + 1] = text;
    Line(text + ";");
    const std::vector<TCombination> rows = Expected(clauses);
    if (rows.empty()) {
      Line("= 0");
      return;
    }
    Line("~");
    for (const TCombination& row : rows) {
      std::string cells;
      for (const std::optional<TRow>& r : row) {
        if (!cells.empty()) cells += " | ";
        cells += r ? std::to_string(r->a) + " | " + std::to_string(r->b) : "NULL | NULL";
      }
      Line("> " + cells);
    }
  }

  std::string Text() const { return out_.str(); }
  const std::map<int, std::string>& Statements() const { return statements_; }

 private:
  static std::string Name(int t) { return "t" + std::to_string(t); }

  // Whether a RIGHT OUTER JOIN is linked to a table an earlier outer join already extends with
  // NULLs, which would make a table the target of a second join: refused (the multiple join
  // conditions error).
  static bool Refused(const std::vector<TClause>& clauses) {
    std::vector<bool> extended(clauses.size() + 1, false);
    for (size_t k = 0; k < clauses.size(); ++k) {
      const auto link = static_cast<size_t>(clauses[k].link);
      switch (clauses[k].kind) {
        case TKind::Left:
          extended[k + 1] = true;
          break;
        case TKind::Inner:
          extended[k + 1] = extended[link];
          break;
        case TKind::Right:
          if (extended[link]) return true;
          // Every earlier table now lies on the side it extends.
          std::fill(extended.begin(), extended.begin() + static_cast<std::ptrdiff_t>(k + 1), true);
          break;
      }
    }
    return false;
  }

  // The clauses applied in turn to the rows so far.
  std::vector<TCombination> Expected(const std::vector<TClause>& clauses) const {
    std::vector<TCombination> rows;
    for (const TRow& r : data_[0]) rows.push_back({r});
    for (size_t k = 0; k < clauses.size(); ++k) {
      const TClause& clause = clauses[k];
      const std::vector<TRow>& target = data_[k + 1];
      std::vector<TCombination> next;
      auto joined = [&](const TCombination& row, const std::optional<TRow>& t) {
        TCombination combination = row;
        combination.push_back(t);
        next.push_back(combination);
      };
      if (clause.kind == TKind::Right) {
        for (const TRow& t : target) {
          bool matched = false;
          for (const TCombination& row : rows)
            if (Equal(row[static_cast<size_t>(clause.link)], t)) {
              joined(row, t);
              matched = true;
            }
          if (!matched) joined(TCombination(k + 1), t);
        }
      } else {
        for (const TCombination& row : rows) {
          bool matched = false;
          for (const TRow& t : target)
            if (Equal(row[static_cast<size_t>(clause.link)], t)) {
              joined(row, t);
              matched = true;
            }
          if (!matched && clause.kind == TKind::Left) joined(row, std::nullopt);
        }
      }
      rows = std::move(next);
    }
    return rows;
  }

  const std::vector<std::vector<TRow>>& data_;
  std::ostringstream out_;
  int line_ = 0;
  std::map<int, std::string> statements_;
};

// Every sequence of join kinds with at least one outer join, each clause linked to the table
// just before it and, again, to the first table: after a LEFT OUTER JOIN the next clause of the
// chain reads the table it extends with NULLs, after a RIGHT OUTER JOIN a clause linked to the
// first table does.
std::vector<std::vector<TClause>> Shapes() {
  std::vector<std::vector<TClause>> shapes;
  for (int tables = 2; tables <= 5; ++tables) {
    int sequences = 1;
    for (int k = 1; k < tables; ++k) sequences *= 3;
    for (int sequence = 0; sequence < sequences; ++sequence)
      for (const bool chain : {true, false}) {
        std::vector<TClause> clauses;
        bool outer = false;
        for (int k = 1, rest = sequence; k < tables; ++k, rest /= 3) {
          const auto kind = static_cast<TKind>(rest % 3);
          outer = outer || kind != TKind::Inner;
          clauses.push_back({kind, chain ? k - 1 : 0});
        }
        if (outer && (chain || tables > 2)) shapes.push_back(clauses);
      }
  }
  return shapes;
}

void WriteAll(TOuterJoinScript& script) {
  for (const std::vector<TClause>& clauses : Shapes())
    for (const bool parenthesised : {false, true}) script.Select(clauses, parenthesised);
}

TEST(OuterJoinShapesTest, LaterInnerJoinsApplyToTheOuterJoinsRows) {
  for (const unsigned start : {5u, 23u}) {
    SCOPED_TRACE("seed " + std::to_string(start));
    std::vector<std::vector<TRow>> data(5);
    TRandom random(start);
    auto next = [&random] { return random.Below(3); };
    for (auto& rows : data)
      for (int r = 0; r < 3; ++r) rows.push_back({next(), next()});

    TOuterJoinScript script(data);
    for (size_t t = 0; t < data.size(); ++t) {
      script.Line("@table t" + std::to_string(t) + " a:INTEGER b:INTEGER");
      for (const TRow& row : data[t])
        script.Line("INSERT INTO t" + std::to_string(t) + " VALUES (" + std::to_string(row.a) +
                    ", " + std::to_string(row.b) + ");");
    }
    WriteAll(script);
    for (size_t t = 0; t < data.size(); ++t) {
      script.Line("CREATE INDEX a" + std::to_string(t) + " ON t" + std::to_string(t) + " (a);");
      script.Line("CREATE INDEX b" + std::to_string(t) + " ON t" + std::to_string(t) + " (b);");
    }
    WriteAll(script);
    // An empty table in the middle: every row through it an outer join's NULL row, or none.
    script.Line("DELETE FROM t2;");
    data[2].clear();
    WriteAll(script);
    ExpectScriptPasses(script.Text(), script.Statements());
  }
}

}  // namespace
}  // namespace qdb::sql_testing
