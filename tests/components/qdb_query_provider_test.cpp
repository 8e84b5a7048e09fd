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

class QueryProviderTest : public ComponentsTest {
 protected:
  QueryProviderTest() {
    database_.SetDatabaseName("Biblio");
    database_.SetDirectory(folder_.Path());
    database_.Open();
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
    query_.AfterOpen = [](TDataSet* ds) {
      for (TField* field : ds->Fields()) field->SetProviderFlags({pfInUpdate});
      ds->FieldByName("T04_NumLeitor")->SetProviderFlags({pfInUpdate, pfInKey});
      ds->FieldByName("T16_Turma")->SetProviderFlags({});
    };
    provider_.SetDataSet(&query_);
    client_.SetProvider(&provider_);
  }

  TQDBDatabase database_;
  TQDBQuery query_;
  TDataSetProvider provider_;
  TClientDataSet client_;
};

TEST_F(QueryProviderTest, AJoinFillsTheClientDataset) {
  client_.Open();
  EXPECT_FALSE(query_.Active());
  ASSERT_EQ(client_.RecordCount(), 2);  // Caio's class does not exist
  EXPECT_EQ(client_.FieldByName("T04_Leitor")->AsString(), "Bruno");
  EXPECT_EQ(client_.FieldByName("T16_Turma")->AsString(), "2B");
  EXPECT_TRUE(client_.FieldByName("T04_NumLeitor")->ProviderFlags().Contains(pfInKey));
  client_.Next();
  EXPECT_EQ(client_.FieldByName("T04_Leitor")->AsString(), "Ana");
  EXPECT_EQ(client_.FieldByName("T16_Turma")->AsString(), "1A");
}

TEST_F(QueryProviderTest, AnswersTheProvidersQuestions) {
  EXPECT_EQ(query_.PSGetTableName(), "T04_LEIT");
  query_.Open();
  std::unique_ptr<TIndexDef> order = query_.PSGetDefaultOrder();
  ASSERT_NE(order, nullptr);
  EXPECT_EQ(order->Fields(), "T04_Leitor");
  EXPECT_EQ(order->DescFields(), "T04_Leitor");
  query_.Close();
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
  query_.PSSetCommandText("");
  EXPECT_EQ(query_.ParamCount(), 1);
  query_.Open();
  EXPECT_EQ(query_.RecordCount(), 1);
  EXPECT_EQ(query_.FieldByName("T04_NumTurma")->AsInteger(), 2);
}

}  // namespace
}  // namespace qdb::components_testing
