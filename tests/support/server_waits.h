// How long the tests wait on a server, or on a client process, that is working: long enough
// that only a hang reaches these, even on a loaded two-core machine where a reply, a start or a
// line from a child can take many seconds. A wait that tests a time-out itself sets its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

namespace qdb::test_support {

// A remote session's wait for a reply to begin (its TimeOut, in seconds).
inline constexpr uint16_t kReplyTimeOutSeconds = 120;
// A condition polled for, a message on a raw connection, a line from a child process.
inline constexpr std::chrono::seconds kLongWait{120};
inline constexpr int32_t kLongWaitMs = 120000;

// The milliseconds since `start` on the steady clock.
inline int64_t MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

// Polls a condition until it holds or kLongWait has passed; whether it holds.
inline bool Eventually(const std::function<bool()>& condition) {
  const auto end = std::chrono::steady_clock::now() + kLongWait;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return condition();
}

}  // namespace qdb::test_support
