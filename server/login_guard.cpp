/*
 * Keeps a failure count and the time of the last failure for each key, and turns the count into a
 * delay. Failed raises the count, DelayMs reads it without sleeping itself, and Succeeded erases
 * it, all under one lock.
 */
#include "server/login_guard.h"

#include <algorithm>
#include <iterator>

namespace qdb {

// The caller holds lock_.
void TLoginGuard::ForgetQuiet(TClock::time_point now) {
  const auto quiet = std::chrono::seconds(settings_.ForgetAfterSeconds);
  for (auto it = entries_.begin(); it != entries_.end();) {
    it = now - it->second.Last > quiet ? entries_.erase(it) : std::next(it);
  }
}

int32_t TLoginGuard::DelayMs(const std::string& address) {
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = entries_.find(address);
  if (found == entries_.end()) return 0;
  const auto quiet = std::chrono::seconds(settings_.ForgetAfterSeconds);
  // Checked here too, since Failed sweeps out quiet keys only when the table is full.
  if (TClock::now() - found->second.Last > quiet) {
    entries_.erase(found);
    return 0;
  }
  // With the defaults, 4 failures give 0 ms, 5 give 250, 6 give 500, and 10 or more give 8000. The
  // loop stops at the ceiling, so the doubling cannot run away.
  const int32_t over = found->second.Failures - settings_.FreeFailures;
  if (over < 0) return 0;
  int64_t delay = settings_.FirstDelayMs;
  for (int32_t i = 0; i < over && delay < settings_.MaxDelayMs; ++i) delay *= 2;
  return static_cast<int32_t>(std::min<int64_t>(delay, settings_.MaxDelayMs));
}

void TLoginGuard::Failed(const std::string& address) {
  std::lock_guard<std::mutex> guard(lock_);
  const auto now = TClock::now();
  auto found = entries_.find(address);
  if (found == entries_.end()) {
    if (entries_.size() >= settings_.MaxAddresses) {
      ForgetQuiet(now);
      if (entries_.size() >= settings_.MaxAddresses) {
        entries_.erase(std::min_element(entries_.begin(), entries_.end(),
                                        [](const auto& a, const auto& b) {
                                          return a.second.Last < b.second.Last;
                                        }));
      }
    }
    found = entries_.emplace(address, TEntry{}).first;
  }
  // The cap keeps the counter from overflowing.
  found->second.Failures = std::min(found->second.Failures + 1, 1000);
  found->second.Last = now;
}

void TLoginGuard::Succeeded(const std::string& address) {
  std::lock_guard<std::mutex> guard(lock_);
  entries_.erase(address);
}

}  // namespace qdb
