#include "platform/rtl/clock.h"

#include <atomic>
#include <chrono>
#include <ctime>

namespace {

class TSystemClock : public TClock {
 public:
  TDateTime Now() const override {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                          local.tm_min, local.tm_sec, static_cast<int>(ms.count()));
  }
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
