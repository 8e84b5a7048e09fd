// A filter's prepared tree crosses the wire form whole: the filters the cursor tests use, packed
// and rebuilt, are the same trees, and as a ready tree on a cursor they select the same records
// at the same optimise level, as a server's cursor takes a remote client's filter.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/cursor/filter.h"
#include "engine/expr/expression_packing.h"
#include "engine/expr/expression_tree.h"
#include "tests/engine/cursor/filter_test_support.h"

namespace qdb {
namespace {

using filter_testing::FilterTest;

class PackedFilterTest : public FilterTest {};

TEST_F(PackedFilterTest, TheCursorTestsFiltersCrossWholeAndSelectTheSameRecords) {
  TDataCursor& cursor = OpenBooks();
  for (int32_t code = 1; code <= 60; ++code)
    AddRow(cursor, {code, "N" + std::to_string(code), code % 2});
  AddRow(cursor, {std::nullopt, "Sem", 0});
  cursor.ForceRefresh();
  const struct {
    const char* text;
    TFilterOptions options;
  } filters[] = {
      {"Tipo = 1", {}},
      {"Codigo = 1", {}},
      {"NOT Codigo = 1", {}},
      {"Codigo = 1 OR Tipo = 1", {}},
      {"Codigo < 3 OR Codigo > 28", {}},
      {"Codigo IN (1, 5, 7)", {}},
      {"Codigo NOT BETWEEN 3 AND 27", {}},
      {"Nome = 'n2'", {.CaseInsensitive = true}},
      {"Nome LIKE 'N2%'", {}},
      {"Nome NOT LIKE 'N2%'", {}},
      {"Nome LIKE '%2'", {}},
      {"Nome = 'N2*'", {}},
      {"Nome = 'N2*'", {.NoPartialMatch = true}},
      {"UPPER(Nome) = UPPER('n2')", {}},
      {"Codigo + 1 = 3", {}},
      {"Codigo >= 2 AND Codigo <= 10.5", {}},
      {"Codigo <= 3 AND Codigo >= NULL", {}},
      {"Nome >= 'N50' AND Nome < 'N6'", {}},
      {"5 < Codigo AND Tipo = 0", {.CalculateCosts = false}},
      {"Codigo BETWEEN 10 AND 30 AND Tipo = 1", {}},
  };
  for (const auto& f : filters) {
    SCOPED_TRACE(f.text);
    const int32_t local = ActiveFilter(cursor, f.text, f.options);
    const std::set<int32_t> selected = VisibleCodes(cursor);
    const TFilter& filter = cursor.FindFilter(local);
    const TOptimizeLevel level = filter.OptimizeLevel();
    std::vector<uint8_t> bytes;
    PackExpression(filter.FilterTokens(), bytes);
    TExpTokenPtr rebuilt = UnpackExpression(bytes);
    ASSERT_TRUE(SameExpression(rebuilt.get(), filter.FilterTokens()));
    cursor.DropFilter(local);

    const int32_t remote = cursor.AddFilter({.OwnedTree = std::move(rebuilt)}, f.options);
    cursor.ActivateFilter(remote);
    EXPECT_EQ(VisibleCodes(cursor), selected);
    EXPECT_EQ(cursor.FindFilter(remote).OptimizeLevel(), level);
    cursor.DropFilter(remote);
  }
}

}  // namespace
}  // namespace qdb
