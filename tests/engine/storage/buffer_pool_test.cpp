#include "engine/storage/buffer_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace qdb {
namespace {

// Slots of one size, many of them: each apart from every other (its bytes written whole without
// touching another's), 16-byte aligned, a step apart that is not whole lines of 64 bytes, from
// runs of many; given back, they serve again, and once all are back the runs go to the heap.
TEST(BufferPoolTest, SlotsComeFromAFewRunsAndGoBackWhenAllAreGiven) {
  for (const size_t size : {size_t{48}, size_t{1500}, size_t{4096}, size_t{70000}}) {
    SCOPED_TRACE(size);
    TBufferPool pool;
    const size_t count = size > 10000 ? 200 : 5000;
    std::vector<uint8_t*> slots;
    for (size_t k = 0; k < count; ++k) {
      auto* slot = static_cast<uint8_t*>(pool.Take(size));
      ASSERT_NE(slot, nullptr);
      ASSERT_EQ(reinterpret_cast<uintptr_t>(slot) % 16, 0u);
      std::memset(slot, static_cast<int>(k % 251), size);
      slots.push_back(slot);
    }
    EXPECT_EQ(pool.SlotsHeld(), count);
    // One run per many slots while a run holds many.
    EXPECT_LE(pool.Runs(), size < 10000 ? count / 10 : count);
    for (size_t k = 0; k < count; ++k) {
      ASSERT_EQ(slots[k][0], k % 251) << k;
      ASSERT_EQ(slots[k][size - 1], k % 251) << k;
    }
    std::vector<uint8_t*> sorted = slots;
    std::sort(sorted.begin(), sorted.end());
    size_t step = SIZE_MAX;
    for (size_t k = 1; k < sorted.size(); ++k)
      step = std::min(step, static_cast<size_t>(sorted[k] - sorted[k - 1]));
    ASSERT_GE(step, size);
    // Neighbours in one run start at different places on a line (a run holds several slots of
    // the smaller sizes; the largest take a run each).
    if (size < 10000) {
      EXPECT_NE(step % 64, 0u);
    }
    // Another size is not the pool's while its slots are held.
    EXPECT_EQ(pool.Take(size + 16), nullptr);
    for (size_t k = 0; k < count; k += 2) pool.Give(slots[k]);
    const size_t runs = pool.Runs();
    for (size_t k = 0; k < count; k += 2) slots[k] = static_cast<uint8_t*>(pool.Take(size));
    EXPECT_EQ(pool.Runs(), runs) << "the slots given back serve again";
    for (uint8_t* slot : slots) pool.Give(slot);
    EXPECT_EQ(pool.SlotsHeld(), 0u);
    EXPECT_EQ(pool.Runs(), 0u);
    // Empty, it serves any size.
    void* other = pool.Take(size + 16);
    EXPECT_NE(other, nullptr);
    pool.Give(other);
  }
}

}  // namespace
}  // namespace qdb
