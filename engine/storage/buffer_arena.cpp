#include "engine/storage/buffer_arena.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>

namespace qdb {

namespace {

// The first chunk is one large page; each next one twice the last, up to this many pages, so that
// a cache of a gigabyte maps a few dozen chunks and a small one no more than it fills.
constexpr size_t kMostPagesAChunk = 16;
constexpr size_t kLineBytes = 64;

}  // namespace

TBufferArena::~TBufferArena() {
  ReleaseChunks();
}

void TBufferArena::SetSlotSize(size_t bytes) {
  if (FSlotsOut > 0) return;
  ReleaseChunks();
  FSlotSize = bytes;
  FStride = (std::max<size_t>(bytes, sizeof(void*)) + kLineBytes - 1) / kLineBytes * kLineBytes;
}

void* TBufferArena::Take() {
  void* slot;
  if (FFreeSlots != nullptr) {
    slot = FFreeSlots;
    FFreeSlots = *static_cast<void**>(slot);
  } else {
    if (static_cast<size_t>(FEnd - FNext) < FStride) AddChunk();
    slot = FNext;
    FNext += FStride;
  }
  ++FSlotsOut;
  return slot;
}

void TBufferArena::Give(void* slot) {
  *static_cast<void**>(slot) = FFreeSlots;
  FFreeSlots = slot;
  if (--FSlotsOut == 0) ReleaseChunks();
}

bool TBufferArena::Owns(const void* memory) const {
  const auto* at = static_cast<const uint8_t*>(memory);
  auto after = std::upper_bound(FChunks.begin(), FChunks.end(), at,
                                [](const uint8_t* m, const TChunk& c) { return m < c.Start; });
  if (after == FChunks.begin()) return false;
  const TChunk& chunk = *(after - 1);
  return at < chunk.Start + chunk.Bytes;
}

void TBufferArena::AddChunk() {
  const size_t pages = FChunks.empty()
                           ? 1
                           : std::min(kMostPagesAChunk, 2 * FChunks.back().Bytes / kPageBytes);
  const size_t bytes = std::max(pages * kPageBytes,
                                (FStride + kPageBytes - 1) / kPageBytes * kPageBytes);
  // Mapped a page longer than needed and cut to a page's boundary at both ends.
  const size_t mapped = bytes + kPageBytes;
  void* raw = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  auto* start = static_cast<uint8_t*>(raw);
  const size_t lead = (kPageBytes - reinterpret_cast<uintptr_t>(start) % kPageBytes) % kPageBytes;
  if (lead > 0) munmap(start, lead);
  munmap(start + lead + bytes, kPageBytes - lead);
  start += lead;
  // Only a hint: without large pages the chunk serves on small ones.
  madvise(start, bytes, MADV_HUGEPAGE);
  const TChunk chunk{start, bytes};
  FChunks.insert(std::upper_bound(FChunks.begin(), FChunks.end(), chunk,
                                  [](const TChunk& a, const TChunk& b) { return a.Start < b.Start; }),
                 chunk);
  FMappedBytes += bytes;
  FNext = start;
  FEnd = start + bytes;
}

void TBufferArena::ReleaseChunks() {
  for (const TChunk& chunk : FChunks) munmap(chunk.Start, chunk.Bytes);
  FChunks.clear();
  FMappedBytes = 0;
  FNext = nullptr;
  FEnd = nullptr;
  FFreeSlots = nullptr;
}

}  // namespace qdb
