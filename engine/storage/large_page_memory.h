// Memory for a large table that is read at scattered places (a cache's block map): from 2 MB on
// it is mapped on its own, aligned to 2 MB, and the kernel is asked to back it with large pages,
// so that a walk reading one slot here and one there does not also miss the processor's address
// translations at almost every read. Smaller blocks come from the heap as before.
#pragma once

#include <cstddef>
#include <memory>

namespace qdb {

// The size from which a block is mapped on large pages.
inline constexpr size_t kLargePageSize = size_t{2} << 20;

// A block of `bytes` (rounded up to kLargePageSize), aligned to kLargePageSize and zeroed;
// throws std::bad_alloc when the system has no room.
void* MapLargePages(size_t bytes);
// Gives back a block of MapLargePages taken for `bytes`.
void UnmapLargePages(void* block, size_t bytes);

// The allocator of a container whose memory is read at scattered places.
template <typename T>
class TLargePageAllocator {
 public:
  using value_type = T;
  TLargePageAllocator() = default;
  template <typename U>
  TLargePageAllocator(const TLargePageAllocator<U>&) {}

  T* allocate(size_t count) {
    if (count * sizeof(T) < kLargePageSize) return std::allocator<T>().allocate(count);
    return static_cast<T*>(MapLargePages(count * sizeof(T)));
  }
  void deallocate(T* block, size_t count) {
    if (count * sizeof(T) < kLargePageSize) return std::allocator<T>().deallocate(block, count);
    UnmapLargePages(block, count * sizeof(T));
  }
  friend bool operator==(const TLargePageAllocator&, const TLargePageAllocator&) { return true; }
};

}  // namespace qdb
