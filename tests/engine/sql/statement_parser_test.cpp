// The statement parser: statement kinds, source tables and joins, every SELECT clause, set
// operations, INSERT, UPDATE, DELETE and the transaction statements, each checked through the
// model dump; the failures with their exact 11949 texts and positions; placeholders.
#include <gtest/gtest.h>

#include <string>

#include "engine/expr/expression_parser.h"
#include "tests/engine/sql/sql_test_support.h"

namespace qdb::sql_testing {
namespace {

using StatementParser = SqlTest;

// Each dump shows the model built from the text beside it, with nested queries indented under
// their owner. "at 1:43" is the place of a table in the whole text, even inside a sub-select,
// while "#1" counts the tables of one query and starts again in each nested one. A table with a
// database prefix is placed at the prefix, so the one in Memory stands at column 21. "(auto)"
// marks an item without a written result name.
TEST_F(StatementParser, SelectStatementsFillTheModel) {
  // Some cases carry a rule by contrast. SUM(b) in HAVING matches an item and adds no hidden
  // column, while AVG(c) inside an expression does. ORDER BY and TOP after a chain of set
  // operations go to the first block, but when that first block is parenthesised, TOP 2 stays with
  // the second operand. ASCENDING leaves no mark in the dump, while DESC does. INTO fills the
  // table option.
  ExpectDumps(*this, {
      {"SELECT @@IDENTITY", "SELECT @@IDENTITY"},
      {"SELECT @ @ identity;", "SELECT @@IDENTITY"},
      // A trailing ";" and lower case change nothing; a single star selects all columns.
      {"select distinct * from t;",
       "SELECT DISTINCT all-columns\n"
       "table t at 1:24 #1\n"
       "item * (auto) column *"},
      {"SELECT ALL t.* FROM Memory\\t",
       "SELECT all-columns\n"
       "table t in Memory at 1:21 #1\n"
       "item t.* (auto) column t.*"},
      {"SELECT *, a FROM t",
       "SELECT\n"
       "table t at 1:18 #1\n"
       "item * (auto) column *\n"
       "item a -> a (auto) column a"},
      // Result names after AS or directly; a table name spelled like a keyword.
      {"SELECT a AS x, b y, c + 1 FROM [Order] o",
       "SELECT\n"
       "table Order AS o at 1:32 #1\n"
       "item a -> x column a\n"
       "item b -> y column b\n"
       "item c + 1 (auto) expression"},
      {"SELECT Order.a FROM Order",
       "SELECT\n"
       "table Order at 1:21 #1\n"
       "item Order.a -> a (auto) column Order.a"},
      // Aggregates: bare calls are aggregate columns, a call inside an expression gets a hidden
      // column.
      {"SELECT COUNT(*), SUM(b) AS total, AVG(c) + 1 avgc, LIST(n, ';'), STDDEV(d * 2) "
       "FROM t GROUP BY a, 2 HAVING SUM(b) > 10",
       "SELECT\n"
       "table t at 1:85 #1\n"
       "item COUNT(*) (auto) COUNT count-all column *\n"
       "item SUM(b) -> total SUM column b\n"
       "item AVG(c) + 1 -> avgc expression aggregate-expression\n"
       "item LIST(n,';') (auto) LIST separator ';' column n\n"
       "item STDDEV(d * 2) (auto) STDDEV expression\n"
       "hidden AVG(c) (auto) AVG column c\n"
       "group a\n"
       "group #2\n"
       "having SUM(b) > 10"},
      {"SELECT a INTO x FROM t",
       "SELECT\n"
       "table t at 1:22 #1\n"
       "item a -> a (auto) column a\n"
       "options table=x"},
      // A sub-select hangs under its query, ordered on its first column when it has no order.
      {"SELECT a FROM t WHERE b IN (SELECT b FROM u WHERE c = ?) AND d = ?",
       "SELECT\n"
       "table t at 1:15 #1\n"
       "item a -> a (auto) column a\n"
       "where b IN SELECT b FROM u WHERE c = ? AND d = ?\n"
       "  SELECT (sub-select) live\n"
       "  table u at 1:43 #1\n"
       "  item b -> b (auto) column b\n"
       "  where c = ?\n"
       "  order #1 (automatic)"},
      {"SELECT a FROM t WHERE b NOT IN (SELECT b FROM u ORDER BY b DESC)",
       "SELECT\n"
       "table t at 1:15 #1\n"
       "item a -> a (auto) column a\n"
       "where b NOT IN SELECT b FROM u ORDER BY b DESC\n"
       "  SELECT (sub-select) live\n"
       "  table u at 1:47 #1\n"
       "  item b -> b (auto) column b\n"
       "  order b DESC"},
      // A sub-select with set operations is ordered by its final ORDER BY, or else on its
      // first column.
      {"SELECT a FROM t WHERE b IN (SELECT b FROM u UNION SELECT b FROM v ORDER BY 1 DESC)",
       "SELECT\n"
       "table t at 1:15 #1\n"
       "item a -> a (auto) column a\n"
       "where b IN SELECT b FROM u UNION SELECT b FROM v ORDER BY 1 DESC\n"
       "  SELECT (sub-select) live\n"
       "  table u at 1:43 #1\n"
       "  item b -> b (auto) column b\n"
       "  order #1 DESC\n"
       "    SELECT (UNION) live\n"
       "    table v at 1:65 #1\n"
       "    item b -> b (auto) column b"},
      {"SELECT a FROM t WHERE b IN (SELECT b FROM u UNION SELECT b FROM v)",
       "SELECT\n"
       "table t at 1:15 #1\n"
       "item a -> a (auto) column a\n"
       "where b IN SELECT b FROM u UNION SELECT b FROM v\n"
       "  SELECT (sub-select) live\n"
       "  table u at 1:43 #1\n"
       "  item b -> b (auto) column b\n"
       "  order #1 (automatic)\n"
       "    SELECT (UNION) live\n"
       "    table v at 1:65 #1\n"
       "    item b -> b (auto) column b"},
      // Every clause and option, in order; parentheses around a join.
      {"SELECT a FROM (t1 JOIN t2 ON t1.x = t2.x) LEFT OUTER JOIN t3 ON t2.y = t3.y, t4 "
       "EXCLUSIVE WHERE t4.z = t1.z ORDER BY a DESC, t1.b ASCENDING NOCASE TOP 10 "
       "LOCALE CODE 0 ENCRYPTED WITH 'pw' NOJOINOPTIMIZE JOINOPTIMIZECOSTS",
       "SELECT joined\n"
       "table t1 at 1:16 #1\n"
       "table t2 at 1:24 #2\n"
       "table t3 at 1:59 #3\n"
       "table t4 at 1:78 #4 EXCLUSIVE\n"
       "join INNER t2 ON t1.x = t2.x\n"
       "join LEFT t3 ON t2.y = t3.y\n"
       "item a -> a (auto) column a\n"
       "where t4.z = t1.z\n"
       "order a DESC\n"
       "order t1.b\n"
       "order NOCASE\n"
       "options top=10 locale=0 encrypted='pw' nojoinoptimize joinoptimizecosts"},
      {"SELECT a FROM t x INNER JOIN u AS y ON x.k = y.k RIGHT JOIN v EXCLUSIVE ON v.k = ? "
       "WHERE a = 1",
       "SELECT joined\n"
       "table t AS x at 1:15 #1\n"
       "table u AS y at 1:30 #2\n"
       "table v at 1:61 #3 EXCLUSIVE\n"
       "join INNER y ON x.k = y.k\n"
       "join RIGHT v ON v.k = ?\n"
       "item a -> a (auto) column a\n"
       "where a = 1"},
      // Set operations: each operand under the first block, which orders and limits the
      // combined result.
      {"SELECT a FROM t UNION SELECT a FROM u UNION ALL (SELECT a FROM v) INTERSECT "
       "SELECT a FROM w EXCEPT ALL SELECT a FROM x ORDER BY 1 TOP 5",
       "SELECT\n"
       "table t at 1:15 #1\n"
       "item a -> a (auto) column a\n"
       "order #1\n"
       "options top=5\n"
       "  SELECT (UNION) live\n"
       "  table u at 1:37 #1\n"
       "  item a -> a (auto) column a\n"
       "  SELECT (UNION ALL) (parenthesised) live\n"
       "  table v at 1:64 #1\n"
       "  item a -> a (auto) column a\n"
       "  SELECT (INTERSECT) live\n"
       "  table w at 1:91 #1\n"
       "  item a -> a (auto) column a\n"
       "  SELECT (EXCEPT ALL) live\n"
       "  table x at 1:118 #1\n"
       "  item a -> a (auto) column a"},
      {"(SELECT a FROM t) EXCEPT DISTINCT SELECT a FROM u TOP 2",
       "SELECT (parenthesised)\n"
       "table t at 1:16 #1\n"
       "item a -> a (auto) column a\n"
       "  SELECT (EXCEPT) live\n"
       "  table u at 1:49 #1\n"
       "  item a -> a (auto) column a\n"
       "  options top=2"},
  });
}

// The dumps show where each part of a change statement ends up. INSERT without a column list gives
// "update *"; otherwise columns and values stand in two lists of the same order. COMMIT FLUSH
// written after the nested SELECT belongs to the INSERT, and that SELECT gets no automatic order,
// unlike the sub-select of the DELETE.
TEST_F(StatementParser, ChangeAndTransactionStatementsFillTheModel) {
  // In the first UPDATE the t of FROM, at column 36, adds no table: the target keeps its place 1:8
  // and number 1, and u at 1:39 is number 2. In the second, EXCLUSIVE is written in FROM but marks
  // that same target. The dump has an option order of its own: JOINOPTIMIZECOSTS comes last in the
  // text and first in the options line.
  ExpectDumps(*this, {
      {"INSERT INTO t (a, b) VALUES (1, ?) COMMIT INTERVAL 100 FLUSH",
       "INSERT live\n"
       "table t at 1:13 #1\n"
       "update a\n"
       "update b\n"
       "value 1\n"
       "value ?\n"
       "options commit-interval=100 flush"},
      {"INSERT INTO t x EXCLUSIVE VALUES ('a' || 'b', 2 > 1)",
       "INSERT live\n"
       "table t AS x at 1:13 #1 EXCLUSIVE\n"
       "update *\n"
       "value 'a' || 'b'\n"
       "value 2 > 1"},
      {"INSERT INTO t SELECT a, b FROM u WHERE c = ? COMMIT FLUSH",
       "INSERT live\n"
       "table t at 1:13 #1\n"
       "update *\n"
       "options flush\n"
       "  SELECT (insert-select) live\n"
       "  table u at 1:32 #1\n"
       "  item a -> a (auto) column a\n"
       "  item b -> b (auto) column b\n"
       "  where c = ?"},
      {"UPDATE t SET a = 1, b = b + ? FROM t, u JOIN v ON u.k = v.k WHERE t.k = u.k "
       "NOJOINOPTIMIZE",
       "UPDATE joined live\n"
       "table t at 1:8 #1\n"
       "table u at 1:39 #2\n"
       "table v at 1:46 #3\n"
       "join INNER v ON u.k = v.k\n"
       "where t.k = u.k\n"
       "update a\n"
       "update b\n"
       "value 1\n"
       "value b + ?\n"
       "options nojoinoptimize"},
      // The FROM entry that repeats the target may repeat its alias and join further tables.
      {"UPDATE [t.dat] x SET x.a = 2 FROM [t.dat] AS x EXCLUSIVE LEFT JOIN u ON x.k = u.k "
       "COMMIT INTERVAL 10 JOINOPTIMIZECOSTS",
       "UPDATE joined live\n"
       "table t AS x at 1:8 #1 EXCLUSIVE\n"
       "table u at 1:68 #2\n"
       "join LEFT u ON x.k = u.k\n"
       "update x.a\n"
       "value 2\n"
       "options joinoptimizecosts commit-interval=10"},
      {"DELETE FROM t x WHERE x.a IN (SELECT a FROM u) COMMIT INTERVAL 5",
       "DELETE live\n"
       "table t AS x at 1:13 #1\n"
       "where x.a IN SELECT a FROM u\n"
       "options commit-interval=5\n"
       "  SELECT (sub-select) live\n"
       "  table u at 1:45 #1\n"
       "  item a -> a (auto) column a\n"
       "  order #1 (automatic)"},
      {"START TRANSACTION WITH t1, db\\t2", "START TRANSACTION live\noptions with=t1|db\\t2"},
      {"START TRANSACTION", "START TRANSACTION live"},
      {"ROLLBACK WORK", "ROLLBACK live"},
      {"ROLLBACK;", "ROLLBACK live"},
      {"COMMIT WORK FLUSH", "COMMIT live\noptions flush"},
      {"commit", "COMMIT live"},
  });
}

// Both dumps are written out rather than compared with each other, because they differ in one
// place: the item text keeps the case of the call, SUM(b) or sum(b), while the function beside it
// is SUM in both.
TEST_F(StatementParser, CaseAndTheClosingSemicolonDoNotMatter) {
  const std::string upper = Dump("SELECT a, SUM(b) FROM t WHERE c = 1 GROUP BY a ORDER BY 1");
  const std::string lower = Dump("select a, sum(b) from t where c = 1 group by a order by 1;");
  // Only the written case of the texts differs.
  EXPECT_EQ(lower, "SELECT\n"
                   "table t at 1:23 #1\n"
                   "item a -> a (auto) column a\n"
                   "item sum(b) (auto) SUM column b\n"
                   "where c = 1\n"
                   "group a\n"
                   "order #1");
  EXPECT_EQ(upper, "SELECT\n"
                   "table t at 1:23 #1\n"
                   "item a -> a (auto) column a\n"
                   "item SUM(b) (auto) SUM column b\n"
                   "where c = 1\n"
                   "group a\n"
                   "order #1");
}

using StatementFailures = SqlTest;

// Until the first words settle the kind, messages end in "in SQL statement"; the tests further
// down have the kind there, as in "in SELECT SQL statement". Two forms occur: "Expected ... but
// instead found" at the place of a wrong word, and "Missing ..." when the text ends too soon,
// placed one past its last character. CREATE has six letters, so its position is 1:7, and the
// empty text gives 1:1.
TEST_F(StatementFailures, FirstWordsNameWhatMayStandThere) {
  // The list is compared word for word and in this order, so a word added to the parser's message
  // must be added here at the same place.
  const std::string any =
      "SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, RENAME, EMPTY, OPTIMIZE, EXPORT, "
      "IMPORT, VERIFY, REPAIR, UPGRADE, START, ROLLBACK, or COMMIT";
  // The found word is quoted as written, square brackets included, and its column is that of its
  // first character: [TABLE] after VERIFY stands at 1:8, and INSERT in "( INSERT" at 1:3. An
  // opening parenthesis already narrows the choice to SELECT, so that message lists one word
  // instead of all.
  ExpectFailures(*this, {
      {"FOO", "Expected " + any + " but instead found FOO in SQL statement", 1, 1},
      {"", "Missing " + any + " in SQL statement", 1, 1},
      // A bracketed word is a name, never a keyword.
      {"[SELECT] * FROM t", "Expected " + any + " but instead found [SELECT] in SQL statement",
       1, 1},
      {"( INSERT", "Expected SELECT but instead found INSERT in SQL statement", 1, 3},
      {"CREATE VIEW v",
       "Expected TABLE, INDEX, UNIQUE, or NOCASE but instead found VIEW in SQL statement", 1, 8},
      {"CREATE", "Missing TABLE, INDEX, UNIQUE, or NOCASE in SQL statement", 1, 7},
      {"ALTER INDEX", "Expected TABLE but instead found INDEX in SQL statement", 1, 7},
      {"EMPTY t", "Expected TABLE but instead found t in SQL statement", 1, 7},
      {"OPTIMIZE INDEX i", "Expected TABLE but instead found INDEX in SQL statement", 1, 10},
      {"EXPORT t", "Expected TABLE but instead found t in SQL statement", 1, 8},
      {"IMPORT", "Missing TABLE in SQL statement", 1, 7},
      {"VERIFY [TABLE] t", "Expected TABLE but instead found [TABLE] in SQL statement", 1, 8},
      {"REPAIR t", "Expected TABLE but instead found t in SQL statement", 1, 8},
      {"UPGRADE t", "Expected TABLE but instead found t in SQL statement", 1, 9},
      {"RENAME t TO u", "Expected TABLE but instead found t in SQL statement", 1, 8},
      {"DROP VIEW", "Expected TABLE or INDEX but instead found VIEW in SQL statement", 1, 6},
      {"START WORK", "Expected TRANSACTION but instead found WORK in SQL statement", 1, 7},
  });
}

// Message, line and column must all match, so a case also fixes how far the parser got. "SELECT a
// t" takes t as a result name and misses FROM at 1:11, one past the end. For two tables of one
// name the message has the later spelling and the earlier place: t1 followed by JOIN T1 gives T1
// at 1:18, so names are compared without regard to case. A clash of aliases is placed at the
// table, not at its alias: t u at 1:15.
TEST_F(StatementFailures, SelectFailuresAreReportedWhereTheyStand) {
  // "Invalid expression ... found" is followed by two blanks in the expected texts, which an edit
  // must keep. TOP 2147483648 is one above the largest signed 32-bit integer, and 4294967297 would
  // become 1 if it were cut to 32 bits. Nested aggregates are placed at the outer SUM, 1:8, but a
  // column outside an aggregate at the column itself, 1:17. The second TOP of "TOP 5 TOP 6" meets
  // a parser that expects the end of the statement, at 1:23.
  ExpectFailures(*this, {
      {"SELECT * FROM t x y",
       "Expected end of statement but instead found y in SELECT SQL statement", 1, 19},
      // ORDER is not taken as an alias: the text then ends where BY must stand.
      {"SELECT * FROM t Order", "Missing BY in SELECT SQL statement", 1, 22},
      // A duplicate correlation name is reported at the earlier table.
      {"SELECT a FROM t1, t1",
       "Duplicate table or table correlation name t1 in SELECT SQL statement", 1, 15},
      {"SELECT a FROM x, t1 JOIN T1 ON x.a = T1.a",
       "Duplicate table or table correlation name T1 in SELECT SQL statement", 1, 18},
      {"SELECT a FROM t u, v AS U",
       "Duplicate table or table correlation name U in SELECT SQL statement", 1, 15},
      {"SELECT a FROM t ORDER BY 1 UNION SELECT a FROM u",
       "Expected end of statement but instead found UNION in SELECT SQL statement", 1, 28},
      {"SELECT a FROM t WHERE b IN (SELECT c INTO x FROM u)",
       "Invalid expression INTO found  in SELECT SQL statement", 1, 38},
      {"SELECT a FROM (a JOIN b ON a.x = b.x", "Missing ) in SELECT SQL statement", 1, 37},
      {"SELECT a FROM ((a JOIN b ON a.x = b.x) WHERE c = 1",
       "Expected ) but instead found WHERE in SELECT SQL statement", 1, 40},
      // A "(" that no join follows stays open and fails at the next clause.
      {"SELECT a FROM (a) WHERE b = 1",
       "Expected end of statement but instead found ) in SELECT SQL statement", 1, 17},
      {"SELECT @@IDENTITY x",
       "Expected end of statement but instead found x in SELECT SQL statement", 1, 19},
      {"SELECT @x", "Expected @ but instead found x in SELECT SQL statement", 1, 9},
      {"SELECT a FROM t JOIN u ON t.a = u.a FULL JOIN v ON u.b = v.b",
       "Invalid expression FULL found  in SELECT SQL statement", 1, 37},
      {"SELECT a FROM t JOIN u", "Missing ON in SELECT SQL statement", 1, 23},
      {"SELECT a FROM t LEFT u ON t.a = u.a",
       "Expected JOIN but instead found u in SELECT SQL statement", 1, 22},
      {"SELECT a t", "Missing FROM in SELECT SQL statement", 1, 11},
      {"SELECT a FROM", "Missing table name in SELECT SQL statement", 1, 14},
      {"SELECT a FROM db\\", "Missing table name in SELECT SQL statement", 1, 18},
      {"SELECT a FROM t AS", "Missing table correlation name in SELECT SQL statement", 1, 19},
      {"SELECT a FROM t GROUP a", "Expected BY but instead found a in SELECT SQL statement", 1,
       23},
      {"SELECT a FROM t ORDER BY a + 1",
       "Expected end of statement but instead found + in SELECT SQL statement", 1, 28},
      {"SELECT a FROM t ORDER BY 'x'",
       "Expected NULL, SmallInt, Word, AutoInc, Integer, or LargeInt expression but instead "
       "found 'x' in SELECT SQL statement",
       1, 26},
      {"SELECT a FROM t ORDER BY UPPER(a)",
       "Expected column name, or constant value but instead found UPPER in SELECT SQL statement",
       1, 26},
      // Each option at most once and in its order.
      {"SELECT a FROM t TOP 5 TOP 6",
       "Expected end of statement but instead found TOP in SELECT SQL statement", 1, 23},
      {"SELECT a FROM t NOJOINOPTIMIZE TOP 6",
       "Expected end of statement but instead found TOP in SELECT SQL statement", 1, 32},
      // An integer beyond 32 bits is refused, never wrapped.
      {"SELECT a FROM t TOP 4294967297",
       "Expected Integer but instead found 4294967297 in SELECT SQL statement", 1, 21},
      {"SELECT a FROM t TOP 2147483648",
       "Expected Integer but instead found 2147483648 in SELECT SQL statement", 1, 21},
      {"SELECT a FROM t TOP 1.5", "Expected Integer but instead found 1.5 in SELECT SQL statement",
       1, 21},
      {"SELECT a FROM t LOCALE CODE 12345678",
       "Expected locale code but instead found 12345678 in SELECT SQL statement", 1, 29},
      {"SELECT a FROM t LOCALE 'Klingon'",
       "Expected locale constant but instead found 'Klingon' in SELECT SQL statement", 1, 24},
      {"SELECT a FROM t ENCRYPTED WITH x",
       "Expected String but instead found x in SELECT SQL statement", 1, 32},
      {"SELECT a FROM t WHERE b = 1 UNION SELECT", "Missing expression in SELECT SQL statement", 1,
       41},
      {"SELECT a FROM t UNION INSERT INTO u VALUES (1)",
       "Expected SELECT but instead found INSERT in SELECT SQL statement", 1, 23},
      {"SELECT SUM(SUM(a)) FROM t", "Invalid nesting of aggregate functions in SELECT SQL statement",
       1, 8},
      {"SELECT SUM(a) + b FROM t",
       "Invalid use of non-aggregated column in expression in SELECT SQL statement", 1, 17},
  });
}

// "?" stands only in WHERE, ON, VALUES and SET values; sub-selects only in WHERE.
TEST_F(StatementFailures, EachClauseTakesOnlyItsOwnExpressions) {
  // The place reported is the word that is not allowed, not its clause: in "a IN (SELECT" the IN
  // and the parenthesis pass and SELECT is refused, at 1:14 in the first such case. VALUES refuses
  // the dot of t.a at 1:24 but not a plain name, since "a IN (" gets as far as SELECT at 1:29. SUM
  // is refused in WHERE, although HAVING takes it.
  ExpectFailures(*this, {
      {"SELECT ? FROM t", "Invalid expression ? found  in SELECT SQL statement", 1, 8},
      {"SELECT a FROM t HAVING a = ?", "Invalid expression ? found  in SELECT SQL statement", 1,
       28},
      {"SELECT a FROM t GROUP BY ?", "Invalid expression ? found  in SELECT SQL statement", 1, 26},
      {"SELECT a FROM t ORDER BY ?", "Invalid expression ? found  in SELECT SQL statement", 1, 26},
      {"UPDATE t SET ? = 1", "Invalid expression ? found  in UPDATE SQL statement", 1, 14},
      {"SELECT a IN (SELECT b FROM u) FROM t",
       "Invalid expression SELECT found  in SELECT SQL statement", 1, 14},
      {"SELECT a FROM t JOIN u ON u.a IN (SELECT b FROM v)",
       "Invalid expression SELECT found  in SELECT SQL statement", 1, 35},
      {"SELECT a FROM t GROUP BY a HAVING a IN (SELECT b FROM v)",
       "Invalid expression SELECT found  in SELECT SQL statement", 1, 41},
      {"UPDATE t SET a = b IN (SELECT c FROM u)",
       "Invalid expression SELECT found  in UPDATE SQL statement", 1, 24},
      {"INSERT INTO t VALUES (a IN (SELECT b FROM u))",
       "Invalid expression SELECT found  in INSERT SQL statement", 1, 29},
      {"INSERT INTO t VALUES (t.a)", "Invalid expression . found  in INSERT SQL statement", 1, 24},
      {"SELECT SUM(a) FROM t WHERE SUM(a) > 1",
       "Invalid expression SUM found  in SELECT SQL statement", 1, 28},
  });
}

// A word that can be an alias is taken as one: in "UPDATE t a = 1" the a names the table, so SET
// is missed at the "=" in column 12. COMMIT after an INSERT needs INTERVAL, FLUSH or both, but
// COMMIT as a statement of its own takes no INTERVAL and fails there, at 1:8.
TEST_F(StatementFailures, ChangeAndTransactionFailures) {
  ExpectFailures(*this, {
      {"INSERT t VALUES (1)", "Expected INTO but instead found t in INSERT SQL statement", 1, 8},
      {"INSERT INTO t (a) 1",
       "Expected VALUES or SELECT but instead found 1 in INSERT SQL statement", 1, 19},
      {"INSERT INTO t (a + 1) VALUES (1)",
       "Expected ) but instead found + in INSERT SQL statement", 1, 18},
      {"INSERT INTO t VALUES (1) COMMIT NOW",
       "Expected INTERVAL and/or FLUSH but instead found NOW in INSERT SQL statement", 1, 33},
      {"INSERT INTO t VALUES (1) COMMIT", "Missing INTERVAL and/or FLUSH in INSERT SQL statement",
       1, 32},
      {"INSERT INTO t VALUES (1) COMMIT INTERVAL x",
       "Expected Integer but instead found x in INSERT SQL statement", 1, 42},
      // The error after a nested SELECT is reported in the outer statement's context.
      {"INSERT INTO t SELECT a FROM u COMMIT FLUSH x",
       "Expected end of statement but instead found x in INSERT SQL statement", 1, 44},
      {"UPDATE t a = 1", "Expected SET but instead found = in UPDATE SQL statement", 1, 12},
      {"UPDATE t SET a 1", "Expected = but instead found 1 in UPDATE SQL statement", 1, 16},
      {"UPDATE t SET a = 1 FROM u",
       "Expected UPDATE table name but instead found u in UPDATE SQL statement", 1, 25},
      {"UPDATE t SET a = 1 FROM db\\u, t",
       "Expected UPDATE table name but instead found db\\u in UPDATE SQL statement", 1, 25},
      {"UPDATE t SET a = 1 FROM t x",
       "Expected UPDATE table correlation name but instead found x in UPDATE SQL statement", 1,
       27},
      {"UPDATE t y SET a = 1 FROM t AS z",
       "Expected UPDATE table correlation name but instead found z in UPDATE SQL statement", 1,
       32},
      {"UPDATE t SET a = 1 FROM t, u t",
       "Duplicate table or table correlation name t in UPDATE SQL statement", 1, 8},
      {"DELETE t", "Expected FROM but instead found t in DELETE SQL statement", 1, 8},
      {"DELETE FROM t WHERE", "Missing expression in DELETE SQL statement", 1, 20},
      {"START TRANSACTION WITH", "Missing table name in START TRANSACTION SQL statement", 1, 23},
      {"START TRANSACTION t", "Expected end of statement but instead found t in START TRANSACTION "
                              "SQL statement", 1, 19},
      {"ROLLBACK t", "Expected end of statement but instead found t in ROLLBACK SQL statement", 1,
       10},
      {"COMMIT INTERVAL 5",
       "Expected end of statement but instead found INTERVAL in COMMIT SQL statement", 1, 8},
  });
}

// The offsets place a part of a longer text: the first line's columns and every line number
// shift, later lines count their columns from 1.
TEST_F(StatementFailures, PositionsCarryTheCallersOffsets) {
  const struct {
    std::string text;
    // Offsets count from 1, so 1 and 1, the defaults of ParseError, change nothing.
    int32_t lineOffset, columnOffset, line, column;
  } cases[] = {
      {"SELECT ? FROM t", 10, 5, 10, 12},
      {"SELECT a\r\nFROM t x y", 10, 5, 11, 10},
      {"SELECT a\nFROM t1,\n  t1", 3, 40, 4, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const TParseError seen = ParseError(c.text, c.lineOffset, c.columnOffset);
    // Stops the whole test, not just this case: without an error the fields compared below would
    // hold only their defaults.
    ASSERT_TRUE(seen.raised);
    EXPECT_EQ(seen.line, c.line);
    EXPECT_EQ(seen.column, c.column);
    // The error names the database by its folder, without the separator that ends Path().
    EXPECT_EQ(seen.database, folder_.Path().substr(0, folder_.Path().size() - 1));
  }
}

// Placeholders are numbered over the whole text, whichever query they stand in.
TEST_F(StatementParser, PlaceholdersAreNumberedLeftToRightAcrossNestedQueries) {
  // The five placeholders stand, in this order, in the ON of the join, at the start of the top
  // WHERE, in the sub-select, in the sub-select within it, and after f back in the top WHERE. The
  // last one shows that numbers follow the text and not the queries: it belongs to the top query
  // but comes after those of both nested ones.
  TQueryStatement& statement =
      Parse("SELECT a FROM t JOIN u ON u.k = ? WHERE ? = a AND b IN (SELECT b FROM v WHERE "
            "c = ? AND d IN (SELECT d FROM w WHERE e = ?)) AND f = ?");
  TDataQuery& top = *statement.DataQuery();
  // An ASSERT, since the loop below indexes five entries.
  ASSERT_EQ(statement.ConstantParameters().size(), 5u);
  EXPECT_EQ(statement.ParametersCount, 5);
  const TDataQuery& sub = *top.SubQueries.at(0);
  const TDataQuery& subSub = *sub.SubQueries.at(0);
  // AND groups to the left, so the top WHERE is (? = a AND b IN ...) AND f = ?. Two steps left
  // reach "? = a" and a third its left side; two steps right reach the "?" after f. In the
  // sub-select "c = ?" is the left side of its AND, and the innermost WHERE is a single comparison
  // with the "?" on its right.
  const TExpToken* expected[] = {
      top.JoinExpressions.at(0)->JoinTokens->Right(),
      top.WhereTokens->Left()->Left()->Left(),
      sub.WhereTokens->Left()->Right(),
      subSub.WhereTokens->Right(),
      top.WhereTokens->Right()->Right(),
  };
  for (size_t i = 0; i < 5; ++i) {
    // Addresses are compared: the list must point at the very tokens of the expression trees, not
    // at copies, so that a change made through the list is a change in the tree.
    EXPECT_EQ(statement.ConstantParameters()[i], expected[i]) << i;
    // No value has been given after parsing, so each placeholder is still NULL and has data type
    // 0.
    EXPECT_TRUE(statement.ConstantParameters()[i]->IsNull) << i;
    EXPECT_EQ(statement.ConstantParameters()[i]->DataType, 0) << i;
  }
  EXPECT_EQ(sub.ParentQuery, &top);
  // A nested query points to the query right around it, not to the top one.
  EXPECT_EQ(subSub.ParentQuery, &sub);

  // Text order also holds from SET into a sub-select of WHERE: the value of a comes first, then
  // that of b, then the "?" compared with d.
  TQueryStatement& update =
      Parse("UPDATE t SET a = ?, b = ? WHERE c IN (SELECT c FROM u WHERE d = ?)");
  const TDataQuery& changes = *update.DataQuery();
  ASSERT_EQ(update.ConstantParameters().size(), 3u);
  // The "?" is the whole SET value here, so it is the root of its expression; in the sub-select it
  // is the right side of the "=".
  EXPECT_EQ(update.ConstantParameters()[0], changes.UpdateValues.at(0)->ExpressionTokens.get());
  EXPECT_EQ(update.ConstantParameters()[1], changes.UpdateValues.at(1)->ExpressionTokens.get());
  EXPECT_EQ(update.ConstantParameters()[2], changes.SubQueries.at(0)->WhereTokens->Right());
}

}  // namespace
}  // namespace qdb::sql_testing
