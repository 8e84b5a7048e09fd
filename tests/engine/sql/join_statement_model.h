// Random join statements over five small tables t0..t4 (columns a and b), their text, and the rows
// a nested loop gives for them: the FROM items applied one after another to the rows so far (a
// comma as a cartesian product, each JOIN to everything before it), then WHERE, then the select
// list (the columns, DISTINCT of some, COUNT(*), a GROUP BY with its counts, or a GROUP BY with
// the SUM of an expression that HAVING reads and ORDER BY names), with the
// dialect's two-valued NULL logic: NULL equals NULL, and any other comparison with NULL is false.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/engine/sql/seeded_random.h"

namespace qdb::sql_testing::join_conditions {

constexpr int kTableCount = 5;

// A table's row: its columns a and b, each a value or NULL.
using TValue = std::optional<int>;
struct TRow {
  TValue a;
  TValue b;
};
// One row per FROM item, in its order; none where an outer join extended that item with NULLs.
using TCombination = std::vector<std::optional<TRow>>;

// <item>.<column> <op> <item>.<column>, or <item>.<column> <op> <constant>; negated or not.
enum class TOperator : uint8_t { Equal, Less };
struct TTerm {
  int leftItem;
  bool leftB;
  int rightItem;  // -1: the constant
  bool rightB;
  int constant;
  bool negated;
  TOperator op = TOperator::Equal;
  // A column side written as <column> + <n> where n >= 0 (a hash keyed by an expression).
  int leftAdd = -1;
  int rightAdd = -1;
};

enum class TKind : uint8_t { Inner, Left, Right, Comma };

// What brings the FROM item after the first ones: a comma, or a JOIN with its ON terms.
struct TClause {
  TKind kind;
  std::vector<TTerm> on;
};

// The select list: every item's columns; DISTINCT of some columns; COUNT(*); one column, its
// COUNT(*) and the COUNT of another column, grouped by the first; or one column and the SUM of
// another column plus one, grouped by the first, HAVING that SUM above a bound (selected, or
// another aggregate selected in its place, which the dialect refuses), ordered by it.
enum class TShape : uint8_t { Columns, Distinct, Count, Grouped, Summed };

struct TColumn {
  int item;
  bool b;
};

struct TStatement {
  std::vector<int> tables;  // each FROM item's table, t<n>, in its order; a table may repeat
  std::vector<TClause> clauses;  // clauses[k] brings item k + 1
  std::vector<TTerm> where;
  bool parenthesised = false;  // the first JOIN clause in parentheses
  bool noJoinOptimize = false;
  TShape shape = TShape::Columns;
  std::vector<TColumn> picked;  // DISTINCT's columns; the grouped and the counted or summed column
  int havingBound = 0;           // Summed: HAVING SUM(<summed> + 1) > havingBound
  bool havingSelected = true;    // Summed: else MAX(<summed> + 1) is selected in the SUM's place
};

// The dialect's comparisons: NULL equals NULL and nothing else; NULL is less than nothing.
inline bool Compare(const TValue& left, const TValue& right, TOperator op) {
  if (op == TOperator::Equal) {
    if (!left || !right) return !left && !right;
    return *left == *right;
  }
  return left && right && *left < *right;
}

inline TValue Cell(const TCombination& row, const TColumn& column) {
  const std::optional<TRow>& r = row[static_cast<size_t>(column.item)];
  if (!r) return std::nullopt;
  return column.b ? r->b : r->a;
}

inline bool Holds(const std::vector<TTerm>& terms, const TCombination& row) {
  return std::all_of(terms.begin(), terms.end(), [&](const TTerm& term) {
    const auto added = [](TValue value, int add) {
      return value && add >= 0 ? TValue(*value + add) : value;
    };
    const TValue left = added(Cell(row, {term.leftItem, term.leftB}), term.leftAdd);
    const TValue right = term.rightItem < 0
                             ? TValue(term.constant)
                             : added(Cell(row, {term.rightItem, term.rightB}), term.rightAdd);
    return Compare(left, right, term.op) != term.negated;
  });
}

// The name a FROM item is read by: its table's, or for a table named again, an alias of its own.
inline std::string ItemName(const TStatement& statement, int item) {
  const int table = statement.tables[static_cast<size_t>(item)];
  const auto first = std::find(statement.tables.begin(), statement.tables.end(), table);
  if (first - statement.tables.begin() == item) return "t" + std::to_string(table);
  return "s" + std::to_string(item);
}

inline std::string ColumnText(const TStatement& statement, const TColumn& column) {
  return ItemName(statement, column.item) + (column.b ? ".b" : ".a");
}

inline std::string TermText(const TStatement& statement, const TTerm& term) {
  const auto added = [](int add) { return add >= 0 ? " + " + std::to_string(add) : ""; };
  const std::string comparison =
      ColumnText(statement, {term.leftItem, term.leftB}) + added(term.leftAdd) +
      (term.op == TOperator::Equal ? " = " : " < ") +
      (term.rightItem < 0
           ? std::to_string(term.constant)
           : ColumnText(statement, {term.rightItem, term.rightB}) + added(term.rightAdd));
  return term.negated ? "NOT (" + comparison + ")" : comparison;
}

inline std::string SelectListText(const TStatement& statement) {
  std::string text;
  auto add = [&](const std::string& part) { text += (text.empty() ? "" : ", ") + part; };
  switch (statement.shape) {
    case TShape::Columns:
      for (size_t item = 0; item < statement.tables.size(); ++item)
        for (const bool b : {false, true})
          add(ColumnText(statement, {static_cast<int>(item), b}));
      return text;
    case TShape::Distinct:
      for (const TColumn& column : statement.picked) add(ColumnText(statement, column));
      return "DISTINCT " + text;
    case TShape::Count:
      return "COUNT(*)";
    case TShape::Grouped:
      return ColumnText(statement, statement.picked[0]) + ", COUNT(*), COUNT(" +
             ColumnText(statement, statement.picked[1]) + ")";
    case TShape::Summed:
      return ColumnText(statement, statement.picked[0]) +
             (statement.havingSelected ? ", SUM(" : ", MAX(") +
             ColumnText(statement, statement.picked[1]) + " + 1)";
  }
  return text;
}

inline std::string Text(const TStatement& statement) {
  std::string text = "SELECT " + SelectListText(statement) + " FROM ";
  auto itemText = [&](size_t item) {
    const std::string table = "t" + std::to_string(statement.tables[item]);
    const std::string name = ItemName(statement, static_cast<int>(item));
    return name == table ? table : table + " " + name;
  };
  text += std::string(statement.parenthesised ? "(" : "") + itemText(0);
  for (size_t k = 0; k < statement.clauses.size(); ++k) {
    static const char* const kWords[] = {" INNER JOIN ", " LEFT OUTER JOIN ",
                                         " RIGHT OUTER JOIN ", ", "};
    const TClause& clause = statement.clauses[k];
    text += kWords[static_cast<int>(clause.kind)] + itemText(k + 1);
    for (size_t i = 0; i < clause.on.size(); ++i)
      text += (i ? " AND " : " ON ") + TermText(statement, clause.on[i]);
    if (statement.parenthesised && k == 0) text += ")";
  }
  for (size_t i = 0; i < statement.where.size(); ++i)
    text += (i ? " AND " : " WHERE ") + TermText(statement, statement.where[i]);
  if (statement.shape == TShape::Grouped || statement.shape == TShape::Summed)
    text += " GROUP BY " + ColumnText(statement, statement.picked[0]);
  if (statement.shape == TShape::Summed)
    text += " HAVING SUM(" + ColumnText(statement, statement.picked[1]) + " + 1) > " +
            std::to_string(statement.havingBound) + " ORDER BY 2 DESC";
  if (statement.noJoinOptimize) text += " NOJOINOPTIMIZE";
  return text;
}

inline std::string ValueText(const TValue& value) {
  return value ? std::to_string(*value) : "NULL";
}

// The joined rows, WHERE applied.
inline std::vector<TCombination> JoinedRows(const TStatement& statement,
                                            const std::vector<std::vector<TRow>>& data) {
  const size_t count = statement.tables.size();
  auto rowsOf = [&](size_t item) -> const std::vector<TRow>& {
    return data[static_cast<size_t>(statement.tables[item])];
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
  std::erase_if(rows, [&](const TCombination& row) { return !Holds(statement.where, row); });
  return rows;
}

// The statement's result as the nested loop gives it, each row as text, sorted.
inline std::vector<std::string> NestedLoop(const TStatement& statement,
                                           const std::vector<std::vector<TRow>>& data) {
  const std::vector<TCombination> rows = JoinedRows(statement, data);
  auto join = [](const std::vector<std::string>& cells) {
    std::string text;
    for (const std::string& cell : cells) text += (text.empty() ? "" : " | ") + cell;
    return text;
  };
  std::vector<std::string> texts;
  switch (statement.shape) {
    case TShape::Columns:
      for (const TCombination& row : rows) {
        std::vector<std::string> cells;
        for (size_t item = 0; item < row.size(); ++item)
          for (const bool b : {false, true})
            cells.push_back(ValueText(Cell(row, {static_cast<int>(item), b})));
        texts.push_back(join(cells));
      }
      break;
    case TShape::Distinct: {
      std::set<std::string> distinct;
      for (const TCombination& row : rows) {
        std::vector<std::string> cells;
        for (const TColumn& column : statement.picked) cells.push_back(ValueText(Cell(row, column)));
        distinct.insert(join(cells));
      }
      texts.assign(distinct.begin(), distinct.end());
      break;
    }
    case TShape::Count:
      texts.push_back(std::to_string(rows.size()));
      break;
    case TShape::Grouped: {
      // NULLs form one group.
      std::map<std::string, std::pair<int, int>> groups;
      for (const TCombination& row : rows) {
        auto& [all, counted] = groups[ValueText(Cell(row, statement.picked[0]))];
        ++all;
        if (Cell(row, statement.picked[1])) ++counted;
      }
      for (const auto& [key, counts] : groups)
        texts.push_back(join({key, std::to_string(counts.first), std::to_string(counts.second)}));
      break;
    }
    case TShape::Summed: {
      // The SUM of the values that are not NULL; NULL when there are none, which no bound passes.
      std::map<std::string, TValue> sums;
      for (const TCombination& row : rows) {
        TValue& sum = sums[ValueText(Cell(row, statement.picked[0]))];
        if (const TValue value = Cell(row, statement.picked[1])) sum = sum.value_or(0) + *value + 1;
      }
      for (const auto& [key, sum] : sums)
        if (sum && *sum > statement.havingBound) texts.push_back(join({key, ValueText(sum)}));
      break;
    }
  }
  std::sort(texts.begin(), texts.end());
  return texts;
}

// A random statement of two to five FROM items: now and then a comma list first (its items linked
// by WHERE or not) or a comma between later items, now and then a table named twice. Each JOIN's
// ON compares its target with an earlier item and, at times, reads one or two more earlier items
// (or the target again), with = or <. WHERE compares items with constants or with each other,
// often the two items of an inner join, with = or <.
inline TStatement RandomStatement(TRandom& random) {
  TStatement statement;
  std::vector<int> pool = {0, 1, 2, 3, 4};
  const int count = 2 + random.Below(4);
  for (int item = 0; item < count; ++item) {
    if (item > 0 && random.Below(6) == 0) {
      statement.tables.push_back(statement.tables[static_cast<size_t>(random.Below(item))]);
      continue;
    }
    const int pick = random.Below(static_cast<int>(pool.size()));
    statement.tables.push_back(pool[static_cast<size_t>(pick)]);
    pool.erase(pool.begin() + pick);
  }
  auto op = [&] { return random.Below(4) == 0 ? TOperator::Less : TOperator::Equal; };
  auto term = [&](int left, int right) {
    TTerm made{left, random.Below(2) == 1, right, random.Below(2) == 1, random.Below(3), false,
               op()};
    // Now and then one side an expression: <column> + 0 or + 1.
    if (random.Below(8) == 0) (random.Below(2) == 0 ? made.leftAdd : made.rightAdd) = random.Below(2);
    return made;
  };
  const int commas = random.Below(4) == 0 ? 1 + random.Below(count - 1) : 0;
  for (int target = 1; target < count; ++target) {
    if (target <= commas || random.Below(10) == 0) {
      statement.clauses.push_back({TKind::Comma, {}});
      continue;
    }
    TClause clause{static_cast<TKind>(random.Below(3)), {}};
    clause.on.push_back(term(random.Below(target), target));
    for (int more = random.Below(3); more > 0; --more) {
      TTerm extra = term(random.Below(target), random.Below(3) == 0 ? -1 : target);
      // Now and then a comparison of two earlier items, or a negated one.
      if (extra.rightItem == target && random.Below(3) == 0) extra.rightItem = random.Below(target);
      extra.negated = random.Below(5) == 0;
      clause.on.push_back(extra);
    }
    statement.clauses.push_back(clause);
  }
  // The pairs an inner join or a comma brought together, for WHERE to compare again.
  std::vector<std::pair<int, int>> pairs;
  for (int target = 1; target < count; ++target) {
    const TClause& clause = statement.clauses[static_cast<size_t>(target - 1)];
    if (clause.kind == TKind::Comma) pairs.emplace_back(random.Below(target), target);
    if (clause.kind == TKind::Inner) pairs.emplace_back(clause.on[0].leftItem, target);
  }
  for (int terms = random.Below(4); terms > 0; --terms) {
    TTerm condition = term(random.Below(count), random.Below(2) == 0 ? -1 : random.Below(count));
    if (!pairs.empty() && random.Below(2) == 0) {
      const auto& [left, right] = pairs[static_cast<size_t>(random.Below(
          static_cast<int>(pairs.size())))];
      condition.leftItem = left;
      condition.rightItem = right;
    }
    condition.negated = random.Below(5) == 0;
    statement.where.push_back(condition);
  }
  statement.parenthesised =
      count > 2 && statement.clauses[0].kind != TKind::Comma && random.Below(3) == 0;
  statement.noJoinOptimize = random.Below(4) == 0;
  const int shape = random.Below(11);
  statement.shape = shape < 6    ? TShape::Columns
                    : shape < 8  ? TShape::Distinct
                    : shape < 9  ? TShape::Count
                    : shape < 10 ? TShape::Grouped
                                 : TShape::Summed;
  auto column = [&] { return TColumn{random.Below(count), random.Below(2) == 1}; };
  if (statement.shape == TShape::Distinct)
    for (int n = 1 + random.Below(3); n > 0; --n) statement.picked.push_back(column());
  if (statement.shape == TShape::Grouped || statement.shape == TShape::Summed)
    statement.picked = {column(), column()};
  if (statement.shape == TShape::Summed) {
    statement.havingBound = random.Below(6);
    statement.havingSelected = random.Below(5) != 0;
  }
  return statement;
}

// The dialect refuses a join tree where a table would be the target of two join conditions
// (the multiple join conditions error): a WHERE comparison may meet a table on an outer join's
// NULL side.
inline bool MayBeRefused(const TStatement& statement) {
  const bool outer = std::any_of(statement.clauses.begin(), statement.clauses.end(),
                                 [](const TClause& clause) {
                                   return clause.kind == TKind::Left || clause.kind == TKind::Right;
                                 });
  return outer && std::any_of(statement.where.begin(), statement.where.end(),
                              [](const TTerm& term) { return term.rightItem >= 0; });
}

// Whether a RIGHT OUTER JOIN's ON reads an item that an earlier outer join may extend with NULLs:
// the target of a LEFT one, the items before a RIGHT one, and an item whose inner join reads one
// of them.
inline bool RightJoinReadsNullSide(const TStatement& statement) {
  std::vector<bool> nullSide(statement.tables.size(), false);
  for (size_t k = 0; k < statement.clauses.size(); ++k) {
    const TClause& clause = statement.clauses[k];
    const int target = static_cast<int>(k) + 1;
    bool readsNullSide = false;
    for (const TTerm& term : clause.on)
      for (const int item : {term.leftItem, term.rightItem})
        if (item >= 0 && item != target)
          readsNullSide = readsNullSide || nullSide[static_cast<size_t>(item)];
    if (clause.kind == TKind::Right) {
      if (readsNullSide) return true;
      std::fill(nullSide.begin(), nullSide.begin() + target, true);
    } else {
      nullSide[static_cast<size_t>(target)] = clause.kind == TKind::Left || readsNullSide;
    }
  }
  return false;
}

}  // namespace qdb::sql_testing::join_conditions
