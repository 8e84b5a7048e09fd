/*
 * Checks three-way comparison functions used for ordering tables, files, locks, numbers and
 * character map entries. Mostly the sign of the result is tested, not its size, so callers should
 * compare it with zero.
 */
#include "engine/base/ordering_comparisons.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace qdb {
namespace {

TEST(OrderingComparisons, TablesWithoutLockObjectStartFirst) {
  std::vector<std::optional<int32_t>> ids = {7, 2, std::nullopt};
  std::sort(ids.begin(), ids.end(), [](auto a, auto b) { return CompareTableLockIDs(a, b) < 0; });
  EXPECT_EQ(ids, (std::vector<std::optional<int32_t>>{std::nullopt, 2, 7}));
  // Two missing ids must be equal: a sort would misbehave if an element came before itself.
  EXPECT_EQ(CompareTableLockIDs(std::nullopt, std::nullopt), 0);
}

TEST(OrderingComparisons, NamesCompareTrimmedAndCaseInsensitive) {
  EXPECT_EQ(CompareTableNames(" T09_ACER ", "t09_acer"), 0);
  EXPECT_EQ(CompareFileEntryName("c:/data/t09_acer.dat", " C:/DATA/T09_ACER.DAT"), 0);
  EXPECT_LT(CompareTableNames("T04_LEIT", "t09_acer"), 0);
  EXPECT_GT(CompareFileEntryName("b", "A"), 0);
}

TEST(OrderingComparisons, NumbersCompareSigned) {
  // Read as unsigned, -1 would be the largest value and come last.
  EXPECT_LT(CompareLockEntries(-1, 0), 0);
  // Subtracting these two would overflow, so the result has to come from comparisons; the same
  // goes for the 32-bit limits below.
  EXPECT_GT(CompareLockEntries(INT64_MAX, INT64_MIN), 0);
  EXPECT_EQ(CompareLockEntries(4294967295, 4294967295), 0);
  EXPECT_LT(CompareIntegers(INT32_MIN, INT32_MAX), 0);
  EXPECT_GT(CompareBufferNumbers(3, 2), 0);
}

TEST(OrderingComparisons, CharMapEntriesFollowTheLocale) {
  const int32_t portugueseBrazil = 1046;
  // "é" (0xE9) sorts with "e", before "z"; in byte order it comes after.
  EXPECT_LT(CompareCharMapEntries({portugueseBrazil, 0xE9}, {portugueseBrazil, 'z'}), 0);
  // Locale 0 compares the codes themselves, 233 against 122.
  EXPECT_GT(CompareCharMapEntries({0, 0xE9}, {0, 'z'}), 0);
}

}  // namespace
}  // namespace qdb
