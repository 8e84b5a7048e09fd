// The statement model: a fresh query's defaults, the select-all and result-name rules, source
// table names and correlation names, the alias list, ownership of results and of what a failed
// parse built, and the statement's side of nested queries, placeholders and extra tables.
#include <gtest/gtest.h>

#include <string>

#include "engine/base/locale_compare.h"
#include "engine/cursor/data_cursor.h"
#include "engine/expr/expression_tree.h"
#include "engine/expr/expression_verifier.h"
#include "engine/sql/source_alias_list.h"
#include "tests/engine/sql/sql_test_support.h"
#include "tests/support/small_stack.h"

namespace qdb::sql_testing {
namespace {

using QueryModel = SqlTest;

// Creating a statement is enough to get its query: nothing is parsed here, yet `DataQuery()` can
// be dereferenced. The values pinned are those a query holds before any clause has changed them,
// so a new default in the constructor must be matched here.
TEST_F(QueryModel, AFreshQueryHoldsTheDefaults) {
  TQueryStatement& statement = *TQueryStatement::Create(*directory_);
  const TDataQuery& q = *statement.DataQuery();
  EXPECT_EQ(q.QueryStatement, &statement);
  EXPECT_EQ(q.ParentQuery, nullptr);
  EXPECT_EQ(q.MaxNumOfRows, -1);
  EXPECT_EQ(q.TopRows, -1);
  EXPECT_EQ(q.RangeStart, -1);
  EXPECT_EQ(q.RangeEnd, -1);
  EXPECT_EQ(q.LastAutoIncValue, 0xFFFFFFFFu);
  EXPECT_EQ(q.IndexPageSize, 4096);
  EXPECT_EQ(q.BlobBlockSize, 512);
  EXPECT_EQ(q.UserMajorVersion, 1);
  EXPECT_EQ(q.UserMinorVersion, 0);
  EXPECT_EQ(q.LocaleID, 0);
  EXPECT_EQ(q.Delimiter, ',');
  EXPECT_EQ(q.DecimalSeparator, '.');
  EXPECT_EQ(q.DateFormat, "yyyy-mm-dd");
  EXPECT_EQ(q.TimeFormat, "hh:mm:ss.zzz ampm");
  EXPECT_EQ(q.SubSelectType, stNone);
  EXPECT_EQ(q.MergeType, mtNone);
  EXPECT_FALSE(q.OrderByNoCase);
  EXPECT_TRUE(q.StopWords.empty());
  EXPECT_EQ(q.SpaceChars, TCharSet{});
  EXPECT_EQ(q.ColumnList, nullptr);
  EXPECT_EQ(q.TransactionTables, nullptr);
  EXPECT_EQ(q.MasterSourceTable(), nullptr);
  // The query answers with the very directory the statement was created on, compared by pointer
  // and not by path.
  EXPECT_EQ(q.DataDirectory(), directory_);
}

// `SelectAllColumns` holds only when a star is the whole select list. A qualified star (`x.*`)
// counts, a star beside another column does not, and the star in `COUNT(*)` is an argument, not a
// select item.
TEST_F(QueryModel, ASingleStarSelectsAllColumnsAndNamesNoResult) {
  const struct {
    const char* text;
    bool all;
  } cases[] = {
      {"SELECT * FROM t", true},
      {"SELECT x.* FROM t x", true},
      {"SELECT *, a FROM t", false},
      {"SELECT a, * FROM t", false},
      {"SELECT a FROM t", false},
      {"SELECT COUNT(*) FROM t", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const TDataQuery& q = *Parse(c.text).DataQuery();
    EXPECT_EQ(q.SelectAllColumns, c.all);
    // Runs for the mixed lists as well, so `SELECT *, a` also shows that its star item has no
    // result name although the query does not select all columns.
    for (const auto& field : q.ResultFields)
      if (field->FieldName() == "*") {
        EXPECT_EQ(field->ResultName, "");
      }
  }
  // A name given later still names the result; a star never does.
  TResultField field(nullptr);
  field.SetFieldName("*");
  EXPECT_EQ(field.ResultName, "");
  field.SetFieldName("Codigo");
  EXPECT_EQ(field.ResultName, "Codigo");
  // "Codigo" already stands as the result name, so the second name changes only the field. Only an
  // empty result name is filled from the field name.
  field.SetFieldName("Nome");
  EXPECT_EQ(field.ResultName, "Codigo");
}

// A `.dat` ending is dropped whatever its case, while another extension stays in the table name:
// `t.txt` is a table called "t.txt". Forward slashes in a path become backslashes, the doubled
// separator before the last name goes, and the two that open a network path stay. Without an alias
// the table name serves as one.
TEST_F(QueryModel, SourceTablesResolveTheirDatabaseNameAndAlias) {
  // Tables written without a database are expected to resolve to the path of the test's own
  // directory.
  const std::string home = directory_->Directory();
  const struct {
    std::string from;
    std::string table, alias, database;
  } cases[] = {
      {"t", "t", "t", home},
      {"[t.dat]", "t", "t", home},
      {"[T.DAT] x", "T", "x", home},
      {"[t.txt]", "t.txt", "t.txt", home},
      {"Memory\\t", "t", "t", "Memory"},
      {"[c:/dados/livros.dat]", "livros", "livros", "c:\\dados"},
      {"[\\\\server\\share\\\\t]", "t", "t", "\\\\server\\share"},
      {"db\\t AS y", "t", "y", "db"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    const TSourceTable& table =
        *Parse("SELECT a FROM " + c.from).DataQuery()->MasterSourceTable();
    // The suffix is matched without case but the name keeps its own: `[T.DAT]` gives "T", not "t".
    EXPECT_EQ(table.TableName(), c.table);
    EXPECT_EQ(table.AliasName(), c.alias);
    EXPECT_EQ(table.DirectoryName, c.database);
  }
}

TEST_F(QueryModel, OnADatabaseServerTheDatabaseIsANameNotAFolder) {
  struct TServerScope {
    // The flag sits in the global engine object and is read while the FROM clause is resolved, so
    // the scope object has to exist before the two parses below.
    TServerScope() { GetDataEngine().IsServer = true; }
    // Clearing the flag in a destructor covers an exception from a parse too. Left set, it would
    // make later tests in this process resolve their tables as a server does.
    ~TServerScope() { GetDataEngine().IsServer = false; }
  } server;
  // The text is `[\db\t]`: the leading backslash is not part of the database's name.
  const TSourceTable& named = *Parse("SELECT a FROM [\\db\\t]").DataQuery()->MasterSourceTable();
  const TSourceTable& plain = *Parse("SELECT a FROM t").DataQuery()->MasterSourceTable();
  EXPECT_EQ(named.DirectoryName, "db");
  // A table without a database gets a bare name here, where the test above expects the value of
  // `Directory()`.
  EXPECT_EQ(plain.DirectoryName, "Biblioteca");
}

TEST_F(QueryModel, TheAliasListComparesNamesWithoutCase) {
  TSourceAliasStringList aliases;
  // "Autores" and "autores" are duplicates once case is ignored. Both must be kept for the count
  // of five and the positions below to hold.
  aliases.SetDuplicates(dupAccept);
  for (const char* name : {"livros", "Autores", "EMPRESTIMOS", "autores", "Leitores"})
    aliases.Add(name);
  ASSERT_EQ(aliases.Count(), 5);
  // Which of the two equal spellings comes first is left open, so positions 0 and 1 are compared
  // without case and the others exactly.
  EXPECT_TRUE(SameAnsiText(aliases.Strings(0), "autores"));
  EXPECT_TRUE(SameAnsiText(aliases.Strings(1), "autores"));
  EXPECT_EQ(aliases.Strings(2), "EMPRESTIMOS");
  EXPECT_EQ(aliases.Strings(3), "Leitores");
  EXPECT_EQ(aliases.Strings(4), "livros");
  int index = -1;
  // With two equal entries the search reports the first of them.
  EXPECT_TRUE(aliases.Find("AUTORES", index));
  EXPECT_EQ(index, 0);
  // A failed search sets the index to the place where the name would be inserted: "Multas" sorts
  // after "livros", so it gets 5, one past the last entry.
  EXPECT_FALSE(aliases.Find("Multas", index));
  EXPECT_EQ(index, 5);
  // A prefix is no match. "Emprestimo" sorts just before "EMPRESTIMOS" and gets that entry's
  // position, 2.
  EXPECT_FALSE(aliases.Find("Emprestimo", index));
  EXPECT_EQ(index, 2);
  // Sorting an unsorted list orders it the same way.
  TSourceAliasStringList unsorted;
  // Sorting is switched off before the names go in, so they stand as b, C, a until it is switched
  // on again. A plain byte comparison would then give "Cab", since capitals come before small
  // letters.
  unsorted.SetSorted(false);
  for (const char* name : {"b", "C", "a"}) unsorted.Add(name);
  unsorted.SetSorted(true);
  EXPECT_EQ(unsorted.Strings(0) + unsorted.Strings(1) + unsorted.Strings(2), "abC");
}

// Freed through the database, the result cursor goes once: an in-place result is the first
// source table's own cursor and goes with it. (The sanitizer build sees a second free.)
TEST_F(QueryModel, AnInPlaceResultIsFreedOnlyWithItsSourceTable) {
  // The first pass lets source and result share one cursor, the second gives the result a cursor
  // of its own, so that both ways of freeing are run.
  for (const bool inPlace : {true, false}) {
    TQueryStatement& statement = Parse("SELECT * FROM t");
    TDataQuery& q = *statement.DataQuery();
    TDataCursor* source = TDataCursor::Create(*directory_);
    q.MasterSourceTable()->DataCursor = source;
    q.ResultTable = inPlace ? source : TDataCursor::Create(*directory_);
    // The flag has to agree with the pointers set above: it tells the statement whether
    // `ResultTable` is a cursor to free apart from the source table's.
    q.InPlaceResult = inPlace;
    EXPECT_NO_THROW(directory_->FreeQueryStatement(&statement));
  }
}

TEST_F(QueryModel, AStatementBelongsToItsDatabase) {
  // The `?` gives the parameter list something to lose in the reset.
  TQueryStatement& statement = Parse("SELECT a FROM t WHERE b = ?");
  EXPECT_EQ(&statement.DataDirectory(), directory_);
  // Resetting the database resets its statements: what they parsed is gone.
  directory_->Reset(false);
  EXPECT_EQ(statement.DataQuery(), nullptr);
  EXPECT_TRUE(statement.ConstantParameters().empty());
  // The reset empties the statement but leaves the object alive, so it could still be read above
  // and has yet to be freed.
  directory_->FreeQueryStatement(&statement);
}

// Only a SELECT passes the row limit on to its query; the other kinds keep -1. The wish for a live
// result is passed on except by SELECT INTO, which writes its rows to a table.
TEST_F(QueryModel, ParsingSetsTheKindAndTheResultWishes) {
  const struct {
    const char* text;
    uint8_t kind;
    bool live;
    int32_t rows;
  } cases[] = {
      {"SELECT a FROM t", skSelect, true, 50},
      {"SELECT a INTO x FROM t", skSelect, false, 50},
      {"INSERT INTO t VALUES (1)", skInsert, true, -1},
      {"DELETE FROM t", skDelete, true, -1},
      {"CREATE TABLE t (a INTEGER)", skCreateTable, true, -1},
      {"COMMIT", skCommit, true, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TQueryStatement& statement = *TQueryStatement::Create(*directory_);
    // Both wishes are set before parsing, because the parse is what carries them from the
    // statement to the query.
    statement.WantLiveResult = true;
    statement.MaxNumOfRows = 50;
    statement.ParseStatement(c.text, 1, 1);
    EXPECT_EQ(statement.StatementType, c.kind);
    EXPECT_EQ(statement.DataQuery()->QueryType, c.kind);
    EXPECT_EQ(statement.DataQuery()->WantLiveResult, c.live);
    EXPECT_EQ(statement.DataQuery()->MaxNumOfRows, c.rows);
    EXPECT_EQ(statement.DataQuery()->StatementText, c.text);
  }
}

TEST_F(QueryModel, NestedQueriesKeepTheirOwnTextAndParent) {
  TQueryStatement& statement =
      Parse("SELECT a FROM t WHERE b IN (SELECT b FROM u\n WHERE c IN (SELECT c FROM v)) "
            "UNION SELECT a FROM w;");
  const TDataQuery& top = *statement.DataQuery();
  // The counts are asserted, not just expected, because the lines below index into both lists. The
  // innermost SELECT is not counted here: it belongs to the sub-query.
  ASSERT_EQ(top.SubQueries.size(), 1u);
  ASSERT_EQ(top.MergeQueries.size(), 1u);
  const TDataQuery& sub = *top.SubQueries[0];
  // A nested text runs from its SELECT up to, but without, the closing parenthesis, and keeps the
  // line break inside it.
  EXPECT_EQ(sub.StatementText, "SELECT b FROM u\n WHERE c IN (SELECT c FROM v)");
  EXPECT_EQ(sub.SubQueries.at(0)->StatementText, "SELECT c FROM v");
  EXPECT_EQ(sub.SubQueries.at(0)->ParentQuery, &sub);
  // The semicolon ends the whole statement, so it shows in the top query's text and not in the
  // UNION member's.
  EXPECT_EQ(top.MergeQueries[0]->StatementText, "SELECT a FROM w");
  EXPECT_EQ(top.MergeQueries[0]->ParentQuery, &top);
  EXPECT_EQ(top.StatementText,
            "SELECT a FROM t WHERE b IN (SELECT b FROM u\n WHERE c IN (SELECT c FROM v)) "
            "UNION SELECT a FROM w;");
  // Nodes made while a nested query was parsed belong to it.
  EXPECT_EQ(sub.WhereTokens->GetArgumentExpToken(0)->SourceObject, &sub);
  // Argument 0 of IN is the column on its left, parsed by the outer query; argument 1 comes from
  // the sub-select, so it carries the sub-query as its source.
  EXPECT_EQ(top.WhereTokens->GetArgumentExpToken(0)->SourceObject, &top);
  EXPECT_EQ(top.WhereTokens->GetArgumentExpToken(1)->SourceObject, &sub);
}

TEST_F(QueryModel, AFailedParseLeavesNoPlaceholderBehind) {
  TQueryStatement& statement = *TQueryStatement::Create(*directory_);
  // The error comes from the ORDER BY at the end, after both `?` have been read, one in the outer
  // query and one in the sub-select. Both have to be dropped.
  EXPECT_THROW(statement.ParseStatement(
                   "SELECT a FROM t WHERE b = ? AND c IN (SELECT c FROM u WHERE d = ?) ORDER BY 'x'",
                   1, 1),
               EQDBEngineError);
  EXPECT_TRUE(statement.ConstantParameters().empty());
  EXPECT_EQ(statement.ParametersCount, 0);
  directory_->FreeQueryStatement(&statement);
}

// Answers each column lookup with false. That is enough for the test below, whose functions take
// string literals and no columns.
bool NoColumns(void*, TExpToken&) {
  return false;
}

// LASTAUTOINC and IDENT_CURRENT name a table the verifier asks the statement for; it becomes an
// extra table of the query being verified.
TEST_F(QueryModel, TableFunctionsGetExtraTablesOfTheirQuery) {
  TQueryStatement& statement =
      Parse("SELECT LASTAUTOINC('Livros'), IDENT_CURRENT('db\\Autores.dat') FROM t");
  TDataQuery& q = *statement.DataQuery();
  TExpressionVerifier& verifier = statement.ExpressionVerifier();
  // Set before verifying: the callback receives `&q` as its first argument.
  verifier.SetFieldCallback(&q, NoColumns);
  for (const auto& field : q.ResultFields)
    verifier.VerifyExpression(*field->ExpressionTokens, false, true);
  ASSERT_EQ(q.ExtraTables.size(), 2u);
  EXPECT_EQ(q.ExtraTables[0]->TableName(), "Livros");
  EXPECT_EQ(q.ExtraTables[1]->TableName(), "Autores");
  // The literal is taken apart as a name in FROM would be: directory "db", and the `.dat` ending
  // dropped.
  EXPECT_EQ(q.ExtraTables[1]->DirectoryName, "db");
  // The token holds a plain pointer into `ExtraTables`, which owns the table, so the two must live
  // together.
  EXPECT_EQ(q.ResultFields[0]->ExpressionTokens->DataSource, q.ExtraTables[0].get());
  EXPECT_EQ(q.ResultFields[1]->ExpressionTokens->DataSource, q.ExtraTables[1].get());
  // Extra tables stay out of the source tables, so they take no part in the FROM clause's join.
  EXPECT_EQ(q.SourceTables.size(), 1u);
}

// Builds a statement with `levels` sub-selects, each inside the WHERE of the one before. Two
// levels give `SELECT a FROM t0 WHERE a IN (SELECT a FROM t1 WHERE a IN (SELECT a FROM t2))`; zero
// gives the plain SELECT. The table's number is its depth, which lets a test find a level in the
// text.
std::string NestedSubSelects(int levels) {
  std::string text = "SELECT a FROM t0";
  for (int i = 1; i <= levels; ++i)
    text += " WHERE a IN (SELECT a FROM t" + std::to_string(i);
  // The parentheses close together at the end, since each level contains all the deeper ones.
  return text + std::string(levels, ')');
}

// Sub-selects nest at most 32 deep: a deeper text is refused at the SELECT too many, and even a
// very deep one fails cleanly on a small stack.
TEST_F(QueryModel, SubSelectsNestOnlySoDeep) {
  // `SubQueries` lists direct children only, so the count is 1 for 32 levels as well.
  EXPECT_EQ(Parse(NestedSubSelects(32)).DataQuery()->SubQueries.size(), 1u);
  const TParseError seen = ParseError(NestedSubSelects(33));
  EXPECT_EQ(seen.message, "Expression nested too deeply in SELECT SQL statement");
  // Columns count from 1 and `find` from 0, hence the 1 added. The text is a single line, so its
  // offset gives the column.
  EXPECT_EQ(seen.column,
            static_cast<int32_t>(NestedSubSelects(33).find("SELECT a FROM t33") + 1));
  // With 5000 levels the parser has to stop at the limit on its way down. Checking the depth only
  // after the recursion had returned would use up this stack first.
  test_support::RunWithStack(1024 * 1024, [&] {
    EXPECT_EQ(ParseError(NestedSubSelects(5000)).message,
              "Expression nested too deeply in SELECT SQL statement");
  });
}

}  // namespace
}  // namespace qdb::sql_testing
