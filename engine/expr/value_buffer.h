// The bytes of a token's value.
//
// A verified tree gives every text node the largest size its value can reach, and that size is
// made ready before the first evaluation. The bytes come zeroed from the system: a large block is
// mapped straight from it as untouched pages (the allocator would reuse, and clear, freed memory),
// so a large declared size costs nothing until a value is written into it. Growing keeps the old
// bytes; new bytes are zero.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qdb {

class TValueBuffer {
 public:
  TValueBuffer() = default;
  explicit TValueBuffer(size_t size) { Resize(size); }
  TValueBuffer(const TValueBuffer& other) { *this = other; }
  TValueBuffer& operator=(const TValueBuffer& other);
  ~TValueBuffer() { Release(); }

  uint8_t* data() { return bytes_; }
  const uint8_t* data() const { return bytes_; }
  size_t size() const { return size_; }

  // Exactly `size` bytes: the first min(old, new) kept, the rest zero; 0 frees the block.
  void Resize(size_t size);

 private:
  static uint8_t* Allocate(size_t size);
  void Release();

  uint8_t* bytes_ = nullptr;
  size_t size_ = 0;
};

}  // namespace qdb
