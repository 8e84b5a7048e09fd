#include "engine/storage/byte_range_locks.h"

#include <gtest/gtest.h>

#include "engine/storage/memory_file.h"

namespace qdb {
namespace {

TEST(ByteRangeLocks, OverlapsAreRefusedAndOnlyTheStartUnlocks) {
  TMemoryFile file;
  const int32_t handle = file.CreateNew();
  EXPECT_TRUE(file.Lock(handle, 100, 10));   // 100 - 109
  EXPECT_FALSE(file.Lock(handle, 105, 10));  // 105 - 114
  EXPECT_TRUE(file.Lock(handle, 110, 10));   // 110 - 119
  EXPECT_FALSE(file.Unlock(handle, 105, 10));
  EXPECT_TRUE(file.Unlock(handle, 100, 1));  // whatever the length given
  EXPECT_EQ(file.LockedRangeCount(), 1u);
}

TEST(ByteRangeLocks, RefusedPlacesAroundHeldRanges) {
  struct Case {
    int64_t offset;
    int64_t length;
    bool granted;
  };
  // Held: 100 - 109 and 200 - 209.
  const Case cases[] = {
      {100, 1, false},  // same start
      {90, 11, false},  // ends on the first byte of a held range
      {90, 10, true},   // ends just before it
      {109, 5, false},  // starts on the last byte of the range before
      {110, 90, true},  // fills the gap exactly
      {150, 0, false},  // an empty range
      {150, -4, false},
  };
  for (const Case& c : cases) {
    TByteRangeLocks locks;
    ASSERT_TRUE(locks.Lock(1, 100, 10));
    ASSERT_TRUE(locks.Lock(1, 200, 10));
    EXPECT_EQ(locks.Lock(1, c.offset, c.length), c.granted) << c.offset << "+" << c.length;
  }
}

TEST(ByteRangeLocks, TwoHandlesExcludeEachOtherAndOwnTheirRanges) {
  TMemoryFile file;
  const int32_t first = file.CreateNew();
  const int32_t second = file.Open();
  ASSERT_TRUE(file.Lock(first, 100, 10));
  EXPECT_FALSE(file.Lock(second, 100, 10));
  EXPECT_FALSE(file.Unlock(second, 100, 10));  // not the holder
  EXPECT_TRUE(file.Lock(second, 110, 10));
  EXPECT_FALSE(file.Lock(99, 200, 10));  // no such handle
}

TEST(ByteRangeLocks, ClosingAHandleReleasesWhatItStillHolds) {
  TMemoryFile file;
  const int32_t first = file.CreateNew();
  const int32_t second = file.Open();
  ASSERT_TRUE(file.Lock(first, 100, 10));
  ASSERT_TRUE(file.Lock(first, 4000000000LL, 1));
  ASSERT_TRUE(file.Lock(second, 300, 10));
  file.Close(first);
  EXPECT_EQ(file.LockedRangeCount(), 1u);
  EXPECT_TRUE(file.Lock(second, 100, 10));
  EXPECT_TRUE(file.Lock(second, 4000000000LL, 1));
}

TEST(ByteRangeLocks, RangesAtTheTopOfTheOffsetSpace) {
  TByteRangeLocks locks;
  EXPECT_TRUE(locks.Lock(1, INT64_MAX - 65534, 65535));
  EXPECT_FALSE(locks.Lock(1, INT64_MAX, 1));
  EXPECT_FALSE(locks.Lock(1, INT64_MAX, 2));  // would run past the last offset
  EXPECT_EQ(locks.ReleaseHandle(1).size(), 1u);
  EXPECT_EQ(locks.Count(), 0u);
}

}  // namespace
}  // namespace qdb
