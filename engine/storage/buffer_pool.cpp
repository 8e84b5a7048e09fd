#include "engine/storage/buffer_pool.h"

#include <algorithm>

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
  return slot;
}

void TBufferPool::Give(void* slot) noexcept {
  free_.push_back(slot);
  if (--held_ == 0) Release();
}

void TBufferPool::Release() {
  free_.clear();
  free_.shrink_to_fit();
  runs_.clear();
  slotsMade_ = 0;
}

}  // namespace qdb
