#include "engine/base/buffer_routines.h"

#include <cassert>
#include <cstddef>

namespace qdb {

void ResizeBuffer(int64_t newSize, std::vector<uint8_t>& buffer, bool allowShrink) {
  const auto size = static_cast<int64_t>(buffer.size());
  if (newSize <= 0) {
    std::vector<uint8_t>().swap(buffer);
  } else if (newSize > size) {
    buffer.resize(static_cast<std::size_t>(newSize));
  } else if (newSize < size && allowShrink) {
    buffer.resize(static_cast<std::size_t>(newSize));
    buffer.shrink_to_fit();
  }
}

int64_t RoundUpToMultiple(int64_t value, int64_t step) {
  assert(step != 0);
  if (value % step == 0) return value;
  return (value / step + 1) * step;
}

}  // namespace qdb
