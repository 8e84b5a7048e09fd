/*
 * Provides zeroed blocks, mapped from 1 MiB (1,048,576 bytes) up and taken from calloc below that.
 * Nothing records where a block came from: Release works it out from size_, so bytes_ and size_
 * must always change together.
 */
#include "engine/expr/value_buffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace qdb {

namespace {

// From this size on a block is mapped, not taken from the allocator.
constexpr size_t kMappedSize = size_t{1} << 20;

}  // namespace

TValueBuffer& TValueBuffer::operator=(const TValueBuffer& other) {
  if (&other == this) return *this;
  if (size_ != other.size_) {
    Release();
    // Release has set the size to 0, so this allocates without carrying over old bytes that the
    // copy below would overwrite anyway.
    Resize(other.size_);
  }
  if (size_ > 0) std::memcpy(bytes_, other.bytes_, size_);
  return *this;
}

uint8_t* TValueBuffer::Allocate(size_t size) {
  void* bytes;
  if (size >= kMappedSize) {
    bytes = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (bytes == MAP_FAILED) bytes = nullptr;
  } else {
    bytes = std::calloc(size, 1);
  }
  if (bytes == nullptr) throw std::bad_alloc();
  return static_cast<uint8_t*>(bytes);
}

void TValueBuffer::Release() {
  if (bytes_ == nullptr) return;
  if (size_ >= kMappedSize)
    munmap(bytes_, size_);
  else
    std::free(bytes_);
  bytes_ = nullptr;
  size_ = 0;
}

void TValueBuffer::Resize(size_t size) {
  if (size == size_) return;
  // Allocating before the release leaves the old block and its size intact if Allocate throws.
  uint8_t* bytes = size > 0 ? Allocate(size) : nullptr;
  if (bytes != nullptr && size_ > 0) std::memcpy(bytes, bytes_, std::min(size, size_));
  Release();
  bytes_ = bytes;
  size_ = size;
}

}  // namespace qdb
