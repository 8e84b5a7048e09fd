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
#include "platform/rtl/exceptions.h"

namespace qdb {

// The day numbers of the dialect's dates: 0001-01-01 to 9999-12-31.
constexpr int32_t kFirstDay = 1;
constexpr int32_t kLastDay = 3652059;

[[noreturn]] inline void RaiseDateRangeError() {
  throw EConvertError("Date or timestamp value out of range");
}

// A day outside the dialect's dates raises EConvertError.
inline void CheckDay(double day) {
  if (!(day >= kFirstDay && day <= kLastDay)) RaiseDateRangeError();
}

inline TDateTime DayToDateTime(int32_t day) {
  CheckDay(day);
  return day - kDateDelta;
}

inline double TimeStampToMSecs(const TTimeStamp& stamp) {
  return stamp.Date * kMSecsPerDay + stamp.Time;
}

// The milliseconds are rounded to a whole number first; NaN, or a value whose day lies outside the
// dialect's dates, raises EConvertError.
inline TTimeStamp MSecsToTimeStamp(double msecs) {
  const double whole = std::round(msecs);
  const double day = std::floor(whole / kMSecsPerDay);
  CheckDay(day);
  TTimeStamp stamp;
  stamp.Date = static_cast<int32_t>(day);
  stamp.Time = static_cast<int32_t>(std::clamp(whole - day * kMSecsPerDay, 0.0, kMSecsPerDay - 1));
  return stamp;
}

}  // namespace qdb
