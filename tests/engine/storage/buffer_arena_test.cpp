#include "engine/storage/buffer_arena.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

namespace qdb {
namespace {

// Fills a slot with a byte of its own and checks it later: a slot handed out twice, or two slots
// that overlap, shows as another slot's byte.
struct TMarkedSlot {
  uint8_t* Memory;
  uint8_t Mark;
};

void Mark(TMarkedSlot& slot, size_t bytes) { std::memset(slot.Memory, slot.Mark, bytes); }

bool StillMarked(const TMarkedSlot& slot, size_t bytes) {
  return std::all_of(slot.Memory, slot.Memory + bytes, [&](uint8_t b) { return b == slot.Mark; });
}

// Slots of odd sizes over several chunks: each on a line of its own, inside the arena, none
// sharing a byte with another, and a slot given back taken again before new memory is mapped.
TEST(BufferArenaTest, SlotsNeverOverlapAndGivenBackOnesAreTakenFirst) {
  for (const size_t bytes : {size_t{8}, size_t{864}, size_t{4096 + 17}, size_t{3} << 20}) {
    SCOPED_TRACE(bytes);
    TBufferArena arena;
    arena.SetSlotSize(bytes);
    // Past the first two chunks (2 and 4 MB) for the small sizes; several chunks of one slot
    // for a slot larger than a page.
    const size_t count = std::max<size_t>(4, (size_t{7} << 20) / bytes);
    std::vector<TMarkedSlot> slots;
    for (size_t k = 0; k < count; ++k) {
      auto* memory = static_cast<uint8_t*>(arena.Take());
      EXPECT_EQ(reinterpret_cast<uintptr_t>(memory) % 64, 0u);
      EXPECT_TRUE(arena.Owns(memory));
      EXPECT_TRUE(arena.Owns(memory + bytes - 1));
      slots.push_back({memory, static_cast<uint8_t>(k % 251 + 1)});
      Mark(slots.back(), bytes);
    }
    EXPECT_EQ(arena.SlotsOut(), count);
    for (const TMarkedSlot& slot : slots) EXPECT_TRUE(StillMarked(slot, bytes));

    // Every other slot back and as many taken again: the same memory, nothing mapped anew.
    const size_t mapped = arena.MappedBytes();
    std::set<uint8_t*> given;
    for (size_t k = 0; k < count; k += 2) {
      arena.Give(slots[k].Memory);
      given.insert(slots[k].Memory);
    }
    for (size_t k = 0; k < count; k += 2) {
      slots[k].Memory = static_cast<uint8_t*>(arena.Take());
      EXPECT_EQ(given.erase(slots[k].Memory), 1u);
      slots[k].Mark = static_cast<uint8_t>(slots[k].Mark ^ 0xFF);
      Mark(slots[k], bytes);
    }
    EXPECT_EQ(arena.MappedBytes(), mapped);
    for (const TMarkedSlot& slot : slots) EXPECT_TRUE(StillMarked(slot, bytes));
    for (const TMarkedSlot& slot : slots) arena.Give(slot.Memory);
  }
}

// The last slot given back unmaps every chunk; the arena serves again afterwards, at another
// size if it is told one while empty, and ignores a new size while a slot is out.
TEST(BufferArenaTest, TheLastSlotGivenBackUnmapsEverything) {
  TBufferArena arena;
  arena.SetSlotSize(1000);
  std::vector<void*> slots;
  for (int k = 0; k < 5000; ++k) slots.push_back(arena.Take());  // 5 MB: two chunks
  EXPECT_GE(arena.MappedBytes(), size_t{5000} * 1000);
  arena.SetSlotSize(2000);
  EXPECT_EQ(arena.SlotSize(), 1000u);
  for (size_t k = 1; k < slots.size(); ++k) arena.Give(slots[k]);
  EXPECT_GT(arena.MappedBytes(), 0u);
  EXPECT_TRUE(arena.Owns(slots[0]));
  arena.Give(slots[0]);
  EXPECT_EQ(arena.MappedBytes(), 0u);
  EXPECT_EQ(arena.SlotsOut(), 0u);
  EXPECT_FALSE(arena.Owns(slots[0]));

  arena.SetSlotSize(2000);
  auto* again = static_cast<uint8_t*>(arena.Take());
  std::memset(again, 0x5A, 2000);
  EXPECT_EQ(arena.MappedBytes(), TBufferArena::kPageBytes);
  arena.Give(again);
  EXPECT_EQ(arena.MappedBytes(), 0u);
}

// A byte vector on the arena takes a slot for the slot size only; grown past it, it moves to the
// heap, keeps its bytes and gives the slot back.
TEST(BufferArenaTest, AVectorTakesASlotForTheSlotSizeOnly) {
  TBufferArena arena;
  arena.SetSlotSize(864);
  TBufferBytes bytes{TBufferBytesAllocator(&arena)};
  bytes.resize(864);
  EXPECT_TRUE(arena.Owns(bytes.data()));
  EXPECT_EQ(arena.SlotsOut(), 1u);
  bytes[863] = 0x77;
  bytes.resize(2000);
  EXPECT_FALSE(arena.Owns(bytes.data()));
  EXPECT_EQ(bytes[863], 0x77);
  EXPECT_EQ(arena.SlotsOut(), 0u);
  EXPECT_EQ(arena.MappedBytes(), 0u);

  TBufferBytes small{TBufferBytesAllocator(&arena)};
  small.reserve(100);
  EXPECT_FALSE(arena.Owns(small.data()));
  EXPECT_EQ(arena.SlotsOut(), 0u);
}

}  // namespace
}  // namespace qdb
