// The SQL-script runner: each kind of expectation that does not hold is reported with the script's
// file and the line of the statement or row, and the rest of the script still runs.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/engine/sql/sql_script.h"
#include "tests/engine/storage/storage_test_support.h"

namespace qdb::sql_testing {
namespace {

// Each piece of the script literal ends with a newline, so piece n is script line n, and a line
// added there shifts the numbers expected after it.
TEST(SqlScriptTest, EveryUnmetExpectationNamesItsFileAndLine) {
  TScratchFolder folder;
  const std::string path = folder.Path() + "falhas.sql";
  // The temporary stream is closed at the end of this statement, so the file is complete before it
  // is run.
  std::ofstream(path) << "@table t a:INTEGER:KEY b:VARCHAR(5)\n"
                         "? 1 | 'um'\n"
                         "INSERT INTO t VALUES (?, ?);\n"
                         "= 2\n"
                         "INSERT INTO t VALUES (2,\n"
                         "  NULL);\n"
                         "SELECT a, b FROM t;\n"
                         "> 1 | um\n"
                         "> 2 | dois\n"
                         "> 3 | NULL\n"
                         "DELETE FROM t;\n"
                         "! 11950 nada\n"
                         "SELECT x FROM t;\n"
                         "-- the last statement has no end\n"
                         "SELECT a FROM t\n";
  const std::vector<std::string> failures = RunSqlScript(path);
  const std::vector<std::string> expected = {
      path + ":3: expected 2 rows affected but got 1",
      path + ":9: expected row 2 | dois\n  but got 2 | NULL",
      path + ":10: the row is missing: 3 | NULL",
      path + ":11: expected error 11950 but it succeeded",
      path + ":13: error 11949 Expected column name but instead found x in SELECT SQL statement",
      path + ":15: the statement has no closing \";\"",
  };
  EXPECT_EQ(failures, expected);
}

TEST(SqlScriptTest, RowsInAnyOrderAndAPassingScript) {
  TScratchFolder folder;
  const std::string path = folder.Path() + "certo.sql";
  // The rows go in as 2 and then 1, so "~" makes the check independent of the order the SELECT
  // gives.
  std::ofstream(path) << "-- rows compared as a set\n"
                         "@table t a:INTEGER\n"
                         "INSERT INTO t VALUES (2);\n"
                         "INSERT INTO t VALUES (1);\n"
                         "SELECT a FROM t;\n"
                         "~\n"
                         "> 1\n"
                         "> 2\n";
  EXPECT_TRUE(RunSqlScript(path).empty());
  EXPECT_EQ(RunSqlScript(folder.Path() + "nenhum.sql"),
            (std::vector<std::string>{folder.Path() + "nenhum.sql:0: the script cannot be read"}));
}

}  // namespace
}  // namespace qdb::sql_testing
