// SQL scripts: statements with their expected outcome, run one after another in a fresh temporary
// database. The runner program (sql_script_runner.cpp) runs one script file per ctest test; the
// script tests check the runner itself.
//
// A script is plain text, read line by line:
//   -- a comment                    ignored, as are blank lines
//   @table name col:TYPE[:KEY] ...  a table made by code (TYPE: INTEGER, SMALLINT, LARGEINT,
//                                   FLOAT, BOOLEAN, DATE, TIME, TIMESTAMP, MEMO, BLOB or
//                                   VARCHAR(n)); the KEY columns form its unique primary index
//   ? 1 | 'text' | 2.5 | NULL       the "?" values of the next statement, in order
//   SELECT ... ;                    a statement: its lines up to one that ends with ";"
// Then its expectation, in the lines right after it (none: it must only succeed):
//   = 3                             rows affected (for a SELECT, the rows of its result)
//   ! 11950 message                 the engine error code and its exact message (an error
//                                   without a message of its own: its whole text after
//                                   "QDB Engine Error # <code> ")
//   ~                               the rows below may come in any order
//   > 1 | text | NULL               one row of the result, columns split by " | ", NULL for a
//                                   blank column, every value in the engine's canonical text
#pragma once

#include <string>
#include <vector>

namespace qdb::sql_testing {

// Runs the script file; each failure as "file:line: what went wrong", none when it passed.
std::vector<std::string> RunSqlScript(const std::string& path);

}  // namespace qdb::sql_testing
