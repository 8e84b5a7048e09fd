// TBlockMap: the blocks a table file's cache holds, found by block number.
//
// An open-addressing hash table of (block number, buffer) with linear probing: a look-up, an
// insert and an erase cost the same whatever the number of blocks held, and nothing is allocated
// except when the table doubles. Block numbers are positive; 0 marks a free slot. An erase shifts
// the entries of its probe run back, so no tombstones accumulate under a long mix of misses.
// A table of 2 MB or more lies on large pages: a walk asks it one scattered slot a block.
#pragma once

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
    if (FSlots.empty()) return nullptr;
    for (size_t at = Home(number);; at = (at + 1) & FMask) {
      const TSlot& slot = FSlots[at];
      if (slot.Number == number) return slot.Buffer;
      if (slot.Number == 0) return nullptr;
    }
  }
  bool Contains(int32_t number) const { return Find(number) != nullptr; }
  // Asks the processor to bring in the slot where a look-up of Number starts. Without a branch,
  // which the compiler takes as leave to drop the hint: an empty map's mask is 0, and a hint at
  // its null start is harmless.
  void Prefetch(int32_t number) const {
    __builtin_prefetch(FSlots.data() + ((Hash(number) >> (FShift & 63)) & FMask));
  }
  // Calls Visit(buffer) for every block held, in the table's order: a straight read of the
  // slots, whatever the buffers' own order.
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
  // How many slots a look-up of Number passes before its own or a free one (0 when it stands on
  // its home); for checking the spread of the table.
  size_t ProbeLength(int32_t number) const;

 private:
  struct TSlot {
    int32_t Number = 0;
    TBuffer* Buffer = nullptr;
  };

  // Fibonacci hashing: consecutive block numbers land far apart, so the runs of a sequential
  // read do not cluster.
  static uint64_t Hash(int32_t number) {
    return static_cast<uint64_t>(static_cast<uint32_t>(number)) * 0x9E3779B97F4A7C15ull;
  }
  size_t Home(int32_t number) const { return static_cast<size_t>(Hash(number) >> FShift) & FMask; }
  void Grow();

  // The largest table a clear keeps for the next blocks.
  static constexpr size_t kKeptSlots = 1024;

  using TSlots = std::vector<TSlot, TLargePageAllocator<TSlot>>;

  TSlots FSlots;
  size_t FMask = 0;
  int FShift = 64;
  size_t FCount = 0;
};

}  // namespace qdb
