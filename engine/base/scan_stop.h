// TScanStop: how a scan that reads a table's records one by one (a filter no index serves, a
// LIKE over every record) hears that the work it serves is to stop. One pass over a large table
// is seconds of work with no row of the caller's in between: a statement installs a stop for the
// thread while it runs, and the scan asks it after every kRecordsPerAsk records.
//
// A scan told to stop leaves its bitmap without the records it did not read: the caller's run
// stops too and reads nothing more from it. Only the statement's own scans may be cut so: the
// host code it calls out to (its progress callbacks, the engine's triggers, a custom function)
// runs under None(), and its scans, which the statement knows nothing of, read every record.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

namespace qdb {

class TScanStop {
 public:
  static constexpr int32_t kRecordsPerAsk = 1024;

  // Installed for the calling thread until destroyed; `due` takes the records read since it was
  // last asked and answers whether to stop. An outer stop is restored afterwards.
  explicit TScanStop(std::function<bool(int32_t)> due) : due_(std::move(due)), outer_(current_) {
    current_ = this;
  }
  ~TScanStop() { current_ = outer_; }
  TScanStop(const TScanStop&) = delete;
  TScanStop& operator=(const TScanStop&) = delete;

  // A stop that never comes, installed for the thread while host code runs.
  static TScanStop None() {
    return TScanStop([](int32_t) { return false; });
  }

  // Whether the scan on this thread is to stop, `records` read since the last ask.
  static bool Due(int32_t records) { return current_ != nullptr && current_->due_(records); }

 private:
  std::function<bool(int32_t)> due_;
  TScanStop* outer_;
  static inline thread_local TScanStop* current_ = nullptr;
};

}  // namespace qdb
