/*
 * A flag under a mutex holds the signal, so one sent before the wait is kept, and several
 * unconsumed ones count as one.
 */
#include "engine/base/signal_event.h"

#include <chrono>

namespace qdb {

void TSignalEvent::Signal() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = true;
  }
  condition_.notify_one();
}

TWaitResult TSignalEvent::Wait(uint32_t timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto isSignalled = [this] { return signalled_; };
  if (timeout == kInfiniteWait) {
    condition_.wait(lock, isSignalled);
  } else if (!condition_.wait_for(lock, std::chrono::milliseconds(timeout), isSignalled)) {
    return TWaitResult::TimedOut;
  }
  // Reset under the lock, so no other waiter consumes the same signal.
  signalled_ = false;
  return TWaitResult::Signalled;
}

}  // namespace qdb
