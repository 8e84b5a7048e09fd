// TMessageBuffer: the send or receive buffer of one connection.
//
// Its capacity is always a multiple of 65,536 bytes: a request for n bytes is rounded up to the
// next step, growing keeps the contents and zero-fills the new part, and a smaller request
// shrinks it only when the caller asks. Length is the count of meaningful bytes (the message
// being built or the bytes received so far) and never exceeds the capacity. Sizes are 64-bit
// and checked before anything is allocated.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace qdb {

inline constexpr int64_t kMessageBufferStep = 65536;

class TMessageBuffer {
 public:
  uint8_t* Data() { return bytes_.data(); }
  const uint8_t* Data() const { return bytes_.data(); }
  int64_t Capacity() const { return static_cast<int64_t>(bytes_.size()); }
  int64_t Length() const { return length_; }
  // A length within the capacity.
  void SetLength(int64_t length) {
    if (length < 0 || length > Capacity()) LengthOutside();
    length_ = length;
  }

  // Makes the capacity at least `bytes` (rounded up to a step); with `shrink`, also at most
  // that. 0 with `shrink` frees the memory. A negative size raises Exception.
  void Reserve(int64_t bytes, bool shrink = false);
  // Back to one step, as after every request; the length is cut to fit.
  void ShrinkToStep();
  // The bytes trade places with `other`'s; the length becomes 0 and the capacity is rounded up
  // to a step.
  void SwapBytes(std::vector<uint8_t>& other);
  // The two buffers trade their bytes and lengths.
  void Swap(TMessageBuffer& other) {
    bytes_.swap(other.bytes_);
    std::swap(length_, other.length_);
  }

 private:
  [[noreturn]] static void LengthOutside();

  std::vector<uint8_t> bytes_;
  int64_t length_ = 0;
};

}  // namespace qdb
