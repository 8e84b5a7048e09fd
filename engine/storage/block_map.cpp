#include "engine/storage/block_map.h"

#include <algorithm>
#include <bit>

namespace qdb {

size_t TBlockMap::ProbeLength(int32_t number) const {
  if (FSlots.empty()) return 0;
  size_t at = Home(number);
  while (FSlots[at].Number != number && FSlots[at].Number != 0) at = (at + 1) & FMask;
  return (at - Home(number)) & FMask;
}

void TBlockMap::Insert(int32_t number, TBuffer* buffer) {
  // At most three quarters full, so that probe runs stay short.
  if ((FCount + 1) * 4 > FSlots.size() * 3) Grow();
  size_t at = Home(number);
  while (FSlots[at].Number != 0) at = (at + 1) & FMask;
  FSlots[at] = TSlot{number, buffer};
  ++FCount;
}

void TBlockMap::Erase(int32_t number) {
  if (FSlots.empty()) return;
  size_t at = Home(number);
  while (FSlots[at].Number != number) {
    if (FSlots[at].Number == 0) return;
    at = (at + 1) & FMask;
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
  --FCount;
}

void TBlockMap::Clear() {
  FCount = 0;
  // A small table stays allocated, its slots freed: a result emptied before each run of a
  // statement enters its few blocks again without a new table for each file.
  if (!FSlots.empty() && FSlots.size() <= kKeptSlots) {
    std::fill(FSlots.begin(), FSlots.end(), TSlot{});
    return;
  }
  FSlots.clear();
  FMask = 0;
  FShift = 64;
}

void TBlockMap::Grow() {
  TSlots old;
  old.swap(FSlots);
  const size_t size = old.empty() ? 16 : old.size() * 2;
  FSlots.assign(size, TSlot{});
  FMask = size - 1;
  FShift = 64 - std::countr_zero(size);
  FCount = 0;
  for (const TSlot& slot : old) {
    if (slot.Number != 0) Insert(slot.Number, slot.Buffer);
  }
}

}  // namespace qdb
