#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/expr/expression_tree.h"
#include "tests/engine/cursor/filter_test_support.h"

namespace qdb {
namespace {

using filter_testing::FilterTest;
using filter_testing::kCode;
using filter_testing::kKind;
using filter_testing::kName;
using filter_testing::TRow;

class FilterOptimizerTest : public FilterTest {
 protected:
  // The records a filter keeps, read from the visible set, and the same tree evaluated record by
  // record over every slot.
  struct TOutcome {
    std::set<int32_t> Served;
    std::set<int32_t> Evaluated;
  };
  TOutcome Apply(TDataCursor& cursor, const std::string& text, const TFilterOptions& options = {}) {
    const int32_t handle = ActiveFilter(cursor, text, options);
    TOutcome outcome;
    outcome.Served = VisibleCodes(cursor);
    TDataBitmap all;
    all.SetBitCount(cursor.PhysicalRecordsUsed());
    cursor.EvaluateFilterRecords(all, {cursor.FindFilter(handle).FilterTokens()}, eoNOTDEFINED);
    int32_t number = 0;
    while (all.NextBitSet(number)) outcome.Evaluated.insert(CodeAt(cursor, number));
    cursor.DropFilter(handle);
    return outcome;
  }

  // Each text at its level, keeping exactly its codes, served and evaluated alike.
  struct TCase {
    const char* Text;
    std::set<int32_t> Codes;
    TOptimizeLevel Level = olFull;
  };
  void ExpectCases(TDataCursor& cursor, std::initializer_list<TCase> cases) {
    for (const TCase& c : cases) {
      EXPECT_EQ(LevelOf(cursor, c.Text), c.Level) << c.Text;
      const TOutcome outcome = Apply(cursor, c.Text);
      EXPECT_EQ(outcome.Served, c.Codes) << c.Text;
      EXPECT_EQ(outcome.Evaluated, c.Codes) << c.Text;
    }
  }

  TOptimizeLevel LevelOf(TDataCursor& cursor, const std::string& text,
                         const TFilterOptions& options = {}) {
    const int32_t handle = AddTextFilter(cursor, text, options);
    const TOptimizeLevel level = cursor.FindFilter(handle).OptimizeLevel();
    cursor.DropFilter(handle);
    return level;
  }
};

TEST_F(FilterOptimizerTest, LevelsFollowTheIndexesThatServeEachCondition) {
  TDataCursor& cursor = OpenBooks();
  for (int32_t code = 1; code <= 30; ++code)
    AddRow(cursor, {code, "N" + std::to_string(code), code % 3});
  cursor.ForceRefresh();
  struct Case {
    const char* Text;
    TOptimizeLevel Level;
    bool CaseInsensitive = false;
  };
  const Case cases[] = {
      {"Tipo = 1", olNone},
      {"Codigo = 1", olFull},
      {"NOT Codigo = 1", olPartial},
      {"Codigo = 1 OR Tipo = 1", olNone},
      {"Codigo = 1 AND Tipo = 1", olPartial},
      {"Codigo < 3 OR Codigo > 28", olFull},
      {"Codigo IN (1, 5, 7)", olFull},
      {"Codigo NOT BETWEEN 3 AND 27", olFull},
      {"Nome = 'N2'", olFull},
      {"Nome = 'n2'", olFull, true},
      {"Nome LIKE 'N2%'", olFull},
      {"Nome NOT LIKE 'N2%'", olPartial},
      {"Nome LIKE '%2'", olNone},
      {"UPPER(Nome) = UPPER('n2')", olFull},
      {"Codigo + 1 = 3", olNone},
  };
  for (const Case& c : cases) {
    const TFilterOptions options{.CaseInsensitive = c.CaseInsensitive};
    EXPECT_EQ(LevelOf(cursor, c.Text, options), c.Level) << c.Text;
    const TOutcome outcome = Apply(cursor, c.Text, options);
    EXPECT_EQ(outcome.Served, outcome.Evaluated) << c.Text;
    EXPECT_FALSE(outcome.Served.empty()) << c.Text;
  }
  AddTextFilter(cursor, "Tipo = 1");
  AddTextFilter(cursor, "Codigo > 3");
  EXPECT_EQ(cursor.FilterOptimizeLevel(), olPartial);
}

TEST_F(FilterOptimizerTest, ACaseInsensitiveEqualityNeedsAnIndexThatIgnoresCase) {
  TDataCursor& cursor =
      OpenBooks({{.Name = "PorNome", .Fields = {kName}},
                 {.Name = "PorTipo", .Fields = {kKind}, .CaseInsensitive = true}});
  AddRow(cursor, {1, "abc", 1});
  AddRow(cursor, {2, "ABC", 2});
  cursor.ForceRefresh();
  EXPECT_EQ(LevelOf(cursor, "Nome = 'abc'", {.CaseInsensitive = true}), olNone);
  EXPECT_EQ(LevelOf(cursor, "Nome = 'abc'"), olFull);
  // A number compares through any index whose first field it is.
  EXPECT_EQ(LevelOf(cursor, "Tipo = 2"), olFull);
  EXPECT_EQ(Apply(cursor, "Nome = 'abc'", {.CaseInsensitive = true}).Served,
            (std::set<int32_t>{1, 2}));
}

TEST_F(FilterOptimizerTest, TheSmallestKeyServesAndTheLowerPositionOnATie) {
  TDataCursor& cursor = OpenBooks({{.Name = "NomeTipo", .Fields = {kName, kKind}},
                                   {.Name = "NomeA", .Fields = {kName}},
                                   {.Name = "NomeB", .Fields = {kName}}});
  EXPECT_TRUE(cursor.ChangeToIndexForFields(kName, false, false));
  EXPECT_EQ(cursor.IndexPos(), 2);
  EXPECT_FALSE(cursor.ChangeToIndexForFields(kName, true, false));
  EXPECT_EQ(cursor.IndexPos(), 2);
  EXPECT_TRUE(cursor.ChangeToIndexForFields(kName, true, true));
  EXPECT_FALSE(cursor.ChangeToIndexForFields(kKind, false, false));
}

TEST_F(FilterOptimizerTest, NotLeavesDeletedSlotsOut) {
  TDataCursor& cursor = OpenBooks();
  for (int32_t code = 1; code <= 10; ++code) AddRow(cursor, {code, "x", 0});
  DeleteRow(cursor, 4);
  cursor.ForceRefresh();
  const TOutcome outcome = Apply(cursor, "NOT Codigo = 3");
  EXPECT_EQ(outcome.Served, (std::set<int32_t>{1, 2, 5, 6, 7, 8, 9, 10}));
}

// The unindexed side of an AND is evaluated only on the records the indexed side keeps, whichever
// side it was written on.
TEST_F(FilterOptimizerTest, AnAndReadsOnlyTheRecordsOfItsIndexedSide) {
  TDataCursor& cursor = OpenBooks();
  for (int32_t code = 1; code <= 400; ++code) AddRow(cursor, {code, "x", code % 2});
  cursor.ForceRefresh();
  const int32_t handle = AddTextFilter(cursor, "Tipo = 1 AND Codigo <= 10");
  const TFilter& filter = cursor.FindFilter(handle);
  EXPECT_EQ(filter.OptimizeLevel(), olPartial);
  EXPECT_TRUE(filter.Rewritten());
  EXPECT_EQ(ExpressionToText(filter.FilterTokens()), "Codigo <= 10 AND Tipo = 1");
  EXPECT_EQ(filter.FilterTokens()->Right()->OptimizeLevel, olNone);
  EXPECT_EQ(filter.FilterTokens()->Left()->OptimizeCount, 10);
  const int64_t before = RecordReads(cursor);
  cursor.ActivateFilter(handle);
  EXPECT_LE(RecordReads(cursor) - before, 10 + 4);
  EXPECT_EQ(VisibleCodes(cursor), (std::set<int32_t>{1, 3, 5, 7, 9}));
  // Written the cheap way round, nothing changes.
  EXPECT_FALSE(cursor.FindFilter(AddTextFilter(cursor, "Codigo <= 10 AND Tipo = 1")).Rewritten());
}

TEST_F(FilterOptimizerTest, NullsOnAnIntegerIndex) {
  TDataCursor& cursor = OpenBooks({{.Name = "PorTipo", .Fields = {kKind}}});
  const std::optional<int32_t> kinds[] = {1, std::nullopt, 3, std::nullopt, 5, 0, -2};
  for (int32_t code = 1; code <= 7; ++code) AddRow(cursor, {code, "x", kinds[code - 1]});
  cursor.ForceRefresh();
  ExpectCases(cursor, {
                          {"Tipo > NULL", {}},
                          {"Tipo < NULL", {}},
                          {"Tipo >= NULL", {2, 4}},
                          {"Tipo <= NULL", {2, 4}},
                          {"Tipo = NULL", {2, 4}},
                          {"Tipo <> NULL", {1, 3, 5, 6, 7}},
                          {"Tipo <> 3", {1, 2, 4, 5, 6, 7}},
                          {"Tipo < 3", {1, 6, 7}},
                          {"Tipo NOT IN (1, 5)", {2, 3, 4, 6, 7}},
                      });
}

// An IN list on an index keeps each record of its values once: a value repeated, a NULL (which
// reads as an equality with NULL), a value no record has, deleted records and the cursor's range
// change nothing the record-by-record reading would not.
TEST_F(FilterOptimizerTest, AnInListKeepsTheRecordsOfEachValueOnce) {
  TDataCursor& cursor = OpenBooks({{.Name = "PorTipo", .Fields = {kKind}}});
  const std::optional<int32_t> kinds[] = {1, std::nullopt, 3, 1, 5, std::nullopt,
                                          3, 0,            1, 7, 5, 3};
  for (int32_t code = 1; code <= 12; ++code) AddRow(cursor, {code, "x", kinds[code - 1]});
  DeleteRow(cursor, 4);
  DeleteRow(cursor, 11);
  cursor.ForceRefresh();
  ExpectCases(cursor, {
                          {"Tipo IN (1, 5)", {1, 5, 9}},
                          {"Tipo IN (3, 3, 1, 3)", {1, 3, 7, 9, 12}},
                          {"Tipo IN (1, NULL)", {1, 2, 6, 9}},
                          {"Tipo IN (NULL)", {2, 6}},
                          {"Tipo IN (2, 4)", {}},
                          {"Tipo IN (7, 0)", {8, 10}},
                          {"Codigo IN (4, 11, 12, 12)", {12}},
                          {"Tipo NOT IN (1, 5)", {2, 3, 6, 7, 8, 10, 12}},
                      });
  const int32_t repeated = ActiveFilter(cursor, "Tipo IN (3, 1, 3)");
  EXPECT_EQ(cursor.RecordCount(), 5);
  cursor.DropFilter(repeated);
  std::vector<uint8_t> low = RowRecord(cursor, {3, "", 0});
  std::vector<uint8_t> high = RowRecord(cursor, {9, "", 0});
  cursor.SetRange({.BeginBuffer = low.data(), .EndBuffer = high.data()});
  ActiveFilter(cursor, "Tipo IN (NULL, 1, 3)");
  EXPECT_EQ(WalkCodes(cursor), (std::vector<int32_t>{3, 6, 7, 9}));
  EXPECT_EQ(cursor.RecordCount(), 4);
}

// An IN list that is the whole filter hands its records to the visible set: the cursor's own
// writes and deletes after that still move records into and out of it.
TEST_F(FilterOptimizerTest, AnInListsRecordsFollowTheCursorsWrites) {
  TDataCursor& cursor = OpenBooks({{.Name = "PorTipo", .Fields = {kKind}}});
  for (int32_t code = 1; code <= 9; ++code) AddRow(cursor, {code, "x", code % 4});
  cursor.ForceRefresh();
  ActiveFilter(cursor, "Tipo IN (1, 3)");
  EXPECT_EQ(WalkCodes(cursor), (std::vector<int32_t>{1, 3, 5, 7, 9}));
  EXPECT_EQ(cursor.RecordCount(), 5);
  ChangeKind(cursor, 2, 3);
  ChangeKind(cursor, 5, 0);
  EXPECT_EQ(WalkCodes(cursor), (std::vector<int32_t>{1, 2, 3, 7, 9}));
  DeleteRow(cursor, 9);
  ChangeKind(cursor, 8, 1);
  EXPECT_EQ(WalkCodes(cursor), (std::vector<int32_t>{1, 2, 3, 7, 8}));
  EXPECT_EQ(cursor.RecordCount(), 5);
}

// Conditions no key can answer are read record by record, never taken as passing everything or
// nothing: a BETWEEN with a NULL bound, a text longer than the field, a number the field's type
// cannot hold. IS NULL reads as an equality with NULL, which the index answers.
TEST_F(FilterOptimizerTest, ConditionsNoKeyAnswersAreEvaluated) {
  TDataCursor& cursor =
      OpenBooks({{.Name = "PorTipo", .Fields = {kKind}}, {.Name = "PorNome", .Fields = {kName}}});
  const std::optional<int32_t> kinds[] = {1, std::nullopt, 3, std::nullopt, 5};
  for (int32_t code = 1; code <= 5; ++code)
    AddRow(cursor, {code, std::string(code, 'x'), kinds[code - 1]});
  cursor.ForceRefresh();
  ExpectCases(cursor, {
                          {"Tipo IS NULL", {2, 4}},
                          {"Tipo NOT BETWEEN NULL AND 3", {1, 2, 3, 4, 5}, olNone},
                          {"Tipo BETWEEN 1 AND NULL", {}, olNone},
                          {"Nome = 'xxxxxxxxxxxxxxxxxxxxxxxxx'", {}, olNone},
                          {"Nome < 'xxxxxxxxxxxxxxxxxxxxxxxxx'", {1, 2, 3, 4, 5}, olNone},
                          {"Tipo = 2.5", {}, olNone},
                          {"Tipo < 2.5", {1}, olNone},
                          {"Tipo IN (1, 2.5, NULL)", {1, 2, 4}, olNone},
                          {"Nome IN ('xx', 'xxxxxxxxxxxxxxxxxxxxxxxxx', NULL)", {2}, olNone},
                          {"Nome IN ('xx', 'xxxx')", {2, 4}},
                      });
}

TEST_F(FilterOptimizerTest, GreaterThanAStartsAfterEveryAccentedA) {
  TNewTableSettings settings;
  settings.LocaleID = 1046;
  TDataCursor& cursor = OpenBooks({{.Name = "PorNome", .Fields = {kName}}}, settings);
  const char* names[] = {"a",
                         "\xE1",
                         "\xE0",
                         "\xE3",
                         "\xE2",
                         "ab",
                         "b",
                         "\341b"};  // octal, as a hex escape would take the b in
  for (int32_t code = 1; code <= 8; ++code) AddRow(cursor, {code, names[code - 1], 0});
  cursor.ForceRefresh();
  TOutcome outcome = Apply(cursor, "Nome > 'a'");
  EXPECT_EQ(outcome.Served, (std::set<int32_t>{6, 7, 8}));
  EXPECT_EQ(outcome.Evaluated, outcome.Served);
  outcome = Apply(cursor, "Nome <= '\xE3'");
  EXPECT_EQ(outcome.Served, (std::set<int32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(outcome.Evaluated, outcome.Served);
}

TEST_F(FilterOptimizerTest, ALessThanOnADescendingIndexTakesTheKeysAfterTheValue) {
  TDataCursor& cursor = OpenBooks(
      {{.Name = "Decrescente", .Fields = {kCode}, .Descending = {true}}}, {}, "Acervo", {});
  for (int32_t code = 10; code <= 60; code += 10) AddRow(cursor, {code, "x", 0});
  AddRow(cursor, {std::nullopt, "x", 0});
  cursor.ForceRefresh();
  ExpectCases(cursor, {
                          {"Codigo < 30", {10, 20}},
                          {"Codigo <= 30", {10, 20, 30}},
                          {"Codigo > 40", {50, 60}},
                          {"Codigo >= 40", {40, 50, 60}},
                          {"Codigo BETWEEN 20 AND 40", {20, 30, 40}},
                          {"Codigo <> 30", {-1, 10, 20, 40, 50, 60}},
                          {"Codigo = 30", {30}},
                          {"Codigo IN (10, 60, 70)", {10, 60}},
                      });
}

// An AND chain is as deep as it is long: the analysis stops at a bounded depth and leaves what
// lies deeper to record-by-record evaluation.
TEST_F(FilterOptimizerTest, ALongAndChainIsAnalysedToABoundedDepth) {
  TDataCursor& cursor = OpenBooks();
  for (int32_t code = 1; code <= 20; ++code) AddRow(cursor, {code, "x", code % 2});
  cursor.ForceRefresh();
  std::string text = "Tipo = 1";
  for (int32_t k = 100; k < 3100; ++k) text += " AND Codigo <> " + std::to_string(k);
  const TOutcome outcome = Apply(cursor, text);
  EXPECT_EQ(outcome.Served.size(), 10u);
  EXPECT_EQ(outcome.Served, outcome.Evaluated);
}

// A count is the number of keys in the condition's range, whether the range holds a few keys
// or many, ends at the last key of the index, or lies past it.
TEST_F(FilterOptimizerTest, CountsAreTheKeysOfTheRange) {
  TDataCursor& cursor = OpenBooks({{.Name = "PorTipo", .Fields = {kKind}}});
  for (int32_t code = 1; code <= 1000; ++code) AddRow(cursor, {code, "x", code / 9});
  cursor.ForceRefresh();
  const struct {
    const char* Text;
    int32_t Count;
  } cases[] = {
      {"Tipo = 0", 8},
      {"Tipo = 1", 9},
      {"Tipo = 57", 9},
      {"Tipo = 111", 2},
      {"Tipo = 112", 0},
      {"Tipo IN (0, 1, 111, 200)", 19},
      {"Codigo = 500", 1},
      {"Codigo = 0", 0},
      {"Codigo BETWEEN 993 AND 1000", 8},
      {"Codigo > 990", 10},
      {"Codigo < 9", 8},
      {"Codigo <> 500", 999},
  };
  for (const auto& c : cases) {
    const int32_t handle = AddTextFilter(cursor, c.Text);
    EXPECT_EQ(cursor.FindFilter(handle).FilterTokens()->OptimizeCount, c.Count) << c.Text;
    cursor.DropFilter(handle);
    EXPECT_EQ(Apply(cursor, c.Text).Served.size(), static_cast<size_t>(c.Count)) << c.Text;
  }
}

TEST_F(FilterOptimizerTest, CountsComeFromTheKeyCountsWithoutStatisticsNone) {
  TDataCursor& cursor = OpenBooks({{.Name = "PorTipo", .Fields = {kKind}, .NoStatistics = true}});
  for (int32_t code = 1; code <= 50; ++code) AddRow(cursor, {code, "x", code % 5});
  cursor.ForceRefresh();
  // The smaller of the counts above the lower bound and below the upper one.
  const int32_t counted = AddTextFilter(cursor, "Codigo BETWEEN 11 AND 30");
  EXPECT_EQ(cursor.FindFilter(counted).FilterTokens()->OptimizeCount, 30);
  EXPECT_EQ(cursor.FindFilter(AddTextFilter(cursor, "Codigo > 45")).FilterTokens()->OptimizeCount,
            5);
  const int32_t unknown = AddTextFilter(cursor, "Tipo = 3");
  EXPECT_EQ(cursor.FindFilter(unknown).FilterTokens()->OptimizeCount, 0);
  EXPECT_EQ(cursor.FindFilter(unknown).FilterTokens()->OptimizeCost, 0);
  EXPECT_EQ(Apply(cursor, "Tipo = 3").Served.size(), 10u);
}

}  // namespace
}  // namespace qdb
