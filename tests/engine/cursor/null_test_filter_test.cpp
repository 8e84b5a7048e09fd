// Filters of null tests, LIKE tests and integer comparisons alone are read off the stored records;
// the answers must stay those of the evaluator, whatever connectives surround the tests, for
// deleted records and for records changed behind the cursor's back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/base/code_page.h"
#include "engine/expr/value_access.h"
#include "tests/engine/cursor/filter_test_support.h"

namespace qdb {
namespace {

using filter_testing::FilterTest;
using filter_testing::kKind;
using filter_testing::kName;
using filter_testing::TRow;

class NullTestFilterTest : public FilterTest {
 protected:
  // No index on the name: every test below is read from the records.
  TDataCursor& OpenRows() {
    TDataCursor& cursor = OpenBooks({});
    AddRow(cursor, {1, "a", 1});
    AddRow(cursor, {2, std::nullopt, 2});
    AddRow(cursor, {3, "c", std::nullopt});
    AddRow(cursor, {4, std::nullopt, std::nullopt});
    const int32_t fifth = AddRow(cursor, {5, "e", 5});
    const int32_t sixth = AddRow(cursor, {6, std::nullopt, std::nullopt});
    DeleteRow(cursor, fifth);
    DeleteRow(cursor, sixth);
    return cursor;
  }

  // The rows `filter` lets through when read off the records are those the evaluator lets
  // through with `unanswerable` (a test no record can answer) ANDed before it.
  void ExpectReadAsEvaluated(TDataCursor& cursor, const std::string& filter,
                             const std::string& unanswerable) {
    const int32_t direct = ActiveFilter(cursor, filter);
    const std::set<int32_t> read = VisibleCodes(cursor);
    cursor.DropFilter(direct);
    const int32_t evaluated = ActiveFilter(cursor, unanswerable + " AND (" + filter + ")");
    EXPECT_EQ(read, VisibleCodes(cursor));
    cursor.DropFilter(evaluated);
  }
};

TEST_F(NullTestFilterTest, AnswersAsTheEvaluatorAroundEveryConnective) {
  struct TCase {
    std::string Filter;
    std::set<int32_t> Codes;
  };
  const std::vector<TCase> cases = {
      {"Nome IS NULL", {2, 4}},
      {"Nome IS NOT NULL", {1, 3}},
      {"Tipo = NULL", {3, 4}},
      {"Tipo <> NULL", {1, 2}},
      {"Nome IS NULL AND Tipo IS NULL", {4}},
      {"Nome IS NULL OR Tipo IS NULL", {2, 3, 4}},
      {"NOT (Nome IS NULL) AND Tipo IS NOT NULL", {1}},
      {"NOT (Nome IS NULL OR Tipo IS NULL)", {1}},
      {"Nome IS NOT NULL OR NOT (Tipo IS NOT NULL)", {1, 3, 4}},
      // Mixed with another comparison: the evaluator's route.
      {"Nome IS NULL AND Tipo > 1", {2}},
      {"Tipo IS NULL OR Tipo > 1", {2, 3, 4}},
  };
  TDataCursor& cursor = OpenRows();
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.Filter);
    const int32_t handle = ActiveFilter(cursor, test.Filter);
    EXPECT_EQ(VisibleCodes(cursor), test.Codes);
    cursor.DeactivateFilter(handle);
    cursor.DropFilter(handle);
  }
}

TEST_F(NullTestFilterTest, ReadsTheRecordAsItNowLies) {
  TDataCursor& cursor = OpenRows();
  ActiveFilter(cursor, "Tipo IS NULL AND Nome IS NOT NULL");
  ASSERT_EQ(VisibleCodes(cursor), (std::set<int32_t>{3}));
  // Record 1 loses its kind through the cache, as another cursor's write leaves it.
  {
    TRecordPin slot = cursor.GetRecord(1, 0, false);
    cursor.PutField(kKind, slot->Buffer(), nullptr, false, false);
    slot->SetIsDirty(true);
  }
  cursor.RefreshRangeAndFilters();
  EXPECT_EQ(VisibleCodes(cursor), (std::set<int32_t>{1, 3}));
}

// LIKE tests of a stored text (or of its UPPER) are read off the record too: every pattern form,
// NULL and empty texts, a text that fills its field (the next field's null byte must not be read
// as its next character), accents under the locale, escapes and NOT LIKE, around the connectives.
// The same condition ANDed with a comparison goes through the evaluator, which must agree.
TEST_F(NullTestFilterTest, LikeTestsAnswerAsTheEvaluator) {
  const std::vector<std::optional<std::string>> names = {"a floresta",
                                                         Utf8ToAnsi("FLORESTA ÚMIDA"),
                                                         Utf8ToAnsi("Ação e reação"),
                                                         "REACAO",
                                                         std::nullopt,
                                                         "a_b%c",
                                                         "abcdefghijklmnopqrst",
                                                         "flor",
                                                         "florestas",
                                                         "x",
                                                         "abab"};
  const std::vector<std::string> filters = {"Nome LIKE '%floresta%'",
                                            "UPPER(Nome) LIKE '%FLORESTA%'",
                                            "UPPER(Nome) LIKE '%ACAO%'",
                                            "Nome LIKE '%acao%'",
                                            "Nome LIKE 'flor%'",
                                            "UPPER(Nome) LIKE 'FLOR%'",
                                            "Nome LIKE 'flor'",
                                            "UPPER(Nome) LIKE 'X'",
                                            "Nome LIKE '%'",
                                            "Nome LIKE '%%'",
                                            "UPPER(Nome) LIKE '%'",
                                            "Nome NOT LIKE '%floresta%'",
                                            "NOT (UPPER(Nome) LIKE '%R%')",
                                            "Nome LIKE '%st%'",
                                            "Nome LIKE '%rst%'",
                                            "Nome LIKE '%t\x01%'",
                                            "Nome LIKE '%rst_'",
                                            "Nome LIKE 'a!_b%' ESCAPE '!'",
                                            "Nome LIKE '%!%c' ESCAPE '!'",
                                            "Nome LIKE '_lor%'",
                                            "Nome LIKE '%a%b%'",
                                            "Nome LIKE '%bab%'",
                                            "Nome IS NULL OR Nome LIKE 'x'",
                                            "Nome IS NOT NULL AND UPPER(Nome) NOT LIKE '%A%'",
                                            "Nome LIKE '%floresta%' OR UPPER(Nome) LIKE 'REA%'",
                                            "Nome LIKE ''",
                                            "UPPER(Nome) LIKE ''",
                                            "Nome LIKE '%z\x01%'",
                                            "UPPER(Nome) LIKE '%Z\x01'",
                                            "Nome LIKE '%zz'"};
  for (const int32_t locale : {0, 1046}) {
    TNewTableSettings settings;
    settings.LocaleID = locale;
    TDataCursor& cursor = OpenBooks({}, settings, "Acervo" + std::to_string(locale));
    for (size_t i = 0; i < names.size(); ++i)
      AddRow(cursor, {static_cast<int32_t>(i + 1), names[i], static_cast<int32_t>(i)});
    // A text that fills its field to the last byte, as a file may hold it: the next byte is the
    // kind's null byte (1).
    std::vector<uint8_t> full = RowRecord(cursor, {99, "z", 99});
    const TFieldDefinition& name = *cursor.GetPhysicalFieldDefinition(kName);
    std::memset(full.data() + name.Offset + 1, 'z', name.DataSize);
    cursor.InsertKey(KeyOf(cursor, full).data(), btree_testing::StoreRecord(cursor, full));
    cursor.IncRecordCount();
    // A NULL text whose bytes are not cleared: NULL is what counts.
    std::vector<uint8_t> stale = RowRecord(cursor, {98, std::nullopt, 98});
    std::memcpy(stale.data() + name.Offset + 1, "a floresta", 10);
    cursor.InsertKey(KeyOf(cursor, stale).data(), btree_testing::StoreRecord(cursor, stale));
    cursor.IncRecordCount();
    cursor.ForceRefresh();
    for (const std::string& filter : filters) {
      SCOPED_TRACE("locale " + std::to_string(locale) + ": " + filter);
      ExpectReadAsEvaluated(cursor, filter, "Tipo + 0 >= 0");
    }
    const int32_t handle = ActiveFilter(cursor, "UPPER(Nome) LIKE '%FLORESTA%'");
    EXPECT_EQ(VisibleCodes(cursor), (std::set<int32_t>{1, 2, 9}));
    cursor.DropFilter(handle);
  }
}

// Comparisons of a stored integer column with an integer constant are read off the record too:
// every operator, a NULL column (which compares by the NULL rules: only <> holds), the ends of the
// column's range, a constant past them, and the connectives around them. The same condition
// behind a test the record cannot answer (an arithmetic one) goes through the evaluator, which
// must agree; a few answers are also spelled out.
TEST_F(NullTestFilterTest, IntegerComparisonsAnswerAsTheEvaluator) {
  const std::vector<std::optional<int32_t>> kinds = {
      -5, 0, 1, 7, std::nullopt, 2147483647, -2147483647 - 1, 7, std::nullopt};
  const std::vector<std::string> operators = {"=", "<>", ">", "<", ">=", "<="};
  const std::vector<std::string> constants = {"0",          "1",           "-5",        "7",
                                              "2147483647", "-2147483648", "5000000000"};
  std::vector<std::string> filters;
  for (const std::string& op : operators)
    for (const std::string& constant : constants) filters.push_back("Tipo " + op + " " + constant);
  const std::vector<std::string> combined = {"NOT (Tipo > 0)",
                                             "NOT (Tipo <> 7)",
                                             "Tipo IS NULL OR Tipo < 1",
                                             "Tipo > -5 AND Tipo < 7",
                                             "NOT (Tipo >= 0 AND Tipo <= 1) AND Nome IS NOT NULL",
                                             "Tipo = 7 OR Nome LIKE 'b%'"};
  filters.insert(filters.end(), combined.begin(), combined.end());
  TDataCursor& cursor = OpenBooks({});
  for (size_t i = 0; i < kinds.size(); ++i)
    AddRow(cursor,
           {static_cast<int32_t>(i + 1), std::string(1, static_cast<char>('a' + i)), kinds[i]});
  // A deleted row that would pass every test but NOT ones.
  DeleteRow(cursor, AddRow(cursor, {99, "z", 1}));
  for (const std::string& filter : filters) {
    SCOPED_TRACE(filter);
    ExpectReadAsEvaluated(cursor, filter, "Codigo + 0 > 0");
  }
  struct TCase {
    std::string Filter;
    std::set<int32_t> Codes;
  };
  const std::vector<TCase> cases = {
      {"Tipo = 7", {4, 8}},         {"Tipo <> 7", {1, 2, 3, 5, 6, 7, 9}},
      {"Tipo < 0", {1, 7}},         {"Tipo >= 1", {3, 4, 6, 8}},
      {"Tipo <= -2147483648", {7}}, {"NOT (Tipo > 0)", {1, 2, 5, 7, 9}},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.Filter);
    const int32_t handle = ActiveFilter(cursor, test.Filter);
    EXPECT_EQ(VisibleCodes(cursor), test.Codes);
    cursor.DropFilter(handle);
  }
}

// A filter asks its tree again of a record written under it (a live result's check); a test of
// the stored bytes kept from one such ask to the next takes no comparison, since a join sets its
// probe's constant in the tree for every outer row without a reset of the filter. The constant is
// changed here as a join changes it: the next record asked is read against the new one.
TEST_F(NullTestFilterTest, ARecordAskedAgainReadsTheConstantAsItNowStands) {
  TDataCursor& cursor = OpenBooks({});
  for (int32_t code = 1; code <= 3; ++code)
    AddRow(cursor, {code, std::string(1, static_cast<char>('a' + code)), code});
  const int32_t handle = ActiveFilter(cursor, "Tipo = 1");
  ASSERT_EQ(VisibleCodes(cursor), (std::set<int32_t>{1}));
  // Asked of a record: a kept test would be set up now.
  ChangeKind(cursor, 3, 1);
  ASSERT_EQ(VisibleCodes(cursor), (std::set<int32_t>{1, 3}));
  TExpToken& constant = *cursor.FindFilter(handle).FilterTokens()->Right();
  ASSERT_TRUE(IsIntegerType(constant.DataType));
  const int64_t two = 2;
  std::memcpy(constant.Value(), &two, static_cast<size_t>(constant.DataSize()));
  ChangeKind(cursor, 2, 2);
  EXPECT_EQ(VisibleCodes(cursor), (std::set<int32_t>{1, 2, 3}));
}

}  // namespace
}  // namespace qdb
