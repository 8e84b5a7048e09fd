// Grouped, aggregate and DISTINCT SELECTs run end to end: the aggregates over groups whose values
// start with NULL, the widths and roundings of averages and deviations, LIST, running sums,
// aggregate expressions, HAVING, the one-row results (from an index or the record count too),
// DISTINCT with NULL rows and wide repeated rows, TOP and the caller's row limit counting result
// rows; the plan of a grouped run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/bcd_money.h"
#include "engine/base/md5.h"
#include "engine/cursor/blob_buffer.h"
#include "engine/cursor/record_fields.h"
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
      // The lists survive the rewrite of each row that finishes its averages.
      {"SELECT g, LIST(nome, ';'), AVG(id) FROM t GROUP BY g",
       {"1|a;b|2", "2|;c|4", "3|NULL|6", "4|d|8"}},
      {"SELECT g, MIN(nome), MAX(nome) FROM t GROUP BY g",
       {"1|a|b", "2|c|c", "3|NULL|NULL", "4|d|d"}},
      // Sums of the groups 6, 9, 13 and 8, run on in the order of the groups.
      {"SELECT g, RUNSUM(id) FROM t GROUP BY g", {"1|6", "2|15", "3|28", "4|36"}},
      {"SELECT g, SUM(id) / COUNT(id) FROM t GROUP BY g", {"1|2", "2|4.5", "3|6.5", "4|8"}},
      {"SELECT g, COUNT(*) FROM t GROUP BY g ORDER BY 2 DESC, g",
       {"1|3", "2|2", "3|2", "4|1"}},
  });
}

TEST_F(GroupedExecutionTest, AveragesAndDeviationsKeepTheirTypesAndRoundings) {
  ExpectRows({
      // A SMALLINT's average divides its INTEGER sum; money rounds half to even (0.00015 up to
      // 0.0002, 0.00005 down to 0); equal floats, whose sum of squares rounds below the square
      // of their sum over 3, deviate by 0.
      {"SELECT g, AVG(p), AVG(f), AVG(d), STDDEV(f) FROM medida GROUP BY g",
       {"1|1|1.5|0.0002|0.7071067812", "2|3|3|0.0000|1.414213562", "3|7|7|0.0005|0",
        "4|1|0.1|0.0000|0"}},
      {"SELECT g, SUM(p), SUM(d), MIN(d), MAX(f) FROM medida GROUP BY g",
       {"1|3|0.0003|0.0001|2", "2|6|0.0001|0.0000|4", "3|7|0.0005|0.0005|7",
        "4|3|0.0000|0.0000|0.1"}},
      // An average inside an expression is finished before the expression reads it.
      {"SELECT g, AVG(f) * 2, STDDEV(p) + 0 FROM medida GROUP BY g",
       {"1|3|0.7071067812", "2|6|1.414213562", "3|14|0", "4|0.2|0"}},
  });
}

TEST_F(GroupedExecutionTest, ALoneListOfAggregatesGivesOneRow) {
  ExpectRows({
      {"SELECT COUNT(*), SUM(x) FROM vazia", {"0|NULL"}},
      {"SELECT COUNT(x), AVG(x), MIN(x) FROM vazia", {"0|NULL|NULL"}},
      // Every x NULL: COUNT(x) 0, not NULL.
      {"SELECT COUNT(x), SUM(x) FROM t WHERE x IS NULL", {"0|NULL"}},
      {"SELECT COUNT(*), COUNT(x), SUM(x), MIN(x), MAX(x), LIST(nome, ';') FROM t",
       {"8|3|3|-5|5|a;b;c;d"}},
      {"SELECT AVG(p), STDDEV(f), SUM(id) / COUNT(id), 'total' FROM medida, t WHERE t.id = 1",
       {"2|2.414798128|1|total"}},
      {"SELECT RUNSUM(id) FROM t", {"36"}},
  });
}

TEST_F(GroupedExecutionTest, MinMaxAndCountAreAnsweredFromAnIndexOrTheRecordCount) {
  struct TIndexCase {
    std::string text;
    std::string value;
    bool fromIndex;
  };
  // The index on t.x is descending: MIN reads it backwards and MAX forwards, past the NULLs.
  const std::vector<TIndexCase> cases = {
      {"SELECT MIN(x) FROM t", "-5", true},
      {"SELECT MAX(x) FROM t", "5", true},
      {"SELECT MIN(x) FROM nulos", "NULL", true},
      {"SELECT MAX(x) FROM nulos", "NULL", true},
      {"SELECT MIN(x) FROM t WHERE g = 2", "5", true},
      {"SELECT COUNT(*) FROM t WHERE g = 1", "3", false},
      {"SELECT COUNT(*) FROM vazia", "0", false},
  };
  for (const TIndexCase& c : cases) {
    SCOPED_TRACE(c.text);
    TQueryStatement& statement = Run(c.text);
    EXPECT_TRUE(statement.DataQuery()->SingleAggregateFromIndex);
    EXPECT_EQ(Rows(), std::vector<std::string>{c.value});
    // The driver read through the index is left in physical order.
    if (c.fromIndex) {
      EXPECT_EQ(statement.DataQuery()->SourceTables.front()->DataCursor->IndexPos(),
                kPhysicalOrderPos);
    }
    directory_->FreeQueryStatement(&statement);
  }
}

TEST_F(GroupedExecutionTest, HavingKeepsTheGroupsItHoldsFor) {
  ExpectRows({
      {"SELECT g, COUNT(*) FROM t GROUP BY g HAVING COUNT(*) > 1", {"1|3", "2|2", "3|2"}},
      // Groups removed at the start, the middle and the end, one after another.
      {"SELECT g, COUNT(*) FROM t GROUP BY g HAVING COUNT(*) < 3", {"2|2", "3|2", "4|1"}},
      {"SELECT g, COUNT(x) FROM t GROUP BY g HAVING COUNT(x) = 1", {"1|1", "2|1", "4|1"}},
      {"SELECT g, COUNT(*) FROM t GROUP BY g HAVING COUNT(*) > 2", {"1|3"}},
      {"SELECT g, COUNT(*) FROM t GROUP BY g HAVING COUNT(*) > 5", {}},
      // The aggregate may stand inside a select-list expression, and a plain column of the
      // result may stand beside it.
      {"SELECT g, COUNT(*) * 10 FROM t GROUP BY g HAVING COUNT(*) > 1 AND g <> 2",
       {"1|30", "3|20"}},
      {"SELECT g, MAX(nome) FROM t GROUP BY g HAVING MAX(nome) >= 'b'", {"1|b", "2|c", "4|d"}},
  });
}

TEST_F(GroupedExecutionTest, AggregatesThatCannotBeGroupedAreRefused) {
  const std::string in = " in SELECT SQL statement";
  ExpectPrepareFailures(
      *this,
      {
          {"SELECT g, SUM(MAX(x)) FROM t GROUP BY g", "Invalid nesting of aggregate functions" + in,
           1, 11},
          {"SELECT g, SUM(x) + x FROM t GROUP BY g",
           "Invalid use of non-aggregated column in expression" + in, 1, 20},
          // HAVING's aggregate must be a column of the result or inside one.
          {"SELECT g FROM t GROUP BY g HAVING COUNT(*) > 1",
           "Expression in HAVING clause not found in source columns" + in, 1, 35},
          {"SELECT g, COUNT(x) FROM t GROUP BY g HAVING COUNT(*) > 1",
           "Expression in HAVING clause not found in source columns" + in, 1, 45},
          {"SELECT g, COUNT(*) FROM t GROUP BY g HAVING nada > 1",
           "Expected column name but instead found nada" + in, 1, 45},
      });
}

TEST_F(GroupedExecutionTest, DistinctRowsTreatNullsAsEqual) {
  ExpectRows({
      {"SELECT DISTINCT x FROM t", {"NULL", "-5", "5", "3"}},
      {"SELECT DISTINCT g, x FROM t", {"1|NULL", "1|-5", "2|NULL", "2|5", "3|NULL", "4|3"}},
      {"SELECT DISTINCT nome FROM t ORDER BY nome", {"NULL", "a", "b", "c", "d"}},
      {"SELECT DISTINCT g FROM t ORDER BY g DESC TOP 2", {"4", "3"}},
      {"SELECT DISTINCT g FROM t TOP 3", {"1", "2", "3"}},
      {"SELECT DISTINCT x + 0 AS y FROM t WHERE g < 3", {"NULL", "-5", "5"}},
  });
}

// Rows several kilobytes wide, many of them repeated, pairs that differ only in the last byte of
// their last column, NULLs: a DISTINCT keeps the first of each in the order read, its hash
// the one its stored bytes give, through several groups of hashes computed side by side and
// a match set that grows well past its first size.
TEST_F(GroupedExecutionTest, DistinctWideRowsKeepTheFirstOfEachInReadOrder) {
  constexpr uint16_t kWidth = 500;
  constexpr uint16_t kColumns = 6;  // a1 .. a4, b, c: about 2.5 KB a row
  const auto text = [&](int32_t value, char last) {
    std::string cell(kWidth, static_cast<char>('a' + value % 26));
    cell.replace(0, 4, std::to_string(1000 + value));
    cell.back() = last;
    return cell;
  };
  // 700 rows: the a columns take 150 values, b's last byte two, every 7th b NULL; c NULL or 0.
  std::vector<TRow> rows;
  std::vector<std::string> read;
  for (int32_t k = 0; k < 700; ++k) {
    const int32_t a = k % 150;
    TRow row{k};
    std::string line;
    for (int column = 0; column < 4; ++column) {
      row.push_back(text(a + column, 'x'));
      line += text(a + column, 'x') + "|";
    }
    if (k % 7 == 0) {
      row.emplace_back();
      line += "NULL";
    } else {
      row.push_back(text(a, (k / 150) % 2 == 0 ? 'y' : 'z'));
      line += std::get<std::string>(row.back());
    }
    if (k % 3 == 0)
      row.emplace_back(std::in_place_type<int32_t>, 0);
    else
      row.emplace_back();
    line += k % 3 == 0 ? "|0" : "|NULL";
    rows.push_back(row);
    read.push_back(line);
  }
  MakeTable("larga", {.Fields = {Column("id", kTypeInteger), Column("a1", kTypeString, kWidth),
                                 Column("a2", kTypeString, kWidth),
                                 Column("a3", kTypeString, kWidth),
                                 Column("a4", kTypeString, kWidth),
                                 Column("b", kTypeString, kWidth), Column("c", kTypeInteger)},
                      .Rows = rows});
  std::vector<std::string> firsts;
  for (const std::string& line : read)
    if (std::find(firsts.begin(), firsts.end(), line) == firsts.end()) firsts.push_back(line);
  ASSERT_GT(firsts.size(), 300u);

  TQueryStatement& statement = Run("SELECT DISTINCT a1, a2, a3, a4, b, c FROM larga");
  TDataCursor& cursor = *result_;
  std::vector<uint8_t> row(cursor.RecordSize(), 0);
  std::vector<char> value(kWidth + 1, 0);
  std::vector<std::string> kept;
  cursor.SetToBegin();
  while (cursor.GetNextRecord(row.data()) == 0) {
    std::string line;
    for (uint16_t pos = 1; pos <= kColumns; ++pos) {
      if (pos > 1) line += "|";
      if (cursor.GetField(pos, row.data(), value.data())) {
        line += "NULL";
      } else if (pos == kColumns) {
        int32_t number = 0;
        std::memcpy(&number, value.data(), sizeof number);
        line += std::to_string(number);
      } else {
        line += std::string(value.data());
      }
    }
    kept.push_back(line);
    EXPECT_EQ(MD5DigestToHex(GetRecordHash(row.data())),
              MD5DigestToHex(cursor.CalcRecordHash(row.data())))
        << "row " << kept.size();
  }
  EXPECT_EQ(kept, firsts);
  EXPECT_EQ(statement.RowsAffected, static_cast<int32_t>(firsts.size()));
  directory_->FreeQueryStatement(&statement);
}

// A DISTINCT result merged with other operands afterwards: the merge and the cut see every
// distinct row the generation added.
TEST_F(GroupedExecutionTest, DistinctRowsReachTheSetOperationsAndTheirCut) {
  ExpectRows({
      {"SELECT DISTINCT g FROM t WHERE g < 3 UNION ALL SELECT DISTINCT g FROM t WHERE g > 1",
       {"1", "2", "2", "3", "4"}},
      {"SELECT DISTINCT g FROM t UNION SELECT g FROM t WHERE id > 4", {"1", "2", "3", "4"}},
      {"SELECT DISTINCT g FROM t EXCEPT SELECT g FROM t WHERE nome = 'c'", {"1", "3", "4"}},
      {"SELECT DISTINCT g FROM t INTERSECT SELECT g FROM t WHERE x IS NULL", {"1", "2", "3"}},
      // TOP belongs to its operand; the caller's limit cuts the merged rows.
      {"SELECT DISTINCT g FROM t UNION ALL SELECT g FROM t TOP 2", {"1", "2", "3", "4", "1", "1"}},
      {"SELECT DISTINCT g FROM t UNION ALL SELECT g FROM t WHERE id = 8", {"1", "2", "3"}, 3},
  });
}

// A DISTINCT row of one table keeps the record ID of the first source row it came from (the
// plain result of the same rows gives each row's own), whichever rows are read around it.
TEST_F(GroupedExecutionTest, DistinctRowsKeepTheRecordIDsOfTheirFirstSourceRows) {
  const auto rowsWithIDs = [&](const std::string& text) {
    TQueryStatement& statement = Run(text);
    std::vector<std::string> rows;
    TDataCursor& cursor = *result_;
    std::vector<uint8_t> row(cursor.RecordSize(), 0);
    cursor.SetToBegin();
    while (cursor.GetNextRecord(row.data()) == 0) {
      const std::string id = std::to_string(GetRecordID(row.data()));
      rows.push_back(ValueText(cursor, 1, row.data()) + "#" + id);
    }
    directory_->FreeQueryStatement(&statement);
    return rows;
  };
  const std::vector<std::string> all = rowsWithIDs("SELECT g FROM t");
  ASSERT_EQ(all.size(), 8u);
  std::vector<std::string> firsts;
  std::vector<std::string> seen;
  for (const std::string& row : all) {
    const std::string value = row.substr(0, row.find('#'));
    if (std::find(seen.begin(), seen.end(), value) != seen.end()) continue;
    seen.push_back(value);
    firsts.push_back(row);
  }
  EXPECT_EQ(rowsWithIDs("SELECT DISTINCT g FROM t"), firsts);
  EXPECT_EQ(firsts.size(), 4u);
}

TEST_F(GroupedExecutionTest, TopAndTheCallersLimitCountResultRows) {
  ExpectRows({
      {"SELECT g, COUNT(*) FROM t GROUP BY g TOP 2", {"1|3", "2|2"}},
      {"SELECT g, COUNT(*) FROM t GROUP BY g ORDER BY g DESC TOP 2", {"4|1", "3|2"}},
      // Two groups with their whole sums, not the sums of the first two rows read.
      {"SELECT g, SUM(id), COUNT(*) FROM t GROUP BY g", {"1|6|3", "2|9|2"}, 2},
      {"SELECT COUNT(*) FROM t", {"8"}, 1},
      {"SELECT SUM(id) FROM t", {"36"}, 1},
      {"SELECT SUM(id) FROM t", {}, 0},
      // The first three rows all have g 1: the limit counts distinct rows added.
      {"SELECT DISTINCT g FROM t", {"1", "2"}, 2},
      {"SELECT DISTINCT g FROM t", {"1", "2", "3", "4"}, 10},
  });
}

TEST_F(GroupedExecutionTest, EachRunStartsItsGroupsAfresh) {
  TQueryStatement& statement = Run("SELECT g, SUM(id), LIST(nome) FROM t GROUP BY g");
  const std::vector<std::string> first = Rows();
  TDataCursor* again = nullptr;
  ASSERT_TRUE(statement.ExecuteStatement(again, {}, false, plan_));
  EXPECT_EQ(Rows(), first);
  EXPECT_EQ(first.front(), "1|6|a,b");
}

// Each run of a DISTINCT statement matches its candidates against its own rows only.
TEST_F(GroupedExecutionTest, EachDistinctRunMatchesItsOwnRows) {
  TQueryStatement& statement = Run("SELECT DISTINCT g, x FROM t");
  const std::vector<std::string> first = Rows();
  TDataCursor* again = nullptr;
  ASSERT_TRUE(statement.ExecuteStatement(again, {}, false, plan_));
  EXPECT_EQ(Rows(), first);
  EXPECT_EQ(first.size(), 6u);
}

TEST_F(GroupedExecutionTest, ThePlanOfAGroupedRunWithHaving) {
  const std::string text = "SELECT g, COUNT(*) AS vezes FROM t WHERE g < 4 GROUP BY g HAVING COUNT(*) > 1";
  TQueryStatement& statement = Prepare(text);
  TDataCursor* result = nullptr;
  ASSERT_TRUE(statement.ExecuteStatement(result, {}, true, plan_));
  const std::string plan = PlanLinesWithTimeMasked(statement.Plan.Lines());
  const std::string equals(80, '=');
  EXPECT_EQ(plan, equals + R"(
SQL statement (Executed with 4.43 Build 1)
)" + equals + R"(

SELECT g, COUNT(*) AS vezes FROM t WHERE g < 4 GROUP BY g HAVING COUNT(*) > 1

Tables Involved
---------------

t (t) table opened shared, has 8 rows

Result Set Generation
---------------------

Result set will be canned

Result set will consist of one or more grouped rows

Result set will be grouped by the following column(s) using a temporary index:

g

The expression:

COUNT(*) > 1

will be applied to each grouped row in the result set after the result set is |
generated

Result set will be ordered by the temporary index created for the grouping

WHERE Clause Execution
----------------------

The expression:

g < 4

is UN-OPTIMIZED and will be applied to each candidate row in the t table (t) as |
the result set is generated

)" + equals + R"(
>>>>> 3 rows affected in T seconds
)" + equals + "\n");
}

}  // namespace
}  // namespace qdb::sql_testing
