/*
 * Checks two readings of SQL text: the table a statement works on, and the index that its Order By
 * clause asks for. The second is resolved against an open in-memory dataset.
 */
#include "platform/data/sql_text.h"

#include <gtest/gtest.h>

#include "platform/data/index_defs.h"
#include "tests/platform/data/dataset_fixture.h"

namespace {

TEST(SqlText, TableNameOfEachStatementKind) {
  // A comma list yields its first table; a From inside parentheses, a comment or a string literal
  // is passed over. Quotes and brackets are dropped, and a statement without a table gives an
  // empty string.
  const std::pair<const char*, const char*> cases[] = {
      {"Select T05_Autor, T05_NumAutor \n  From T05_AUTO \nWhere T05_Exclusao is Null", "T05_AUTO"},
      {"select * from T09_ACER, T08_TIPO where T09_NumTipoItem = T08_NumTipoItem", "T09_ACER"},
      {"Update T03_CONF Set T03_Skin = ?", "T03_CONF"},
      {"Insert Into T13_MOVM (T13_NumLeitor) Values (?)", "T13_MOVM"},
      {"Delete From T15_RESE Where T15_NumAcervo = ?", "T15_RESE"},
      {"Select (Select Max(X) From Inner1) From \"Tabela Um\" t", "Tabela Um"},
      {"-- From Comment\nSelect 'From Text' From [Dados].T04_LEIT", "Dados.T04_LEIT"},
      {"Select 1", ""},
  };
  for (const auto& [sql, table] : cases) EXPECT_EQ(GetTableNameFromSQL(sql), table) << sql;
}

TEST(SqlText, OrderByBecomesAnIndexOfTheDatasetsFields) {
  TMemoryDataSet ds(nullptr, PeopleTable());
  ds.Open();
  auto index = GetIndexForOrderBy("Select * From P Order By p.City Desc, name", ds);
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->Fields(), "CITY;NAME");
  EXPECT_EQ(index->DescFields(), "CITY");
  EXPECT_TRUE(index->Options().Contains(ixDescending));
  // A column position, an expression and a missing clause each give null, so the result needs a
  // test before use.
  EXPECT_EQ(GetIndexForOrderBy("Select * From P Order By 2", ds), nullptr);
  EXPECT_EQ(GetIndexForOrderBy("Select * From P Order By Upper(NAME)", ds), nullptr);
  EXPECT_EQ(GetIndexForOrderBy("Select * From P", ds), nullptr);
  EXPECT_EQ(GetIndexForOrderBy("Select * From P Order By AMOUNT;", ds)->Fields(), "AMOUNT");
}

}  // namespace
