// TBlockMap: the blocks a table file's cache holds, found by block number.
//
// An open-addressing table of (block number, buffer) in one of two layouts, chosen again whenever
// it grows. Held densely (the largest number held is at most four times the count of blocks, as
// when a file's blocks are all or mostly cached) a block lies on the slot of its own number: the
// blocks of a walk lie one after another, so a walk reads the table as a stream, and a look-up
// reads one slot. Otherwise it is a hash table with linear probing (Fibonacci hashing, so that
// the runs of consecutive blocks a cache holds from many places of a large file do not cluster):
// a look-up, an insert and an erase cost the same whatever the number of blocks held, and an
// erase shifts the entries of its probe run back, so no tombstones accumulate under a long mix of
// misses. Nothing is allocated except when the table grows. Block numbers are positive; 0 marks
// a free slot. A table of 2 MB or more lies on large pages.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/storage/large_page_memory.h"

namespace qdb {

class TBuffer;

class TBlockMap {
 public:
  // The buffer of block Number, or null.
  TBuffer* Find(int32_t number) const {
    // Past the end of a dense table, or any block of an empty one.
    const size_t home = Home(number);
    if (home >= FSlots.size()) return nullptr;
    for (size_t at = home;; at = (at + 1) & FMask) {
      const TSlot& slot = FSlots[at];
      if (slot.Number == number) return slot.Buffer;
      if (slot.Number == 0) return nullptr;
    }
  }
  bool Contains(int32_t number) const { return Find(number) != nullptr; }
  // Asks the processor to bring in the slot where a look-up of Number starts. Without a branch,
  // which the compiler takes as leave to drop the hint: a home past a dense table's end asks for
  // its last slot, an empty map's mask is 0, and a hint at its null start is harmless.
  void Prefetch(int32_t number) const {
    __builtin_prefetch(FSlots.data() + std::min(Home(number), FMask));
  }
  // Calls Visit(buffer) for every block held, in the table's order (block order when it is held
  // densely): a straight read of the slots, whatever the buffers' own order.
  template <typename Visit>
  void ForEachBuffer(Visit visit) const {
    for (const TSlot& slot : FSlots)
      if (slot.Number != 0) visit(slot.Buffer);
  }
  // The same, with Ahead(buffer) called before each Visit for the block Distance blocks further
  // on in that order, where there is one: a hint's chance to bring in what Visit will read.
  template <typename Ahead, typename Visit>
  void ForEachBuffer(size_t distance, Ahead ahead, Visit visit) const {
    size_t lead = 0;
    const auto leadOn = [&] {
      while (lead < FSlots.size() && FSlots[lead].Number == 0) ++lead;
      if (lead < FSlots.size()) ahead(FSlots[lead++].Buffer);
    };
    for (size_t i = 0; i < distance; ++i) leadOn();
    for (const TSlot& slot : FSlots) {
      if (slot.Number == 0) continue;
      leadOn();
      visit(slot.Buffer);
    }
  }
  // Enters a block that is not in the map.
  void Insert(int32_t number, TBuffer* buffer);
  // Takes a block out; nothing when it is not in the map.
  void Erase(int32_t number);
  // Empties the map; a small table keeps its slots for the blocks entered next.
  void Clear();
  size_t Size() const { return FCount; }
  // Whether each block lies on the slot of its own number.
  bool Dense() const { return FHomeMask == ~size_t{0}; }
  // How many slots a look-up of Number passes before its own or a free one (0 when it stands on
  // its home); for checking the spread of the table.
  size_t ProbeLength(int32_t number) const;

 private:
  struct TSlot {
    int32_t Number = 0;
    TBuffer* Buffer = nullptr;
  };

  // The slot a look-up starts at: the number itself in a dense table (past its end for a block
  // it cannot hold), else its Fibonacci hash's top bits.
  size_t Home(int32_t number) const {
    return static_cast<size_t>(
               (static_cast<uint64_t>(static_cast<uint32_t>(number)) * FMultiplier) >> FShift) &
           FHomeMask;
  }
  // Makes the table anew for Count blocks and the largest number entered, densely where that
  // fits, and enters the blocks held again.
  void Grow(size_t count);
  void Place(int32_t number, TBuffer* buffer);
  void SetLayout(size_t size, bool dense);

  // The largest table a clear keeps for the next blocks.
  static constexpr size_t kKeptSlots = 1024;

  using TSlots = std::vector<TSlot, TLargePageAllocator<TSlot>>;

  TSlots FSlots;
  size_t FMask = 0;  // the probe's wrap: slots - 1
  // Home's factors: 1, 0 and all ones when dense; the hash's multiplier, shift and FMask else.
  uint64_t FMultiplier = 1;
  int FShift = 0;
  size_t FHomeMask = ~size_t{0};
  size_t FCount = 0;
  int32_t FLargest = 0;  // the largest number entered since the map was made or cleared
};

}  // namespace qdb
