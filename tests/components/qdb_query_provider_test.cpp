// A query behind a dataset provider: a join of readers and their classes made and filled by SQL
// reaches a client dataset, and the provider's questions get the query's answers.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "components/qdb_query.h"
#include "platform/data/client_dataset.h"
#include "platform/data/field.h"
#include "platform/data/index_defs.h"
#include "platform/data/params.h"
#include "platform/data/provider.h"
#include "tests/components/components_test_support.h"

namespace qdb::components_testing {
namespace {

// Runs a join query through a dataset provider into a client dataset and checks what comes back to
// the tables. Rows flow from the database through query_ and provider_ to client_; edits stay in
// the client until ApplyUpdates sends them back, where the provider flags decide which fields are
// written and which one finds the row. Value reads the tables with a query of its own, so results
// do not rest on the client's copy. Two tests call the query's PS methods directly, as a provider
// would.
class QueryProviderTest : public ComponentsTest {
 protected:
  // The order counts: the database gets its name and is open before the script runs, and the
  // queries then find it by that name.
  QueryProviderTest() {
    database_.SetDatabaseName("Biblio");
    database_.SetDirectory(folder_.Path());
    database_.Open();
    // The engine numbers the rows itself, so the classes are 1 and 2 and the readers Ana 1, Bruno
    // 2 and Caio 3. The tests rely on these numbers.
    database_.Execute(
        "CREATE TABLE T16_TURM (T16_NumTurma AUTOINC, T16_Turma VARCHAR(30), T16_Exclusao DATE, "
        "PRIMARY KEY (T16_NumTurma));\n"
        "CREATE INDEX I16_TURMA ON T16_TURM (T16_Turma);\n"
        "CREATE TABLE T04_LEIT (T04_NumLeitor AUTOINC, T04_Leitor VARCHAR(40), T04_NumTurma "
        "INTEGER DEFAULT 1, T04_Matricula VARCHAR(10), T04_Desativado BOOLEAN, T04_Exclusao DATE, "
        "PRIMARY KEY (T04_NumLeitor));\n"
        "CREATE INDEX I04_LEITOR ON T04_LEIT (T04_Leitor);\n"
        "INSERT INTO T16_TURM (T16_Turma) VALUES ('1A');\n"
        "INSERT INTO T16_TURM (T16_Turma) VALUES ('2B');\n"
        "INSERT INTO T04_LEIT (T04_Leitor, T04_NumTurma) VALUES ('Ana', 1);\n"
        "INSERT INTO T04_LEIT (T04_Leitor, T04_NumTurma) VALUES ('Bruno', 2);\n"
        "INSERT INTO T04_LEIT (T04_Leitor, T04_NumTurma) VALUES ('Caio', 3)");
    query_.SetDatabaseName("Biblio");
    query_.SetSQLText(
        "Select T04.*, T16.T16_Turma From T04_LEIT T04, T16_TURM T16 Where T04_NumTurma = "
        "T16_NumTurma Order By T04_Leitor Desc");
    // The flags sit on the fields, so they are set when the query has opened, also when the
    // provider is the one that opens it.
    query_.AfterOpen = [](TDataSet* ds) {
      // The general setting comes first; run last, it would wipe out the key mark and make the
      // joined class name writable.
      for (TField* field : ds->Fields()) field->SetProviderFlags({pfInUpdate});
      ds->FieldByName("T04_NumLeitor")->SetProviderFlags({pfInUpdate, pfInKey});
      ds->FieldByName("T16_Turma")->SetProviderFlags({});
    };
    provider_.SetDataSet(&query_);
    // A change finds its row through the key field alone.
    provider_.SetUpdateMode(upWhereKeyOnly);
    client_.SetProvider(&provider_);
  }

  // The first field of the first row of a SELECT, as text; "" when the result is empty.
  std::string Value(const std::string& sql) {
    // A separate query leaves query_ and its state alone, and it is released on return.
    TQDBQuery reader;
    reader.SetDatabaseName("Biblio");
    reader.SetSQLText(sql);
    reader.Open();
    return reader.IsEmpty() ? std::string() : reader.Fields()[0]->AsString();
  }

  // The client's rows in descending reader order, kept by an index of its own.
  void OpenSortedClient() {
    client_.Open();
    client_.AddIndex("ByReaderDesc", "T04_Leitor", {ixDescending});
    client_.SetIndexName("ByReaderDesc");
    // Puts the cursor on the first row of the new order, Bruno, which the tests check before they
    // edit.
    client_.First();
  }

  // Members are destroyed in reverse, so the client goes before the provider, the provider before
  // the query, and the query before the database.
  TQDBDatabase database_;
  TQDBQuery query_;
  TDataSetProvider provider_;
  TClientDataSet client_;
};

TEST_F(QueryProviderTest, AJoinFillsTheClientDataset) {
  client_.Open();
  // The provider opened the query to fetch the rows and has closed it again; the client works from
  // its copy.
  EXPECT_FALSE(query_.Active());
  ASSERT_EQ(client_.RecordCount(), 2);  // Caio's class does not exist
  EXPECT_EQ(client_.FieldByName("T04_Leitor")->AsString(), "Bruno");
  EXPECT_EQ(client_.FieldByName("T16_Turma")->AsString(), "2B");
  // The key mark set in AfterOpen travels with the rows to the client's field.
  EXPECT_TRUE(client_.FieldByName("T04_NumLeitor")->ProviderFlags().Contains(pfInKey));
  client_.Next();
  EXPECT_EQ(client_.FieldByName("T04_Leitor")->AsString(), "Ana");
  EXPECT_EQ(client_.FieldByName("T16_Turma")->AsString(), "1A");
}

TEST_F(QueryProviderTest, AnEditedReaderReachesTheTableAndASecondProcess) {
  // Taken before the edit, so the later comparison shows that the joined table did not change.
  const std::string classes = Value("SELECT COUNT(*) FROM T16_TURM WHERE T16_Turma = '2B'");
  OpenSortedClient();
  ASSERT_EQ(client_.FieldByName("T04_Leitor")->AsString(), "Bruno");
  client_.Edit();
  client_.FieldByName("T04_Leitor")->SetAsString("Bruna");
  client_.Post();
  // The argument is the number of errors to put up with, the result the number that occurred.
  EXPECT_EQ(client_.ApplyUpdates(0), 0);

  EXPECT_EQ(Value("SELECT T04_Leitor FROM T04_LEIT WHERE T04_NumLeitor = 2"), "Bruna");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM T04_LEIT"), "3");
  // The joined class is shown, not written.
  EXPECT_EQ(Value("SELECT COUNT(*) FROM T16_TURM WHERE T16_Turma = '2B'"), classes);
  EXPECT_EQ(Value("SELECT COUNT(*) FROM T16_TURM"), "2");
  // The provider's own transaction must be over once the updates are applied.
  EXPECT_FALSE(database_.InTransaction());

  TComponentsHelper helper(folder_.Path());
  // The helper announces that it is ready before it takes questions, so this answer has to be read
  // first.
  ASSERT_EQ(helper.Answer(), "ready");
  // Another process sees the new name, so the change has left this process's memory.
  EXPECT_EQ(helper.Ask("value SELECT T04_Leitor FROM T04_LEIT WHERE T04_NumLeitor = 2"), "Bruna");
}

TEST_F(QueryProviderTest, AReaderDeletedBehindTheClientIsOneErrorAndChangesNothing) {
  OpenSortedClient();
  // Goes past the client, which still shows Bruno from its own copy.
  database_.Execute("DELETE FROM T04_LEIT WHERE T04_Leitor = 'Bruno'");
  ASSERT_EQ(client_.FieldByName("T04_Leitor")->AsString(), "Bruno");
  client_.Edit();
  client_.FieldByName("T04_Leitor")->SetAsString("Bruna");
  client_.Post();
  // The update looks for key 2 and finds no row, which counts as one error.
  EXPECT_EQ(client_.ApplyUpdates(0), 1);

  EXPECT_EQ(Value("SELECT COUNT(*) FROM T04_LEIT"), "2");
  // The pattern covers both "Bruno" and "Bruna": the old row did not return, and no new one was
  // added.
  EXPECT_EQ(Value("SELECT COUNT(*) FROM T04_LEIT WHERE T04_Leitor LIKE 'Brun%'"), "0");
  EXPECT_FALSE(database_.InTransaction());
}

TEST_F(QueryProviderTest, AnInsertWithoutKeyInsideATransactionGetsTheEnginesNumber) {
  OpenSortedClient();
  database_.StartTransaction();
  // The key is left unset on purpose. Three readers exist, so the engine assigns 4.
  client_.Append();
  client_.FieldByName("T04_Leitor")->SetAsString("Duda");
  client_.FieldByName("T04_NumTurma")->SetAsInteger(1);
  client_.Post();
  EXPECT_EQ(client_.ApplyUpdates(0), 0);
  // The provider leaves a transaction it did not start to its owner.
  EXPECT_TRUE(database_.InTransaction());
  database_.Commit(true);

  EXPECT_EQ(Value("SELECT T04_NumLeitor FROM T04_LEIT WHERE T04_Leitor = 'Duda'"), "4");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM T04_LEIT"), "4");
}

TEST_F(QueryProviderTest, RunsTheProvidersStatementsAndGivesTheFlagBack) {
  TParams params;
  // The statement has bare question marks, so values go in by position; the names merely follow
  // the provider's habit.
  params.CreateParam(ftInteger, "OLD_T04_NumLeitor")->SetAsInteger(2);
  std::unique_ptr<TDataSet> result;
  query_.PSExecuteStatement(
      "select \"T04_Leitor\" from \"T04_LEIT\" where \"T04_NumLeitor\" = ?", &params, &result);
  ASSERT_NE(result, nullptr);
  ASSERT_TRUE(result->Active());
  EXPECT_EQ(result->Fields()[0]->AsString(), "Bruno");
  // The flag is raised for the length of the call, and the query is unconnected again afterwards.
  EXPECT_FALSE(query_.DBFlag(TQDBDBDataSet::kProviderFlag));
  EXPECT_EQ(query_.Database(), nullptr);

  params.Clear();
  // The new name comes first because its mark stands first in the statement; the result is the
  // number of rows changed.
  params.CreateParam(ftString, "T04_Leitor")->SetAsString("Bia");
  params.CreateParam(ftInteger, "OLD_T04_NumLeitor")->SetAsInteger(1);
  EXPECT_EQ(query_.PSExecuteStatement(
                "update \"T04_LEIT\" set \"T04_Leitor\" = ? where \"T04_NumLeitor\" = ?",
                &params),
            1);
  EXPECT_EQ(Value("SELECT T04_Leitor FROM T04_LEIT WHERE T04_NumLeitor = 1"), "Bia");

  // A statement that fails leaves the flag as the call found it.
  query_.PSStartTransaction();
  EXPECT_ANY_THROW(query_.PSExecuteStatement("update NO_SUCH_TABLE set X = 1", nullptr));
  EXPECT_TRUE(query_.DBFlag(TQDBDBDataSet::kProviderFlag));
  query_.PSEndTransaction(false);
  EXPECT_FALSE(query_.DBFlag(TQDBDBDataSet::kProviderFlag));
  // "Bia" was written before this transaction began, so ending it with false does not take the
  // name back.
  EXPECT_EQ(Value("SELECT T04_Leitor FROM T04_LEIT WHERE T04_NumLeitor = 1"), "Bia");
}

TEST_F(QueryProviderTest, AnswersTheProvidersQuestions) {
  // The answer comes from the statement, before the query is open: the first table after From.
  EXPECT_EQ(query_.PSGetTableName(), "T04_LEIT");
  query_.Open();
  std::unique_ptr<TIndexDef> order = query_.PSGetDefaultOrder();
  ASSERT_NE(order, nullptr);
  EXPECT_EQ(order->Fields(), "T04_Leitor");
  // A descending field is listed among the fields and again among the descending ones.
  EXPECT_EQ(order->DescFields(), "T04_Leitor");
  query_.Close();
  // The handler asks for T16_Turma, which the next statement does not return, so opening would
  // fail in it.
  query_.AfterOpen = nullptr;

  // Parameters travel out as a copy and come back by Assign; a new command replaces the text.
  query_.PSSetCommandText("SELECT * FROM T04_LEIT WHERE T04_Leitor = :Nome");
  query_.ParamByName("Nome")->SetAsString("Ana");
  TParams* copy = query_.PSGetParams();
  ASSERT_EQ(copy->Count(), 1);
  EXPECT_EQ(copy->Items(0)->Name(), "Nome");
  EXPECT_EQ(copy->Items(0)->AsString(), "Ana");
  copy->Items(0)->SetAsString("Bruno");
  query_.PSSetParams(copy);
  EXPECT_EQ(query_.ParamByName("Nome")->AsString(), "Bruno");
  // An empty command keeps the current statement and its parameter.
  query_.PSSetCommandText("");
  EXPECT_EQ(query_.ParamCount(), 1);
  query_.Open();
  EXPECT_EQ(query_.RecordCount(), 1);
  // Bruno belongs to class 2 and Ana to class 1, so the value assigned through the copy was the
  // one used.
  EXPECT_EQ(query_.FieldByName("T04_NumTurma")->AsInteger(), 2);
}

}  // namespace
}  // namespace qdb::components_testing
