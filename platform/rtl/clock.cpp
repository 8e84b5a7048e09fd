/*
 * Routes readings of the present moment through an atomic pointer to the clock in force, which
 * starts at the system clock. An override remembers the pointer it displaced and puts it back when
 * destroyed.
 */
#include "platform/rtl/clock.h"

#include <atomic>
#include <chrono>
#include <ctime>

TDateTime SystemDateTime(TClockZone zone) {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // The calendar fields stop at whole seconds, so the milliseconds come separately from the same
  // reading.
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
  std::tm parts{};
  if (zone == TClockZone::UTC)
    gmtime_r(&seconds, &parts);
  else
    localtime_r(&seconds, &parts);
  // tm_year counts from 1900 and tm_mon from 0.
  return EncodeDateTime(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
                        parts.tm_min, parts.tm_sec, static_cast<int>(ms.count()));
}

namespace {

class TSystemClock : public TClock {
 public:
  TDateTime Now() const override { return SystemDateTime(TClockZone::Local); }
};

const TSystemClock systemClock;
std::atomic<const TClock*> currentClock{&systemClock};

}  // namespace

TClockOverride::TClockOverride(const TClock& clock) : previous_(currentClock.exchange(&clock)) {}

TClockOverride::~TClockOverride() {
  currentClock.store(previous_);
}

TDateTime Now() {
  return currentClock.load()->Now();
}

TDateTime Today() {
  return DateOf(Now());
}
