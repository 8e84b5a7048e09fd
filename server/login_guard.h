// TLoginGuard: the cost of guessing passwords. It counts failed logins per key, a client address
// (failed logins and refused reconnections) or a user name (failed logins naming it, from any
// address); keys compare without regard to letter case, as the configuration's names do. Past a
// number of free failures every further attempt of that key waits, twice as long each time up
// to a ceiling. A successful login clears the key, and a key quiet for a while is forgotten. The
// table keeps at most a fixed number of keys (MaxAddresses), dropping the one quiet the longest,
// so many addresses or names cannot grow it without end. Any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "server/config_objects.h"

namespace qdb {

struct TLoginGuardSettings {
  int32_t FreeFailures = 5;
  int32_t FirstDelayMs = 250;
  int32_t MaxDelayMs = 8000;
  int32_t ForgetAfterSeconds = 900;
  size_t MaxAddresses = 10000;
};

class TLoginGuard {
 public:
  explicit TLoginGuard(TLoginGuardSettings settings = {}) : settings_(settings) {}

  // How long an attempt from the address waits before it is checked, in ms.
  int32_t DelayMs(const std::string& address);
  void Failed(const std::string& address);
  void Succeeded(const std::string& address);

 private:
  using TClock = std::chrono::steady_clock;
  struct TEntry {
    int32_t Failures = 0;
    TClock::time_point Last{};
  };
  void ForgetQuiet(TClock::time_point now);

  TLoginGuardSettings settings_;
  std::mutex lock_;
  std::map<std::string, TEntry, TConfigNameLess> entries_;
};

}  // namespace qdb
