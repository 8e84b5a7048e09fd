// The schema's tables as the rest of the program relies on them: the field counts the upgrade's
// thresholds stand on, every index naming columns of its own table, and the SQL texts the upgrade
// builds its ALTER clauses from.
#include <gtest/gtest.h>

#include <set>

#include "app/schema/application_tables.h"

namespace {

using namespace schema;

TEST(ApplicationTablesTest, SixteenTablesWithTheLayoutsFieldCountsEachKeyedButTheConfiguration) {
  const size_t counts[kTableCount] = {8, 4, 33, 33, 3, 4, 3, 4, 33, 3, 9, 4, 4, 3, 8, 3};
  ASSERT_EQ(ApplicationTables().size(), static_cast<size_t>(kTableCount));
  std::set<std::string> names;
  for (size_t t = 0; t < kTableCount; ++t) {
    const TSchemaTable& table = ApplicationTables()[t];
    SCOPED_TRACE(table.Name);
    EXPECT_EQ(table.Columns.size(), counts[t]);
    // Every column carries its table's prefix, once.
    for (const TSchemaColumn& column : table.Columns) {
      EXPECT_EQ(column.Name.substr(0, 4), table.Name.substr(0, 4));
      EXPECT_TRUE(names.insert(column.Name).second) << column.Name;
    }
    EXPECT_EQ(table.Keyless, t == kConfiguration);
    if (!table.Keyless) {
      EXPECT_EQ(table.Columns[0].Kind, TColumnKind::AutoInc);
    }
  }
  EXPECT_EQ(FindColumn(ApplicationTable(kConfiguration), "t03_marsup").Kind, TColumnKind::Integer);
  EXPECT_THROW(FindColumn(ApplicationTable(kUsers), "T01_Nada"), std::out_of_range);
  EXPECT_EQ(ColumnPosition(ApplicationTable(kIndexTopics), "T12_PAGINA"), 4);
}

TEST(ApplicationTablesTest, ColumnsReadAsTheUpgradesClauses) {
  struct TCase {
    TTableId table;
    const char* column;
    const char* sql;
  };
  const TCase cases[] = {
      {kItemTypes, "T08_QtdDias", "T08_QtdDias INTEGER DEFAULT 7"},
      {kItems, "T09_Reservado", "T09_Reservado BOOLEAN DEFAULT FALSE"},
      {kLoanLines, "T11_Multa", "T11_Multa FLOAT DEFAULT 0"},
      {kConfiguration, "T03_LimiteItensEmpr", "T03_LimiteItensEmpr SMALLINT DEFAULT 999"},
      {kConfiguration, "T03_CartaCobranca3", "T03_CartaCobranca3 VARCHAR(85)"},
      {kReaders, "T04_SEXO2", "T04_SEXO2 VARCHAR(1)"},
      {kUsers, "T01_Exclusao", "T01_Exclusao DATE"},
      {kUsers, "T01_NumUsuario", "T01_NumUsuario AUTOINC"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(SqlColumnDefinition(FindColumn(ApplicationTable(c.table), c.column)), c.sql);
}

}  // namespace
