/*
 * Checks a bitmap whose bits are numbered from 1 and whose storage is divided into 32-bit words.
 * Small tables fix the answers of the scans and of the set operations; after them, random bitmaps
 * go through the same calls next to a std::vector<bool> model or a bit-by-bit recount. Three
 * things must agree after every change: the bits themselves, the total of set bits, and what a
 * scan can find. Much of the data sits around word edges and the bit count, where bits of the last
 * word beyond the count must never show. Fixed seeds make each random run repeatable.
 */
#include "engine/base/data_bitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/rtl/exceptions.h"

namespace qdb {
namespace {

// The count has to come first, since SetBit throws for a number above it.
TDataBitmap Make(int32_t bitCount, const std::vector<int32_t>& bits) {
  TDataBitmap bitmap;
  bitmap.SetBitCount(bitCount);
  for (int32_t bit : bits) bitmap.SetBit(bit);
  return bitmap;
}

// Both ends are included, so MakeRange(64, 1, 32) fills exactly the first word.
TDataBitmap MakeRange(int32_t bitCount, int32_t first, int32_t last) {
  TDataBitmap bitmap = Make(bitCount, {});
  for (int32_t bit = first; bit <= last; ++bit) bitmap.SetBit(bit);
  return bitmap;
}

// NextBitSet looks strictly after `bit` and moves it to the bit found, so starting at 0 includes
// bit 1. For bits 5 and 50 the variable goes 0, 5, 50, and the next call returns false, which ends
// the loop.
std::vector<int32_t> SetBits(const TDataBitmap& bitmap) {
  std::vector<int32_t> bits;
  for (int32_t bit = 0; bitmap.NextBitSet(bit);) bits.push_back(bit);
  return bits;
}

enum class Scan { NextSet, NextClear, PriorSet };

// Each scan looks for the numBits-th bit of its kind, strictly after or before the start. In the
// dense run, 60 bits after 5 is 65; backwards from 129, the 40th is 89. With 1 to 39 set out of
// 40, the only clear bit is 40, so asking for two fails although the last word has unused room.
TEST(DataBitmap, Scans) {
  const TDataBitmap sparse = Make(100, {10, 20, 99});
  const struct {
    const char* name;
    TDataBitmap bitmap;
    Scan scan;
    int32_t from;
    int32_t numBits;
    bool found;
    int32_t value;  // the bit found, or the unchanged start
  } cases[] = {
      {"all 40 set: no clear bit", MakeRange(40, 1, 40), Scan::NextClear, 0, 1, false, 0},
      {"a full first word counts whole", MakeRange(64, 1, 32), Scan::NextSet, 0, 3, true, 3},
      {"second bit set from the top", sparse, Scan::PriorSet, 101, 2, true, 20},
      {"third bit set", sparse, Scan::NextSet, 0, 3, true, 99},
      {"next after a set bit", sparse, Scan::NextSet, 10, 1, true, 20},
      {"none after the last", sparse, Scan::NextSet, 99, 1, false, 99},
      {"too few set bits", sparse, Scan::NextSet, 0, 4, false, 0},
      {"negative start scans from bit 1", sparse, Scan::NextSet, -5, 1, true, 10},
      {"no bits asked for", sparse, Scan::NextSet, 0, 0, false, 0},
      {"empty bitmap", Make(0, {}), Scan::NextClear, 0, 1, false, 0},
      {"dense run across words", MakeRange(96, 1, 96), Scan::NextSet, 5, 60, true, 65},
      {"clear bits after full words", MakeRange(100, 1, 64), Scan::NextClear, 0, 2, true, 66},
      {"last clear bit in range", MakeRange(40, 1, 39), Scan::NextClear, 0, 1, true, 40},
      {"no clear bits beyond the count", MakeRange(40, 1, 39), Scan::NextClear, 0, 2, false, 0},
      {"clear bit in the edge word", Make(33, {}), Scan::NextClear, 32, 1, true, 33},
      {"clear scan ends at the count", Make(33, {}), Scan::NextClear, 33, 1, false, 33},
      {"prior reaches bit 1", Make(100, {1}), Scan::PriorSet, 2, 1, true, 1},
      {"nothing before bit 1", Make(100, {1}), Scan::PriorSet, 1, 1, false, 1},
      {"prior from beyond the count", Make(100, {100}), Scan::PriorSet, 500, 1, true, 100},
      {"prior counts full words whole", MakeRange(128, 1, 128), Scan::PriorSet, 129, 40, true, 89},
      {"prior within the start word", Make(64, {33, 40, 63}), Scan::PriorSet, 63, 1, true, 40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The scan takes its start and gives its result through this one variable. It must come back
    // unchanged when nothing is found, which is why failing rows repeat their start as the
    // expected value.
    int32_t value = c.from;
    bool found = false;
    switch (c.scan) {
      case Scan::NextSet:
        found = c.bitmap.NextBitsSet(value, c.numBits);
        break;
      case Scan::NextClear:
        found = c.bitmap.NextBitsClear(value, c.numBits);
        break;
      case Scan::PriorSet:
        found = c.bitmap.PriorBitsSet(value, c.numBits);
        break;
    }
    EXPECT_EQ(found, c.found);
    EXPECT_EQ(value, c.value);
  }
}

// Bits 33 and 40 lie in the second word, so an operation that handled just the first would fail
// here. Both operands have the same count, because combining unequal ones throws.
TEST(DataBitmap, BooleanOperations) {
  const TDataBitmap a = Make(40, {1, 5, 33, 40});
  const TDataBitmap b = Make(40, {2, 5, 40});
  const struct {
    const char* name;
    void (*apply)(TDataBitmap&, const TDataBitmap&);
    std::vector<int32_t> expected;
  } cases[] = {
      {"and", [](TDataBitmap& t, const TDataBitmap& s) { t.AndBits(s); }, {5, 40}},
      {"or", [](TDataBitmap& t, const TDataBitmap& s) { t.OrBits(s); }, {1, 2, 5, 33, 40}},
      {"xor", [](TDataBitmap& t, const TDataBitmap& s) { t.XorBits(s); }, {1, 2, 33}},
      {"clear", [](TDataBitmap& t, const TDataBitmap&) { t.ClearBits(); }, {}},
      {"assign", [](TDataBitmap& t, const TDataBitmap& s) { t.Assign(s); }, {2, 5, 40}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy of `a` for each row keeps one operation's result from becoming the next one's
    // input.
    TDataBitmap target = a;
    c.apply(target, b);
    EXPECT_EQ(SetBits(target), c.expected);
  }
}

TEST(DataBitmap, NotAndSetBitsStayWithinTheCount) {
  TDataBitmap bitmap = Make(40, {1, 40});
  // 40 bits take two words, with 24 places unused in the second. Inverting leaves 40 - 2 = 38 set;
  // if the unused places were flipped too, growing to 64 would bring the total to 62.
  bitmap.NotBits();
  EXPECT_EQ(bitmap.TotalBitsSet(), 38);
  EXPECT_FALSE(bitmap.BitSet(1));
  EXPECT_TRUE(bitmap.BitSet(2));
  bitmap.SetBitCount(64);  // growth shows the bits that were above the count: all clear
  EXPECT_EQ(bitmap.TotalBitsSet(), 38);

  bitmap.SetBitCount(40);
  // The same trap for setting all: the total must still be 40 after growing to 70, so the unused
  // places of the second word have to stay clear.
  bitmap.SetBits();
  EXPECT_EQ(bitmap.TotalBitsSet(), 40);
  bitmap.SetBitCount(70);
  EXPECT_EQ(bitmap.TotalBitsSet(), 40);
  EXPECT_EQ(MakeRange(64, 1, 64).TotalBitsSet(), 64);

  // No count was set on `copy`, so the 70 must come from Assign, which takes over the size along
  // with the bits.
  TDataBitmap copy;
  copy.Assign(bitmap);
  EXPECT_EQ(copy.BitCount(), 70);
  EXPECT_EQ(copy.TotalBitsSet(), 40);
}

// Counts and scans against a bit-by-bit model, on sizes around the word edges (odd and even word
// counts) and densities from sparse, where whole words are passed over, to full.
TEST(DataBitmap, CountsAndScansMatchABitByBitModel) {
  std::mt19937 random(20261212);
  for (int32_t bitCount : {1, 31, 32, 33, 64, 65, 96, 97, 300}) {
    for (int density : {0, 2, 50, 98, 100}) {
      SCOPED_TRACE(testing::Message() << bitCount << " bits, " << density << " % set");
      // One element more than there are bits, so that bit n stands at index n and index 0 is
      // unused.
      std::vector<bool> model(static_cast<size_t>(bitCount) + 1, false);
      TDataBitmap bitmap = Make(bitCount, {});
      for (int32_t bit = 1; bit <= bitCount; ++bit) {
        if (static_cast<int>(random() % 100) < density) {
          model[bit] = true;
          bitmap.SetBit(bit);
        }
      }
      int32_t setCount = 0;
      for (int32_t bit = 1; bit <= bitCount; ++bit) setCount += model[bit] ? 1 : 0;
      EXPECT_EQ(bitmap.TotalBitsSet(), setCount);
      // Setting a set bit or clearing a clear one changes no count.
      if (setCount > 0) {
        int32_t some = 0;
        bitmap.NextBitSet(some);
        bitmap.SetBit(some);
        EXPECT_EQ(bitmap.TotalBitsSet(), setCount);
      }
      if (setCount < bitCount) {
        int32_t some = 0;
        bitmap.NextBitClear(some);
        bitmap.ClearBit(some);
        EXPECT_EQ(bitmap.TotalBitsSet(), setCount);
      }

      // The n-th bit of a kind after From in the model, or 0.
      const auto expected = [&](int32_t from, int32_t n, bool wantSet, bool forward) {
        // Walks one bit at a time from the neighbour of the start and stops outside 1 to bitCount,
        // so a start past either end is allowed. Because of the &&, `n` goes down only on bits of
        // the wanted kind.
        for (int32_t bit = forward ? from + 1 : from - 1; bit >= 1 && bit <= bitCount;
             bit += forward ? 1 : -1) {
          if (model[bit] == wantSet && --n == 0) return bit;
        }
        return 0;
      };
      // The one-bit step from every place, before the first bit and past the last included.
      for (int32_t from = -1; from <= bitCount + 1; ++from) {
        int32_t value = from;
        // A negative start scans as if from 0, so the model is given 0, but on failure the bitmap
        // must hand back the negative number itself.
        const int32_t set = expected(std::max(from, 0), 1, true, true);
        EXPECT_EQ(bitmap.NextBitSet(value), set != 0) << "after " << from;
        EXPECT_EQ(value, set != 0 ? set : from) << "after " << from;
      }
      // For the smallest sizes some of these starts coincide, and 40 asks for more bits than many
      // of the bitmaps have, which covers the failing path.
      for (int32_t from : {0, 1, bitCount / 2, bitCount - 1}) {
        for (int32_t n : {1, 2, 7, 40}) {
          int32_t value = from;
          const int32_t set = expected(from, n, true, true);
          EXPECT_EQ(bitmap.NextBitsSet(value, n), set != 0);
          EXPECT_EQ(value, set != 0 ? set : from);
          value = from;
          const int32_t clear = expected(from, n, false, true);
          EXPECT_EQ(bitmap.NextBitsClear(value, n), clear != 0);
          EXPECT_EQ(value, clear != 0 ? clear : from);
          // Mirrors the forward start: 0 becomes bitCount + 1, from where a backward scan includes
          // the last bit. With 300 bits, a start of 1 becomes 300.
          value = bitCount + 1 - from;
          // The model must be asked first, while `value` still holds the start; PriorBitsSet
          // overwrites it when it succeeds.
          const int32_t prior = expected(value, n, true, false);
          EXPECT_EQ(bitmap.PriorBitsSet(value, n), prior != 0);
          EXPECT_EQ(value, prior != 0 ? prior : bitCount + 1 - from);
        }
      }
    }
  }
}

// The count follows every change: each operation on random bitmaps, against a bit-by-bit recount.
TEST(DataBitmap, TheCountFollowsEveryOperation) {
  std::mt19937 random(7);
  // The generator is captured by reference, so successive calls draw different bitmaps, with about
  // a third of the bits set.
  const auto randomBitmap = [&](int32_t bitCount) {
    TDataBitmap bitmap = Make(bitCount, {});
    for (int32_t bit = 1; bit <= bitCount; ++bit) {
      if (random() % 3 == 0) bitmap.SetBit(bit);
    }
    return bitmap;
  };
  // Goes up to the bitmap's present count rather than the original one, so the same recount serves
  // after shrinking and growing.
  const auto recount = [](const TDataBitmap& bitmap) {
    int32_t total = 0;
    for (int32_t bit = 1; bit <= bitmap.BitCount(); ++bit) total += bitmap.BitSet(bit) ? 1 : 0;
    return total;
  };
  const struct {
    const char* name;
    void (*apply)(TDataBitmap&, const TDataBitmap&);
  } operations[] = {
      {"and", [](TDataBitmap& t, const TDataBitmap& s) { t.AndBits(s); }},
      {"or", [](TDataBitmap& t, const TDataBitmap& s) { t.OrBits(s); }},
      {"xor", [](TDataBitmap& t, const TDataBitmap& s) { t.XorBits(s); }},
      {"not", [](TDataBitmap& t, const TDataBitmap&) { t.NotBits(); }},
      {"clear all", [](TDataBitmap& t, const TDataBitmap&) { t.ClearBits(); }},
      {"set all", [](TDataBitmap& t, const TDataBitmap&) { t.SetBits(); }},
      {"assign", [](TDataBitmap& t, const TDataBitmap& s) { t.Assign(s); }},
      {"shrink into a word", [](TDataBitmap& t, const TDataBitmap&) { t.SetBitCount(37); }},
      {"shrink to whole words", [](TDataBitmap& t, const TDataBitmap&) { t.SetBitCount(64); }},
      {"grow", [](TDataBitmap& t, const TDataBitmap&) { t.SetBitCount(500); }},
      {"clear one", [](TDataBitmap& t, const TDataBitmap&) { t.ClearBit(1); }},
      {"set one", [](TDataBitmap& t, const TDataBitmap&) { t.SetBit(1); }},
  };
  // Both sizes are above 64, so shrinking to 37 or to 64 really cuts something off, and both are
  // below 500. Each also ends in a partly used word: 65 leaves one bit in the third, 130 two bits
  // in the fifth.
  for (int32_t bitCount : {65, 130}) {
    for (const auto& operation : operations) {
      SCOPED_TRACE(testing::Message() << operation.name << " on " << bitCount << " bits");
      // Target and source are drawn anew with equal counts, as AndBits demands. Bit 1 may or may
      // not be set beforehand, and the total has to be right in either case.
      TDataBitmap target = randomBitmap(bitCount);
      const TDataBitmap source = randomBitmap(bitCount);
      operation.apply(target, source);
      EXPECT_EQ(target.TotalBitsSet(), recount(target));
    }
  }
}

// A forward scan starts at the bound below which no bit is set: long runs of changes to sparse
// bitmaps (a lock bitmap holds a bit or two of many) must leave every bit set findable, the
// first of them included, after each change.
TEST(DataBitmap, ScansFindEveryBitSetAfterRunsOfChangesToSparseBitmaps) {
  std::mt19937 random(11);
  // Makes up to three draws that may hit the same number, so between none and three bits are set;
  // the empty bitmap is a wanted case.
  const auto sparse = [&](int32_t bitCount) {
    TDataBitmap bitmap = Make(bitCount, {});
    for (int32_t k = static_cast<int32_t>(random() % 4); k > 0; --k)
      bitmap.SetBit(1 + static_cast<int32_t>(random() % bitCount));
    return bitmap;
  };
  using TModel = std::vector<bool>;  // bit n at n - 1
  const auto modelOf = [](const TDataBitmap& bitmap) {
    TModel model(static_cast<size_t>(bitmap.BitCount()));
    for (int32_t bit = 1; bit <= bitmap.BitCount(); ++bit) model[bit - 1] = bitmap.BitSet(bit);
    return model;
  };
  // Pairs every change with its plain counterpart on the model. Both functions take the same
  // source and bit number, and bit b is element b - 1 of the model.
  const struct {
    const char* name;
    void (*apply)(TDataBitmap&, const TDataBitmap&, int32_t);
    void (*model)(TModel&, const TModel&, int32_t);
  } operations[] = {
      {"set one", [](TDataBitmap& t, const TDataBitmap&, int32_t b) { t.SetBit(b); },
       [](TModel& m, const TModel&, int32_t b) { m[b - 1] = true; }},
      {"clear one", [](TDataBitmap& t, const TDataBitmap&, int32_t b) { t.ClearBit(b); },
       [](TModel& m, const TModel&, int32_t b) { m[b - 1] = false; }},
      {"clear the first set",
       [](TDataBitmap& t, const TDataBitmap&, int32_t) {
         // A random bit of a sparse bitmap is rarely a set one. This row removes a set bit
         // whenever there is one, and the lowest, so the first bit a scan should find moves up.
         int32_t first = 0;
         if (t.NextBitSet(first)) t.ClearBit(first);
       },
       [](TModel& m, const TModel&, int32_t) {
         auto first = std::find(m.begin(), m.end(), true);
         if (first != m.end()) *first = false;
       }},
      {"and", [](TDataBitmap& t, const TDataBitmap& s, int32_t) { t.AndBits(s); },
       [](TModel& m, const TModel& s, int32_t) {
         for (size_t i = 0; i < m.size(); ++i) m[i] = m[i] && s[i];
       }},
      {"or", [](TDataBitmap& t, const TDataBitmap& s, int32_t) { t.OrBits(s); },
       [](TModel& m, const TModel& s, int32_t) {
         for (size_t i = 0; i < m.size(); ++i) m[i] = m[i] || s[i];
       }},
      {"xor", [](TDataBitmap& t, const TDataBitmap& s, int32_t) { t.XorBits(s); },
       [](TModel& m, const TModel& s, int32_t) {
         for (size_t i = 0; i < m.size(); ++i) m[i] = m[i] != s[i];
       }},
      {"not", [](TDataBitmap& t, const TDataBitmap&, int32_t) { t.NotBits(); },
       [](TModel& m, const TModel&, int32_t) { m.flip(); }},
      {"clear all", [](TDataBitmap& t, const TDataBitmap&, int32_t) { t.ClearBits(); },
       [](TModel& m, const TModel&, int32_t) { std::fill(m.begin(), m.end(), false); }},
      {"set all", [](TDataBitmap& t, const TDataBitmap&, int32_t) { t.SetBits(); },
       [](TModel& m, const TModel&, int32_t) { std::fill(m.begin(), m.end(), true); }},
      {"assign", [](TDataBitmap& t, const TDataBitmap& s, int32_t) { t.Assign(s); },
       [](TModel& m, const TModel& s, int32_t) { m = s; }},
      {"shrink and grow back",
       [](TDataBitmap& t, const TDataBitmap&, int32_t b) {
         // Cutting to b - 1 drops bit b and those above it, and growing back must show them clear.
         // For b = 1 the bitmap passes through a count of 0.
         const int32_t count = t.BitCount();
         t.SetBitCount(b - 1);
         t.SetBitCount(count);
       },
       [](TModel& m, const TModel&, int32_t b) { std::fill(m.begin() + (b - 1), m.end(), false); }},
  };
  for (int32_t bitCount : {33, 300}) {
    for (int run = 0; run < 40; ++run) {
      TDataBitmap bitmap = sparse(bitCount);
      TModel model = modelOf(bitmap);
      // Collects the names of the steps taken, so a failure shows the run of changes that led to
      // it.
      std::string done;
      for (int step = 0; step < 30; ++step) {
        const auto& operation = operations[random() % std::size(operations)];
        const TDataBitmap source = sparse(bitCount);
        const int32_t bit = 1 + static_cast<int32_t>(random() % bitCount);
        // Bitmap and model get the same source and bit; the model's copy of the source is read
        // through BitSet, not through the scans under test.
        operation.apply(bitmap, source, bit);
        operation.model(model, modelOf(source), bit);
        done += std::string(" ") + operation.name;
        std::vector<int32_t> expected;
        for (int32_t b = 1; b <= bitCount; ++b)
          if (model[b - 1]) expected.push_back(b);
        // ASSERT rather than EXPECT: once the two have parted, the later steps would only repeat
        // the same failure.
        ASSERT_EQ(SetBits(bitmap), expected) << bitCount << " bits after" << done;
        ASSERT_EQ(bitmap.TotalBitsSet(), static_cast<int32_t>(expected.size())) << done;
        // The second bit set from a start, as a filter's skip asks it.
        const int32_t start = static_cast<int32_t>(random() % bitCount);
        // upper_bound gives the first set bit strictly after the start, so the second is one
        // further on. With 5, 9 and 20 set and a start of 5, `after` points to 9, two remain, and
        // the scan must answer 20.
        const auto after = std::upper_bound(expected.begin(), expected.end(), start);
        int32_t value = start;
        const bool found = bitmap.NextBitsSet(value, 2);
        ASSERT_EQ(found, expected.end() - after >= 2) << start << " after" << done;
        if (found) {
          ASSERT_EQ(value, *(after + 1)) << start << " after" << done;
        }
      }
    }
  }
}

// Bit 50 survives a count of 60 but not one of 40, and growing to 100 afterwards does not bring it
// back.
TEST(DataBitmap, ChangingTheCountKeepsOnlyTheBitsBelowIt) {
  TDataBitmap bitmap = Make(100, {5, 50});
  bitmap.SetBitCount(60);
  EXPECT_EQ(SetBits(bitmap), (std::vector<int32_t>{5, 50}));
  bitmap.SetBitCount(40);
  EXPECT_EQ(SetBits(bitmap), (std::vector<int32_t>{5}));
  bitmap.SetBitCount(100);
  EXPECT_EQ(SetBits(bitmap), (std::vector<int32_t>{5}));
}

// The two ends are treated differently: setting or clearing a number below 1 is silently ignored,
// while one above the count throws. Reading outside the range answers false on either side.
TEST(DataBitmap, NumbersOutOfRangeAreErrorsNotWrites) {
  TDataBitmap bitmap = Make(40, {3});
  EXPECT_FALSE(bitmap.BitSet(41));
  EXPECT_FALSE(bitmap.BitSet(0));
  bitmap.SetBit(0);
  bitmap.SetBit(-7);
  bitmap.ClearBit(0);
  EXPECT_THROW(bitmap.SetBit(41), EListError);
  EXPECT_THROW(bitmap.ClearBit(1000000), EListError);
  EXPECT_THROW(bitmap.AndBits(Make(41, {})), EListError);
  EXPECT_THROW(bitmap.SetBitCount(-1), EListError);
  // None of the ignored or refused calls may have changed anything, neither a bit nor the count.
  EXPECT_EQ(SetBits(bitmap), (std::vector<int32_t>{3}));
  EXPECT_EQ(bitmap.BitCount(), 40);
}

}  // namespace
}  // namespace qdb
