// The query component: scripts, parameters, the statement kinds' callbacks, errors with their
// handler and the own transaction, results kept open, and the database's Execute.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/qdb_query.h"
#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/sql/query_statement.h"
#include "platform/data/data_source.h"
#include "platform/data/field.h"
#include "platform/rtl/string_list.h"
#include "tests/components/components_test_support.h"

namespace qdb::components_testing {
namespace {

// Opens one database on a scratch folder, fills a three-row table through the database's own
// Execute, and lets each test drive the shared query component against it. A test sets a text on
// that query, binds parameters or events, runs it, and then checks both the component's state and
// the stored rows. The rows are read back through short-lived second queries, so the state under
// test stays as the run left it. GoogleTest builds the fixture anew for each test, so a change
// made by one never reaches the next.
class QueryTest : public ComponentsTest {
 protected:
  // The query finds its database by the name "Biblio", the same name the helpers below use. The
  // tests' counts rest on these rows: 'Azul' at codes 1 and 3, 'Verde' at code 2.
  QueryTest() {
    database_.SetDatabaseName("Biblio");
    database_.SetDirectory(folder_.Path());
    database_.Open();
    query_.SetDatabaseName("Biblio");
    Run("CREATE TABLE T03_Conf (T03_Codigo INTEGER, T03_Skin VARCHAR(30), PRIMARY KEY (T03_Codigo))");
    Run("INSERT INTO T03_Conf VALUES (1, 'Azul')");
    Run("INSERT INTO T03_Conf VALUES (2, 'Verde')");
    Run("INSERT INTO T03_Conf VALUES (3, 'Azul')");
  }

  void Run(const std::string& sql) { database_.Execute(sql); }

  // The count of rows of a table, read through a query of its own.
  int Count(const std::string& table) {
    // A separate query leaves the text, open result and row count of query_ untouched; it goes
    // away with its result on return.
    TQDBQuery count;
    count.SetDatabaseName("Biblio");
    count.SetSQLText("SELECT COUNT(*) AS N FROM " + table);
    count.Open();
    return count.FieldByName("N")->AsInteger();
  }

  // Reads one row by its key; the code must exist, because an empty result is not checked for.
  std::string Skin(int codigo) {
    TQDBQuery read;
    read.SetDatabaseName("Biblio");
    read.SetSQLText("SELECT T03_Skin FROM T03_Conf WHERE T03_Codigo = " + std::to_string(codigo));
    read.Open();
    return read.FieldByName("T03_Skin")->AsString();
  }

  // Declared before the query, so that C++ destroys the query first, while its database still
  // exists.
  TQDBDatabase database_;
  TQDBQuery query_;
};

TEST_F(QueryTest, ParameterReferenceBecomesPlaceholderAndAnUnpreparedRunFreesTheStatement) {
  query_.SQL().Add("Update T03_Conf ");
  query_.SQL().Add("Set T03_Skin = :P00 ");
  query_.SQL().Add("Where T03_Skin = 'Azul'");
  ASSERT_EQ(query_.ParamCount(), 1);
  EXPECT_EQ(query_.Params().Items(0)->Name(), "P00");
  // Each Add ends its line with a newline, and the reference :P00 becomes "?"; the name lives on
  // only in the parameter list.
  EXPECT_EQ(query_.Text(), "Update T03_Conf \nSet T03_Skin = ? \nWhere T03_Skin = 'Azul'\n");

  // The lower-case name finds P00, so parameter names match without regard to case.
  query_.ParamByName("p00")->SetAsString("Preto");
  query_.ExecSQL();
  EXPECT_EQ(query_.RowsAffected(), 2);
  // Without a Prepare the statement is freed after the run, which takes its type and handle with
  // it, while the row count of 2 (codes 1 and 3) remains readable.
  EXPECT_EQ(query_.SQLStatementType(), stUnknown);
  EXPECT_EQ(query_.StmtHandle(), nullptr);
  EXPECT_FALSE(query_.Active());
  EXPECT_EQ(Skin(1), "Preto");
  EXPECT_EQ(Skin(2), "Verde");
}

TEST_F(QueryTest, AScriptSumsItsStatementsAndShowsTheFirstAgain) {
  query_.SetSQLText("DELETE FROM T03_Conf WHERE T03_Codigo = 1;\nDELETE FROM T03_Conf WHERE "
                    "T03_Skin = 'Verde'");
  // Taken before the run, when the text shown is the first statement's, to prove that the run
  // comes back to it.
  const std::string first = query_.Text();
  query_.ExecSQL();
  // One row for code 1 plus one for 'Verde' at code 2 makes 2, and code 3 is left.
  EXPECT_EQ(query_.RowsAffected(), 2);
  EXPECT_EQ(query_.Text(), first);
  EXPECT_EQ(Count("T03_Conf"), 1);
}

TEST_F(QueryTest, AScriptEndingInASelectLeavesItsResultOpen) {
  query_.SetSQLText("UPDATE T03_Conf SET T03_Skin = 'Rosa' WHERE T03_Codigo = 2;\n"
                    "SELECT * FROM T03_Conf WHERE T03_Skin = 'Rosa'");
  query_.ExecSQL();
  ASSERT_TRUE(query_.Active());
  EXPECT_EQ(query_.RecordCount(), 1);
  EXPECT_EQ(query_.FieldByName("T03_Codigo")->AsInteger(), 2);
  EXPECT_EQ(query_.SQLStatementType(), stSelect);
  EXPECT_EQ(query_.RowsAffected(), 2);  // the update's row and the row selected
  query_.Close();
  // The open result kept the unprepared statement alive; closing it is what frees the statement.
  EXPECT_EQ(query_.StmtHandle(), nullptr);

  // A prepared single SELECT is run again on its statement.
  query_.SetSQLText("SELECT * FROM T03_Conf");
  query_.Prepare();
  // Kept to show that closing and opening again reuse this very statement; only UnPrepare lets go
  // of it.
  TQueryStatement* statement = query_.StmtHandle();
  query_.Open();
  EXPECT_EQ(query_.RecordCount(), 3);
  query_.Close();
  query_.Open();
  EXPECT_EQ(query_.StmtHandle(), statement);
  query_.Close();
  EXPECT_TRUE(query_.Prepared());
  query_.UnPrepare();
  EXPECT_EQ(query_.StmtHandle(), nullptr);
}

TEST_F(QueryTest, OpeningAChangeRunsItThenFindsNoResult) {
  query_.SetSQLText("UPDATE T03_Conf SET T03_Skin = 'Cinza'");
  ExpectDatabaseError([&] { query_.Open(); }, "Error creating table handle");
  EXPECT_FALSE(query_.Active());
  // The update took effect before Open failed for want of a result, and the failure does not undo
  // it.
  EXPECT_EQ(Skin(2), "Cinza");
}

TEST_F(QueryTest, RefusesWhatCannotRun) {
  ExpectDatabaseError([&] { query_.ExecSQL(); }, "No SQL statement available");
  query_.SetSQLText("SELECT * FROM T03_Conf");
  query_.Open();
  ExpectDatabaseError([&] { query_.ExecSQL(); },
                      "Cannot perform this operation on an open dataset");
  query_.Close();
  // A character Windows-1252 cannot hold never reaches the engine.
  query_.SetSQLText("UPDATE T03_Conf SET T03_Skin = '\xC5\x81'");
  // The two bytes are UTF-8 for U+0141; the conversion throws before the update runs, so code 1
  // still has its 'Azul'.
  EXPECT_THROW(query_.ExecSQL(), EConvertError);
  EXPECT_EQ(Skin(1), "Azul");

  // A Prepare that fails keeps neither a statement nor the database it borrowed.
  const int uses = database_.UseCount();
  query_.SetSQLText("SELECT * FROM Nenhuma");
  EXPECT_THROW(query_.Prepare(), EQDBEngineError);
  EXPECT_EQ(query_.StmtHandle(), nullptr);
  EXPECT_FALSE(query_.Prepared());
  EXPECT_EQ(database_.UseCount(), uses);
}

TEST_F(QueryTest, AnErrorRollsBackOnlyTheScriptsOwnOpenTransaction) {
  struct TCase {
    bool callersTransaction;
    std::string script;
    int rowsLeft;
  };
  // The cases share one table and depend on their order. The first rolls its delete back, leaving
  // 3 rows; the second has committed its delete before the error, leaving 2; the third deletes
  // code 2 from those, leaving only code 3.
  const std::vector<TCase> cases = {
      {false, "START TRANSACTION;\nDELETE FROM T03_Conf WHERE T03_Codigo = 1;\nSELECT * FROM Nenhuma",
       3},
      {false,
       "START TRANSACTION;\nDELETE FROM T03_Conf WHERE T03_Codigo = 1;\nCOMMIT;\n"
       "SELECT * FROM Nenhuma",
       2},
      // The caller's transaction is the caller's to end.
      {true, "DELETE FROM T03_Conf WHERE T03_Codigo = 2;\nSELECT * FROM Nenhuma", 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.script);
    if (c.callersTransaction) database_.StartTransaction();
    query_.SetSQLText(c.script);
    EXPECT_THROW(query_.ExecSQL(), EQDBEngineError);
    // Still in a transaction only if the caller began one; the count below is then taken after the
    // caller's own commit, so it shows that the delete survived the error.
    EXPECT_EQ(database_.InTransaction(), c.callersTransaction);
    if (c.callersTransaction) database_.Commit(true);
    EXPECT_EQ(Count("T03_Conf"), c.rowsLeft);
  }
}

TEST_F(QueryTest, TheErrorHandlerRetriesAbortsOrGoesOn) {
  // The first run of the failing statement finds no table; the handler makes it, then retries.
  query_.SetSQLText("DELETE FROM T03_Conf WHERE T03_Codigo = 1;\nINSERT INTO Novos VALUES (7);\n"
                    "DELETE FROM T03_Conf WHERE T03_Codigo = 2");
  int errors = 0;
  int afterExecute = 0;
  query_.AfterExecute = [&](TQDBQuery*) { ++afterExecute; };
  query_.OnQueryError = [&](TQDBQuery*, const std::exception&, TAbortAction& action) {
    ++errors;
    Run("CREATE TABLE Novos (N INTEGER)");
    action = aaRetry;
  };
  query_.ExecSQL();
  EXPECT_EQ(errors, 1);
  // Three statements and one retry make four: the event also fires for the attempt that failed.
  EXPECT_EQ(afterExecute, 4);
  EXPECT_EQ(Count("Novos"), 1);
  EXPECT_EQ(Count("T03_Conf"), 1);
  // One row from each of the three statements; the failed attempt and the handler's CREATE TABLE
  // add nothing.
  EXPECT_EQ(query_.RowsAffected(), 3);

  // Abort ends the run silently; the statements after the failing one never run.
  query_.SetSQLText("START TRANSACTION;\nINSERT INTO Novos VALUES (8);\nSELECT * FROM Nenhuma;\n"
                    "DELETE FROM Novos");
  query_.OnQueryError = [&](TQDBQuery*, const std::exception&, TAbortAction& action) {
    action = aaAbort;
  };
  EXPECT_THROW(query_.ExecSQL(), EAbort);
  EXPECT_FALSE(database_.InTransaction());
  // Still the row 7 alone: the insert of 8 was rolled back with the script's transaction, and the
  // final DELETE, which would have given 0, was not reached.
  EXPECT_EQ(Count("Novos"), 1);

  // Continue goes on with the next statement.
  query_.SetSQLText("SELECT * FROM Nenhuma;\nDELETE FROM Novos");
  query_.OnQueryError = [&](TQDBQuery*, const std::exception&, TAbortAction& action) {
    action = aaContinue;
  };
  query_.ExecSQL();
  EXPECT_EQ(Count("Novos"), 0);
}

TEST_F(QueryTest, EachStatementKindReachesItsOwnEvents) {
  std::vector<std::string> heard;
  // Builds a handler that records its name only when it differs from the last one heard, so
  // several calls from one statement leave a single entry. The name is captured by copy because
  // the parameter is gone once the handler is returned, while the list is shared by reference.
  auto progress = [&](const std::string& name) {
    return [&heard, name](TQDBDataSet*, int) {
      if (heard.empty() || heard.back() != name) heard.push_back(name);
    };
  };
  // The same recording for the verify and repair events, whose signature has a string before the
  // number.
  auto stepped = [&](const std::string& name) {
    return [&heard, name](TQDBDataSet*, const std::string&, int) {
      if (heard.empty() || heard.back() != name) heard.push_back(name);
    };
  };
  query_.OnOptimizeProgress = progress("optimize");
  query_.OnIndexProgress = progress("index");
  query_.OnAlterProgress = progress("alter");
  query_.OnVerifyProgress = stepped("verify");
  query_.OnRepairProgress = stepped("repair");
  query_.OnQueryProgress = [&](TQDBQuery*, int, bool&) {
    if (heard.empty() || heard.back() != "query") heard.push_back("query");
  };
  query_.SetSQLText("OPTIMIZE TABLE T03_Conf;\nCREATE INDEX PorSkin ON T03_Conf (T03_Skin);\n"
                    "VERIFY TABLE T03_Conf;\nALTER TABLE T03_Conf ADD T03_Nova INTEGER;\n"
                    "REPAIR TABLE T03_Conf;\nDELETE FROM T03_Conf");
  query_.ExecSQL();
  // The names must come in the order of the script's statements, which also shows that no
  // statement raised another kind's event in between.
  EXPECT_EQ(heard, (std::vector<std::string>{"optimize", "index", "verify", "alter", "repair",
                                             "query"}));
  EXPECT_EQ(Count("T03_Conf"), 0);
}

TEST_F(QueryTest, AParseErrorPointsIntoTheWholeScript) {
  query_.SetSQLText("DELETE FROM T03_Conf WHERE T03_Codigo = 9;\n"
                    "DELETE FROM T03_Conf WHERE T03_Codigo = 8;\n"
                    "  SELEC * FROM T03_Conf");
  try {
    query_.ExecSQL();
    ADD_FAILURE() << "no error";
  } catch (const EQDBEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), QDB_SQLPARSE);
    EXPECT_EQ(error.ErrorLine(), 3);
    EXPECT_EQ(error.ErrorColumn(), 3);
  }
}

TEST_F(QueryTest, ParameterValuesOutliveTextChangesByName) {
  query_.SetSQLText("SELECT * FROM T03_Conf WHERE T03_Codigo = :Codigo AND T03_Skin = :Skin");
  query_.ParamByName("Codigo")->SetAsInteger(3);
  query_.ParamByName("Skin")->SetAsString("Azul");
  // The new text spells the name differently and still takes over the value 3, while Skin, no
  // longer mentioned, is dropped.
  query_.SetSQLText("SELECT * FROM T03_Conf WHERE T03_Codigo = :CODIGO");
  ASSERT_EQ(query_.ParamCount(), 1);
  EXPECT_EQ(query_.Params().Items(0)->AsInteger(), 3);
  query_.Open();
  EXPECT_EQ(query_.FieldByName("T03_Skin")->AsString(), "Azul");
  query_.Close();
  query_.SetSQLText("SELECT * FROM T03_Conf WHERE T03_Skin = :Skin");
  // Skin comes back as a new parameter without its earlier 'Azul': a value survives only as long
  // as each successive text names it.
  EXPECT_TRUE(query_.ParamByName("Skin")->IsNull());
}

TEST_F(QueryTest, AccentedTextTravelsAsAParameterAndComesBack) {
  query_.SetSQLText("INSERT INTO T03_Conf VALUES (10, :param)");
  // The bytes are UTF-8 for two accented letters that Windows-1252 can hold, so this text
  // converts, unlike the one refused above.
  query_.ParamByName("param")->SetAsString("Concei\xC3\xA7\xC3\xA3o");
  query_.ExecSQL();
  EXPECT_EQ(query_.RowsAffected(), 1);
  query_.SetSQLText("SELECT T03_Skin FROM T03_Conf WHERE T03_Skin = :param");
  query_.ParamByName("param")->SetAsString("Concei\xC3\xA7\xC3\xA3o");
  query_.Open();
  ASSERT_EQ(query_.RecordCount(), 1);
  EXPECT_EQ(query_.FieldByName("T03_Skin")->AsString(), "Concei\xC3\xA7\xC3\xA3o");
}

TEST_F(QueryTest, ExecuteOfTheDatabaseRunsAScriptAndAnswersItsRows) {
  TQDBParams params;
  params.CreateParam(ftString, "Skin")->SetAsString("Azul");
  EXPECT_EQ(database_.Execute("DELETE FROM T03_Conf WHERE T03_Skin = :Skin", &params), 2);
  // Only code 2 is left after the delete, so each update changes one row and the answer is their
  // sum, 2.
  EXPECT_EQ(database_.Execute("UPDATE T03_Conf SET T03_Skin = 'X';UPDATE T03_Conf SET T03_Skin "
                              "= 'Y'",
                              nullptr, &query_),
            2);
  EXPECT_EQ(Skin(2), "Y");
}

TEST_F(QueryTest, SaveToTableWritesTheOpenResult) {
  query_.SetSQLText("SELECT * FROM T03_Conf WHERE T03_Skin = 'Azul'");
  query_.SaveToTable(folder_.Path(), "Copia");  // closed: nothing happens
  query_.Prepare();
  query_.Open();
  int progressCalls = 0;
  query_.OnSaveProgress = [&](TQDBQuery*, int) { ++progressCalls; };
  query_.SaveToTable(folder_.Path(), "Copia");
  // Found through "Biblio" because the copy was saved into that database's own folder.
  EXPECT_EQ(Count("Copia"), 2);
}

TEST_F(QueryTest, AMasterFillsUnboundParametersAndMovingItReopens) {
  TQDBQuery master;
  master.SetDatabaseName("Biblio");
  master.SetSQLText("SELECT T03_Codigo FROM T03_Conf ORDER BY T03_Codigo");
  master.Open();
  TDataSource source;
  source.SetDataSet(&master);
  // The parameter bears the name of the master's field, which is how its value is found while none
  // is set: code 1 gives 'Azul', and moving to code 2 gives 'Verde'.
  query_.SetSQLText("SELECT T03_Skin FROM T03_Conf WHERE T03_Codigo = :T03_Codigo");
  query_.SetDataSource(&source);
  query_.Open();
  EXPECT_EQ(query_.FieldByName("T03_Skin")->AsString(), "Azul");
  master.Next();
  EXPECT_EQ(query_.FieldByName("T03_Skin")->AsString(), "Verde");

  // A value the screen set keeps its place.
  query_.ParamByName("T03_Codigo")->SetAsInteger(3);
  // Moves the master back to code 1, which would replace the 3 if the parameter still followed it.
  master.First();
  EXPECT_EQ(query_.ParamByName("T03_Codigo")->AsInteger(), 3);

  // A source that shows query_ itself; making it the master of query_ would close a loop, so it is
  // refused.
  TDataSource own;
  own.SetDataSet(&query_);
  master.Close();
  ExpectDatabaseError([&] { query_.SetDataSource(&own); }, "Circular data links are not allowed");
}

}  // namespace
}  // namespace qdb::components_testing
