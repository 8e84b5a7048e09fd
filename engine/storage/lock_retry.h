// The one retry loop of the engine's locks: nothing waits inside the operating system, so every
// lock (and the open of the lock file) is tried, and tried again after a short sleep, a bounded
// number of times, or until nobody waits for the outcome any longer (TLockWaitScope).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <thread>

#include "engine/base/os_process.h"

namespace qdb {

// A try, then up to Retries more, WaitMs milliseconds apart; when both are above zero, RetryLock
// tries a few more times first after short waits (kQuickLockWaitsUs).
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

// A lock held for a moment only (a reader's slot, taken for each read of a record or a short run
// of them) is most often free again well within a millisecond. So a lock that may be waited for
// is tried again after these short waits first, which count against no retry: a reader going
// from read to read would otherwise cost a writer a whole wait at nearly every try, and every
// writer queued behind it (a database's transaction lock) the same.
inline constexpr uint32_t kQuickLockWaitsUs[] = {50, 100, 200, 400};

// What a try came to. A try that gave way (to a writer, see TDataDirectoryLocks) waits like a
// refused one but counts against no retry: its own wait bounds it.
enum class TLockTry { Taken, Refused, GaveWay };

inline TLockTry LockTryOf(bool taken) { return taken ? TLockTry::Taken : TLockTry::Refused; }
inline TLockTry LockTryOf(TLockTry outcome) { return outcome; }

// Calls Attempt (answering true when the lock is taken, or a TLockTry) until the lock is taken
// (true) or Retries further tries have been refused, or the thread's wait is abandoned (false).
// Hooks run around each sleep: a lock that must not be held while waiting is released in
// BeforeWait and taken again in AfterWait.
template <typename Attempt, typename Hooks = TNoWaitHooks>
bool RetryLock(const TLockRetry& retry, Attempt attempt, Hooks&& hooks = {}) {
  uint32_t failures = 0;
  size_t quick = 0;
  const size_t quickWaits =
      retry.Retries > 0 && retry.WaitMs > 0 ? std::size(kQuickLockWaitsUs) : 0;
  for (TLockTry outcome; (outcome = LockTryOf(attempt())) != TLockTry::Taken;) {
    const bool quickWait = quick < quickWaits;
    if (outcome == TLockTry::Refused && !quickWait && ++failures > retry.Retries) return false;
    hooks.BeforeWait();
    if (quickWait) {
      std::this_thread::sleep_for(std::chrono::microseconds(kQuickLockWaitsUs[quick++]));
    } else {
      Sleep(retry.WaitMs);
    }
    hooks.AfterWait();
    // Asked after the sleep, so that no try is made once the waiter is known to be gone.
    if (LockWaitAbandoned()) return false;
  }
  return true;
}

}  // namespace qdb
