/*
 * Checks how exclusive byte ranges are granted, refused and released, partly on TByteRangeLocks
 * with handle numbers the tests pick, partly through TMemoryFile, which issues the handles itself.
 * A range is granted only if it overlaps no held one, whichever handle holds that, and it goes
 * when its holder unlocks it by its start or closes. Waiting writers are noted beside the locks: a
 * note does not make Lock refuse, so a caller has to ask GivesWayToWriter first.
 */
#include "engine/storage/byte_range_locks.h"

#include <gtest/gtest.h>

#include <chrono>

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
  // Only 110 - 119 is left: the refused requests stored nothing.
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
    // A new table for each case, since a granted range would change what the next case meets.
    // Counting ends as exclusive, 90 + 10 = 100 touches no held byte, while 90 + 11 = 101 takes
    // byte 100.
    TByteRangeLocks locks;
    ASSERT_TRUE(locks.Lock(1, 100, 10));
    ASSERT_TRUE(locks.Lock(1, 200, 10));
    // Handle 1 holds both ranges itself, so overlap is refused even within one handle.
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
  // This offset is above 2147483647, so it has to be kept in more than a signed 32-bit integer.
  ASSERT_TRUE(file.Lock(first, 4000000000LL, 1));
  ASSERT_TRUE(file.Lock(second, 300, 10));
  file.Close(first);
  EXPECT_EQ(file.LockedRangeCount(), 1u);
  EXPECT_TRUE(file.Lock(second, 100, 10));
  EXPECT_TRUE(file.Lock(second, 4000000000LL, 1));
}

TEST(ByteRangeLocks, RangesAtTheTopOfTheOffsetSpace) {
  TByteRangeLocks locks;
  // The last byte is INT64_MAX itself: offset + length would be one more and overflow, so the
  // range's end has to be reckoned as offset + (length - 1).
  EXPECT_TRUE(locks.Lock(1, INT64_MAX - 65534, 65535));
  EXPECT_FALSE(locks.Lock(1, INT64_MAX, 1));
  EXPECT_FALSE(locks.Lock(1, INT64_MAX, 2));  // would run past the last offset
  EXPECT_EQ(locks.ReleaseHandle(1).size(), 1u);
  EXPECT_EQ(locks.Count(), 0u);
}

TEST(ByteRangeLocks, WhoGivesWayToAWaitingWriter) {
  using Clock = std::chrono::steady_clock;
  struct Case {
    const char* what;
    int32_t handle;
    int64_t offset;
    bool waiterExpired;
    bool gives;
  };
  // Handle 1 waits for 100 - 199 and 400 - 499; handle 2 holds 150, handle 3 holds 300, handle 5
  // holds 450.
  const Case cases[] = {
      {"a handle holding nothing there, inside the range", 4, 120, false, true},
      {"on the range's first byte", 4, 100, false, true},
      {"on its last byte", 4, 199, false, true},
      {"just outside it", 4, 200, false, false},
      {"just below it", 4, 99, false, false},
      {"a handle holding a byte inside the range is let on", 2, 151, false, false},
      {"a byte held elsewhere does not count", 3, 120, false, true},
      {"the writer itself", 1, 120, false, false},
      {"a wait whose time is up", 4, 120, true, false},
      {"a handle holding a byte of another range the writer waits for", 5, 120, false, false},
      {"that other range gives way like the first", 4, 410, false, true},
  };
  for (const Case& c : cases) {
    TByteRangeLocks locks;
    ASSERT_TRUE(locks.Lock(2, 150, 1));
    ASSERT_TRUE(locks.Lock(3, 300, 1));
    const auto until = c.waiterExpired ? Clock::now() - std::chrono::milliseconds(1)
                                       : Clock::now() + std::chrono::hours(1);
    locks.NoteWaitingWriter(1, 100, 100, until);
    locks.NoteWaitingWriter(1, 400, 100, until);
    // Granted although 450 lies in 400 - 499, which the writer already waits for.
    ASSERT_TRUE(locks.Lock(5, 450, 1));
    // Handle 5 is let on at 120 because of its byte 450: holding a byte in either awaited range is
    // enough, else the writer and the holder could wait for each other.
    EXPECT_EQ(locks.GivesWayToWriter(c.handle, c.offset), c.gives) << c.what;
  }
}

TEST(ByteRangeLocks, AWaitEndsWhenForgottenOrItsHandleCloses) {
  // An hour ahead, so that these waits do not run out during the test.
  const auto later = std::chrono::steady_clock::now() + std::chrono::hours(1);
  TMemoryFile file;
  const int32_t writer = file.CreateNew();
  const int32_t reader = file.Open();
  EXPECT_FALSE(file.GivesWayToWriter(reader, 120)) << "nobody waits yet";
  file.NoteWaitingWriter(writer, 100, 100, later);
  file.NoteWaitingWriter(writer, 500, 10, later);
  EXPECT_TRUE(file.GivesWayToWriter(reader, 120));
  // A wait is named by its handle and start offset, so the one at 500 stays.
  file.ForgetWaitingWriter(writer, 100);
  EXPECT_FALSE(file.GivesWayToWriter(reader, 120)) << "the wait for 100 - 199 is over";
  EXPECT_TRUE(file.GivesWayToWriter(reader, 505)) << "the other wait stands";
  file.Close(writer);
  EXPECT_FALSE(file.GivesWayToWriter(reader, 505)) << "a closed handle waits for nothing";
}

}  // namespace
}  // namespace qdb
