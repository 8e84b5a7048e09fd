// The stored forms of dates, times and timestamps, and their TDateTime equivalents.
//
//   date       int32 day number, 0001-01-01 being 1
//   time       int32 milliseconds since midnight
//   timestamp  double: day number x 86,400,000 + milliseconds of the day
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/rtl/date_time.h"

namespace qdb {

inline TDateTime DayToDateTime(int32_t day) {
  return day - kDateDelta;
}

inline double TimeStampToMSecs(const TTimeStamp& stamp) {
  return stamp.Date * kMSecsPerDay + stamp.Time;
}

// The milliseconds are rounded to a whole number first; a value beyond the 32-bit day range is held
// at its end.
inline TTimeStamp MSecsToTimeStamp(double msecs) {
  const double whole = std::round(msecs);
  const double day = std::clamp(std::floor(whole / kMSecsPerDay), -2147483648.0, 2147483647.0);
  TTimeStamp stamp;
  stamp.Date = static_cast<int32_t>(day);
  stamp.Time = static_cast<int32_t>(std::clamp(whole - day * kMSecsPerDay, 0.0, kMSecsPerDay - 1));
  return stamp;
}

}  // namespace qdb
