// The plan's lines: wrapping at 80 columns and the frame of a run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sql/query_plan.h"
#include "tests/engine/sql/prepare_test_support.h"

namespace qdb::sql_testing {
namespace {

// Takes the character first and the count second, the reverse of the `std::string` constructor.
std::string Chars(char c, size_t count) {
  return std::string(count, c);
}

// Tests the wrapping function on its own, without a database. A line is cut after the last blank,
// comma or hyphen within its first 80 columns, or at column 80 when there is none.
TEST(QueryPlanWrapTest, LinesBreakAfterABlankCommaOrHyphenThatStillFits) {
  struct TCase {
    const char* name;
    std::string line;
    std::string wrapped;
  };
  // 75 letters leave five columns. " bbb " fills them exactly, so its second blank is still a
  // break point; in " bbbb " that blank falls on column 81 and the cut moves back to column 76.
  const std::string a75 = Chars('a', 75);
  const std::vector<TCase> cases = {
      {"short line", "The driver table is the t table (t)", "The driver table is the t table (t)"},
      {"exactly 80", Chars('x', 80), Chars('x', 80)},
      // The blank stays at the end of the first line.
      {"blank", a75 + " bbbb cccc", a75 + " \r\nbbbb cccc"},
      {"last blank that fits", a75 + " bbb cccc", a75 + " bbb \r\ncccc"},
      {"comma", a75 + ",bbbbbbbbb", a75 + ",\r\nbbbbbbbbb"},
      {"hyphen", a75 + " UN-OPTIMIZED", a75 + " UN-\r\nOPTIMIZED"},
      // A break point just past column 80 does not count.
      {"point past 80", Chars('a', 80) + " b", Chars('a', 80) + "\r\n b"},
      {"no break point", Chars('z', 170), Chars('z', 80) + "\r\n" + Chars('z', 80) + "\r\n" + Chars('z', 10)},
      // Existing breaks end a line as they stand; the count starts again after them.
      {"CR LF present", a75 + "\r\n" + a75 + " bbbbbbb",
       a75 + "\r\n" + a75 + " \r\nbbbbbbb"},
      {"lone LF and CR", "one\ntwo\rthree", "one\ntwo\rthree"},
      {"empty line inside", "head\r\n\r\n" + Chars('q', 81), "head\r\n\r\n" + Chars('q', 80) + "\r\nq"},
      {"empty", "", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WrapPlanLine(c.line), c.wrapped);
  }
}

TEST(QueryPlanWrapTest, EachAddedLineIsOneEntryAndNoLineAddsAnEmptyOne) {
  TQueryPlan plan;
  plan.AddLine("first");
  plan.AddLine();
  // The blank is column 80 and stays; "b" goes to a second line inside the same entry, so the list
  // below still has three entries.
  plan.AddLine(Chars('a', 79) + " b");
  EXPECT_EQ(plan.Lines(), (std::vector<std::string>{"first", "", Chars('a', 79) + " \r\nb"}));
  // Entries are joined by CR LF with none after the last, so the empty entry shows as two breaks
  // in a row.
  EXPECT_EQ(plan.Text(), "first\r\n\r\n" + Chars('a', 79) + " \r\nb");
  plan.Clear();
  EXPECT_TRUE(plan.Lines().empty());
}

// Writing a plan's head and tail needs a prepared statement, hence the fixture with a database.
class QueryPlanFrameTest : public PrepareTest {};

TEST_F(QueryPlanFrameTest, TheOutermostStatementIsFramedByRulesAndItsRowCount) {
  MakeTable("t", {.Fields = {Column("a", kTypeInteger)}, .Rows = {{1}}});
  // The trailing blanks and line break are there to be trimmed: the plan shows the text without
  // them.
  TQueryStatement& statement = Prepare("SELECT a FROM t   \r\n");
  TDataQuery& query = *statement.DataQuery();
  query.WritePlanHead();
  EXPECT_TRUE(statement.Plan.Lines().empty()) << "no plan was asked for";
  statement.GeneratePlan = true;
  query.WritePlanHead();
  // Nothing is run here, so the figures the tail prints are set by hand.
  query.RowsAffected = 3;
  query.ExecutionTime = 0.25;
  query.WritePlanTail();
  const std::string equals = Chars('=', 80);
  EXPECT_EQ(statement.Plan.Lines(),
            (std::vector<std::string>{equals, "SQL statement (Executed with 4.43 Build 1)", equals,
                                      "", "SELECT a FROM t", "", equals,
                                      ">>>>> 3 rows affected in 0.25 seconds", equals}));
}

TEST_F(QueryPlanFrameTest, NestedQueriesAreFramedByRulesOfHyphens) {
  MakeTable("t", {.Fields = {Column("a", kTypeInteger)}, .Rows = {{1}}});
  TQueryStatement& statement =
      Prepare("SELECT a FROM t WHERE a IN (SELECT a FROM t) UNION SELECT a FROM t");
  statement.GeneratePlan = true;
  TDataQuery& query = *statement.DataQuery();
  ASSERT_EQ(query.SubQueries.size(), 1u);
  ASSERT_EQ(query.MergeQueries.size(), 1u);
  // A nested head puts its title between two rules, then a blank entry, the text and another
  // blank. The nested tail adds only a rule and a blank, with no row count or time.
  query.SubQueries[0]->WritePlanHead();
  query.SubQueries[0]->WritePlanTail();
  // No tail is written for the UNION query, so the expected list ends with the blank entry of its
  // head.
  query.MergeQueries[0]->WritePlanHead();
  const std::string hyphens = Chars('-', 80);
  EXPECT_EQ(statement.Plan.Lines(),
            (std::vector<std::string>{hyphens, "Sub-query", hyphens, "", "SELECT a FROM t", "",
                                      hyphens, "", hyphens, "UNION query", hyphens, "",
                                      "SELECT a FROM t", ""}));
}

}  // namespace
}  // namespace qdb::sql_testing
