#include "engine/sql/abort_watch.h"

#include <time.h>

#include <climits>

#include "engine/sql/query_statement.h"

namespace qdb {

namespace {

int64_t ThreadNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace

void TAbortWatch::Start() {
  aborted_ = false;
  percent_ = 0;
  // Without a callback nothing can ask for a stop: the clock is never read.
  countdown_ = statement_.HasAbortProgressCallback() ? kUnitsPerClockRead : INT32_MAX;
  asked_ = ThreadNanoseconds();
}

bool TAbortWatch::Report(uint16_t percent) {
  percent_ = percent;
  if (statement_.DoAbortProgress(percent)) aborted_ = true;
  // The interval counts the run's work, not the callback's own.
  asked_ = ThreadNanoseconds();
  if (aborted_) countdown_ = 0;
  return aborted_;
}

bool TAbortWatch::Check() {
  if (aborted_) {
    countdown_ = 0;
    return true;
  }
  if (!statement_.HasAbortProgressCallback()) {
    countdown_ = INT32_MAX;
    return false;
  }
  countdown_ = kUnitsPerClockRead;
  if (ThreadNanoseconds() - asked_ < kAskIntervalNanoseconds) return false;
  return Report(percent_);
}

}  // namespace qdb
