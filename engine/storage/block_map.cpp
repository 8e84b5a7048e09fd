#include "engine/storage/block_map.h"

#include <algorithm>
#include <bit>

namespace qdb {

namespace {

// Fibonacci hashing's multiplier: consecutive block numbers land far apart.
constexpr uint64_t kGolden = 0x9E3779B97F4A7C15ull;
// The smallest table.
constexpr size_t kSmallest = 16;
// A dense table of at most this many slots is taken whatever the count of blocks.
constexpr size_t kDenseAnyway = 64;

}  // namespace

size_t TBlockMap::ProbeLength(int32_t number) const {
  const size_t home = Home(number);
  if (home >= FSlots.size()) return 0;
  size_t at = home;
  while (FSlots[at].Number != number && FSlots[at].Number != 0) at = (at + 1) & FMask;
  return (at - home) & FMask;
}

void TBlockMap::Insert(int32_t number, TBuffer* buffer) {
  FLargest = std::max(FLargest, number);
  // A hash table at most three quarters full, so that probe runs stay short; a dense one as
  // long as the number has its slot.
  if (Dense() ? Home(number) >= FSlots.size() : (FCount + 1) * 4 > FSlots.size() * 3)
    Grow(FCount + 1);
  Place(number, buffer);
  ++FCount;
}

void TBlockMap::Place(int32_t number, TBuffer* buffer) {
  size_t at = Home(number);
  while (FSlots[at].Number != 0) at = (at + 1) & FMask;
  FSlots[at] = TSlot{number, buffer};
}

void TBlockMap::Erase(int32_t number) {
  size_t at = Home(number);
  if (at >= FSlots.size()) return;
  while (FSlots[at].Number != number) {
    if (FSlots[at].Number == 0) return;
    at = (at + 1) & FMask;
  }
  --FCount;
  if (Dense()) {
    // Every other block is on its own slot: nothing to move.
    FSlots[at] = TSlot{};
    return;
  }
  // Moves back every later entry of the run that may stand in the freed slot, so that a search
  // never meets a hole before its entry.
  size_t hole = at;
  for (size_t next = (hole + 1) & FMask; FSlots[next].Number != 0; next = (next + 1) & FMask) {
    const size_t home = Home(FSlots[next].Number);
    // The entry may move into the hole when its home is not inside (hole, next].
    const bool homeBetween = hole <= next ? (home > hole && home <= next)
                                          : (home > hole || home <= next);
    if (!homeBetween) {
      FSlots[hole] = FSlots[next];
      hole = next;
    }
  }
  FSlots[hole] = TSlot{};
}

void TBlockMap::Clear() {
  FCount = 0;
  FLargest = 0;
  // A small table stays allocated, its slots freed: a result emptied before each run of a
  // statement enters its few blocks again without a new table for each file.
  if (!FSlots.empty() && FSlots.size() <= kKeptSlots) {
    std::fill(FSlots.begin(), FSlots.end(), TSlot{});
    SetLayout(FSlots.size(), true);
    return;
  }
  FSlots.clear();
  SetLayout(0, true);
}

void TBlockMap::SetLayout(size_t size, bool dense) {
  FMask = size == 0 ? 0 : size - 1;
  FMultiplier = dense ? 1 : kGolden;
  FShift = dense ? 0 : 64 - std::countr_zero(size);
  FHomeMask = dense ? ~size_t{0} : FMask;
}

void TBlockMap::Grow(size_t count) {
  // Dense when the numbers run up to at most four times the blocks held (memory of at most four
  // slots a block, where a hash table takes up to 2.7), or when the table is small anyway.
  const size_t denseSize =
      std::max(kSmallest, std::bit_ceil(static_cast<size_t>(FLargest) + 1));
  const bool dense = denseSize <= std::max(kDenseAnyway, count * 4);
  size_t size = denseSize;
  if (!dense) {
    size = Dense() ? kSmallest : FSlots.size() * 2;
    while (count * 4 > size * 3) size *= 2;
  }
  TSlots old;
  old.swap(FSlots);
  FSlots.assign(size, TSlot{});
  SetLayout(size, dense);
  for (const TSlot& slot : old) {
    if (slot.Number != 0) Place(slot.Number, slot.Buffer);
  }
}

}  // namespace qdb
