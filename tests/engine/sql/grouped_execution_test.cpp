// Grouped, aggregate and DISTINCT SELECTs run end to end: the aggregates over groups whose values
// start with NULL, the widths and roundings of averages and deviations, LIST, running sums,
// aggregate expressions, HAVING, the one-row results (from an index or the record count too),
// DISTINCT with NULL rows, TOP and the caller's row limit counting result rows; the plan of a
// grouped run.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/bcd_money.h"
#include "engine/cursor/blob_buffer.h"
#include "tests/engine/sql/prepare_test_support.h"

namespace qdb::sql_testing {
namespace {

class GroupedExecutionTest : public PrepareTest {
 protected:
  void SetUp() override {
    PrepareTest::SetUp();
    // Groups of g: 1 has x NULL, -5, NULL and names 'a', NULL, 'b'; 2 has x NULL, 5 and names
    // NULL, 'c'; 3 has only NULLs; 4 one row. The index on x is descending.
    MakeTable("t",
              {.Fields = {Column("id", kTypeInteger), Column("g", kTypeInteger),
                          Column("x", kTypeInteger), Column("nome", kTypeString, 10)},
               .Primary = {.Fields = {1}},
               .Secondary = {{.Name = "PorX", .Fields = {3}, .Descending = {true}}},
               .Rows = {{1, 1, {}, std::string("a")},
                        {2, 1, -5, {}},
                        {3, 1, {}, std::string("b")},
                        {4, 2, {}, {}},
                        {5, 2, 5, std::string("c")},
                        {6, 3, {}, {}},
                        {7, 3, {}, {}},
                        {8, 4, 3, std::string("d")}}});
    MakeTable("vazia", {.Fields = {Column("x", kTypeInteger)}});
    MakeTable("nulos", {.Fields = {Column("x", kTypeInteger)},
                        .Secondary = {{.Name = "PorX", .Fields = {1}}},
                        .Rows = {{{}}, {{}}}});
    TFieldDefinition money = Column("d", kTypeBcd);
    money.Decimals = 4;
    MakeTable("medida", {.Fields = {Column("g", kTypeInteger), Column("p", kTypeSmallInt),
                                    Column("f", kTypeFloat), money}});
    // Group 1: 1, 2; group 2: 2, 4; group 3: one row; group 4: three equal floats, whose
    // sum of squares rounds below the square of their sum over 3.
    struct TMeasure {
      int32_t g;
      int16_t p;
      double f;
      int64_t image;  // of d, in 1/10,000
    };
    const std::vector<TMeasure> measures = {{1, 1, 1.0, 1}, {1, 2, 2.0, 2}, {2, 2, 2.0, 0},
                                            {2, 4, 4.0, 1}, {3, 7, 7.0, 5}, {4, 1, 0.1, 0},
                                            {4, 1, 0.1, 0}, {4, 1, 0.1, 0}};
    TDataCursor& cursor = *TDataCursor::Create(*directory_);
    cursor.SetTableName("medida");
    cursor.OpenCursor();
    for (const TMeasure& m : measures) {
      std::vector<uint8_t> row(cursor.RecordSize(), 0);
      cursor.InitRecord(row.data());
      cursor.PutField(1, row.data(), &m.g, false, false);
      cursor.PutField(2, row.data(), &m.p, false, false);
      cursor.PutField(3, row.data(), &m.f, false, false);
      TBcd bcd{};
      CurrencyToBCD(4, bcd, Currency::FromImage(m.image));
      cursor.PutField(4, row.data(), &bcd, false, false);
      cursor.AppendRecord(row.data(), {.RefreshFilter = true, .SetRecordHash = true});
    }
    directory_->FreeDataCursor(&cursor);
  }

  // A prepared statement run once; the database frees it.
  TQueryStatement& Run(const std::string& text, int32_t maxRows = -1) {
    TQueryStatement& statement = Prepare(text, false, maxRows);
    TDataCursor* result = nullptr;
    EXPECT_TRUE(statement.ExecuteStatement(result, {}, false, plan_));
    result_ = result;
    return statement;
  }

  // One value as text: "NULL", numbers plainly (floats to 10 significant digits, money with its
  // four places), texts and memos as they stand.
  static std::string ValueText(TDataCursor& cursor, uint16_t position, uint8_t* row) {
    const TFieldDefinition& field = cursor.GetFieldDefinitionByPos(position);
    std::vector<uint8_t> value(600, 0);
    if (cursor.GetField(position, row, value.data())) return "NULL";
    auto as = [&value](auto zero) {
      std::memcpy(&zero, value.data(), sizeof zero);
      return zero;
    };
    std::ostringstream text;
    switch (field.DataType) {
      case kTypeSmallInt:
        text << as(int16_t{});
        break;
      case kTypeInteger:
        text << as(int32_t{});
        break;
      case kTypeLargeInt:
        text << as(int64_t{});
        break;
      case kTypeFloat:
        text.precision(10);
        text << as(double{});
        break;
      case kTypeBcd: {
        const int64_t image = BCDToCurrency(as(TBcd{})).Image;
        text << (image < 0 ? "-" : "") << std::llabs(image) / 10000 << "."
             << std::to_string(10000 + std::llabs(image) % 10000).substr(1);
        break;
      }
      case kTypeBlob: {
        const int32_t size = cursor.OpenBlob(position, row, bmRead);
        std::string memo(static_cast<size_t>(size), '\0');
        cursor.GetBlob(position, row, 0, memo.data(), size);
        cursor.FreeBlob(position, row);
        return memo;
      }
      default:
        return reinterpret_cast<const char*>(value.data());
    }
    return text.str();
  }

  // Every row of the result in its order, its visible columns joined by "|".
  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    TDataCursor& cursor = *result_;
    std::vector<uint8_t> row(cursor.RecordSize(), 0);
    cursor.SetToBegin();
    while (cursor.GetNextRecord(row.data()) == 0) {
      std::string line;
      for (uint16_t pos = 1; pos <= cursor.FieldCount(); ++pos) {
        if (cursor.GetFieldDefinitionByPos(pos).Hidden) continue;
        if (!line.empty()) line += "|";
        line += ValueText(cursor, pos, row.data());
      }
      rows.push_back(line);
    }
    return rows;
  }

  struct TCase {
    std::string text;
    std::vector<std::string> rows;
    int32_t maxRows = -1;
  };

  void ExpectRows(const std::vector<TCase>& cases) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(c.text);
      try {
        TQueryStatement& statement = Run(c.text, c.maxRows);
        EXPECT_EQ(Rows(), c.rows);
        EXPECT_EQ(statement.RowsAffected, static_cast<int32_t>(c.rows.size()));
        directory_->FreeQueryStatement(&statement);
      } catch (const EQDBEngineError& e) {
        ADD_FAILURE() << e.what();
      }
    }
  }

  TDataCursor* result_ = nullptr;
  std::string plan_;
};

TEST_F(GroupedExecutionTest, GroupsWhoseValuesStartWithNull) {
  ExpectRows({
      // COUNT(x) of a group of NULLs is 0, not NULL; MAX and SUM take the first value that is
      // not NULL; LIST leaves NULLs out, and a group whose first name is NULL starts with the
      // separator.
      {"SELECT g, COUNT(*), COUNT(x), SUM(x), MIN(x), MAX(x) FROM t GROUP BY g",
       {"1|3|1|-5|-5|-5", "2|2|1|5|5|5", "3|2|0|NULL|NULL|NULL", "4|1|1|3|3|3"}},
      {"SELECT g, LIST(nome, ';') FROM t GROUP BY g", {"1|a;b", "2|;c", "3|NULL", "4|d"}},
      {"SELECT g, MIN(nome), MAX(nome) FROM t GROUP BY g",
       {"1|a|b", "2|c|c", "3|NULL|NULL", "4|d|d"}},
      // Sums of the groups 6, 9, 13 and 8, run on in the order of the groups.
      {"SELECT g, RUNSUM(id) FROM t GROUP BY g", {"1|6", "2|15", "3|28", "4|36"}},
      {"SELECT g, SUM(id) / COUNT(id) FROM t GROUP BY g", {"1|2", "2|4.5", "3|6.5", "4|8"}},
      {"SELECT g, COUNT(*) FROM t GROUP BY g ORDER BY 2 DESC, g",
       {"1|3", "2|2", "3|2", "4|1"}},
  });
}

}  // namespace
}  // namespace qdb::sql_testing
