/*
 * Resizes and exchanges a buffer's bytes, with Reserve doing the rounding for the other methods
 * and keeping the length within the capacity.
 */
#include "engine/remote/message_buffer.h"

#include <algorithm>

#include "platform/rtl/exceptions.h"

namespace qdb {

void TMessageBuffer::LengthOutside() { throw Exception("Message length outside its buffer"); }

void TMessageBuffer::Reserve(int64_t bytes, bool shrink) {
  if (bytes < 0) throw Exception("Negative message buffer size");
  const int64_t rounded =
      (bytes + kMessageBufferStep - 1) / kMessageBufferStep * kMessageBufferStep;
  if (rounded > Capacity() || (shrink && rounded < Capacity())) {
    bytes_.resize(static_cast<size_t>(rounded), 0);
    if (shrink) bytes_.shrink_to_fit();
    length_ = std::min(length_, rounded);
  }
}

void TMessageBuffer::SwapBytes(std::vector<uint8_t>& other) {
  bytes_.swap(other);
  length_ = 0;
  const auto size = static_cast<int64_t>(bytes_.size());
  // A vector from outside can have any size: one of 70,000 bytes grows to 131,072 and keeps its
  // contents.
  if (size % kMessageBufferStep != 0) Reserve(size);
}

void TMessageBuffer::ShrinkToStep() {
  Reserve(kMessageBufferStep, true);
}

}  // namespace qdb
