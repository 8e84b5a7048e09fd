// The one retry loop of the engine's locks: nothing waits inside the operating system, so every
// lock (and the open of the lock file) is tried, and tried again after a short sleep, a bounded
// number of times, or until nobody waits for the outcome any longer (TLockWaitScope).
#pragma once

#include <cstdint>
#include <functional>

#include "engine/base/os_process.h"

namespace qdb {

// A try, then up to Retries more, WaitMs milliseconds apart.
struct TLockRetry {
  uint32_t Retries = 0;
  uint32_t WaitMs = 0;
};

// Whether the calling thread's lock waits are to end before their retries do: the work is done
// for somebody who has gone (a server's client that disconnected, a server that stops). A lock
// taken then would be held for nobody, keeping every other writer out until it is cleared.
// Gives the calling thread its check for as long as the scope lives; threads without one wait out
// their retries.
class TLockWaitScope {
 public:
  explicit TLockWaitScope(std::function<bool()> abandoned);
  ~TLockWaitScope();
  TLockWaitScope(const TLockWaitScope&) = delete;
  TLockWaitScope& operator=(const TLockWaitScope&) = delete;

 private:
  std::function<bool()> abandoned_;
};

// The calling thread's check: true when its waits are to end now.
bool LockWaitAbandoned();

// What to do around each wait between two tries; the default does nothing.
struct TNoWaitHooks {
  void BeforeWait() {}
  void AfterWait() {}
};

// Calls Attempt until it answers true (true) or Retries further tries have failed, or the thread's
// wait is abandoned (false). Hooks run around each sleep: a lock that must not be held while
// waiting is released in BeforeWait and taken again in AfterWait.
template <typename Attempt, typename Hooks = TNoWaitHooks>
bool RetryLock(const TLockRetry& retry, Attempt attempt, Hooks&& hooks = {}) {
  uint32_t failures = 0;
  while (!attempt()) {
    if (++failures > retry.Retries) return false;
    hooks.BeforeWait();
    Sleep(retry.WaitMs);
    hooks.AfterWait();
    // Asked after the sleep, so that no try is made once the waiter is known to be gone.
    if (LockWaitAbandoned()) return false;
  }
  return true;
}

}  // namespace qdb
