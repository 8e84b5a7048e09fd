#include "engine/storage/large_page_memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace qdb {

namespace {

size_t Rounded(size_t bytes) {
  return (bytes + kLargePageSize - 1) & ~(kLargePageSize - 1);
}

}  // namespace

void* MapLargePages(size_t bytes) {
  const size_t size = Rounded(bytes);
  // Mapped one large page longer than asked, then cut to the aligned part: what lies before and
  // after it goes back at once.
  void* mapped = mmap(nullptr, size + kLargePageSize, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  const auto first = reinterpret_cast<uintptr_t>(mapped);
  const uintptr_t start = (first + kLargePageSize - 1) & ~uintptr_t{kLargePageSize - 1};
  const size_t before = start - first;
  if (before > 0) munmap(mapped, before);
  munmap(reinterpret_cast<void*>(start + size), kLargePageSize - before);
  // A hint: where the kernel gives no large pages the block works on small ones.
  madvise(reinterpret_cast<void*>(start), size, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(start);
}

void UnmapLargePages(void* block, size_t bytes) {
  munmap(block, Rounded(bytes));
}

}  // namespace qdb
