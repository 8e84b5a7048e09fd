// TEXTSEARCH in filters: answered from the full-text index's word keys, equal to the same filter
// evaluated record by record, estimated at no cost and put first in its AND chain.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/cursor/filter.h"
#include "tests/engine/cursor/blob_test_support.h"

namespace qdb {
namespace {

using cursor_testing::BlobTest;
using cursor_testing::kCodigo;
using cursor_testing::StoredRecord;

class FilterTextSearchTest : public BlobTest {
 protected:
  void SetUp() override {
    BlobTest::SetUp();
    OpenBooks(true);
    AppendBook(1, "Verde Mar", "red green sea");
    AppendBook(2, "Azul", "green grass");
    AppendBook(3, "The Great", "");
    AppendBook(4, "Noite", "the and of");
    AppendBook(5, nullptr, "Greenland ice");
    AppendBook(6, "Campo", "grey field");
    // A deleted record's words leave with it.
    cursor_testing::DeleteThroughSteps(*cursor_, AppendBook(7, "Green", "green"));
  }

  std::set<int32_t> Codes(const TDataBitmap& bitmap) {
    std::set<int32_t> codes;
    int32_t number = 0;
    while (bitmap.NextBitSet(number)) {
      int32_t code = 0;
      cursor_->GetField(kCodigo, StoredRecord(*cursor_, number).data(), &code);
      codes.insert(code);
    }
    return codes;
  }
};

TEST_F(FilterTextSearchTest, TheIndexFindsTheRecordsARecordByRecordSearchFinds) {
  const struct {
    const char* Filter;
    std::set<int32_t> Codes;
    TOptimizeLevel Level;
  } cases[] = {
      {"TEXTSEARCH('green' IN Obs)", {1, 2}, olFull},
      {"TEXTSEARCH('gre*' IN Obs)", {1, 2, 5, 6}, olFull},
      {"TEXTSEARCH('GREEN red' IN Obs)", {1}, olFull},
      {"TEXTSEARCH('the green' IN Obs)", {1, 2}, olFull},
      {"TEXTSEARCH('green blue' IN Obs)", {}, olFull},
      {"TEXTSEARCH('gre*' IN Nome)", {3}, olFull},
      {"TEXTSEARCH('green' IN Obs) OR TEXTSEARCH('great' IN Nome)", {1, 2, 3}, olFull},
      {"NOT TEXTSEARCH('green' IN Obs)", {3, 4, 5, 6}, olPartial},
      // The keys hold the records where the search holds, never those where it fails.
      {"TEXTSEARCH('green' IN Obs) = FALSE", {3, 4, 5, 6}, olNone},
      {"TEXTSEARCH('green' IN Obs) <> FALSE", {1, 2}, olFull},
      {"Codigo > 1 AND TEXTSEARCH('gre*' IN Obs)", {2, 5, 6}, olPartial},
  };
  for (const auto& c : cases) {
    const int32_t handle = cursor_->AddFilter({.Text = c.Filter}, {});
    cursor_->ActivateFilter(handle);
    TFilter& filter = cursor_->FindFilter(handle);
    EXPECT_EQ(Codes(filter.FilterBitmap()), c.Codes) << c.Filter;
    EXPECT_EQ(filter.OptimizeLevel(), c.Level) << c.Filter;
    EXPECT_EQ(cursor_->RecordCount(), static_cast<int32_t>(c.Codes.size())) << c.Filter;
    TDataBitmap evaluated;
    evaluated.SetBitCount(cursor_->PhysicalRecordsUsed());
    cursor_->EvaluateFilterRecords(evaluated, {filter.FilterTokens()}, eoNOTDEFINED);
    EXPECT_EQ(Codes(evaluated), c.Codes) << c.Filter;
    cursor_->DropFilter(handle);
  }
}

// Stop words have no keys: a search of stop words alone finds nothing through the index, though
// TEXTSEARCH of the same words on one value holds.
TEST_F(FilterTextSearchTest, ASearchOfStopWordsAloneFindsNothing) {
  const int32_t handle = cursor_->AddFilter({.Text = "TEXTSEARCH('The AND of' IN Obs)"}, {});
  cursor_->ActivateFilter(handle);
  EXPECT_EQ(cursor_->RecordCount(), 0);
  EXPECT_EQ(cursor_->FindFilter(handle).FilterBitmap().TotalBitsSet(), 0);
  EXPECT_TRUE(cursor_->TextSearch(cursor_testing::kObs, "Obs", "The AND of", "the and of"));
}

// The full-text index keeps no key statistics: a search is estimated at no records and no cost,
// so it goes first in its AND chain, and the other terms are read only on its records.
TEST_F(FilterTextSearchTest, ASearchCostsNothingAndGoesFirstInItsChain) {
  const int32_t handle = cursor_->AddFilter(
      {.Text = "Codigo > 0 AND Codigo < 9 AND TEXTSEARCH('red' IN Obs)"}, {});
  TFilter& filter = cursor_->FindFilter(handle);
  EXPECT_TRUE(filter.Rewritten());
  const TExpToken* first = filter.FilterTokens();
  while (first->TokenType == etBINARY && first->TokenOperator == eoAND) first = first->Left();
  ASSERT_NE(cursor_->TextSearchCondition(*first), nullptr);
  EXPECT_EQ(first->OptimizeLevel, olFull);
  EXPECT_EQ(first->OptimizeCount, 0);
  EXPECT_EQ(first->OptimizeCost, 0);
  {
    TIndexPosRestore restore(*cursor_);
    EXPECT_EQ(cursor_->GetTextSearchOptimizationCount(cursor_testing::kObs, "Obs", "red gre*"),
              0);
  }
  cursor_->ActivateFilter(handle);
  EXPECT_EQ(Codes(filter.FilterBitmap()), std::set<int32_t>{1});
}

}  // namespace
}  // namespace qdb
