// Filters of null tests alone are read off the stored records; the answers must stay those of the
// evaluator, whatever connectives surround the tests, for deleted records and for records changed
// behind the cursor's back.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "tests/engine/cursor/filter_test_support.h"

namespace qdb {
namespace {

using filter_testing::FilterTest;
using filter_testing::kKind;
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

}  // namespace
}  // namespace qdb
