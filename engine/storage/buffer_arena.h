// TBufferArena: the memory of a large cache's buffers, in chunks on large pages.
//
// A cache that holds many blocks walks them all at a table's every scan; with each buffer's bytes
// a heap allocation of their own on pages of 4 KB, such a walk misses the processor's address
// translations at almost every record. The arena hands out slots of one size (a block's bytes,
// each slot starting on a line of the processor's cache) from chunks of whole 2 MB pages that the
// kernel is asked to back with large pages. A given-back slot is taken again before a new one;
// when the last slot comes back every chunk is unmapped, so a closed table keeps nothing.
//
// TBufferBytesAllocator lets a buffer's byte vector take a slot: requests of the slot size go to
// the arena, any other size (a buffer grown past its block) to the heap; what is given back goes
// where it came from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <vector>

namespace qdb {

class TBufferArena {
 public:
  TBufferArena() = default;
  ~TBufferArena();
  TBufferArena(const TBufferArena&) = delete;
  TBufferArena& operator=(const TBufferArena&) = delete;

  // The large pages the chunks are aligned to and made of.
  static constexpr size_t kPageBytes = size_t{2} << 20;

  // Slots of `bytes` from now on; only while no slot is out (a change is otherwise ignored).
  void SetSlotSize(size_t bytes);
  size_t SlotSize() const { return FSlotSize; }
  // A slot of SlotSize bytes, its contents undefined.
  void* Take();
  // Gives back a slot this arena handed out.
  void Give(void* slot);
  // Whether the memory lies in one of the arena's chunks.
  bool Owns(const void* memory) const;
  size_t SlotsOut() const { return FSlotsOut; }
  // The bytes mapped for chunks (0 once every slot came back).
  size_t MappedBytes() const { return FMappedBytes; }

 private:
  struct TChunk {
    uint8_t* Start;
    size_t Bytes;
  };
  void AddChunk();
  void ReleaseChunks();

  std::vector<TChunk> FChunks;  // in address order
  size_t FSlotSize = 0;
  size_t FStride = 0;  // the slot size rounded up to a line of the processor's cache
  uint8_t* FNext = nullptr;  // the untouched rest of the newest chunk
  uint8_t* FEnd = nullptr;
  void* FFreeSlots = nullptr;  // given back, each holding the next one's address
  size_t FSlotsOut = 0;
  size_t FMappedBytes = 0;
};

class TBufferBytesAllocator {
 public:
  using value_type = uint8_t;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;
  // Bytes only.
  template <typename Other>
  struct rebind {
    static_assert(std::is_same_v<Other, uint8_t>);
    using other = TBufferBytesAllocator;
  };

  TBufferBytesAllocator() = default;
  explicit TBufferBytesAllocator(TBufferArena* arena) : FArena(arena) {}

  uint8_t* allocate(size_t count) {
    if (FArena != nullptr && count == FArena->SlotSize()) {
      return static_cast<uint8_t*>(FArena->Take());
    }
    return static_cast<uint8_t*>(::operator new(count));
  }
  void deallocate(uint8_t* memory, size_t count) {
    if (FArena != nullptr && FArena->Owns(memory)) {
      FArena->Give(memory);
    } else {
      ::operator delete(memory, count);
    }
  }
  // The bytes a resize makes are left as they are, not made one by one through the allocator:
  // ResizeBuffer zero-fills them in one go.
  static constexpr bool kLeavesMadeBytes = true;
  void construct(uint8_t*) {}
  void construct(uint8_t* at, uint8_t value) { *at = value; }
  TBufferArena* Arena() const { return FArena; }
  bool operator==(const TBufferBytesAllocator& other) const { return FArena == other.FArena; }

 private:
  TBufferArena* FArena = nullptr;
};

using TBufferBytes = std::vector<uint8_t, TBufferBytesAllocator>;

}  // namespace qdb
