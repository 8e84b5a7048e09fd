// The grammar of the definition and maintenance statements: column options, primary keys, table
// options, ALTER TABLE actions, CREATE INDEX, the single-table statements and the text-file
// options, each checked through the model dump; and their failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/sql/sql_test_support.h"

namespace qdb::sql_testing {
namespace {

using DefinitionGrammar = SqlTest;

// Parses whole CREATE TABLE statements and compares a text dump of each model, so one string
// covers columns, indexes and table options together. Inside the parentheses come the columns,
// then the primary key clause, then the text index and table options with no comma between them. A
// column's own UNIQUE or PRIMARY KEY becomes an index line after the columns: UNIQUE on b gives an
// index named b, PRIMARY KEY on c an unnamed one. The position on an index line is that of the
// word opening the clause, so 1:104 is the UNIQUE of column b and 1:43 the word CONSTRAINT.
TEST_F(DefinitionGrammar, CreateTableTakesColumnOptionsPrimaryKeyAndTableOptionsInOrder) {
  // Each entry pairs a statement with its complete dump, so a change to the dump's wording or
  // order shows up here too. Options are dumped in their own order: DESCRIPTION is written before
  // LOCALE CODE but dumped after it, and USER MINOR before USER MAJOR comes out as major=2
  // minor=3. Keywords are dumped as numbers, such as LOWER 1, UPPER 2 and COMPRESS FULL 3. The
  // precision 10 of DECIMAL(10,2), the constraint name pk and the default ASC leave no trace. The
  // two spaces in 'a the  of' make no empty stop word, and ' -' + '.' is joined into one string.
  ExpectDumps(*this, {
      // Column options in their order; values are kept as the text written, sign included.
      {"CREATE TABLE IF NOT EXISTS t (a INTEGER NOT NULL DEFAULT -5, b VARCHAR(20) "
       "DESCRIPTION 'Nome' NULLABLE UNIQUE MIN 'A' MAXIMUM 'Z' CHARCASE UPPER COMPRESS 3, "
       "c DECIMAL(10,2) PRIMARY KEY DEFAULT +1.5, d TIMESTAMP DEFAULT CURRENT_TIMESTAMP, "
       "[TEXT] MEMO, e BYTES(8), f INTEGER IDENTITY)",
       "CREATE TABLE live\n"
       "column a type 6/0 NOT NULL default -5\n"
       "column b type 1/0 length 20 description 'Nome' NULLABLE min A max Z charcase 2 "
       "compress 3\n"
       "column c type 8/0 decimals 2 default +1.5\n"
       "column d type 11/0 default CURRENT_TIMESTAMP\n"
       "column TEXT type 3/22\n"
       "column e type 9/0 length 8\n"
       "column f type 6/29\n"
       "index b (b) UNIQUE at 1:104\n"
       "index (c) at 1:174\n"
       "options table=t if-not-exists"},
      {"CREATE TABLE t (a INTEGER MINIMUM -1 MAX +9 CHARCASE LOWER, b CHAR(2) CHARCASE "
       "NOCHANGE, c BOOLEAN DEFAULT FALSE)",
       "CREATE TABLE live\n"
       "column a type 6/0 min -1 max +9 charcase 1\n"
       "column b type 1/31 length 2 charcase 0\n"
       "column c type 4/0 default FALSE\n"
       "options table=t"},
      // The primary key and every table option, the USER clause twice in either order.
      {"CREATE TABLE t (a INTEGER, b VARCHAR(30), CONSTRAINT pk UNIQUE NOCASE PRIMARY KEY "
       "(a DESC, b ASC) COMPRESS FULL NOKEYSTATS TEXT INDEX (b) STOP WORDS 'a the  of' "
       "SPACE CHARS ' -' + '.' INCLUDE CHARS '_' DESCRIPTION 'Livros' INDEX PAGE SIZE 8192 "
       "BLOB BLOCK SIZE 1024 LOCALE CODE 1046 ENCRYPTED WITH 'senha' USER MINOR VERSION 3 "
       "USER MAJOR VERSION 2 LAST AUTOINC 100)",
       "CREATE TABLE live\n"
       "column a type 6/0\n"
       "column b type 1/0 length 30\n"
       "index (a DESC, b) UNIQUE NOCASE compress 3 NOKEYSTATS at 1:43\n"
       "text index (b) at 1:124\n"
       "options table=t locale=1046 encrypted='senha' description='Livros' index-page=8192 "
       "blob-block=1024 major=2 minor=3 last-autoinc=100 altered stop-words=a|the|of "
       "space-chars=' -.' include-chars='_'"},
      // Table options inside the parentheses, also straight after the last column; the text
      // index may have no columns; an empty password leaves encryption off but counts as given.
      {"CREATE TABLE t (a INTEGER, PRIMARY KEY (a) TEXT INDEX () DESCRIPTION 'x')",
       "CREATE TABLE live\n"
       "column a type 6/0\n"
       "index (a) at 1:28\n"
       "text index () at 1:44\n"
       "options table=t description='x'"},
      {"CREATE TABLE t (a INTEGER LOCALE 'ANSI Standard' ENCRYPTED WITH '')",
       "CREATE TABLE live\n"
       "column a type 6/0\n"
       "options table=t locale=0 encrypted=off"},
      {"CREATE TABLE db\\t (a INTEGER,)",
       "CREATE TABLE live\n"
       "column a type 6/0\n"
       "options table=db\\t"},
  });
}

// Covers ALTER TABLE actions first, then index and single-table statements. After REDEFINE a, a
// word that is neither a type nor an option is the new column name: b VARCHAR(20) renames and
// retypes, VARCHAR(20) alone only retypes, and plain NOT NULL is an option. Brackets turn a
// keyword back into a name, so [NOT] renames the column to NOT. AT stands after the type, if there
// is one, and before the column options. Actions are dumped in the order written, except that key
// actions follow the column actions, each with the position of the word after its verb: 1:105 is
// the CONSTRAINT after DROP.
TEST_F(DefinitionGrammar, AlterTableIndexAndSingleTableStatements) {
  // The index of CREATE INDEX carries the position of its name, so both orders of UNIQUE and
  // NOCASE give 1:28, and the bracketed name starts at its bracket. Both flags are dumped twice,
  // once on the index and once among the options. DROP INDEX splits t.i at the dot into table and
  // index; with t alone no index is recorded. The text file name is bracketed or in double quotes,
  // and the backslashes, doubled here for C++, are single in the SQL. In columns=a|b c the bar is
  // the dump's separator between two names, the second of which contains a space.
  ExpectDumps(*this, {
      {"ALTER TABLE t REDEFINE a b VARCHAR(20)",
       "ALTER TABLE live\ncolumn a REDEFINE -> b type 1/0 length 20\noptions table=t"},
      {"ALTER TABLE t REDEFINE a VARCHAR(20)",
       "ALTER TABLE live\ncolumn a REDEFINE type 1/0 length 20\noptions table=t"},
      {"ALTER TABLE t REDEFINE a [NOT]",
       "ALTER TABLE live\ncolumn a REDEFINE -> NOT\noptions table=t"},
      {"ALTER TABLE t REDEFINE COLUMN IF EXISTS a AT 2 NOT NULL",
       "ALTER TABLE live\ncolumn a REDEFINE if-exists AT 2 NOT NULL\noptions table=t"},
      // No action at all, or a "," between the last action and the options.
      {"ALTER TABLE t DESCRIPTION 'x'", "ALTER TABLE live\noptions table=t description='x'"},
      {"ALTER TABLE IF EXISTS t ADD c INTEGER, DESCRIPTION 'x' NOBACKUP",
       "ALTER TABLE live\n"
       "column c ADD type 6/0\n"
       "options table=t if-exists description='x' nobackup"},
      {"ALTER TABLE t ADD COLUMN IF NOT EXISTS c INTEGER AT 1 DEFAULT 0, DROP COLUMN IF EXISTS "
       "d, DROP d2, DROP CONSTRAINT pk PRIMARY KEY, ADD PRIMARY KEY (c), REDEFINE NOCASE "
       "PRIMARY KEY (c DESC) LAST AUTOINC 7",
       "ALTER TABLE live\n"
       "column c ADD if-not-exists type 6/0 AT 1 default 0\n"
       "column d DROP if-exists\n"
       "column d2 DROP\n"
       "index () DROP at 1:105\n"
       "index (c) ADD at 1:136\n"
       "index (c DESC) NOCASE REDEFINE at 1:162\n"
       "options table=t last-autoinc=7 altered"},
      // UNIQUE and NOCASE in either order give the same index.
      {"CREATE NOCASE UNIQUE INDEX i ON t (a)",
       "CREATE INDEX live\nindex i (a) UNIQUE NOCASE at 1:28\noptions table=t unique nocase"},
      {"CREATE UNIQUE NOCASE INDEX i ON t (a)",
       "CREATE INDEX live\nindex i (a) UNIQUE NOCASE at 1:28\noptions table=t unique nocase"},
      {"CREATE INDEX IF NOT EXISTS [my index] ON db\\t (a DESC, b) COMPRESS DUPBYTE NOKEYSTATS",
       "CREATE INDEX live\n"
       "index my index (a DESC, b) compress 1 NOKEYSTATS at 1:28\n"
       "options table=db\\t if-not-exists"},
      {"DROP INDEX t.i", "DROP INDEX live\noptions table=t index=i"},
      {"DROP INDEX t", "DROP INDEX live\noptions table=t"},
      {"DROP TABLE IF EXISTS t", "DROP TABLE live\noptions table=t if-exists"},
      {"EMPTY TABLE t", "EMPTY TABLE live\noptions table=t"},
      {"OPTIMIZE TABLE t ON i NOBACKUP", "OPTIMIZE TABLE live\noptions table=t index=i nobackup"},
      {"OPTIMIZE TABLE t", "OPTIMIZE TABLE live\noptions table=t"},
      {"VERIFY TABLE t", "VERIFY TABLE live\noptions table=t"},
      {"REPAIR TABLE t FORCEINDEXREBUILD", "REPAIR TABLE live\noptions table=t forceindexrebuild"},
      {"UPGRADE TABLE t;", "UPGRADE TABLE live\noptions table=t"},
      {"RENAME TABLE t TO u", "RENAME TABLE live\noptions table=t new-table=u"},
      {"EXPORT TABLE t TO [c:\\data\\t.txt] DELIMITER ';' WITH HEADERS",
       "EXPORT TABLE live\noptions table=t file=c:\\data\\t.txt delimiter=';' headers"},
      {"IMPORT TABLE t EXCLUSIVE FROM \"t.txt\" DELIMITER '|' WITH HEADERS COLUMNS (a, [b c]) "
       "DATE 'dd/mm/yyyy' TIME 'hh:mm' DECIMAL ','",
       "IMPORT TABLE live\n"
       "options table=t file=t.txt exclusive delimiter='|' headers columns=a|b c "
       "date='dd/mm/yyyy' time='hh:mm' decimal=','"},
  });
}

// Pins the message and position of each refused statement. When a wrong token is found, the
// message quotes it and the position is where that token starts: DESCRIPTION at 28 follows the
// closing parenthesis at 26. When the text simply ends, the message begins with Missing and the
// position is one past the last character: a 42-character CREATE TABLE lacking its parenthesis
// reports 43. A bad length is the exception, since VARCHAR(0) is reported at 17, where the column
// name starts. The statement is named by its first two words, which is why CREATE UNIQUE i reports
// a CREATE UNIQUE statement.
TEST_F(DefinitionGrammar, FailuresNameWhatWasExpected) {
  // Each entry holds the statement, the message, the line and the column, both counted from 1.
  // Option order is tested by swapping two valid options: the parser has moved past the earlier
  // one, so it expects the list or statement to end and names the late option, as with NOT after
  // DEFAULT, DESCRIPTION after NOBACKUP and DATE after DECIMAL. Numbers just beyond a limit count
  // as the wrong token: 256 for COMPRESS, 32768 for a version and 4294967296, which is 2 to the
  // power 32, for the page size. An empty column list is refused for CREATE INDEX, though TEXT
  // INDEX accepts one.
  ExpectFailures(*this, {
      // Table options stand inside the parentheses, without a "," after the primary key.
      {"CREATE TABLE t (a INTEGER) DESCRIPTION 'x'",
       "Expected end of statement but instead found DESCRIPTION in CREATE TABLE SQL statement", 1,
       28},
      {"CREATE TABLE t (a INTEGER, PRIMARY KEY (a), DESCRIPTION 'x')",
       "Expected ) but instead found , in CREATE TABLE SQL statement", 1, 43},
      {"CREATE TABLE t (a INTEGER, PRIMARY KEY (a)",
       "Missing ) in CREATE TABLE SQL statement", 1, 43},
      // Column options in their fixed order.
      {"CREATE TABLE t (a INTEGER DEFAULT 1 NOT NULL)",
       "Expected ) but instead found NOT in CREATE TABLE SQL statement", 1, 37},
      // TEXT ends the column list; a column of that name is bracketed.
      {"CREATE TABLE t (TEXT INTEGER)",
       "Expected INDEX but instead found INTEGER in CREATE TABLE SQL statement", 1, 22},
      {"CREATE TABLE t (a INTEGER DEFAULT)",
       "Expected default expression but instead found ) in CREATE TABLE SQL statement", 1, 34},
      {"CREATE TABLE t (a INTEGER MIN x)",
       "Expected minimum expression but instead found x in CREATE TABLE SQL statement", 1, 31},
      {"CREATE TABLE t (a INTEGER MAXIMUM)",
       "Expected maximum expression but instead found ) in CREATE TABLE SQL statement", 1, 34},
      {"CREATE TABLE t (a VARCHAR(10) CHARCASE MIXED)",
       "Expected UPPER, LOWER, or NOCHANGE but instead found MIXED in CREATE TABLE SQL statement",
       1, 40},
      {"CREATE TABLE t (a INTEGER, PRIMARY KEY (a) COMPRESS SOME)",
       "Expected FULL, DUPBYTE, TRAILBYTE, or NONE but instead found SOME in CREATE TABLE SQL "
       "statement",
       1, 53},
      {"CREATE TABLE t (a INTEGER USER VERSION 2)",
       "Expected MAJOR or MINOR but instead found VERSION in CREATE TABLE SQL statement", 1, 32},
      {"CREATE TABLE t (a INTEGER USER MAJOR VERSION 32768)",
       "Expected Integer but instead found 32768 in CREATE TABLE SQL statement", 1, 46},
      // Integer options that do not fit are refused, never wrapped.
      {"CREATE TABLE t (a INTEGER INDEX PAGE SIZE 4294967296)",
       "Expected Integer but instead found 4294967296 in CREATE TABLE SQL statement", 1, 43},
      {"CREATE TABLE t (a INTEGER COMPRESS 256)",
       "Expected Integer but instead found 256 in CREATE TABLE SQL statement", 1, 36},
      {"CREATE TABLE t (a INTEGER INDEX SIZE 1)",
       "Expected PAGE but instead found SIZE in CREATE TABLE SQL statement", 1, 33},
      {"CREATE TABLE t (a INTEGER BLOB BLOCK 1)",
       "Expected SIZE but instead found 1 in CREATE TABLE SQL statement", 1, 38},
      {"CREATE TABLE t (a INTEGER LAST 5)",
       "Expected AUTOINC but instead found 5 in CREATE TABLE SQL statement", 1, 32},
      {"CREATE TABLE t (a FOO)",
       "Expected SQL data type but instead found FOO in CREATE TABLE SQL statement", 1, 19},
      {"CREATE TABLE t (a VARCHAR(0))",
       "Length argument must be greater than 0 and less than or equal to 512 in CREATE TABLE SQL "
       "statement",
       1, 17},
      {"CREATE TABLE t (t.a INTEGER)",
       "Invalid expression . found  in CREATE TABLE SQL statement", 1, 18},
      {"CREATE TABLE t (1 INTEGER)",
       "Expected column name but instead found 1 in CREATE TABLE SQL statement", 1, 17},
      {"CREATE TABLE IF EXISTS t (a INTEGER)",
       "Expected NOT but instead found EXISTS in CREATE TABLE SQL statement", 1, 17},
      {"CREATE TABLE t (a INTEGER TEXT INDEX (a) STOP WORDS a)",
       "Expected constant value but instead found a in CREATE TABLE SQL statement", 1, 53},
      {"CREATE TABLE t (a INTEGER TEXT INDEX (a) SPACE CHARS 1)",
       "Expected String but instead found 1 in CREATE TABLE SQL statement", 1, 54},
      {"CREATE INDEX i t (a)",
       "Expected ON but instead found t in CREATE INDEX SQL statement", 1, 16},
      {"CREATE UNIQUE i ON t (a)",
       "Expected INDEX but instead found i in CREATE UNIQUE SQL statement", 1, 15},
      {"CREATE INDEX i ON t ()",
       "Expected expression but instead found ) in CREATE INDEX SQL statement", 1, 22},
      {"ALTER TABLE t ADD c", "Missing SQL data type in ALTER TABLE SQL statement", 1, 20},
      {"ALTER TABLE t DROP CONSTRAINT c KEY",
       "Expected PRIMARY but instead found KEY in ALTER TABLE SQL statement", 1, 33},
      {"ALTER TABLE t ADD c INTEGER AT x",
       "Expected Integer but instead found x in ALTER TABLE SQL statement", 1, 32},
      {"ALTER TABLE t NOBACKUP DESCRIPTION 'x'",
       "Expected end of statement but instead found DESCRIPTION in ALTER TABLE SQL statement", 1,
       24},
      {"DROP TABLE IF t", "Expected EXISTS but instead found t in DROP TABLE SQL statement", 1,
       15},
      {"DROP INDEX t.", "Missing index name in DROP INDEX SQL statement", 1, 14},
      {"OPTIMIZE TABLE t ON", "Missing index name in OPTIMIZE TABLE SQL statement", 1, 20},
      {"RENAME TABLE t u", "Expected TO but instead found u in RENAME TABLE SQL statement", 1,
       16},
      {"VERIFY TABLE t NOW",
       "Expected end of statement but instead found NOW in VERIFY TABLE SQL statement", 1, 16},
      {"EXPORT TABLE t TO 'x.txt'",
       "Expected file name but instead found 'x.txt' in EXPORT TABLE SQL statement", 1, 19},
      {"EXPORT TABLE t FROM f", "Expected TO but instead found FROM in EXPORT TABLE SQL statement",
       1, 16},
      // An empty delimiter or decimal separator would be the zero character.
      {"EXPORT TABLE t TO f DELIMITER ''",
       "Expected String but instead found '' in EXPORT TABLE SQL statement", 1, 31},
      {"EXPORT TABLE t TO f DELIMITER 1",
       "Expected String but instead found 1 in EXPORT TABLE SQL statement", 1, 31},
      {"IMPORT TABLE t FROM f DECIMAL ''",
       "Expected String but instead found '' in IMPORT TABLE SQL statement", 1, 31},
      {"EXPORT TABLE t TO f WITH COLUMNS",
       "Expected HEADERS but instead found COLUMNS in EXPORT TABLE SQL statement", 1, 26},
      {"IMPORT TABLE t FROM f COLUMNS (a, 1)",
       "Expected column name but instead found 1 in IMPORT TABLE SQL statement", 1, 35},
      {"IMPORT TABLE t FROM f DATE x",
       "Expected date format string but instead found x in IMPORT TABLE SQL statement", 1, 28},
      {"IMPORT TABLE t FROM f TIME 5",
       "Expected time format string but instead found 5 in IMPORT TABLE SQL statement", 1, 28},
      {"IMPORT TABLE t FROM f DECIMAL ',' DATE 'd'",
       "Expected end of statement but instead found DATE in IMPORT TABLE SQL statement", 1, 35},
  });
}

}  // namespace
}  // namespace qdb::sql_testing
