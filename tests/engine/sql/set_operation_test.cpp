// UNION, INTERSECT and EXCEPT run end to end: duplicates and the ALL forms, chains of operands,
// conversion to the owner's column types, the owner's ORDER BY and TOP and the caller's row limit
// on the merged result, BLOB columns, and the checks of the operands' select lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/cursor/blob_buffer.h"
#include "tests/engine/sql/prepare_test_support.h"

namespace qdb::sql_testing {
namespace {

class SetOperationTest : public PrepareTest {
 protected:
  void SetUp() override {
    PrepareTest::SetUp();
    auto numbers = [this](const std::string& name, const std::vector<int32_t>& values) {
      std::vector<TRow> rows;
      for (const int32_t v : values) rows.push_back({v});
      MakeTable(name, {.Fields = {Column("x", kTypeInteger)}, .Rows = rows});
    };
    numbers("a", {1, 1, 2});
    numbers("b", {1, 3});
    numbers("c", {1, 1, 1});
    numbers("d", {1});
    numbers("g", {2, 1, 4});
    numbers("h", {1, 2, 3, 4, 5});
    MakeTable("nome", {.Fields = {Column("x", kTypeString, 10)},
                       .Rows = {{std::string("ana")}, {std::string("bia")}}});
  }

  // A prepared statement run once; the database frees it.
  TDataCursor& Run(const std::string& text, int32_t maxRows = -1) {
    TQueryStatement& statement = Prepare(text, false, maxRows);
    TDataCursor* result = nullptr;
    EXPECT_TRUE(statement.ExecuteStatement(result, {}, false, plan_));
    EXPECT_NE(result, nullptr);
    return *result;
  }

  // The first column of every row, in the result's order, as text ("NULL" for NULL).
  static std::vector<std::string> Column1(TDataCursor& cursor) {
    std::vector<std::string> values;
    std::vector<uint8_t> row(cursor.RecordSize(), 0);
    const TFieldDefinition& field = cursor.GetFieldDefinition(1);
    cursor.SetToBegin();
    while (cursor.GetNextRecord(row.data()) == 0) {
      std::vector<uint8_t> value(std::max<size_t>(field.DataSize, 8) + 1, 0);
      if (cursor.GetField(1, row.data(), value.data())) {
        values.push_back("NULL");
      } else if (field.DataType == kTypeFloat) {
        double number = 0;
        std::memcpy(&number, value.data(), sizeof number);
        values.push_back(std::to_string(number));
      } else if (field.DataType == kTypeString) {
        values.emplace_back(reinterpret_cast<const char*>(value.data()));
      } else {
        int32_t number = 0;
        std::memcpy(&number, value.data(), sizeof number);
        values.push_back(std::to_string(number));
      }
    }
    return values;
  }

  static std::vector<std::string> Sorted(std::vector<std::string> values) {
    std::sort(values.begin(), values.end());
    return values;
  }

  std::string plan_;
};

using TValues = std::vector<std::string>;

TEST_F(SetOperationTest, EachFormKeepsOrRemovesTheRowsItMatches) {
  struct TCase {
    std::string text;
    TValues rows;  // sorted
  };
  const std::vector<TCase> cases = {
      {"SELECT x FROM a UNION SELECT x FROM b", {"1", "2", "3"}},
      {"SELECT x FROM a UNION ALL SELECT x FROM b", {"1", "1", "1", "2", "3"}},
      {"SELECT x FROM a INTERSECT SELECT x FROM b", {"1"}},
      {"SELECT x FROM a INTERSECT ALL SELECT x FROM c", {"1", "1"}},
      {"SELECT x FROM c INTERSECT ALL SELECT x FROM a", {"1", "1"}},
      {"SELECT x FROM a EXCEPT SELECT x FROM b", {"2"}},
      {"SELECT x FROM a EXCEPT ALL SELECT x FROM d", {"1", "2"}},
      {"SELECT x FROM a EXCEPT ALL SELECT x FROM c", {"2"}},
      // Rows without a match that follow each other all go.
      {"SELECT x FROM h INTERSECT SELECT x FROM d", {"1"}},
      // 2 matches the first operand only: the flags are cleared between the two.
      {"SELECT x FROM a INTERSECT SELECT x FROM g INTERSECT SELECT x FROM b", {"1"}},
      {"SELECT x FROM a INTERSECT SELECT x FROM g", {"1", "2"}},
      // The plain UNION also removes the duplicates the UNION ALL before it brought.
      {"SELECT x FROM a UNION ALL SELECT x FROM b UNION SELECT x FROM c", {"1", "2", "3"}},
      {"SELECT x FROM a UNION ALL SELECT x FROM b UNION ALL SELECT x FROM d",
       {"1", "1", "1", "1", "2", "3"}},
      {"SELECT x FROM a UNION SELECT x FROM b EXCEPT SELECT x FROM d", {"2", "3"}},
      // Operands with a canned result (TOP) and with a computed column.
      {"SELECT x FROM a UNION SELECT x FROM b TOP 5", {"1", "2", "3"}},
      {"SELECT x FROM a INTERSECT ALL SELECT x * 1 FROM c", {"1", "1"}},
      {"SELECT x FROM a WHERE x > 1 UNION ALL SELECT x FROM b WHERE x > 1", {"2", "3"}},
      {"SELECT x FROM nome UNION SELECT 'bia' FROM d UNION SELECT 'caio' FROM d",
       {"ana", "bia", "caio"}},
      // A longer text of the operand is cut to the owner's column.
      {"SELECT x FROM nome UNION ALL SELECT 'abcdefghijklmnopqrstuvwxyz' FROM d",
       {"abcdefghij", "ana", "bia"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      EXPECT_EQ(Sorted(Column1(Run(c.text))), c.rows);
    } catch (const EQDBEngineError& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

TEST_F(SetOperationTest, TheOwnersOrderTopAndTheCallersLimitApplyToTheMergedResult) {
  struct TCase {
    std::string text;
    int32_t maxRows;
    TValues rows;  // in the result's order
  };
  const std::vector<TCase> cases = {
      {"SELECT x FROM a UNION ALL SELECT x FROM b ORDER BY x", -1, {"1", "1", "1", "2", "3"}},
      {"SELECT x FROM a UNION SELECT x FROM b ORDER BY x DESC TOP 2", -1, {"3", "2"}},
      {"SELECT x FROM b UNION ALL SELECT x FROM a ORDER BY x TOP 4", -1, {"1", "1", "1", "2"}},
      // The owner's own rows are all generated: cut first, they would have been 1, 1.
      {"SELECT x FROM a UNION SELECT x FROM b ORDER BY x DESC", 2, {"3", "2"}},
      {"SELECT x FROM a UNION SELECT x FROM b ORDER BY x DESC TOP 1", 2, {"3"}},
      {"SELECT x FROM a INTERSECT SELECT x FROM g ORDER BY x DESC", 1, {"2"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      EXPECT_EQ(Column1(Run(c.text, c.maxRows)), c.rows);
    } catch (const EQDBEngineError& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

TEST_F(SetOperationTest, AnIntegerIsConvertedToTheOwnersFloatColumn) {
  TDataCursor& result = Run("SELECT CAST(x AS FLOAT) FROM d UNION ALL SELECT x FROM b ORDER BY 1");
  EXPECT_EQ(Column1(result), (TValues{"1.000000", "1.000000", "3.000000"}));
  // Converted before the hash is taken: 1 and 1.0 are the same row.
  EXPECT_EQ(Column1(Run("SELECT CAST(x AS FLOAT) FROM d UNION SELECT x FROM b ORDER BY 1")),
            (TValues{"1.000000", "3.000000"}));
}

TEST_F(SetOperationTest, OperandsMustMatchTheOwnersColumns) {
  MakeTable("obra", {.Fields = {Column("codigo", kTypeInteger),
                                Column("resumo", kTypeBlob, 0, kSubTypeMemo)}});
  const std::string count =
      "The number of columns in queries involved in a UNION, INTERSECT, or EXCEPT operation "
      "must match in SELECT SQL statement";
  ExpectPrepareFailures(
      *this,
      {
          // At the operand's first surplus column, else at its last one.
          {"SELECT x, x FROM a UNION SELECT x FROM b", count, 1, 33},
          {"SELECT x FROM a UNION SELECT x, x, x FROM b", count, 1, 33},
          {"SELECT resumo FROM obra UNION SELECT resumo FROM obra",
           "You cannot perform a UNION, INTERSECT, or EXCEPT operation without the ALL clause on "
           "queries containing BLOB columns in SELECT SQL statement",
           1, 38},
          {"SELECT resumo FROM obra EXCEPT SELECT resumo FROM obra",
           "You cannot perform a UNION, INTERSECT, or EXCEPT operation without the ALL clause on "
           "queries containing BLOB columns in SELECT SQL statement",
           1, 39},
      });
  // Incompatible types are refused while preparing, whatever the message of the type check.
  const TParseError types = PrepareError("SELECT x FROM a UNION SELECT x FROM nome");
  EXPECT_TRUE(types.raised);
  EXPECT_EQ(types.code, QDB_SQLPARSE);
}

TEST_F(SetOperationTest, ABlobColumnIsMergedWholeWithAll) {
  MakeTable("obra", {.Fields = {Column("codigo", kTypeInteger),
                                Column("resumo", kTypeBlob, 0, kSubTypeMemo)}});
  TDataCursor& cursor = *TDataCursor::Create(*directory_);
  cursor.SetTableName("obra");
  cursor.OpenCursor();
  const std::string longText = std::string(3000, 'x') + " fim";
  const std::vector<std::pair<int32_t, std::string>> rows = {{1, "curto"}, {2, ""}, {3, longText}};
  for (const auto& [code, text] : rows) {
    std::vector<uint8_t> row(cursor.RecordSize(), 0);
    cursor.InitRecord(row.data());
    cursor.PutField(1, row.data(), &code, false, false);
    if (!text.empty()) {
      cursor.OpenBlob(2, row.data(), bmReadWrite);
      cursor.PutBlob(2, row.data(), 0, text.data(), static_cast<int32_t>(text.size()));
    }
    cursor.AppendRecord(row.data(), {.RefreshFilter = true, .SetRecordHash = true});
    cursor.ReleaseBlobHandles(row.data(), false);
  }
  directory_->FreeDataCursor(&cursor);

  for (const std::string operand : {"SELECT resumo FROM obra WHERE codigo > 1",
                                    "SELECT resumo FROM obra WHERE codigo > 1 TOP 9"}) {
    SCOPED_TRACE(operand);
    TDataCursor& result = Run("SELECT resumo FROM obra WHERE codigo = 1 UNION ALL " + operand);
    std::vector<std::string> memos;
    std::vector<uint8_t> row(result.RecordSize(), 0);
    result.SetToBegin();
    while (result.GetNextRecord(row.data()) == 0) {
      if (result.GetField(1, row.data(), nullptr)) {
        memos.push_back("NULL");
        continue;
      }
      const int32_t size = result.OpenBlob(1, row.data(), bmRead);
      std::string text(static_cast<size_t>(size), '\0');
      result.GetBlob(1, row.data(), 0, text.data(), size);
      result.FreeBlob(1, row.data());
      memos.push_back(text);
    }
    EXPECT_EQ(memos, (TValues{"curto", "NULL", longText}));
  }
  // The ALL forms of INTERSECT and EXCEPT match rows by their other columns.
  EXPECT_EQ(Column1(Run("SELECT codigo, resumo FROM obra INTERSECT ALL SELECT codigo, resumo "
                        "FROM obra WHERE codigo > 1 ORDER BY codigo")),
            (TValues{"2", "3"}));
  EXPECT_EQ(Column1(Run("SELECT codigo, resumo FROM obra EXCEPT ALL SELECT codigo, resumo "
                        "FROM obra WHERE codigo > 1")),
            (TValues{"1"}));
}

}  // namespace
}  // namespace qdb::sql_testing

namespace qdb::sql_testing {
namespace {

// Byte for byte, only the time of the run masked (a wrapped line keeps its blank at the end):
// the operand's run comes first, framed as a sub-query, then the owner's with the sentence on
// the merge.
TEST_F(SetOperationTest, ThePlanOfAUnionShowsTheOperandBeforeTheOwner) {
  TQueryStatement& statement =
      Prepare("SELECT x FROM a UNION SELECT x FROM b WHERE x > 1 ORDER BY x");
  TDataCursor* result = nullptr;
  ASSERT_TRUE(statement.ExecuteStatement(result, {}, true, plan_));
  const std::string plan = PlanWithTimeMasked(plan_, "\n");
  const std::string equals(80, '=');
  const std::string hyphens(80, '-');
  EXPECT_EQ(plan, equals + R"(
SQL statement (Executed with 4.43 Build 1)
)" + equals + R"(

SELECT x FROM a UNION SELECT x FROM b WHERE x > 1 ORDER BY x

)" + hyphens + R"(
UNION query
)" + hyphens + R"(

SELECT x FROM b WHERE x > 1

Tables Involved
---------------

b (b) table opened shared, has 2 rows

Result Set Generation
---------------------

Result set will be live

Result set will consist of one or more rows

Result set will be in physical record order for the table b

WHERE Clause Execution
----------------------

The expression:

x > 1

is UN-OPTIMIZED, covers 2 rows or index keys, costs 64 bytes, and will be)" + " \n" + R"(applied to the b table (b) before any joins

)" + hyphens + R"(

Tables Involved
---------------

a (a) table opened shared, has 3 rows

Result Set Generation
---------------------

Result set will be canned

Result set will consist of one or more rows

Result set will be ordered by the following column(s) using a case-sensitive)" + " \n" +
                    R"(temporary index:

x ASC

Result set will be merged with another result set by the UNION, INTERSECT, or)" + " \n" +
                    R"(EXCEPT operations, and any distinct merging will use a temporary index

)" + equals + R"(
>>>>> 3 rows affected in T seconds
)" + equals);
  EXPECT_EQ(Column1(*result), (TValues{"1", "2", "3"}));
}

}  // namespace
}  // namespace qdb::sql_testing
