// TSignalEvent: an auto-reset event, created unsignalled.
//
// Signal sets the event; one Wait then consumes it (returns Signalled and resets the event), or a
// Wait already blocked is woken by it. A Wait that sees no signal within its time-out returns
// TimedOut. Safe on any thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace qdb {

// A time-out that never expires.
constexpr uint32_t kInfiniteWait = 0xFFFFFFFF;

enum class TWaitResult { Signalled = 1, TimedOut = 2 };

class TSignalEvent {
 public:
  TSignalEvent() = default;
  TSignalEvent(const TSignalEvent&) = delete;
  TSignalEvent& operator=(const TSignalEvent&) = delete;

  void Signal();
  // Waits up to timeout ms (kInfiniteWait: without limit) for the event.
  TWaitResult Wait(uint32_t timeout);

 private:
  std::mutex mutex_;
  std::condition_variable condition_;
  bool signalled_ = false;
};

}  // namespace qdb
