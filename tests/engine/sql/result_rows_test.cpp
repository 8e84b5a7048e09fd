// Result rows filled from the source tables' current rows and appended to the result table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "tests/engine/sql/prepare_test_support.h"

namespace qdb::sql_testing {
namespace {

class ResultRowsTest : public PrepareTest {
 protected:
  void SetUp() override {
    PrepareTest::SetUp();
    MakeTable("obra", {.Fields = {Column("codigo", kTypeInteger), Column("nome", kTypeString, 10)},
                       .Primary = {.Fields = {1}},
                       .Rows = {{2, std::monostate{}}, {1, std::string("ana")}}});
  }
};

TEST_F(ResultRowsTest, ExpressionColumnsAreWrittenForEachSourceRowAndNullStaysBlank) {
  TDataQuery& query =
      *Prepare("SELECT codigo * 10 AS dez, UPPER(nome) AS alto FROM obra").DataQuery();
  ASSERT_NE(query.ResultTable, nullptr);
  TDataCursor& result = *query.ResultTable;
  TSourceTable& obra = *query.SourceTables.front();
  for (obra.FirstRecord(); !obra.EndOfTable; obra.NextRecord()) {
    std::vector<uint8_t> row(result.RecordSize(), 0);
    query.CalculateExpressions(row.data());
    result.AppendRecord(row.data(), {.RefreshFilter = true});
  }
  struct TRowSeen {
    int32_t dez;
    std::string alto;  // "-" for NULL
    bool operator==(const TRowSeen&) const = default;
  };
  std::vector<TRowSeen> seen;
  std::vector<uint8_t> row(result.RecordSize(), 0);
  result.SetToBegin();
  while (result.GetNextRecord(row.data()) != QDB_EOF) {
    int32_t dez = 0;
    char alto[11] = {};
    result.GetField(1, row.data(), &dez);
    const bool blank = result.GetField(2, row.data(), alto);
    seen.push_back({dez, blank ? "-" : std::string(alto)});
  }
  EXPECT_EQ(seen, (std::vector<TRowSeen>{{10, "ANA"}, {20, "-"}}));
}

}  // namespace
}  // namespace qdb::sql_testing
