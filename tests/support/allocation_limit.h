// Replaces the plain operators new and delete of a whole test program so that no single
// allocation may pass kAllocationLimit: a larger request is counted and refused with
// std::bad_alloc. A size read from damaged data and trusted unchecked shows up in the count
// instead of taking the machine's memory. A test may also refuse every allocation of one thread
// for a while (gMemoryRunOut), as when memory runs out at that point. Included by one source file
// of a program, once.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

namespace qdb::test_support {

constexpr std::size_t kAllocationLimit = std::size_t{256} << 20;
inline std::size_t gRefusedAllocations = 0;
// While set, every allocation of the thread is refused (and not counted).
inline thread_local bool gMemoryRunOut = false;

inline void* LimitedAllocate(std::size_t size) {
  if (gMemoryRunOut) throw std::bad_alloc();
  if (size > kAllocationLimit) {
    ++gRefusedAllocations;
    throw std::bad_alloc();
  }
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}

}  // namespace qdb::test_support

// Every form of the plain operators, so that each allocation and its release meet (the aligned
// forms stay the library's, in pairs of their own).
void* operator new(std::size_t size) {
  return qdb::test_support::LimitedAllocate(size);
}
void* operator new[](std::size_t size) {
  return qdb::test_support::LimitedAllocate(size);
}
// The library's temporary buffers take memory through the nothrow forms; they must come from
// the same allocator the replaced delete gives back to.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return qdb::test_support::LimitedAllocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return qdb::test_support::LimitedAllocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void operator delete(void* memory, const std::nothrow_t&) noexcept {
  std::free(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept {
  std::free(memory);
}
void operator delete(void* memory) noexcept {
  std::free(memory);
}
void operator delete[](void* memory) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
  std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
  std::free(memory);
}
