// The one retry loop of the engine's locks: nothing waits inside the operating system, so every
// lock (and the open of the lock file) is tried, and tried again after a short sleep, a bounded
// number of times.
#pragma once

#include <cstdint>

#include "engine/base/os_process.h"

namespace qdb {

// A try, then up to Retries more, WaitMs milliseconds apart.
struct TLockRetry {
  uint32_t Retries = 0;
  uint32_t WaitMs = 0;
};

// What to do around each wait between two tries; the default does nothing.
struct TNoWaitHooks {
  void BeforeWait() {}
  void AfterWait() {}
};

// Calls Attempt until it answers true (true) or Retries further tries have failed (false). Hooks
// run around each sleep: a lock that must not be held while waiting is released in BeforeWait
// and taken again in AfterWait.
template <typename Attempt, typename Hooks = TNoWaitHooks>
bool RetryLock(const TLockRetry& retry, Attempt attempt, Hooks&& hooks = {}) {
  uint32_t failures = 0;
  while (!attempt()) {
    if (++failures > retry.Retries) return false;
    hooks.BeforeWait();
    Sleep(retry.WaitMs);
    hooks.AfterWait();
  }
  return true;
}

}  // namespace qdb
