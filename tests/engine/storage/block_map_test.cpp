#include "engine/storage/block_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace qdb {
namespace {

// Inserts and erases of clustered and scattered block numbers, through several doublings and
// long probe runs that wrap around the table's end, against an ordered map.
TEST(BlockMapTest, AgreesWithAnOrderedMapUnderARandomMix) {
  TBlockMap map;
  std::map<int32_t, TBuffer*> model;
  std::mt19937 random(5);
  const auto fake = [](int32_t n) { return reinterpret_cast<TBuffer*>(uintptr_t(n) * 16); };
  for (int step = 0; step < 200000; ++step) {
    // Mostly a window of nearby blocks, as a cache holds, some far away.
    const int32_t number = step % 7 == 0
                               ? std::uniform_int_distribution<int32_t>(1, 1 << 30)(random)
                               : std::uniform_int_distribution<int32_t>(1, 3000)(random);
    if (model.contains(number)) {
      ASSERT_EQ(map.Find(number), model[number]);
      map.Erase(number);
      model.erase(number);
    } else {
      ASSERT_EQ(map.Find(number), nullptr);
      map.Insert(number, fake(number));
      model[number] = fake(number);
    }
    ASSERT_EQ(map.Size(), model.size());
    if (step % 20000 == 0) {
      for (const auto& [n, buffer] : model) ASSERT_EQ(map.Find(n), buffer) << n;
    }
  }
  map.Erase(4000);  // never entered
  ASSERT_EQ(map.Size(), model.size());
  for (const auto& [n, buffer] : model) ASSERT_EQ(map.Find(n), buffer) << n;
  map.Clear();
  EXPECT_EQ(map.Find(model.begin()->first), nullptr);
  EXPECT_EQ(map.Size(), 0u);
}

// The blocks of a table of a million-item size, as a walk's read-ahead enters them: the map grows
// from the heap onto large pages (its table of 2 MB or more) and back when cleared, every block
// found where it was entered, half of them erased, then the others still found.
TEST(BlockMapTest, HoldsATableLargeEnoughForLargePages) {
  TBlockMap map;
  const auto fake = [](int32_t n) { return reinterpret_cast<TBuffer*>(uintptr_t(n) * 16); };
  constexpr int32_t kBlocks = 300000;
  for (int round = 0; round < 2; ++round) {
    for (int32_t n = 1; n <= kBlocks; ++n) map.Insert(n, fake(n));
    ASSERT_EQ(map.Size(), size_t{kBlocks});
    for (int32_t n = 1; n <= kBlocks; ++n) ASSERT_EQ(map.Find(n), fake(n)) << n;
    for (int32_t n = 2; n <= kBlocks; n += 2) map.Erase(n);
    for (int32_t n = 1; n <= kBlocks; ++n)
      ASSERT_EQ(map.Find(n), n % 2 == 1 ? fake(n) : nullptr) << n;
    EXPECT_EQ(map.Find(kBlocks + 1), nullptr);
    map.Clear();
    EXPECT_EQ(map.Find(1), nullptr);
  }
}

// A map cleared and filled again, as a result table emptied before each run: nothing of the last
// fill is found or visited, and the new blocks are, also once they make the table double. The
// sizes leave a kept table barely used, full and one too large to keep.
TEST(BlockMapTest, ClearedMapHoldsOnlyTheBlocksEnteredSince) {
  const auto fake = [](int32_t n, int round) {
    return reinterpret_cast<TBuffer*>(uintptr_t(n) * 16 + uintptr_t(round) * 8);
  };
  for (const int32_t count : {3, 700, 3000}) {
    TBlockMap map;
    for (int round = 0; round < 3; ++round) {
      // Each round's blocks overlap half of the last round's.
      const int32_t first = 1 + round * count / 2;
      const int32_t last = first + count - 1 + round * count;  // more blocks each round
      for (int32_t n = first; n <= last; ++n) {
        ASSERT_EQ(map.Find(n), nullptr) << count << " round " << round << " block " << n;
        map.Insert(n, fake(n, round));
      }
      ASSERT_EQ(map.Size(), static_cast<size_t>(last - first + 1));
      for (int32_t n = 1; n <= last + count; ++n)
        ASSERT_EQ(map.Find(n), n >= first && n <= last ? fake(n, round) : nullptr)
            << count << " round " << round << " block " << n;
      map.Erase(first);
      ASSERT_EQ(map.Find(first), nullptr);
      // A visit of every buffer names each held one once, the erased one not at all.
      std::vector<TBuffer*> visited;
      map.ForEachBuffer([&](TBuffer* buffer) { visited.push_back(buffer); });
      std::vector<TBuffer*> held;
      for (int32_t n = first + 1; n <= last; ++n) held.push_back(fake(n, round));
      std::sort(visited.begin(), visited.end());
      ASSERT_EQ(visited, held) << count << " round " << round;
      map.Clear();
      ASSERT_EQ(map.Size(), 0u);
      map.ForEachBuffer([&](TBuffer*) { FAIL() << "a cleared map visits a buffer"; });
    }
  }
}


// The shapes of block numbers a cache meets: runs of consecutive blocks (a walk, a file's
// growth), blocks a fixed step apart (every other record, one record of every 7 or 8, every
// 64th, 448th or 4096th) and blocks anywhere in the file. A strided shape draws among its first
// Spread numbers.
struct TNumberShape {
  const char* Name;
  int32_t Step;
  std::function<int32_t(std::mt19937&, int32_t Spread)> Next;
};

int32_t Uniform(std::mt19937& random, int32_t low, int32_t high) {
  return std::uniform_int_distribution<int32_t>(low, high)(random);
}

std::vector<TNumberShape> NumberShapes() {
  std::vector<TNumberShape> shapes;
  // Consecutive numbers around a point that moves on from time to time.
  shapes.push_back({"clustered", 1, [center = int32_t{5000}](std::mt19937& random, int32_t) mutable {
                      if (Uniform(random, 0, 999) == 0) center = Uniform(random, 100, 1 << 24);
                      return center + Uniform(random, -60, 60);
                    }});
  for (const int32_t step : {2, 7, 8, 64, 448, 4096}) {
    shapes.push_back({"strided", step, [step](std::mt19937& random, int32_t spread) {
                        return 1 + step * Uniform(random, 0, spread - 1);
                      }});
  }
  shapes.push_back({"random", 0, [](std::mt19937& random, int32_t) {
                      return Uniform(random, 1, INT32_MAX);
                    }});
  return shapes;
}

// Inserts, erases and look-ups of each shape of numbers, against a hash map: every look-up,
// present or not (neighbours of held blocks included), and the size agree after
// each step, and everything held is found after the mix and after a clear.
TEST(BlockMapTest, AgreesWithAHashMapForEachShapeOfNumbers) {
  const auto fake = [](int32_t n) { return reinterpret_cast<TBuffer*>(uintptr_t(n) * 16 + 8); };
  int seed = 11;
  for (const TNumberShape& shape : NumberShapes()) {
    SCOPED_TRACE(std::string(shape.Name) + " " + std::to_string(shape.Step));
    std::mt19937 random(seed++);
    TBlockMap map;
    std::unordered_map<int32_t, TBuffer*> model;
    const auto check = [&](int32_t n) {
      const auto found = model.find(n);
      ASSERT_EQ(map.Find(n), found == model.end() ? nullptr : found->second) << n;
    };
    for (int step = 0; step < 60000; ++step) {
      const int32_t number = shape.Next(random, 3000);
      // Inserts outweigh erases two to one, so the map grows through several doublings and its
      // probe runs break up and form again all along.
      const int what = std::uniform_int_distribution<int>(0, 5)(random);
      if (what < 3) {
        if (!model.contains(number)) {
          map.Insert(number, fake(number));
          model[number] = fake(number);
        }
      } else if (what < 5) {
        map.Erase(number);
        model.erase(number);
      }
      ASSERT_NO_FATAL_FAILURE(check(number));
      ASSERT_NO_FATAL_FAILURE(check(number + 1));
      ASSERT_NO_FATAL_FAILURE(check(number - 3));
      ASSERT_EQ(map.Size(), model.size());
    }
    for (const auto& [n, buffer] : model) ASSERT_EQ(map.Find(n), buffer) << n;
    map.Clear();
    for (const auto& [n, buffer] : model) ASSERT_EQ(map.Find(n), nullptr) << n;
    EXPECT_EQ(map.Size(), 0u);
  }
}

// Filled to the point where the next block makes the table double, a look-up passes few slots
// before its own for every shape of numbers, long runs of consecutive blocks included, and after
// erasing half of them again.
TEST(BlockMapTest, ProbeRunsStayShortAtTheFillLimit) {
  // A table of 65,536 slots takes 49,152 blocks before it doubles.
  constexpr size_t kAtLimit = 49152;
  int seed = 23;
  for (const TNumberShape& shape : NumberShapes()) {
    SCOPED_TRACE(std::string(shape.Name) + " " + std::to_string(shape.Step));
    std::mt19937 random(seed++);
    TBlockMap map;
    std::vector<int32_t> held;
    // Strided numbers drawn among a few more than fill the table, so that most are taken.
    const int32_t spread = static_cast<int32_t>(kAtLimit) * 11 / 10;
    while (held.size() < kAtLimit) {
      const int32_t number = shape.Next(random, spread);
      if (map.Contains(number)) continue;
      map.Insert(number, reinterpret_cast<TBuffer*>(uintptr_t(number) * 16));
      held.push_back(number);
    }
    const auto probes = [&map](const std::vector<int32_t>& numbers) {
      size_t total = 0;
      size_t longest = 0;
      for (const int32_t n : numbers) {
        total += map.ProbeLength(n);
        longest = std::max(longest, map.ProbeLength(n));
      }
      return std::pair(static_cast<double>(total) / static_cast<double>(numbers.size()), longest);
    };
    const auto [mean, longest] = probes(held);
    EXPECT_LT(mean, 4.0);
    EXPECT_LT(longest, 200u);
    std::shuffle(held.begin(), held.end(), random);
    for (size_t k = 0; k < held.size() / 2; ++k) map.Erase(held[k]);
    held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(held.size() / 2));
    for (const int32_t n : held) ASSERT_NE(map.Find(n), nullptr) << n;
    const auto [meanAfter, longestAfter] = probes(held);
    EXPECT_LT(meanAfter, 4.0);
    EXPECT_LT(longestAfter, 200u);
  }
}

// A file's blocks held whole or mostly lie on the slots of their numbers, so that a walk of the
// map, or of the file in block order, reads the table in that order; a block far beyond the rest
// (a look-up elsewhere in a large file) turns the table into a hash table, and a later growth
// back to dense once the blocks fill the numbers up to it again. Every block is found, and no
// other, through each change, and erases in either layout keep the rest.
TEST(BlockMapTest, AFileHeldWholeIsKeptInBlockOrder) {
  const auto fake = [](int32_t n) { return reinterpret_cast<TBuffer*>(uintptr_t(n) * 16 + 8); };
  TBlockMap map;
  std::map<int32_t, TBuffer*> model;
  const auto enter = [&](int32_t n) {
    map.Insert(n, fake(n));
    model[n] = fake(n);
  };
  const auto agrees = [&](int32_t upTo) {
    for (int32_t n = 1; n <= upTo; ++n) {
      const auto found = model.find(n);
      ASSERT_EQ(map.Find(n), found == model.end() ? nullptr : found->second) << n;
    }
    ASSERT_EQ(map.Size(), model.size());
  };
  const auto inBlockOrder = [&] {
    std::vector<TBuffer*> visited;
    map.ForEachBuffer([&](TBuffer* buffer) { visited.push_back(buffer); });
    std::vector<TBuffer*> held;
    for (const auto& [n, buffer] : model) held.push_back(buffer);
    return visited == held;
  };
  // A walk from the file's start, every third block erased again.
  for (int32_t n = 1; n <= 20000; ++n) enter(n);
  for (int32_t n = 3; n <= 20000; n += 3) {
    map.Erase(n);
    model.erase(n);
  }
  EXPECT_TRUE(map.Dense());
  EXPECT_TRUE(inBlockOrder());
  ASSERT_NO_FATAL_FAILURE(agrees(20100));
  // One block a million further on.
  enter(1020000);
  EXPECT_FALSE(map.Dense());
  ASSERT_NO_FATAL_FAILURE(agrees(20100));
  EXPECT_EQ(map.Find(1020000), fake(1020000));
  EXPECT_EQ(map.Find(1019999), nullptr);
  // The blocks between filled in: dense again, the far block and the erased ones as they were.
  for (int32_t n = 20001; n < 1020000; ++n) enter(n);
  EXPECT_TRUE(map.Dense());
  EXPECT_TRUE(inBlockOrder());
  ASSERT_NO_FATAL_FAILURE(agrees(1020100));
  for (int32_t n = 2; n <= 1020000; n += 2) {
    map.Erase(n);
    model.erase(n);
  }
  ASSERT_NO_FATAL_FAILURE(agrees(1020100));
  map.Clear();
  EXPECT_TRUE(map.Dense());
  EXPECT_EQ(map.Find(1), nullptr);
  EXPECT_EQ(map.Find(1020000), nullptr);
  model.clear();
  // A first block far into a file: a hash table from the start.
  enter(500000);
  EXPECT_FALSE(map.Dense());
  EXPECT_EQ(map.Find(500000), fake(500000));
  EXPECT_EQ(map.Find(1), nullptr);
}

// The walk with a look-ahead visits every block once, in the plain walk's order, and is asked
// ahead, before each visit, for the block that many visits later: across free slots, to the
// table's end, and with fewer blocks than the distance.
TEST(BlockMapTest, TheWalkAheadAsksForTheBlockThatManyVisitsLater) {
  for (const size_t blocks : {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{17}, size_t{300}}) {
    for (const size_t distance : {size_t{0}, size_t{1}, size_t{16}}) {
      SCOPED_TRACE(std::to_string(blocks) + " blocks, " + std::to_string(distance) + " ahead");
      TBlockMap map;
      // Scattered numbers, some erased again, so that free slots lie between the blocks.
      for (size_t k = 1; k <= blocks * 2; ++k)
        map.Insert(static_cast<int32_t>(k * 37), reinterpret_cast<TBuffer*>(uintptr_t(k) * 16));
      for (size_t k = 2; k <= blocks * 2; k += 2) map.Erase(static_cast<int32_t>(k * 37));
      std::vector<TBuffer*> plain;
      map.ForEachBuffer([&](TBuffer* b) { plain.push_back(b); });
      ASSERT_EQ(plain.size(), blocks);
      std::vector<TBuffer*> visited;
      std::vector<TBuffer*> asked;
      // What was asked ahead when each block was visited.
      std::vector<size_t> askedAtVisit;
      map.ForEachBuffer(
          distance, [&](TBuffer* b) { asked.push_back(b); },
          [&](TBuffer* b) {
            visited.push_back(b);
            askedAtVisit.push_back(asked.size());
          });
      EXPECT_EQ(visited, plain);
      EXPECT_EQ(asked, plain);
      for (size_t v = 0; v < askedAtVisit.size(); ++v)
        EXPECT_EQ(askedAtVisit[v], std::min(blocks, v + 1 + distance)) << v;
    }
  }
}

}  // namespace
}  // namespace qdb
