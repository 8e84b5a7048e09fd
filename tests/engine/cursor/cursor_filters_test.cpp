#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/base/error_codes.h"
#include "engine/expr/expression_tree.h"
#include "engine/storage/data_engine.h"
#include "tests/engine/cursor/filter_test_support.h"

namespace qdb {
namespace {

using cursor_testing::EngineErrorOf;
using filter_testing::FilterTest;
using filter_testing::kByCode;
using filter_testing::kByName;
using filter_testing::kCode;
using filter_testing::kKind;
using filter_testing::kName;
using filter_testing::TRow;

class CursorFiltersTest : public FilterTest {
 protected:
  // Codes 1 .. count, names "N<code>", kinds code mod 2.
  TDataCursor& OpenNumbered(int32_t count) {
    TDataCursor& cursor = OpenBooks();
    for (int32_t code = 1; code <= count; ++code)
      AddRow(cursor, {code, "N" + std::to_string(code), code % 2});
    cursor.ForceRefresh();
    return cursor;
  }

  // A book coded `code` in group code mod 5, named "G<group>"; groups[code] keeps its group
  // (groups[0] unused, -1 once the test deletes it).
  void AddGroupedBook(TDataCursor& cursor, std::vector<int32_t>& groups, int32_t code) {
    groups.push_back(code % 5);
    AddRow(cursor, {code, "G" + std::to_string(code % 5), 0});
  }

  // Books 1 .. 40 in their groups, indexed by name.
  TDataCursor& OpenGroupedBooks(std::vector<int32_t>& groups) {
    TDataCursor& cursor = OpenBooks({{.Name = "PorNome", .Fields = {kName}}});
    groups.assign(1, 0);
    for (int32_t code = 1; code <= 40; ++code) AddGroupedBook(cursor, groups, code);
    cursor.ForceRefresh();
    return cursor;
  }
};

// The engine's settings are shared by every test: each test that changes one gives it back.
class EngineSetting {
 public:
  template <typename T>
  EngineSetting(T& setting, T value)
      : restore_([&setting, former = setting] { setting = former; }) {
    setting = value;
  }
  ~EngineSetting() { restore_(); }

 private:
  std::function<void()> restore_;
};

TEST_F(CursorFiltersTest, SixtyFourFiltersAtMostAndRoomAgainAfterADrop) {
  TDataCursor& cursor = OpenNumbered(3);
  std::vector<int32_t> handles;
  for (int i = 0; i < TDataCursor::kMaxFilters; ++i)
    handles.push_back(AddTextFilter(cursor, "Codigo > " + std::to_string(i)));
  EXPECT_EQ(EngineErrorOf([&] { AddTextFilter(cursor, "Codigo > 0"); }),
            "9482: QDB Engine Error # 9482 Too many filters defined for the table 'Acervo'");
  cursor.DropFilter(handles[10]);
  EXPECT_EQ(AddTextFilter(cursor, "Codigo > 0"), handles[10]);
  EXPECT_EQ(cursor.Filters().size(), 64u);
  cursor.DropFilter(0);
  EXPECT_TRUE(cursor.Filters().empty());
  EXPECT_EQ(
      EngineErrorOf([&] { cursor.ActivateFilter(handles[0]); }),
      "10050: QDB Engine Error # 10050 Invalid filter handle specified for the table 'Acervo'");
}

TEST_F(CursorFiltersTest, BadFiltersAreRefusedWithTheirPlaceAndLeaveNothingBehind) {
  TDataCursor& cursor = OpenNumbered(3);
  struct Case {
    const char* Text;
    const char* Error;
  };
  const Case cases[] = {
      {"Codigo + 1",
       "filter expression must be a boolean expression in filter expression at line 1, "
       "column 10"},
      {"Codigo = 1 AND\n  Tipo = ", "Missing expression in filter expression at line 2, column 10"},
      {"Desconhecido = 1",
       "Expected column name but instead found Desconhecido in filter expression at line 1, "
       "column 1"},
  };
  const std::string prefix =
      "10051: QDB Engine Error # 10051 Filter error for the table 'Acervo' - ";
  for (const Case& c : cases)
    EXPECT_EQ(EngineErrorOf([&] { AddTextFilter(cursor, c.Text); }), prefix + c.Error) << c.Text;
  EXPECT_EQ(EngineErrorOf([&] { cursor.AddFilter({}, {}); }),
            prefix + "invalid filter specified at line 0, column 0");
  EXPECT_TRUE(cursor.Filters().empty());
  EXPECT_FALSE(cursor.FiltersInEffect());
}

// A condition without a field is evaluated once: false reads no record, true reads each slot only
// to leave the deleted ones out.
TEST_F(CursorFiltersTest, AConstantConditionReadsNoRecordOrOnlyTheSlots) {
  TDataCursor& cursor = OpenNumbered(20);
  DeleteRow(cursor, 7);
  const int32_t never = AddTextFilter(cursor, "1 = 2");
  int64_t before = RecordReads(cursor);
  cursor.ActivateFilter(never);
  EXPECT_EQ(RecordReads(cursor) - before, 0);
  EXPECT_EQ(cursor.RecordCount(), 0);
  cursor.DropFilter(never);

  const int32_t always = AddTextFilter(cursor, "2 > 1");
  before = RecordReads(cursor);
  cursor.ActivateFilter(always);
  // Each of the 20 slots once, then the current record found again.
  EXPECT_LE(RecordReads(cursor) - before, 20 + 4);
  EXPECT_EQ(cursor.RecordCount(), 19);
  EXPECT_EQ(VisibleCodes(cursor).count(7), 0u);
}

TEST_F(CursorFiltersTest, AConstantOnTheLeftIsTurnedRoundOnlyAtTheTop) {
  TDataCursor& cursor = OpenNumbered(10);
  const TFilter& top = cursor.FindFilter(AddTextFilter(cursor, "5 < Codigo"));
  EXPECT_EQ(ExpressionToText(top.FilterTokens()), "Codigo > 5");
  const TFilter& negated = cursor.FindFilter(AddTextFilter(cursor, "NOT (5 < Codigo)"));
  EXPECT_EQ(ExpressionToText(negated.FilterTokens()), "NOT Codigo > 5");
  const TFilter& under = cursor.FindFilter(
      AddTextFilter(cursor, "Nome = 'N3' AND 5 < Codigo", {.CalculateCosts = false}));
  EXPECT_EQ(ExpressionToText(under.FilterTokens()), "Nome = 'N3' AND 5 < Codigo");
  cursor.ActivateFilter(0);
  EXPECT_EQ(cursor.RecordCount(), 0);
}

bool AskAndRemember(void* ClientData, TDataCursor& Cursor, int32_t, const uint8_t* RecordBuffer,
                    int32_t) {
  int32_t code = 0;
  Cursor.GetField(kCode, RecordBuffer, &code);
  static_cast<std::vector<int32_t>*>(ClientData)->push_back(code);
  return code % 3 != 0;
}

TEST_F(CursorFiltersTest, ACallbackAfterTwoFiltersIsAskedOnlyAboutTheirSurvivors) {
  TDataCursor& cursor = OpenNumbered(40);
  std::vector<int32_t> asked;
  const int32_t callback =
      cursor.AddFilter({.Callback = AskAndRemember, .ClientData = &asked}, {.UseExisting = true});
  AddTextFilter(cursor, "Codigo <= 20");
  AddTextFilter(cursor, "Tipo = 0");
  // The record-event filter goes after the filters it builds on.
  EXPECT_EQ(cursor.Filters().back()->Handle(), callback);
  cursor.ActivateFilter(0);
  EXPECT_EQ(asked, (std::vector<int32_t>{2, 4, 6, 8, 10, 12, 14, 16, 18, 20}));
  EXPECT_EQ(VisibleCodes(cursor), (std::set<int32_t>{2, 4, 8, 10, 14, 16, 20}));
  EXPECT_EQ(cursor.FilterOptimizeLevel(), olPartial);
}

TEST_F(CursorFiltersTest, TheKeyListIsKeptForOnePercentOfTheSlots) {
  TDataCursor& cursor = OpenNumbered(1000);
  const int32_t ten = ActiveFilter(cursor, "Codigo <= 10");
  EXPECT_EQ(cursor.RecordCount(), 10);
  EXPECT_EQ(cursor.FilterKeys().size(), 10u);
  cursor.DropFilter(ten);
  ActiveFilter(cursor, "Codigo <= 11");
  EXPECT_EQ(cursor.RecordCount(), 11);
  EXPECT_TRUE(cursor.FilterKeys().empty());
}

bool CountingCallback(void* ClientData, TDataCursor&, int32_t, const uint8_t*, int32_t) {
  ++*static_cast<int32_t*>(ClientData);
  return true;
}

TEST_F(CursorFiltersTest, WritesAndDeletesKeepTheVisibleSetWithoutARebuild) {
  TDataCursor& cursor = OpenNumbered(1000);
  int32_t asked = 0;
  ActiveFilter(cursor, "Codigo <= 10 AND Tipo = 0");
  cursor.ActivateFilter(cursor.AddFilter({.Callback = CountingCallback, .ClientData = &asked},
                                         {.UseExisting = true}));
  ASSERT_EQ(cursor.RecordCount(), 5);
  ASSERT_EQ(cursor.FilterKeys().size(), 5u);
  asked = 0;
  DeleteRow(cursor, 4);
  EXPECT_EQ(cursor.RecordCount(), 4);
  EXPECT_EQ(cursor.FilterKeys().size(), 4u);
  EXPECT_EQ(asked, 0);
  // A changed record is asked about alone; one that no longer passes leaves the key list.
  ChangeKind(cursor, 6, 1);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(cursor.RecordCount(), 3);
  EXPECT_EQ(cursor.FilterKeys().size(), 3u);
  ChangeKind(cursor, 6, 0);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(cursor.FilterKeys().size(), 4u);
  EXPECT_EQ(WalkCodes(cursor), (std::vector<int32_t>{2, 6, 8, 10}));
}

// The visibility check of the current record asks every active filter and the range again and
// brings their bits up to date; a deleted record is visible to none.
TEST_F(CursorFiltersTest, VerifyingARecordAsksTheFiltersAndTheRangeAgain) {
  TDataCursor& cursor = OpenNumbered(20);
  std::vector<uint8_t> low = RowRecord(cursor, {5, "", 0});
  std::vector<uint8_t> high = RowRecord(cursor, {15, "", 0});
  cursor.SetRange({.BeginBuffer = low.data(), .EndBuffer = high.data()});
  const int32_t even = ActiveFilter(cursor, "Tipo = 0");
  std::vector<uint8_t> record = RecordAt(cursor, 6);
  EXPECT_TRUE(cursor.VerifyRangeAndFilters(6, record.data()));
  Put(cursor, record, kKind, 1);
  EXPECT_FALSE(cursor.VerifyRangeAndFilters(6, record.data()));
  EXPECT_FALSE(cursor.FindFilter(even).FilterBitmap().BitSet(6));
  Put(cursor, record, kKind, 0);
  Put(cursor, record, kCode, 16);
  EXPECT_FALSE(cursor.VerifyRangeAndFilters(6, record.data()));
  EXPECT_TRUE(cursor.FindFilter(even).FilterBitmap().BitSet(6));
  record = RecordAt(cursor, 8);
  record[0] = 1;
  EXPECT_FALSE(cursor.VerifyRangeAndFilters(8, record.data()));
  EXPECT_FALSE(cursor.FindFilter(even).FilterBitmap().BitSet(8));
  cursor.SetIndexPos(kPhysicalOrderPos);
  EXPECT_TRUE(cursor.VerifyRangeAndFilters(8, record.data()));
}

// A record another cursor changed without this one hearing of it still has its bit and its key
// list entry; the read that stands on it finds that it fails and drops it from both.
TEST_F(CursorFiltersTest, ARecordChangedBehindTheCursorLeavesTheCountAndTheKeyListWhenMetAgain) {
  const struct {
    const char* Filter;
    size_t Listed;  // key list entries after the walk
  } cases[] = {{"Tipo = 0 AND Codigo <= 20", 8}, {"Tipo = 0 AND Codigo <= 200", 0}};
  int table = 0;
  for (const auto& c : cases) {
    TDataCursor& cursor = OpenBooks(DefaultIndexes(), {}, "Acervo" + std::to_string(++table));
    for (int32_t code = 1; code <= 1000; ++code)
      AddRow(cursor, {code, "N" + std::to_string(code), code % 2});
    ActiveFilter(cursor, c.Filter);
    const int32_t count = cursor.RecordCount();
    // Record 6 in the middle of the walk, record 20 at its end, written into their slots.
    for (int32_t number : {6, 20}) {
      std::vector<uint8_t> record = RecordAt(cursor, number);
      Put(cursor, record, kKind, 1);
      TRecordPin slot = cursor.GetRecord(number, 0, false);
      std::copy_n(record.data(), cursor.PhysicalRecordSize(), slot->Buffer());
      slot->SetIsDirty(true);
    }
    ASSERT_EQ(cursor.RecordCount(), count) << c.Filter;
    const std::vector<int32_t> codes = WalkCodes(cursor);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 6), 0) << c.Filter;
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 20), 0) << c.Filter;
    EXPECT_EQ(cursor.RecordCount(), count - 2) << c.Filter;
    EXPECT_EQ(static_cast<int32_t>(codes.size()), count - 2) << c.Filter;
    EXPECT_EQ(cursor.FilterKeys().size(), c.Listed) << c.Filter;
    // Backward from the end the same records are met.
    std::vector<uint8_t> buffer(cursor.RecordSize());
    cursor.SetToEnd();
    int32_t back = 0;
    while (cursor.GetPriorRecord(buffer.data()) == 0) ++back;
    EXPECT_EQ(back, count - 2) << c.Filter;
  }
}

TEST_F(CursorFiltersTest, ActivatingAllWithoutFiltersDependsOnTheOrder) {
  TDataCursor& cursor = OpenNumbered(5);
  cursor.ActivateFilter(0);
  EXPECT_FALSE(cursor.FiltersInEffect());
  EXPECT_EQ(cursor.RecordCount(), 5);
  cursor.SetIndexPos(kPhysicalOrderPos);
  cursor.ActivateFilter(0);
  EXPECT_TRUE(cursor.FiltersInEffect());
  EXPECT_EQ(cursor.RecordCount(), 5);
  DeleteRow(cursor, 2);
  EXPECT_EQ(cursor.RecordCount(), 4);
  EXPECT_EQ(WalkCodes(cursor), (std::vector<int32_t>{1, 3, 4, 5}));
  // Filters in physical order, and back to all the slots not deleted.
  ActiveFilter(cursor, "Tipo = 1");
  EXPECT_EQ(WalkCodes(cursor), (std::vector<int32_t>{1, 3, 5}));
  cursor.DeactivateFilter(0);
  EXPECT_EQ(WalkCodes(cursor), (std::vector<int32_t>{1, 3, 4, 5}));
}

TEST_F(CursorFiltersTest, ResetFilterTakesTheOuterValueAgain) {
  TDataCursor& cursor = OpenNumbered(10);
  const int32_t handle = ActiveFilter(cursor, "Codigo = 3");
  TExpToken* constant = cursor.FindFilter(handle).FilterTokens()->Right();
  // An outer value as the SQL engine's joins link it: a field of another row.
  TExpToken outer;
  outer.TokenType = etFIELD;
  outer.FieldNumber = kCode;
  outer.DataType = kTypeInteger;
  outer.SetDataSize(4);
  constant->ParamExpToken = &outer;
  std::vector<uint8_t> row = RecordAt(cursor, 8);
  cursor.ResetFilter(handle, row.data(), &cursor, TDataCursor::GetFilterFieldValue, 0);
  EXPECT_EQ(VisibleCodes(cursor), (std::set<int32_t>{8}));
  constant->ParamExpToken = nullptr;
}

// A join resets its filter for every outer row. An equality on an indexed field (alone, or ANDed
// with a condition read on its records) is answered from its keys and only the bits of the
// former value are cleared: nothing of an earlier value may stay visible, whatever changed the
// bits between two resets.
TEST_F(CursorFiltersTest, ResettingAnEqualityLeavesNothingOfTheFormerValue) {
  struct TBook {
    int32_t Group;
    int32_t Kind;
    bool Deleted = false;
  };
  for (const bool withKind : {false, true}) {
    SCOPED_TRACE(withKind ? "with a condition on the kind" : "the equality alone");
    TDataCursor& cursor =
        OpenBooks({{.Name = "PorNome", .Fields = {kName}}}, {}, withKind ? "ComTipo" : "SemTipo");
    std::vector<TBook> books(1);  // by code, which is also the record number
    const auto addBook = [&](int32_t code) {
      books.push_back({code % 4, (code / 4) % 2});
      AddRow(cursor, {code, "G" + std::to_string(code % 4), books.back().Kind});
    };
    for (int32_t code = 1; code <= 40; ++code) addBook(code);
    cursor.ForceRefresh();
    EngineSetting listed(GetDataEngine().FilterIndexThreshhold, uint8_t{100});
    const int32_t handle =
        ActiveFilter(cursor, withKind ? "Nome = 'G0' AND Tipo = 0" : "Nome = 'G0'");
    TExpToken* equality = cursor.FindFilter(handle).FilterTokens();
    if (withKind) equality = equality->Left();
    ASSERT_EQ(equality->Left()->FieldNumber, kName);
    TExpToken outer;
    outer.TokenType = etFIELD;
    outer.FieldNumber = kName;
    outer.DataType = kTypeString;
    outer.SetDataSize(cursor.GetPhysicalFieldDefinition(kName)->DataSize);
    equality->Right()->ParamExpToken = &outer;
    // The walk would mend a stale bit as it meets its record: the set is looked at first.
    const auto expectGroup = [&](int32_t group, const std::string& when) {
      std::vector<uint8_t> row = RowRecord(cursor, {0, "G" + std::to_string(group), 0});
      cursor.ResetFilter(handle, row.data(), &cursor, TDataCursor::GetFilterFieldValue, 0);
      std::vector<int32_t> codes;
      for (int32_t code = 1; code < static_cast<int32_t>(books.size()); ++code)
        if (!books[code].Deleted && books[code].Group == group &&
            (!withKind || books[code].Kind == 0))
          codes.push_back(code);
      EXPECT_EQ(VisibleCodes(cursor), std::set<int32_t>(codes.begin(), codes.end())) << when;
      EXPECT_EQ(cursor.RecordCount(), static_cast<int32_t>(codes.size())) << when;
      EXPECT_EQ(cursor.FilterKeys().size(), codes.size()) << when;
      EXPECT_EQ(WalkCodes(cursor), codes) << when;
    };
    for (const int32_t group : {1, 2, 9, 1, 3}) expectGroup(group, "G" + std::to_string(group));
    // Between two resets a write sets a bit of its own and a delete clears one; a record added
    // after the last reset makes the bitmaps grow.
    ChangeKind(cursor, 7, 0);
    books[7].Kind = 0;
    DeleteRow(cursor, 11);
    books[11].Deleted = true;
    expectGroup(2, "after a write and a delete");
    expectGroup(3, "the written and the deleted record's group");
    addBook(41);
    expectGroup(1, "after an append");
    equality->Right()->ParamExpToken = nullptr;
  }
}

// An IN list on an indexed field is answered from the keys of its values as an equality is: reset
// for each outer row, nothing of an earlier row's values may stay in the set, its count or its
// key list, a value listed twice gives its records once, and a write, a delete or an append
// between two resets is seen.
TEST_F(CursorFiltersTest, ResettingAnInListLeavesNothingOfTheFormerValues) {
  std::vector<int32_t> groups;  // by code, which is also the record number
  TDataCursor& cursor = OpenGroupedBooks(groups);
  EngineSetting listed(GetDataEngine().FilterIndexThreshhold, uint8_t{100});
  const int32_t handle = ActiveFilter(cursor, "Nome IN ('G0', 'G3')");
  TExpToken* list = cursor.FindFilter(handle).FilterTokens();
  ASSERT_EQ(list->TokenOperator, eoIN);
  // The first value follows the outer row; the second stays 'G3'.
  TExpToken outer;
  outer.TokenType = etFIELD;
  outer.FieldNumber = kName;
  outer.DataType = kTypeString;
  outer.SetDataSize(cursor.GetPhysicalFieldDefinition(kName)->DataSize);
  list->GetArgumentExpToken(1)->ParamExpToken = &outer;
  const auto expectGroups = [&](int32_t group, const std::string& when) {
    std::vector<uint8_t> row = RowRecord(cursor, {0, "G" + std::to_string(group), 0});
    cursor.ResetFilter(handle, row.data(), &cursor, TDataCursor::GetFilterFieldValue, 0);
    std::vector<int32_t> codes;
    for (int32_t code = 1; code < static_cast<int32_t>(groups.size()); ++code)
      if (groups[code] == group || groups[code] == 3) codes.push_back(code);
    EXPECT_EQ(VisibleCodes(cursor), std::set<int32_t>(codes.begin(), codes.end())) << when;
    EXPECT_EQ(cursor.RecordCount(), static_cast<int32_t>(codes.size())) << when;
    EXPECT_EQ(cursor.FilterKeys().size(), codes.size()) << when;
    EXPECT_EQ(WalkCodes(cursor), codes) << when;
  };
  for (const int32_t group : {1, 2, 9, 3, 1}) expectGroups(group, "G" + std::to_string(group));
  // A write sets a bit of its own and a delete clears one; an append makes the bitmaps grow.
  ChangeKind(cursor, 7, 1);
  DeleteRow(cursor, 11);
  groups[11] = -1;
  expectGroups(2, "after a write and a delete");
  expectGroups(1, "the deleted record's group");
  AddGroupedBook(cursor, groups, 41);
  expectGroups(1, "after an append");
  list->GetArgumentExpToken(1)->ParamExpToken = nullptr;
}

// A statement run again drops its filters and adds them anew: the bitmap a dropped list leaves
// serves the next one without a bit of its former records, whatever was written, deleted or
// appended meanwhile.
TEST_F(CursorFiltersTest, AFilterAddedAfterADropShowsNoneOfTheDroppedFiltersRecords) {
  std::vector<int32_t> groups;  // by code, which is also the record number
  TDataCursor& cursor = OpenGroupedBooks(groups);
  EngineSetting listed(GetDataEngine().FilterIndexThreshhold, uint8_t{100});
  struct TStep {
    std::string change;
    std::string filter;
    std::set<int32_t> groups;
    std::set<int32_t> codes{};  // beside the groups'
  };
  const std::vector<TStep> steps = {
      {"", "Nome IN ('G0', 'G3')", {0, 3}},
      {"", "Nome IN ('G1')", {1}},
      {"", "Nome = 'G2'", {2}},
      {"", "Nome IN ('G2', 'G9', 'G2')", {2}},
      {"write", "Nome IN ('G4', 'G0')", {4, 0}},
      {"delete", "Nome IN ('G1', 'G2')", {1, 2}},
      {"append", "Nome IN ('G1', 'G3')", {1, 3}},
      {"", "Nome IN ('G0')", {0}},
      // An OR of equalities is listed as the IN list it stands for.
      {"", "Nome = 'G1' OR Nome = 'G4' OR Nome = 'G9'", {1, 4}},
      {"", "Nome = 'G2' OR Codigo = 5", {2}, {5}},
      {"", "Nome = 'G3' OR Nome = 'G3'", {3}},
      // A branch no key serves is read record by record.
      {"", "Nome = 'G1' OR Tipo = 1", {1}, {3}},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.change + " " + step.filter);
    if (step.change == "write") ChangeKind(cursor, 3, 1);
    if (step.change == "delete") {
      DeleteRow(cursor, 6);
      groups[6] = -1;
    }
    if (step.change == "append") AddGroupedBook(cursor, groups, 41);
    cursor.DropFilter(0);
    ActiveFilter(cursor, step.filter);
    std::set<int32_t> codes = step.codes;
    for (int32_t code = 1; code < static_cast<int32_t>(groups.size()); ++code)
      if (step.groups.count(groups[code]) != 0) codes.insert(code);
    EXPECT_EQ(VisibleCodes(cursor), codes);
    EXPECT_EQ(cursor.RecordCount(), static_cast<int32_t>(codes.size()));
    EXPECT_EQ(cursor.FilterKeys().size(), codes.size());
  }
}

// Two comparisons of one field, both served or the wide one left by the optimiser to be read on
// the narrow one's records, are answered as the one range both select; what no key can stand
// for (a fraction, NULL) is still read record by record.
TEST_F(CursorFiltersTest, TwoComparisonsOfOneFieldSelectTheRangeBetweenThem) {
  TDataCursor& cursor = OpenNumbered(1000);
  AddRow(cursor, {std::nullopt, "Sem", 0});
  cursor.ForceRefresh();
  const auto codes = [](int32_t first, int32_t last) {
    std::vector<int32_t> result;
    for (int32_t code = first; code <= last; ++code) result.push_back(code);
    return result;
  };
  struct TCase {
    std::string Filter;
    std::vector<int32_t> Codes;
  };
  const std::vector<TCase> cases = {
      {"Codigo >= 2 AND Codigo <= 10", codes(2, 10)},
      {"Codigo <= 10 AND Codigo >= 2", codes(2, 10)},
      {"Codigo > 2 AND Codigo < 10", codes(3, 9)},
      {"Codigo >= 10 AND Codigo <= 2", {}},
      {"Codigo = 5 AND Codigo >= 5", {5}},
      {"Codigo = 5 AND Codigo > 5", {}},
      {"Codigo <= 3 AND Codigo > 0", codes(1, 3)},
      {"Codigo >= 2 AND Codigo <= 10.5", codes(2, 10)},
      {"Codigo <= 3 AND Codigo <> 2", {1, 3}},
      {"Codigo <= 3 AND Codigo >= NULL", {}},
      {"Codigo >= 400 AND Codigo <= 600", codes(400, 600)},
      {"Codigo < 600 AND Codigo > 400", codes(401, 599)},
      {"Codigo >= 600 AND Codigo <= 400", {}},
      // Texts in their order: N51 lies between N500 and N6.
      {"Nome >= 'N500' AND Nome < 'N6'",
       [&] {
         std::vector<int32_t> both = codes(51, 59);
         for (const int32_t code : codes(500, 599)) both.push_back(code);
         return both;
       }()},
  };
  for (const TCase& c : cases) {
    const int32_t handle = ActiveFilter(cursor, c.Filter);
    // Before the walk, which would mend a wrong bit as it meets its record.
    EXPECT_EQ(VisibleCodes(cursor), std::set<int32_t>(c.Codes.begin(), c.Codes.end())) << c.Filter;
    EXPECT_EQ(cursor.RecordCount(), static_cast<int32_t>(c.Codes.size())) << c.Filter;
    EXPECT_EQ(WalkCodes(cursor), c.Codes) << c.Filter;
    cursor.DropFilter(handle);
  }
}

// ---- navigation ----

TEST_F(CursorFiltersTest, MoveByFiveOverEverySecondRecordCrossesTenKeys) {
  TDataCursor& cursor = OpenNumbered(60);
  ActiveFilter(cursor, "Tipo = 0");
  ASSERT_TRUE(cursor.FilterKeys().empty());
  cursor.SetToRecordNumber(10);
  ASSERT_EQ(CurrentCode(cursor), 10);
  const int64_t from = cursor.SequenceNumber();
  cursor.MoveBy(5);
  cursor.RefreshCurrentRecord(kDirectionForward);
  EXPECT_EQ(cursor.SequenceNumber() - from, 10);
  EXPECT_EQ(CurrentCode(cursor), 20);
  cursor.MoveBy(-5);
  EXPECT_EQ(cursor.SequenceNumber(), from);
}

// The same moves through the key list and through the bitmap.
TEST_F(CursorFiltersTest, TheKeyListAndTheBitmapShowTheSameRecords) {
  TDataCursor& cursor = OpenNumbered(300);
  std::vector<std::vector<int32_t>> seen;
  for (uint8_t threshold : {uint8_t{0}, uint8_t{100}}) {
    EngineSetting setting(GetDataEngine().FilterIndexThreshhold, threshold);
    cursor.SetIndexPos(kByName);
    const int32_t handle = ActiveFilter(cursor, "Codigo BETWEEN 100 AND 130 AND Tipo = 1");
    EXPECT_EQ(cursor.FilterKeys().empty(), threshold == 0);
    std::vector<int32_t> codes = WalkCodes(cursor);
    auto note = [&] {
      cursor.RefreshCurrentRecord(kDirectionForward);
      codes.push_back(CurrentCode(cursor));
      codes.push_back(cursor.AtBOF() ? 1 : 0);
      codes.push_back(cursor.AtEOF() ? 1 : 0);
    };
    cursor.GoToLastKey();
    note();
    cursor.GoToFirstKey();
    note();
    for (int32_t n : {3, 4, -2, 100, -100}) {
      cursor.MoveBy(n);
      note();
    }
    for (int32_t n : {1, 50, 51, 52, 130, 1000}) {
      cursor.GoToSequenceNumber(n);
      note();
    }
    std::vector<uint8_t> record = RowRecord(cursor, {0, "N113", 0});
    EXPECT_TRUE(cursor.Find(record.data(), {.SearchFieldCount = 1}, nullptr));
    note();
    record = RowRecord(cursor, {0, "N114", 0});
    EXPECT_FALSE(cursor.Find(record.data(), {.SearchFieldCount = 1}, nullptr));
    note();
    seen.push_back(codes);
    cursor.DropFilter(handle);
  }
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(seen[0].front(), 101);
}

// Reads that leave the cursor on the entry it stands on (a step past either end, the first read
// after the beginning was found, a filter activated or dropped without finding the current record
// again) answer through the key list as through the bitmap: the same record, flags and number,
// also when the record stood on was deleted meanwhile.
TEST_F(CursorFiltersTest, ReadsThatStayOnAnEntryAnswerAlikeThroughTheKeyListAndTheBitmap) {
  std::vector<std::vector<int64_t>> seen;
  for (const uint8_t threshold : {uint8_t{0}, uint8_t{100}}) {
    EngineSetting setting(GetDataEngine().FilterIndexThreshhold, threshold);
    TDataCursor& cursor = OpenBooks(DefaultIndexes(), {}, "Lista" + std::to_string(threshold));
    for (int32_t code = 1; code <= 300; ++code)
      AddRow(cursor, {code, "N" + std::to_string(code), code % 2});
    cursor.ForceRefresh();
    std::vector<uint8_t> buffer(cursor.RecordSize());
    std::vector<int64_t> steps;
    const auto note = [&](uint16_t code) {
      int32_t read = 0;
      steps.push_back(code != 0 || cursor.GetField(kCode, buffer.data(), &read) ? -1 : read);
      steps.push_back(CurrentCode(cursor));
      steps.push_back(cursor.AtBOF() ? 1 : 0);
      steps.push_back(cursor.AtEOF() ? 1 : 0);
      steps.push_back(cursor.RecordNumber());
    };
    const auto next = [&] { note(cursor.GetNextRecord(buffer.data())); };
    const auto prior = [&] { note(cursor.GetPriorRecord(buffer.data())); };
    const int32_t handle = ActiveFilter(cursor, "Codigo BETWEEN 100 AND 130 AND Tipo = 1");
    EXPECT_EQ(cursor.FilterKeys().empty(), threshold == 0);
    cursor.SetToBegin();
    next();
    prior();
    prior();
    next();
    next();
    cursor.SetToEnd();
    next();
    next();
    prior();
    prior();
    // The record stood on goes: the next read passes over its place.
    DeleteRow(cursor, 127);
    next();
    prior();
    cursor.DropFilter(handle, false);
    cursor.ActivateFilter(AddTextFilter(cursor, "Codigo BETWEEN 200 AND 205"), false);
    cursor.SetToBegin();
    for (int i = 0; i < 8; ++i) next();
    cursor.DropFilter(0, false);
    cursor.SetToEnd();
    prior();
    prior();
    seen.push_back(steps);
  }
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(seen[0][0], 101);
  EXPECT_EQ(seen[0][5 * 4], 103);
}

// ---- locate ----

TEST_F(CursorFiltersTest, LocateWithoutAnIndexHonoursTheRangeAndReturnsWhenNothingIsFound) {
  TDataCursor& cursor = OpenNumbered(30);
  std::vector<uint8_t> low = RowRecord(cursor, {11, "", 0});
  std::vector<uint8_t> high = RowRecord(cursor, {20, "", 0});
  cursor.SetRange({.BeginBuffer = low.data(), .EndBuffer = high.data()});
  ASSERT_TRUE(cursor.SetToRecordNumber(3));
  ASSERT_EQ(CurrentCode(cursor), 13);
  TDataCursor::TFieldsLookup kinds{.NumberOfFields = 1};
  kinds.Fields[0] = kKind;
  std::vector<uint8_t> wanted = RowRecord(cursor, {0, "", 0});
  std::vector<uint8_t> found(cursor.RecordSize());
  EXPECT_TRUE(cursor.Locate(kinds, wanted.data(), found.data()));
  EXPECT_EQ(CurrentCode(cursor), 12);
  int32_t code = 0;
  cursor.GetField(kCode, found.data(), &code);
  EXPECT_EQ(code, 12);
  EXPECT_TRUE(cursor.Filters().empty());
  EXPECT_EQ(cursor.RecordCount(), 10);

  // Kind 7 exists only outside the range.
  ChangeKind(cursor, 25, 7);
  cursor.SetToRecordNumber(5);
  std::vector<uint8_t> missing = RowRecord(cursor, {0, "", 7});
  EXPECT_FALSE(cursor.Locate(kinds, missing.data(), nullptr));
  EXPECT_EQ(CurrentCode(cursor), 15);
  EXPECT_TRUE(cursor.Filters().empty());
  EXPECT_EQ(cursor.RecordCount(), 10);
}

// ---- two processes ----

struct TLongScan {
  storage_testing::THelperProcess* Helper = nullptr;
  int32_t Asked = 0;
  std::string Answer{};
  bool AnsweredWithoutLock = false;
};

// Asks the other process to delete a record further on, and waits for its answer at the first
// record the scan evaluates without holding the table read lock.
bool AskWhileScanning(void* ClientData, TDataCursor& Cursor, int32_t, const uint8_t* RecordBuffer,
                      int32_t) {
  auto& scan = *static_cast<TLongScan*>(ClientData);
  if (scan.Asked++ == 0) scan.Helper->Send("deletecode Acervo 250");
  if (scan.Answer.empty() && !Cursor.HoldsReadLock()) {
    scan.Answer = scan.Helper->Answer();
    scan.AnsweredWithoutLock = scan.Asked < 250;
  }
  int32_t code = 0;
  Cursor.GetField(kCode, RecordBuffer, &code);
  return code % 2 == 0;
}

TEST_F(CursorFiltersTest, AnotherProcessWritesDuringALongScanAndItsDeleteIsLeftOut) {
  TDataCursor& writer = OpenNumbered(300);
  writer.CloseCursor(false);
  EngineSetting setting(GetDataEngine().MaxReadLockCount, uint16_t{10});
  storage_testing::THelperProcess helper(folder_.Path(), CURSOR_HELPER_PATH);
  TDataCursor& cursor = NewCursor("Acervo");
  cursor.OpenCursor();
  cursor.DataSession().SetStrictChangeDetection(true);
  TLongScan scan{&helper};
  cursor.ActivateFilter(cursor.AddFilter({.Callback = AskWhileScanning, .ClientData = &scan}, {}));
  EXPECT_EQ(scan.Answer, "ok");
  EXPECT_TRUE(scan.AnsweredWithoutLock);
  EXPECT_EQ(scan.Asked, 299);
  EXPECT_EQ(VisibleCodes(cursor).count(250), 0u);
  EXPECT_EQ(VisibleCodes(cursor).size(), 149u);
}

}  // namespace
}  // namespace qdb
