// Growable heap buffers and the rounding rule used to size them.
//
// A growable buffer is a byte vector whose size is the buffer's size; owners size it only through
// ResizeBuffer, so that growth is always zero-filled and shrinking happens only when asked for. A
// buffer that a read or an unpacking fills whole at once is a TUnfilledBuffer, grown through
// GrowUnfilled without writing its new bytes first.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace qdb {

// The allocator of a TUnfilledBuffer: a vector's growth without a value leaves the new elements
// unwritten; every other construction is the standard one.
template <typename T>
struct TUnfilledAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = TUnfilledAllocator<U>;
  };
  TUnfilledAllocator() = default;
  template <typename U>
  TUnfilledAllocator(const TUnfilledAllocator<U>&) noexcept {}
  template <typename U>
  void construct(U* place) noexcept {
    ::new (static_cast<void*>(place)) U;
  }
  template <typename U, typename... Args>
  void construct(U* place, Args&&... args) {
    ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
  }
};

using TUnfilledBuffer = std::vector<uint8_t, TUnfilledAllocator<uint8_t>>;

// Resizes a growable buffer to newSize bytes: a size of 0 or less frees it; a larger size keeps the
// contents and zero-fills the new bytes; a smaller size takes effect only with allowShrink.
template <typename Allocator>
void ResizeBuffer(int64_t newSize, std::vector<uint8_t, Allocator>& buffer, bool allowShrink) {
  const auto size = static_cast<int64_t>(buffer.size());
  if (newSize <= 0) {
    std::vector<uint8_t, Allocator>().swap(buffer);
  } else if (newSize > size) {
    buffer.resize(static_cast<std::size_t>(newSize));
    // The standard allocator's growth is zero-filled already; an unfilled buffer's is filled here
    // in one pass (a resize with a value would construct byte by byte).
    if constexpr (!std::is_same_v<Allocator, std::allocator<uint8_t>>)
      std::memset(buffer.data() + size, 0, static_cast<std::size_t>(newSize - size));
  } else if (newSize < size && allowShrink) {
    buffer.resize(static_cast<std::size_t>(newSize));
    buffer.shrink_to_fit();
  }
}

// Grows the buffer to at least newSize bytes, keeping its contents, without writing the new bytes:
// for a caller that fills all it will read of them at once.
inline void GrowUnfilled(int64_t newSize, TUnfilledBuffer& buffer) {
  if (newSize > static_cast<int64_t>(buffer.size())) buffer.resize(static_cast<std::size_t>(newSize));
}

// value when it is a multiple of step, else the next multiple of step above it (counting from
// zero, so negative values round towards zero first). step must not be 0.
int64_t RoundUpToMultiple(int64_t value, int64_t step);

}  // namespace qdb
