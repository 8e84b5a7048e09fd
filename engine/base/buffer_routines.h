// Growable heap buffers and the rounding rule used to size them.
//
// A growable buffer is a byte vector whose size is the buffer's size; owners size it only through
// ResizeBuffer, so that growth is always zero-filled and shrinking happens only when asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace qdb {

// Resizes a growable buffer to newSize bytes: a size of 0 or less frees it; a larger size keeps the
// contents and zero-fills the new bytes; a smaller size takes effect only with allowShrink. The
// buffer keeps its allocator.
template <typename Allocator>
void ResizeBuffer(int64_t newSize, std::vector<uint8_t, Allocator>& buffer, bool allowShrink) {
  const auto size = static_cast<int64_t>(buffer.size());
  if (newSize <= 0) {
    std::vector<uint8_t, Allocator>(buffer.get_allocator()).swap(buffer);
  } else if (newSize > size) {
    buffer.resize(static_cast<std::size_t>(newSize));
    if constexpr (requires { Allocator::kLeavesMadeBytes; }) {
      std::memset(buffer.data() + size, 0, static_cast<std::size_t>(newSize - size));
    }
  } else if (newSize < size && allowShrink) {
    buffer.resize(static_cast<std::size_t>(newSize));
    buffer.shrink_to_fit();
  }
}

// value when it is a multiple of step, else the next multiple of step above it (counting from
// zero, so negative values round towards zero first). step must not be 0.
int64_t RoundUpToMultiple(int64_t value, int64_t step);

}  // namespace qdb
