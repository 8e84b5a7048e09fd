// Joins of two to six tables, comma-separated with the comparisons in WHERE or written as JOIN
// clauses, in every order of the comparisons and of the FROM list, with and without indexes and
// with an empty table: each answer must hold exactly the rows a nested loop over the same rows
// finds. The statements run as one SQL script, so a wrong answer names its line.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "tests/engine/sql/script_failures.h"
#include "tests/engine/sql/seeded_random.h"
#include "tests/engine/sql/sql_script.h"
#include "tests/engine/storage/storage_test_support.h"

namespace qdb::sql_testing {
namespace {

// Every table has the columns a and b.
struct TRow {
  int a;
  int b;
};

// t<Left>.b <Op> t<Right>.a
struct TLink {
  int left;
  int right;
  std::string op = "=";
};

struct TShape {
  std::string name;
  int tables;
  std::vector<TLink> links;
};

bool Holds(const TLink& link, const std::vector<const TRow*>& rows) {
  const int x = rows[link.left]->b;
  const int y = rows[link.right]->a;
  if (link.op == "=") return x == y;
  if (link.op == "<") return x < y;
  return x >= y;
}

std::string Condition(const TLink& link) {
  return "t" + std::to_string(link.left) + ".b " + link.op + " t" + std::to_string(link.right) +
         ".a";
}

class TScriptWriter {
 public:
  explicit TScriptWriter(std::vector<std::vector<TRow>>& data) : data_(data) {}

  void Line(const std::string& text) {
    out_ << text << '\n';
    ++line_;
  }

  // The statement and the rows the nested loop finds, in any order.
  void Select(const std::string& text, const TShape& shape) {
    statements_[line_ + 1] = text;
    Line(text + ";");
    const std::vector<std::string> rows = Expected(shape);
    if (rows.empty()) {
      Line("= 0");
      return;
    }
    Line("~");
    for (const std::string& row : rows) Line("> " + row);
  }

  std::string Text() const { return out_.str(); }
  const std::map<int, std::string>& Statements() const { return statements_; }

 private:
  std::vector<std::string> Expected(const TShape& shape) const {
    std::vector<std::string> rows;
    std::vector<const TRow*> current(static_cast<size_t>(shape.tables), nullptr);
    Combine(shape, 0, current, rows);
    return rows;
  }

  void Combine(const TShape& shape, int table, std::vector<const TRow*>& current,
               std::vector<std::string>& rows) const {
    if (table == shape.tables) {
      for (const TLink& link : shape.links)
        if (!Holds(link, current)) return;
      std::string row;
      for (const TRow* r : current) {
        if (!row.empty()) row += " | ";
        row += std::to_string(r->a) + " | " + std::to_string(r->b);
      }
      rows.push_back(row);
      return;
    }
    for (const TRow& r : data_[static_cast<size_t>(table)]) {
      current[static_cast<size_t>(table)] = &r;
      Combine(shape, table + 1, current, rows);
    }
  }

  std::vector<std::vector<TRow>>& data_;
  std::ostringstream out_;
  int line_ = 0;
  std::map<int, std::string> statements_;
};

std::string SelectList(int tables) {
  std::string list;
  for (int t = 0; t < tables; ++t)
    list += std::string(t ? ", " : "") + "t" + std::to_string(t) + ".a, t" + std::to_string(t) + ".b";
  return "SELECT " + list;
}

// A few orders of the links: all of them for up to three, else rotations and their reversals.
std::vector<std::vector<size_t>> LinkOrders(size_t count) {
  std::vector<size_t> order(count);
  std::iota(order.begin(), order.end(), 0);
  std::vector<std::vector<size_t>> orders;
  if (count <= 3) {
    do orders.push_back(order);
    while (std::next_permutation(order.begin(), order.end()));
    return orders;
  }
  for (size_t r = 0; r < count; ++r) {
    std::vector<size_t> rotated(order.begin() + static_cast<std::ptrdiff_t>(r), order.end());
    rotated.insert(rotated.end(), order.begin(), order.begin() + static_cast<std::ptrdiff_t>(r));
    orders.push_back(rotated);
    orders.emplace_back(rotated.rbegin(), rotated.rend());
  }
  return orders;
}

// The FROM list in text order, then rotated once and reversed.
std::vector<std::vector<int>> TableOrders(int tables) {
  std::vector<int> order(static_cast<size_t>(tables));
  std::iota(order.begin(), order.end(), 0);
  std::vector<int> rotated(order.begin() + 1, order.end());
  rotated.push_back(0);
  return {order, rotated, std::vector<int>(order.rbegin(), order.rend())};
}

void WriteCommaJoins(TScriptWriter& script, const TShape& shape) {
  for (const std::vector<int>& tables : TableOrders(shape.tables)) {
    std::string from;
    for (int t : tables) from += std::string(from.empty() ? "" : ", ") + "t" + std::to_string(t);
    for (const std::vector<size_t>& order : LinkOrders(shape.links.size())) {
      std::string where;
      for (size_t i : order)
        where += std::string(where.empty() ? " WHERE " : " AND ") + Condition(shape.links[i]);
      script.Select(SelectList(shape.tables) + " FROM " + from + where, shape);
    }
  }
}

// The JOIN clauses of a shape whose links all lead from a lower table to a higher one: each
// table after the first joined on its link from before it, the other links in WHERE.
void WriteJoinClauses(TScriptWriter& script, const TShape& shape) {
  std::string from = " FROM t0";
  std::string where;
  std::vector<bool> used(shape.links.size(), false);
  for (int t = 1; t < shape.tables; ++t) {
    std::string on;
    for (size_t i = 0; i < shape.links.size(); ++i)
      if (shape.links[i].right == t && shape.links[i].left < t && on.empty()) {
        on = Condition(shape.links[i]);
        used[i] = true;
      }
    // A table without a link from before it stands in the list after a comma.
    from += on.empty() ? ", t" + std::to_string(t) : " INNER JOIN t" + std::to_string(t) + " ON " + on;
  }
  for (size_t i = 0; i < shape.links.size(); ++i)
    if (!used[i]) where += std::string(where.empty() ? " WHERE " : " AND ") + Condition(shape.links[i]);
  script.Select(SelectList(shape.tables) + from + where, shape);
}

std::vector<TShape> Shapes() {
  std::vector<TShape> shapes;
  for (int n = 2; n <= 6; ++n) {
    TShape chain{"chain", n, {}};
    TShape star{"star", n, {}};
    for (int t = 1; t < n; ++t) {
      chain.links.push_back({t - 1, t});
      star.links.push_back({0, t});
    }
    shapes.push_back(chain);
    shapes.push_back(star);
  }
  // Links that tie the later tables first, leaving the first ones cartesian.
  shapes.push_back({"tail", 4, {{2, 3}, {1, 3}}});
  shapes.push_back({"crossed", 5, {{3, 4}, {1, 4}, {0, 2}}});
  shapes.push_back({"backwards", 6, {{5, 4}, {4, 3}, {3, 2}, {2, 1}, {1, 0}}});
  shapes.push_back({"zigzag", 6, {{0, 5}, {5, 1}, {1, 4}, {4, 2}, {2, 3}}});
  // Comparisons other than equality join too.
  shapes.push_back({"ordered", 4, {{0, 1, "<"}, {2, 1}, {3, 2, ">="}}});
  // A comparison closing a circle is tested on each row.
  shapes.push_back({"circle", 4, {{0, 1}, {1, 2}, {2, 3}, {3, 0}}});
  return shapes;
}

TEST(JoinShapesTest, EveryJoinShapeAnswersTheNestedLoopsRows) {
  std::vector<std::vector<TRow>> data(6);
  TRandom random(7);
  auto next = [&random] { return random.Below(3); };
  for (auto& rows : data)
    for (int r = 0; r < 3; ++r) rows.push_back({next(), next()});

  TScriptWriter script(data);
  for (size_t t = 0; t < data.size(); ++t) {
    script.Line("@table t" + std::to_string(t) + " a:INTEGER b:INTEGER");
    for (const TRow& row : data[t])
      script.Line("INSERT INTO t" + std::to_string(t) + " VALUES (" + std::to_string(row.a) +
                  ", " + std::to_string(row.b) + ");");
  }
  auto writeAll = [&] {
    for (const TShape& shape : Shapes()) {
      WriteCommaJoins(script, shape);
      if (std::all_of(shape.links.begin(), shape.links.end(),
                      [](const TLink& link) { return link.left < link.right; }))
        WriteJoinClauses(script, shape);
    }
  };
  writeAll();
  for (size_t t = 0; t < data.size(); ++t) {
    script.Line("CREATE INDEX a" + std::to_string(t) + " ON t" + std::to_string(t) + " (a);");
    script.Line("CREATE INDEX b" + std::to_string(t) + " ON t" + std::to_string(t) + " (b);");
  }
  writeAll();
  // An empty table in the middle empties every answer that reads it.
  script.Line("DELETE FROM t2;");
  data[2].clear();
  writeAll();

  ExpectScriptPasses(script.Text(), script.Statements());
}

// Seven tables of thirty rows, one join and a condition on each other table that no index
// serves: the conditions are tested as each table is read, so the answer comes at once instead
// of after every combination of the tables has been built (hours for these tables).
TEST(JoinShapesTest, WideCommaJoinsTestEachTablesConditionsAsItIsRead) {
  std::vector<std::vector<TRow>> data(10);
  TRandom random(11);
  auto next = [&random] { return random.Below(10); };
  for (auto& rows : data)
    for (int r = 0; r < 30; ++r) rows.push_back({next(), next()});
  std::ostringstream script;
  for (size_t t = 0; t < data.size(); ++t) {
    script << "@table w" << t << " a:INTEGER b:INTEGER\n";
    for (const TRow& row : data[t])
      script << "INSERT INTO w" << t << " VALUES (" << row.a << ", " << row.b << ");\n";
  }
  script << "CREATE INDEX a2 ON w2 (a);\n";
  // The answer counted table by table: the joined pair, times the rows each other table keeps.
  auto count = [&](size_t t, auto keep) {
    return std::count_if(data[t].begin(), data[t].end(), keep);
  };
  int64_t pairs = 0;
  for (const TRow& x : data[0])
    for (const TRow& y : data[3]) pairs += x.a == y.b && y.a < 5 ? 1 : 0;
  const int64_t seven = pairs * count(1, [](const TRow& r) { return r.b == 1 || r.a == 2; }) *
                        count(2, [](const TRow& r) { return r.a == 1 || r.a == 2; }) *
                        count(4, [](const TRow& r) { return r.b == 3 || r.a == 5; }) *
                        count(5, [](const TRow& r) { return r.b == 4 || r.b == 9; }) *
                        count(6, [](const TRow& r) { return r.a == 7 || r.a == 8; });
  script << "SELECT COUNT(*) FROM w0, w1, w2, w3, w4, w5, w6 WHERE w0.a = w3.b AND "
            "w2.a IN (1, 2) AND (w4.b = 3 OR w4.a = 5) AND w6.a IN (7, 8) AND "
            "(w1.b = 1 OR w1.a = 2) AND w5.b IN (4, 9) AND w3.a < 5;\n> "
         << seven << "\n";
  // Ten tables, two comparisons: the joins are built and ordered at once.
  int64_t ten = 0;
  for (const TRow& x : data[9])
    for (const TRow& y : data[0]) ten += x.b == y.a ? 1 : 0;
  int64_t second = 0;
  for (const TRow& x : data[4])
    for (const TRow& y : data[7]) second += x.a == y.b ? 1 : 0;
  ten *= second * count(1, [](const TRow& r) { return r.a < 2; }) *
         count(2, [](const TRow& r) { return r.a == 3; }) *
         count(3, [](const TRow& r) { return r.b < 2; }) *
         count(5, [](const TRow& r) { return r.a == 5; }) *
         count(6, [](const TRow& r) { return r.b == 6 && r.a < 5; }) *
         count(8, [](const TRow& r) { return r.a == 8 && r.b > 4; });
  script << "SELECT COUNT(*) FROM w0, w1, w2, w3, w4, w5, w6, w7, w8, w9 WHERE w9.b = w0.a AND "
            "w7.b = w4.a AND w1.a < 2 AND w2.a = 3 AND w3.b < 2 AND w5.a = 5 AND w6.b = 6 AND "
            "w6.a < 5 AND w8.a = 8 AND w8.b > 4;\n> "
         << ten << "\n";

  TScratchFolder folder;
  const std::string path = folder.Path() + "wide.sql";
  std::ofstream(path) << script.str();
  EXPECT_EQ(RunSqlScript(path), std::vector<std::string>{});
}

}  // namespace
}  // namespace qdb::sql_testing
