#include "engine/storage/block_map.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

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

// A map cleared and filled again, as a result table emptied before each run: nothing of the last
// fill is found, and the new blocks are, also once they make the table double. The sizes leave a
// kept table barely used, full and one too large to keep.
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
      map.Clear();
      ASSERT_EQ(map.Size(), 0u);
    }
  }
}

}  // namespace
}  // namespace qdb
