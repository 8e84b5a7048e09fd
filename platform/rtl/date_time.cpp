/*
 * Converts between calendar parts and the double that counts days from 30/12/1899. Encoding checks
 * the parts, then turns a date into a day number and a time into a fraction of a day. DecodeDate,
 * DecodeTime and DayOfWeek first go through DateTimeToTimeStamp, which rounds to whole
 * milliseconds and splits day from time; DateOf and TimeOf work on the double itself. Before the
 * epoch the fraction still runs forward from midnight, so code that joins date and time must
 * subtract it.
 */
#include "platform/rtl/date_time.h"

#include <cmath>

#include "platform/rtl/exceptions.h"

namespace {

constexpr int kMonthDays[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                   {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

// Days from 01/01/0001 to the given date, counting that first day as 1.
int32_t DaysFromEra(int year, int month, int day) {
  // Whole years before this one give 365 days each plus their leap days. 30/12/1899 gives 364 +
  // 692770 + 474 - 18 + 4 = 693594, which is kDateDelta, so it encodes as 0.
  const int leap = IsLeapYear(year) ? 1 : 0;
  int32_t days = day;
  for (int m = 1; m < month; ++m) days += kMonthDays[leap][m - 1];
  const int32_t y = year - 1;
  return days + y * 365 + y / 4 - y / 100 + y / 400;
}

}  // namespace

bool IsLeapYear(int year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInMonth(int year, int month) {
  // A month out of range gives 0 days instead of indexing outside the table.
  if (month < 1 || month > 12) return 0;
  return kMonthDays[IsLeapYear(year) ? 1 : 0][month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& result) {
  if (year < 1 || year > 9999 || month < 1 || month > 12) return false;
  if (day < 1 || day > DaysInMonth(year, month)) return false;
  result = static_cast<double>(DaysFromEra(year, month, day) - kDateDelta);
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime result;
  if (!TryEncodeDate(year, month, day, result))
    throw EConvertError(FormatText("Invalid argument to date encode (%d-%d-%d)", year, month, day));
  return result;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
  const TTimeStamp stamp = DateTimeToTimeStamp(value);
  int32_t days = stamp.Date;
  // Day numbers before 01/01/0001 have no calendar date and decode as 0, 0, 0.
  if (days <= 0) {
    year = month = day = 0;
    return;
  }
  // Count whole 400, 100, 4 and 1-year cycles from 01/01/0001.
  --days;
  int y = 1;
  const int32_t d400 = 146097, d100 = 36524, d4 = 1461;
  y += (days / d400) * 400;
  days %= d400;
  int32_t i = days / d100;
  // The last day of a 400-year cycle divides to 4 because the fourth century is a day longer. For
  // 31/12/2000 the remainder is 146096, and 146096 / 36524 = 4; it belongs to century 3.
  if (i == 4) i = 3;
  y += i * 100;
  days -= i * d100;
  y += (days / d4) * 4;
  days %= d4;
  i = days / 365;
  // The same cap for the 366th day of a leap year: 1460 / 365 = 4, but the day is still in year 3
  // of its cycle.
  if (i == 4) i = 3;
  y += i;
  days -= i * 365;
  const int leap = IsLeapYear(y) ? 1 : 0;
  int m = 1;
  while (days >= kMonthDays[leap][m - 1]) {
    days -= kMonthDays[leap][m - 1];
    ++m;
  }
  year = y;
  month = m;
  day = days + 1;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& result) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 ||
      msec > 999)
    return false;
  result = ((hour * 3600000.0) + (minute * 60000.0) + (second * 1000.0) + msec) / kMSecsPerDay;
  return true;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec) {
  TDateTime result;
  if (!TryEncodeTime(hour, minute, second, msec, result))
    throw EConvertError(
        FormatText("Invalid argument to time encode (%d:%d:%d.%d)", hour, minute, second, msec));
  return result;
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec) {
  int32_t ms = DateTimeToTimeStamp(value).Time;
  hour = ms / 3600000;
  ms %= 3600000;
  minute = ms / 60000;
  ms %= 60000;
  second = ms / 1000;
  msec = ms % 1000;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec) {
  const TDateTime date = EncodeDate(year, month, day);
  const TDateTime time = EncodeTime(hour, minute, second, msec);
  // The time moves a negative date away from zero: 29/12/1899 06:00 is -1 - 0.25 = -1.25.
  return date >= 0 ? date + time : date - time;
}

TDateTime DateOf(TDateTime value) {
  return std::trunc(value);
}

TDateTime TimeOf(TDateTime value) {
  return std::fabs(value - std::trunc(value));
}

int DayOfWeek(TDateTime value) {
  const int32_t days = DateTimeToTimeStamp(value).Date;
  return static_cast<int>(days % 7) + 1;
}

TTimeStamp DateTimeToTimeStamp(TDateTime value) {
  // Work in whole milliseconds so that 0.999999 of a millisecond does not read back one short.
  const double total = std::round(value * kMSecsPerDay);
  // The day number must fit its 32 bits; NaN fits nothing.
  constexpr double kDayLimit = 2147483647.0 - kDateDelta;
  // Written as a negated "less than" because every comparison with NaN is false, so NaN reaches
  // the throw.
  if (!(std::fabs(total) / kMSecsPerDay < kDayLimit))
    throw EConvertError(FormatText("Invalid date and time value %g", value));
  const int64_t ms = static_cast<int64_t>(total);
  const int64_t msPerDay = static_cast<int64_t>(kMSecsPerDay);
  TTimeStamp stamp;
  // Division truncates towards zero and the time comes from the absolute value: -1.25 gives day
  // 693593 and 21600000 ms, 06:00.
  stamp.Date = static_cast<int32_t>(ms / msPerDay) + kDateDelta;
  stamp.Time = static_cast<int32_t>((ms < 0 ? -ms : ms) % msPerDay);
  return stamp;
}

TDateTime TimeStampToDateTime(const TTimeStamp& stamp) {
  const double date = static_cast<double>(stamp.Date) - kDateDelta;
  const double time = stamp.Time / kMSecsPerDay;
  return date >= 0 ? date + time : date - time;
}
