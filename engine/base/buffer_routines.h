// Growable heap buffers and the rounding rule used to size them.
//
// A growable buffer is a byte vector whose size is the buffer's size; owners size it only through
// ResizeBuffer, so that growth is always zero-filled and shrinking happens only when asked for.
#pragma once

#include <cstdint>
#include <vector>

namespace qdb {

// Resizes a growable buffer to newSize bytes: a size of 0 or less frees it; a larger size keeps the
// contents and zero-fills the new bytes; a smaller size takes effect only with allowShrink.
void ResizeBuffer(int64_t newSize, std::vector<uint8_t>& buffer, bool allowShrink);

// value when it is a multiple of step, else the next multiple of step above it (counting from
// zero, so negative values round towards zero first). step must not be 0.
int64_t RoundUpToMultiple(int64_t value, int64_t step);

}  // namespace qdb
