#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/base/error_codes.h"
#include "engine/storage/data_engine.h"
#include "tests/engine/cursor/filter_test_support.h"

namespace qdb {
namespace {

using filter_testing::FilterTest;
using filter_testing::kByCode;
using filter_testing::kByName;
using filter_testing::kCode;
using filter_testing::kKind;

constexpr int32_t kBooks = 30;

// Names run against the codes (1 to 999), so the name order is the codes' from the last.
std::string NameOf(int32_t code) {
  std::string digits = std::to_string(1000 - code);
  return "N" + std::string(4 - digits.size(), '0') + digits;
}

class CursorEdgesTest : public FilterTest {
 protected:
  // Writes a new kind into record number's slot without telling the cursor, as another cursor's
  // write the cursor has not heard of yet.
  static void ChangeKindBehind(TDataCursor& cursor, int32_t number, int32_t kind) {
    std::vector<uint8_t> record = RecordAt(cursor, number);
    Put(cursor, record, kKind, kind);
    TRecordPin slot = cursor.GetRecord(number, 0, false);
    std::copy_n(record.data(), cursor.PhysicalRecordSize(), slot->Buffer());
    slot->SetIsDirty(true);
  }
  // Limits the cursor to the codes Range[0] to Range[1]; nothing when Range is empty.
  void SetCodeRange(TDataCursor& cursor, const std::vector<int32_t>& range) {
    if (range.empty()) return;
    const std::vector<uint8_t> low = RowRecord(cursor, {range[0], "", 0});
    const std::vector<uint8_t> high = RowRecord(cursor, {range[1], "", 0});
    cursor.SetRange({.BeginBuffer = low.data(), .EndBuffer = high.data()});
  }
};

// After SetToBegin the cursor stands on the first visible record with BOF set: a read back
// answers BOF, the next read gives that record, and a walk gives every visible record once, in
// every order, through a filter's bitmap or its key list, with a range, when the first records
// fail the filter since the bitmap was built (in key order: a physical
// walk does not ask again), and when nothing is visible.
TEST_F(CursorEdgesTest, TheBeginningIsBeforeTheFirstVisibleRecordInEveryOrder) {
  const struct {
    const char* Name;
    uint8_t Order;
    const char* Filter;          // none when empty
    std::vector<int32_t> Range;  // codes low and high, none when empty
    int32_t ChangedBehind;       // leading visible records changed to fail the filter
  } cases[] = {
      {"by code", kByCode, "", {}, 0},
      {"by name", kByName, "", {}, 0},
      {"physical", kPhysicalOrderPos, "", {}, 0},
      {"odd by code", kByCode, "Tipo = 1", {}, 0},
      {"even from 6 by name", kByName, "Codigo > 5 AND Tipo = 0", {}, 0},
      {"odd physical", kPhysicalOrderPos, "Tipo = 1", {}, 0},
      {"range", kByCode, "", {7, 12}, 0},
      {"range and odd", kByCode, "Tipo = 1", {8, 20}, 0},
      {"odd, first two changed", kByCode, "Tipo = 1", {}, 2},
      {"odd by name, first changed", kByName, "Tipo = 1", {}, 1},
      {"nothing visible", kByCode, "Codigo > 1000", {}, 0},
      {"all changed", kByCode, "Codigo <= 3 AND Tipo = 1", {}, 2},
  };
  TDataEngine& engine = GetDataEngine();
  const uint8_t threshold = engine.FilterIndexThreshhold;
  int table = 0;
  for (const uint8_t listed : {uint8_t{0}, uint8_t{100}}) {
    engine.FilterIndexThreshhold = listed;
    for (const auto& c : cases) {
      const std::string name = std::string(c.Name) + (listed != 0 ? ", key list" : ", bitmap");
      TDataCursor& cursor = OpenBooks(DefaultIndexes(), {}, "Livros" + std::to_string(++table));
      for (int32_t code = 1; code <= kBooks; ++code)
        AddRow(cursor, {code, NameOf(code), code % 2});
      cursor.ForceRefresh();
      cursor.SetIndexPos(c.Order);
      SetCodeRange(cursor, c.Range);
      if (*c.Filter != '\0') ActiveFilter(cursor, c.Filter);
      // The model: codes in the cursor's order (physical numbers follow the codes here).
      std::vector<int32_t> expected;
      for (int32_t code = 1; code <= kBooks; ++code) {
        if (!c.Range.empty() && (code < c.Range[0] || code > c.Range[1])) continue;
        if (std::string(c.Filter) == "Tipo = 1" && code % 2 != 1) continue;
        if (std::string(c.Filter) == "Codigo > 5 AND Tipo = 0" && (code <= 5 || code % 2 != 0))
          continue;
        if (std::string(c.Filter) == "Codigo > 1000") continue;
        if (std::string(c.Filter) == "Codigo <= 3 AND Tipo = 1" && (code > 3 || code % 2 != 1))
          continue;
        expected.push_back(code);
      }
      if (c.Order == kByName) std::reverse(expected.begin(), expected.end());
      for (int32_t k = 0; k < c.ChangedBehind; ++k) {
        ChangeKindBehind(cursor, expected.front(), 1 - expected.front() % 2);
        expected.erase(expected.begin());
      }

      std::vector<uint8_t> buffer(cursor.RecordSize());
      cursor.SetToBegin();
      EXPECT_TRUE(cursor.AtBOF()) << name;
      EXPECT_EQ(cursor.AtEOF(), expected.empty()) << name;
      if (!expected.empty()) {
        EXPECT_EQ(CurrentCode(cursor), expected.front()) << name;
      }
      EXPECT_EQ(cursor.GetPriorRecord(buffer.data()), QDB_BOF) << name;
      if (!expected.empty()) {
        ASSERT_EQ(cursor.GetNextRecord(buffer.data()), 0) << name;
        EXPECT_EQ(CurrentCode(cursor), expected.front()) << name;
      }
      // Twice in a row, and again after a walk to the end.
      cursor.SetToBegin();
      EXPECT_EQ(WalkCodes(cursor), expected) << name;
      EXPECT_EQ(WalkCodes(cursor), expected) << name;
      EXPECT_EQ(cursor.GetNextRecord(buffer.data()), QDB_EOF) << name;
    }
  }
  engine.FilterIndexThreshhold = threshold;
}

// Reads that meet the first or last visible record: one past the end answers EOF and stays on the
// last visible record (again at a second read), a read back from there gives that record, and
// the same holds backward at the beginning; walks cross every leaf of a tree of several. A last
// record that stops passing the filter while the cursor stands on it leaves the cursor on the
// visible record before it.
TEST_F(CursorEdgesTest, ReadsPastEitherEndStayOnTheLastVisibleRecord) {
  const struct {
    const char* Name;
    int32_t Books;
    int32_t PageSize;  // the index page size, 0 for the default
    uint8_t Order;
    bool OddOnly;
    std::vector<int32_t> Range;  // codes low and high, none when empty
  } cases[] = {
      {"one leaf by code", kBooks, 0, kByCode, false, {}},
      {"one leaf by name, odd", kBooks, 0, kByName, true, {}},
      {"one leaf, range", kBooks, 0, kByCode, false, {4, 9}},
      {"leaves by code", 400, 1024, kByCode, false, {}},
      {"leaves by name", 400, 1024, kByName, false, {}},
      {"leaves by code, odd", 400, 1024, kByCode, true, {}},
      {"leaves, range and odd", 400, 1024, kByCode, true, {100, 300}},
  };
  int table = 0;
  for (const auto& c : cases) {
    TNewTableSettings settings;
    if (c.PageSize != 0) settings.IndexPageSize = c.PageSize;
    TDataCursor& cursor = OpenBooks(DefaultIndexes(), settings, "Bordas" + std::to_string(++table));
    for (int32_t code = 1; code <= c.Books; ++code) AddRow(cursor, {code, NameOf(code), code % 2});
    cursor.ForceRefresh();
    cursor.SetIndexPos(c.Order);
    SetCodeRange(cursor, c.Range);
    if (c.OddOnly) ActiveFilter(cursor, "Tipo = 1");
    std::vector<int32_t> expected;
    for (int32_t code = 1; code <= c.Books; ++code) {
      if (!c.Range.empty() && (code < c.Range[0] || code > c.Range[1])) continue;
      if (c.OddOnly && code % 2 != 1) continue;
      expected.push_back(code);
    }
    if (c.Order == kByName) std::reverse(expected.begin(), expected.end());

    std::vector<uint8_t> buffer(cursor.RecordSize());
    EXPECT_EQ(WalkCodes(cursor), expected) << c.Name;
    for (int read = 0; read < 2; ++read) {
      EXPECT_EQ(cursor.GetNextRecord(buffer.data()), QDB_EOF) << c.Name;
      EXPECT_TRUE(cursor.AtEOF()) << c.Name;
      EXPECT_FALSE(cursor.AtBOF()) << c.Name;
      EXPECT_EQ(CurrentCode(cursor), expected.back()) << c.Name;
    }
    std::vector<int32_t> back;
    while (cursor.GetPriorRecord(buffer.data()) == 0) back.push_back(CurrentCode(cursor));
    EXPECT_EQ(back, std::vector<int32_t>(expected.rbegin(), expected.rend())) << c.Name;
    for (int read = 0; read < 2; ++read) {
      EXPECT_TRUE(cursor.AtBOF()) << c.Name;
      EXPECT_FALSE(cursor.AtEOF()) << c.Name;
      EXPECT_EQ(CurrentCode(cursor), expected.front()) << c.Name;
      EXPECT_EQ(cursor.GetPriorRecord(buffer.data()), QDB_BOF) << c.Name;
    }
    ASSERT_EQ(cursor.GetNextRecord(buffer.data()), 0) << c.Name;
    EXPECT_EQ(CurrentCode(cursor), expected.front()) << c.Name;
    // From records across the leaves, each the first of its leaf at some point.
    for (size_t stop = 0; stop < expected.size(); stop += 3) {
      cursor.SetToBegin();
      for (size_t k = 0; k <= stop; ++k) ASSERT_EQ(cursor.GetNextRecord(buffer.data()), 0);
      ASSERT_EQ(CurrentCode(cursor), expected[stop]) << c.Name;
      cursor.SetToBegin();
      EXPECT_EQ(CurrentCode(cursor), expected.front()) << c.Name << " from " << expected[stop];
      ASSERT_EQ(cursor.GetNextRecord(buffer.data()), 0) << c.Name;
      EXPECT_EQ(CurrentCode(cursor), expected.front()) << c.Name << " from " << expected[stop];
    }
    // A record written before the first between the beginning and the read is read first (the
    // filter is not told of it here).
    cursor.SetToBegin();
    const int32_t before = c.Order == kByName ? 999 : 0;
    if (c.Range.empty() && !c.OddOnly) {
      AddRow(cursor, {before, NameOf(before), 1});
      ASSERT_EQ(cursor.GetNextRecord(buffer.data()), 0) << c.Name;
      EXPECT_EQ(CurrentCode(cursor), before) << c.Name;
      DeleteRow(cursor, cursor.PhysicalRecordNumber());
    }

    // The last visible record fails the filter while the cursor stands on it.
    if (!c.OddOnly) continue;
    cursor.SetToEnd();
    ASSERT_EQ(cursor.GetPriorRecord(buffer.data()), 0) << c.Name;
    ASSERT_EQ(CurrentCode(cursor), expected.back()) << c.Name;
    const int32_t number = cursor.PhysicalRecordNumber();
    ChangeKind(cursor, number, 0);
    EXPECT_EQ(cursor.GetNextRecord(buffer.data()), QDB_EOF) << c.Name;
    EXPECT_EQ(CurrentCode(cursor), expected[expected.size() - 2]) << c.Name;
  }
}

}  // namespace
}  // namespace qdb
