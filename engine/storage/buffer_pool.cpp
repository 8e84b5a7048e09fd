#include "engine/storage/buffer_pool.h"

#include <algorithm>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
// Under AddressSanitizer a slot not handed out, and the padding after a slot's bytes, are
// poisoned: a read past a buffer or after its free is caught as it would be on the heap.
#define QDB_POOL_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define QDB_POOL_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
#define QDB_POOL_POISON(address, size) ((void)(address), (void)(size))
#define QDB_POOL_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

namespace qdb {

namespace {

constexpr size_t kAlignment = 16;
constexpr size_t kLine = 64;

// The distance between two slots: whole steps of 16 bytes, never whole lines of the processor's
// cache (buffers side by side would then all start at one place on a line).
size_t StepFor(size_t size) {
  const size_t step = (size + kAlignment - 1) / kAlignment * kAlignment;
  return step % kLine == 0 ? step + kAlignment : step;
}

}  // namespace

TBufferPool::~TBufferPool() = default;

void* TBufferPool::Take(size_t size) {
  if (size == 0) return nullptr;
  if (slotSize_ != size) {
    if (held_ > 0) return nullptr;
    // Nothing held: the pool starts over at the new size.
    Release();
    slotSize_ = size;
    step_ = StepFor(size);
  }
  if (free_.empty()) {
    const size_t slots = std::max<size_t>(1, kRunBytes / step_);
    auto run = std::make_unique_for_overwrite<std::byte[]>(slots * step_);
    std::byte* start = run.get();
    QDB_POOL_POISON(start, slots * step_);
    runs_.push_back(std::move(run));
    // Room for every slot the pool has made: giving one back never allocates.
    free_.reserve(slotsMade_ + slots);
    // Handed out from the run's start on: the last pushed is taken first.
    for (size_t k = slots; k-- > 0;) free_.push_back(start + k * step_);
    slotsMade_ += slots;
  }
  void* slot = free_.back();
  free_.pop_back();
  ++held_;
  QDB_POOL_UNPOISON(slot, slotSize_);
  return slot;
}

void TBufferPool::Give(void* slot) noexcept {
  QDB_POOL_POISON(slot, step_);
  free_.push_back(slot);
  if (--held_ == 0) Release();
}

void TBufferPool::Release() {
  free_.clear();
  free_.shrink_to_fit();
  const size_t runBytes = std::max<size_t>(1, kRunBytes / std::max<size_t>(1, step_)) * step_;
  for (const auto& run : runs_) QDB_POOL_UNPOISON(run.get(), runBytes);
  runs_.clear();
  slotsMade_ = 0;
}

}  // namespace qdb
