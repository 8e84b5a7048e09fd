#include "engine/storage/large_page_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace qdb {
namespace {

// The process's mapped address space in kilobytes, as the kernel reports it.
int64_t MappedKilobytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmSize:", 0) == 0) return std::stoll(line.substr(7));
  return -1;
}

// Blocks under the large size come from the heap; from it on each is aligned to it, zeroed,
// writable to its last byte, and given back whole: taking and freeing
// blocks of every rounding leaves the mapped address space as it was.
TEST(LargePageMemoryTest, LargeBlocksAreAlignedWholeAndGivenBackWhole) {
  using TWords = TLargePageAllocator<uint64_t>;
  TWords words;
  constexpr size_t kWord = sizeof(uint64_t);
  const std::vector<size_t> counts = {16, kLargePageSize / kWord - 1, kLargePageSize / kWord,
                                      (3 * kLargePageSize) / kWord + 5, 4 * kLargePageSize / kWord};
  for (const size_t count : counts) {
    uint64_t* block = words.allocate(count);
    if (count * kWord >= kLargePageSize) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % kLargePageSize, 0u) << count;
      for (size_t i = 0; i < count; ++i) ASSERT_EQ(block[i], 0u) << count << " at " << i;
    }
    for (size_t i = 0; i < count; ++i) block[i] = i;
    EXPECT_EQ(block[count - 1], count - 1);
    words.deallocate(block, count);
  }
  const int64_t before = MappedKilobytes();
  ASSERT_GT(before, 0);
  for (int round = 0; round < 16; ++round) {
    for (const size_t count : counts) {
      if (count * kWord < kLargePageSize) continue;
      words.deallocate(words.allocate(count), count);
    }
  }
  // A block's cut-off head or tail, or its rounding, left mapped would add at least 16 of them.
  EXPECT_LT(MappedKilobytes() - before, 1024) << "before " << before << " kB";
}

}  // namespace
}  // namespace qdb
