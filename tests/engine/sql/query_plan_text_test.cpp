// The plan's text of a run, compared byte for byte with the expected texts (only the time of the
// run is masked): single tables with and without an index, a LEFT OUTER JOIN, a join whose order
// is optimised and the same join kept in its order. The join filters' notes come last, written
// as the rows are read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/sql/join_run_support.h"
#include "tests/engine/sql/prepare_test_support.h"

namespace qdb::sql_testing {
namespace {

// Holds three small tables whose rows and indexes decide the expected plans. Row counts and costs
// are part of the compared texts, so a change to the data can alter several of them.
class QueryPlanTextTest : public PrepareTest {
 protected:
  void SetUp() override {
    PrepareTest::SetUp();
    MakeReaders();
    // Reader 1 has three loans, readers 2 and 3 two each, and reader 4 none; the last loan names
    // reader 5, who does not exist. Joined with the readers, that makes seven rows, or eight when
    // a left outer join keeps reader 4. "PorLeitor" lets a join look up loans by reader; `obra`
    // has no index, so conditions on it are tested row by row.
    MakeTable("emprestimo",
              {.Fields = {Column("leitor", kTypeInteger), Column("obra", kTypeInteger)},
               .Secondary = {{.Name = "PorLeitor", .Fields = {1}}},
               .Rows = {{1, 10}, {3, 12}, {2, 99}, {1, 11}, {3, 10}, {2, 11}, {1, 12}, {5, 10}}});
    // `ano` is indexed and `titulo` is not, which gives the tests one column of each kind. Two of
    // the three books share the year 2000.
    MakeTable("livro",
              {.Fields = {Column("codigo", kTypeInteger), Column("titulo", kTypeString, 10),
                          Column("ano", kTypeInteger)},
               .Primary = {.Fields = {1}},
               .Secondary = {{.Name = "PorAno", .Fields = {3}}},
               .Rows = {{1, std::string("abc"), 1990},
                        {2, std::string("b"), 2000},
                        {3, std::string("bx"), 2000}}});
  }

  // The plan of one run: its entries each on a line of their own, a CR LF inside an entry shown
  // as "|" and a new line, and the time masked as "T".
  std::string Plan(const std::string& text) {
    TQueryStatement& statement = Prepare(text);
    // Must come before `WritePlanHead`, which adds nothing while no plan is wanted.
    statement.GeneratePlan = true;
    TDataQuery& query = *statement.DataQuery();
    query.WritePlanHead();
    // The sections between head and tail are written during this call, while the rows are
    // produced. The count has to be stored before the tail, which prints it.
    query.RowsAffected = static_cast<int32_t>(RunJoinedRows(query).size());
    query.WritePlanTail();
    return PlanLinesWithTimeMasked(statement.Plan.Lines());
  }
};

// The parentheses matter: with braces the two values would be taken as a list of characters and
// give a string of two.
const std::string kEquals(80, '=');

// The expected head as `Plan` returns it, each entry followed by a line feed. `text` is put in as
// it stands, so a statement over 80 columns must be passed already wrapped, with the "|" that
// marks the break.
std::string Head(const std::string& text) {
  return kEquals + "\nSQL statement (Executed with 4.43 Build 1)\n" + kEquals + "\n\n" + text +
         "\n\n";
}

// The expected tail for a run of `rows` rows. "T" is what the masking leaves in place of the
// seconds.
std::string Tail(int rows) {
  return kEquals + "\n>>>>> " + std::to_string(rows) + " rows affected in T seconds\n" + kEquals +
         "\n";
}

// `titulo + 'x'` is a computed value that no index holds, so this condition can only be tested on
// the rows themselves. It is true for book 3 alone: "bx" and "x" make "bxx". In the combined case
// the index on `ano` narrows the search to books 2 and 3 and the other condition leaves book 3, so
// the plan says 2 rows covered and the tail 1.
TEST_F(QueryPlanTextTest, ASingleTableServedByAnIndexOrTestedRowByRow) {
  struct TCase {
    std::string text;
    std::string where;  // the WHERE section after its header
    int rows;
  };
  const std::vector<TCase> cases = {
      {"SELECT * FROM livro WHERE ano = 2000", R"(The expression:

ano = 2000

is OPTIMIZED, covers 2 rows or index keys, costs 25 bytes, and will be applied |
to the livro table (livro) before any joins

)",
       2},
      {"SELECT * FROM livro WHERE titulo + 'x' = 'bxx'", R"(The expression:

titulo + 'x' = 'bxx'

is UN-OPTIMIZED and will be applied to each candidate row in the livro table |
(livro) as the result set is generated

)",
       1},
      // Conditions on one table make one filter, which an index serves in part.
      {"SELECT * FROM livro WHERE ano = 2000 AND titulo + 'x' = 'bxx'", R"(The expression:

ano = 2000 AND titulo + 'x' = 'bxx'

is PARTIALLY-OPTIMIZED, covers 2 rows or index keys, costs 121 bytes, and will |
be applied to the livro table (livro) before any joins

)",
       1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    // With one table there is nothing to join, so the expected text has no join sections at all.
    EXPECT_EQ(Plan(c.text), Head(c.text) + R"(Tables Involved
---------------

livro (livro) table opened shared, has 3 rows

WHERE Clause Execution
----------------------

)" + c.where + Tail(c.rows));
  }
}

TEST_F(QueryPlanTextTest, ALeftOuterJoinTestsConditionsOnItsTargetPerRow) {
  // The condition on the outer join's target is tested per row; the unindexed one on the
  // driver becomes its filter, no indexed filter coming before it.
  const std::string text =
      "SELECT * FROM leitor l LEFT OUTER JOIN emprestimo e ON l.codigo = e.leitor WHERE "
      "e.obra = 10 AND l.nome <> 'x'";
  // The statement breaks before WHERE, although that word ends exactly at column 80: the blank
  // after it would be column 81, so the last break point that fits is the blank before it. The
  // WHERE section has a header and no entry, because both conditions are reported later, under the
  // join ordering.
  EXPECT_EQ(Plan(text), Head(R"(SELECT * FROM leitor l LEFT OUTER JOIN emprestimo e ON l.codigo = e.leitor |
WHERE e.obra = 10 AND l.nome <> 'x')") + R"(Tables Involved
---------------

leitor (l) table opened shared, has 4 rows
emprestimo (e) table opened shared, has 8 rows

WHERE Clause Execution
----------------------

Join Ordering
-------------

The driver table is the leitor table (l)|
|
The leitor table (l) is joined to the emprestimo table (e) with the LEFT OUTER |
JOIN expression:|
|
l.codigo = e.leitor

Optimizer will attempt to re-order the joins to a more optimal order
Use the NOJOINOPTIMIZE clause at the end of the SQL statement to force the |
optimizer to leave the joins in their declared order

The joins are already in optimal order and cannot be optimized any further

The expression:

e.obra = 10

will be applied to each candidate row in the result set as the result set is |
generated due to the emprestimo table (e) being the target of an OUTER join

The expression:

l.nome <> 'x'

is UN-OPTIMIZED, covers 4 rows or index keys, costs 192 bytes, and will be |
applied to the leitor table (l) before any joins

Join Execution
--------------

Costs ARE NOT being taken into account when executing this join
Use the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the |
optimizer to consider costs when optimizing this join

The expression:

l.codigo = e.leitor

is OPTIMIZED

)" + Tail(2));
}

// `l.codigo < 4` covers 3 readers against 8 loans. Of the loans of readers 1 to 3, five have a
// work above 10: 12 for reader 3, 99 and 11 for reader 2, 11 and 12 for reader 1.
TEST_F(QueryPlanTextTest, AJoinIsReorderedToASmallerFilteredDriver) {
  // The readers' indexed condition leaves fewer readers than loans, so they drive; the loans'
  // unindexed condition costs more than that filter and is tested per row.
  const std::string text =
      "SELECT * FROM emprestimo e, leitor l WHERE e.leitor = l.codigo AND l.codigo < 4 "
      "AND e.obra > 10";
  // Here the blank after the 4 is column 80 and still fits, so the line breaks after it. Once the
  // readers drive, the join condition is turned round to `l.codigo = e.leitor`, and the loans are
  // found through their index on `leitor`. The plan shows the declared order first and the new one
  // after it.
  EXPECT_EQ(Plan(text), Head(R"(SELECT * FROM emprestimo e, leitor l WHERE e.leitor = l.codigo AND l.codigo < 4 |
AND e.obra > 10)") + R"(Tables Involved
---------------

emprestimo (e) table opened shared, has 8 rows
leitor (l) table opened shared, has 4 rows

WHERE Clause Execution
----------------------

The expression:

l.codigo < 4

is OPTIMIZED, covers 3 rows or index keys, costs 21 bytes, and will be applied |
to the leitor table (l) before any joins

Join Ordering
-------------

The driver table is the emprestimo table (e)|
|
The emprestimo table (e) is joined to the leitor table (l) with the INNER JOIN |
expression:|
|
e.leitor = l.codigo

Optimizer will attempt to re-order the joins to a more optimal order
Use the NOJOINOPTIMIZE clause at the end of the SQL statement to force the |
optimizer to leave the joins in their declared order

Optimized Join Ordering
-----------------------

The driver table is the leitor table (l)|
|
The leitor table (l) is joined to the emprestimo table (e) with the INNER JOIN |
expression:|
|
l.codigo = e.leitor

The expression:

e.obra > 10

is UN-OPTIMIZED and will be applied to each candidate row in the emprestimo |
table (e) as the result set is generated

Join Execution
--------------

Costs ARE NOT being taken into account when executing this join
Use the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the |
optimizer to consider costs when optimizing this join

The expression:

l.codigo = e.leitor

is OPTIMIZED

)" + Tail(5));
}

// The same query as above with the clause added: the five rows are the same, only the way to them
// differs. The loans drive and each looks up its reader by the primary index on `codigo`, so the
// condition keeps its declared direction and there is no section for an optimized ordering.
TEST_F(QueryPlanTextTest, NoJoinOptimizeKeepsTheDeclaredOrder) {
  const std::string text =
      "SELECT * FROM emprestimo e, leitor l WHERE e.leitor = l.codigo AND l.codigo < 4 "
      "AND e.obra > 10 NOJOINOPTIMIZE";
  // The clause is part of the statement, so it appears in the head as well. `l.codigo < 4` is
  // still served by its index before the joins, since keeping the order does not switch off the
  // filters.
  EXPECT_EQ(Plan(text), Head(R"(SELECT * FROM emprestimo e, leitor l WHERE e.leitor = l.codigo AND l.codigo < 4 |
AND e.obra > 10 NOJOINOPTIMIZE)") + R"(Tables Involved
---------------

emprestimo (e) table opened shared, has 8 rows
leitor (l) table opened shared, has 4 rows

WHERE Clause Execution
----------------------

The expression:

l.codigo < 4

is OPTIMIZED, covers 3 rows or index keys, costs 21 bytes, and will be applied |
to the leitor table (l) before any joins

Join Ordering
-------------

The driver table is the emprestimo table (e)|
|
The emprestimo table (e) is joined to the leitor table (l) with the INNER JOIN |
expression:|
|
e.leitor = l.codigo

The joins have not been attempted to be optimized due to the inclusion of the |
NOJOINOPTIMIZE clause

The expression:

e.obra > 10

is UN-OPTIMIZED and will be applied to each candidate row in the emprestimo |
table (e) as the result set is generated

Join Execution
--------------

Costs ARE NOT being taken into account when executing this join
Use the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the |
optimizer to consider costs when optimizing this join

The expression:

e.leitor = l.codigo

is OPTIMIZED

)" + Tail(5));
}

// The OR ties both tables into one condition, so it cannot be split into a filter for either; it
// gets a section of its own and there is no WHERE section. Nine of the twelve pairs pass: book 1,
// from 1990, with all four readers, then "caio" and "davi" after both "b" and "bx", and "bia"
// after "b" only.
TEST_F(QueryPlanTextTest, ACartesianJoinTestsItsConditionPerRow) {
  const std::string text =
      "SELECT * FROM leitor l, livro v WHERE l.nome > v.titulo OR v.ano = 1990";
  // The statement is 71 columns long and needs no break, so the head takes the same `text` that is
  // run.
  EXPECT_EQ(Plan(text), Head(text) + R"(Tables Involved
---------------

leitor (l) table opened shared, has 4 rows
livro (v) table opened shared, has 3 rows

Join Ordering
-------------

The driver table is the leitor table (l)|
|
The leitor table (l) is joined to the livro table (v) with a CARTESIAN JOIN

Optimizer will attempt to re-order the joins to a more optimal order
Use the NOJOINOPTIMIZE clause at the end of the SQL statement to force the |
optimizer to leave the joins in their declared order

The joins are already in optimal order and cannot be optimized any further

Scan Expression Execution
-------------------------

The expression:

l.nome > v.titulo OR v.ano = 1990

is UN-OPTIMIZED and will be applied to each candidate row in the result set as |
the result set is generated

Join Execution
--------------

Costs ARE NOT being taken into account when executing this join
Use the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the |
optimizer to consider costs when optimizing this join

)" + Tail(9));
}

}  // namespace
}  // namespace qdb::sql_testing
