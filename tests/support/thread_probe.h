// TThreadProbe: a thread of this process as another thread sees it, so that a test waits for
// the state it needs (a read that has stopped spinning and sleeps, a lookup waiting between its
// tries) instead of sleeping for a time it hopes is enough. Made on the thread it watches.
#pragma once

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/server_waits.h"

namespace qdb::test_support {

class TThreadProbe {
 public:
  TThreadProbe() : tid_(::gettid()) { ::pthread_getcpuclockid(::pthread_self(), &clock_); }

  // Whether the thread sleeps in the kernel now (a wait for a socket, a timed pause, a lock).
  bool Sleeping() const {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid_) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)),
                           std::istreambuf_iterator<char>());
    const size_t end = text.rfind(')');  // the state follows the name in parentheses
    return end != std::string::npos && end + 2 < text.size() && text[end + 2] == 'S';
  }
  // The processor time the thread has used, in ms.
  double CpuMs() const {
    timespec now{};
    ::clock_gettime(clock_, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
  }
  // Until the thread sleeps, or the long wait has passed.
  void WaitUntilSleeping() const {
    Eventually([&] { return Sleeping(); });
  }

 private:
  pid_t tid_;
  clockid_t clock_{};
};

}  // namespace qdb::test_support
