#include "engine/storage/lock_retry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>

namespace qdb {
namespace {

struct TCountingHooks {
  int Waits = 0;
  void BeforeWait() { ++Waits; }
  void AfterWait() {}
};

// How many tries a lock gets: one without retries; with retries, the short waits first (they
// count against none), then the retries. A lock given back by its holder a moment after the first
// try is had within the short waits, before even the shortest counted wait: each of these would
// fail otherwise, the counted wait being a minute.
TEST(LockRetryTest, AMomentaryHoldIsWaitedOutBeforeAnyCountedWait) {
  const int quick = static_cast<int>(std::size(kQuickLockWaitsUs));
  const struct {
    const char* What;
    TLockRetry Retry;
    int FreeAtTry;  // 0: never
    bool Had;
    int Tries;
  } cases[] = {
      {"no retries: one try, no wait", {.Retries = 0, .WaitMs = 60000}, 2, false, 1},
      {"free at the second try", {.Retries = 1, .WaitMs = 60000}, 2, true, 2},
      {"free after the last short wait", {.Retries = 1, .WaitMs = 60000}, 1 + quick, true,
       1 + quick},
      {"no wait time: retries only", {.Retries = 3, .WaitMs = 0}, 0, false, 4},
      {"never free", {.Retries = 2, .WaitMs = 1}, 0, false, 1 + quick + 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    int tries = 0;
    TCountingHooks hooks;
    const bool had = RetryLock(
        c.Retry, [&] { return ++tries == c.FreeAtTry; }, hooks);
    EXPECT_EQ(had, c.Had);
    EXPECT_EQ(tries, c.Tries);
    EXPECT_EQ(hooks.Waits, c.Tries - 1) << "every wait between two tries runs the hooks";
  }
}

// A waiter known to be gone makes no further try, short waits included.
TEST(LockRetryTest, AnAbandonedWaitEndsAfterItsFirstWait) {
  const TLockWaitScope gone([] { return true; });
  int tries = 0;
  EXPECT_FALSE(RetryLock({.Retries = 5, .WaitMs = 60000}, [&] { return ++tries == 3; }));
  EXPECT_EQ(tries, 1);
}

}  // namespace
}  // namespace qdb
