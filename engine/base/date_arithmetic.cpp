/*
 * Works on day numbers and milliseconds within the day, taken from DateTimeToTimeStamp, instead of
 * on the fractional date-time itself. The elapsed functions differ only in the unit sizes they
 * pass to one helper. ISO week numbers are a count of days from the Monday that starts week 1, for
 * whichever year that week belongs to.
 */
#include "engine/base/date_arithmetic.h"

#include <cmath>

namespace qdb {

namespace {

// The time difference over msPerUnit plus the day difference times unitsPerDay, in floating
// point, truncated toward zero.
int64_t Elapsed(TDateTime from, TDateTime to, double msPerUnit, double unitsPerDay) {
  const TTimeStamp a = DateTimeToTimeStamp(from);
  const TTimeStamp b = DateTimeToTimeStamp(to);
  // The time part may be negative and the days make up for it: 23:00 to 01:00 the next day is -22
  // + 24 = 2 hours.
  const double units = (static_cast<double>(b.Time) - a.Time) / msPerUnit +
                       (static_cast<double>(b.Date) - a.Date) * unitsPerDay;
  return static_cast<int64_t>(std::trunc(units));
}

int32_t DayNumber(TDateTime value) {
  return DateTimeToTimeStamp(value).Date;
}

constexpr int64_t kMSecsPerDay64 = 86400000;

// 1 January of a year; the year after 9999 is needed for the week test of late December 9999.
TDateTime January1(int year) {
  return year > 9999 ? EncodeDate(9999, 12, 31) + 1 : EncodeDate(year, 1, 1);
}

}  // namespace

int64_t SecondsElapsed(TDateTime from, TDateTime to) {
  return Elapsed(from, to, 1000, 86400);
}
int64_t MinutesElapsed(TDateTime from, TDateTime to) {
  return Elapsed(from, to, 60000, 1440);
}
int64_t HoursElapsed(TDateTime from, TDateTime to) {
  return Elapsed(from, to, 3600000, 24);
}
int64_t DaysElapsed(TDateTime from, TDateTime to) {
  return Elapsed(from, to, 86400000, 1);
}
int64_t WeeksElapsed(TDateTime from, TDateTime to) {
  return Elapsed(from, to, 604800000, 1.0 / 7);
}

int ISODayOfWeek(TDateTime date) {
  // Sunday, 1, gives 6 % 7 + 1 = 7; Monday, 2, gives 7 % 7 + 1 = 1.
  return (DayOfWeek(date) + 5) % 7 + 1;
}

int DayOfYearNumber(TDateTime date) {
  int year, month, day;
  DecodeDate(date, year, month, day);
  return DayNumber(date) - DayNumber(EncodeDate(year, 1, 1)) + 1;
}

TDateTime ISOWeekOneStart(int year) {
  const TDateTime january1 = January1(year);
  TDateTime monday = january1 + (8 - ISODayOfWeek(january1)) % 7;
  // The first Monday on or after 1 January starts week 1 unless it is over 3 days away. If 1
  // January is a Thursday it is 4 days off, so week 1 began on 29 December; if a Friday, it begins
  // on 4 January.
  if (monday - january1 > 3) monday -= 7;
  return monday;
}

int ISOWeekNumber(TDateTime date) {
  int year, month, day;
  DecodeDate(date, year, month, day);
  const double d = DayNumber(date);
  // The next year is tried first, since late December may already be in its week 1. 1 January 2021
  // precedes the starts for 2022 and 2021, so it counts from 30 December 2019: day 369, week 53.
  double start = DayNumber(ISOWeekOneStart(year + 1));
  if (d < start) {
    start = DayNumber(ISOWeekOneStart(year));
    if (d < start) start = DayNumber(ISOWeekOneStart(year - 1));
  }
  const uint16_t n = static_cast<uint16_t>(d - start + 1);
  return (n + 6) / 7;
}

bool IsWeekdayOccurrenceInMonth(int code, int weekday, TDateTime date) {
  if (code < kFirstWeekdayOfMonth || code > kLastWeekdayOfMonth) return false;
  if (DayOfWeek(date) != weekday) return false;
  int year, month, day;
  DecodeDate(date, year, month, day);
  // The last occurrence has no same weekday a week later: day 24 of a 30-day month passes, as 31 >
  // 30. A fifth occurrence matches this code alone.
  if (code == kLastWeekdayOfMonth) return day + 7 > DaysInMonth(year, month);
  return (day - 1) / 7 + kFirstWeekdayOfMonth == code;
}

int64_t YearsFromMSecs(int64_t msecs) {
  return msecs / kMSecsPerYear;
}

int64_t DaysFromMSecs(int64_t msecs) {
  return msecs % kMSecsPerYear / kMSecsPerDay64;
}

int64_t HoursFromMSecs(int64_t msecs) {
  return msecs % kMSecsPerYear % kMSecsPerDay64 / 3600000;
}

int64_t MinsFromMSecs(int64_t msecs) {
  // Years and days are whole numbers of hours, so the remainder of an hour is enough here.
  return msecs % 3600000 / 60000;
}

int64_t SecsFromMSecs(int64_t msecs) {
  return msecs % 60000 / 1000;
}

int64_t MSecsFromMSecs(int64_t msecs) {
  return msecs % 1000;
}

}  // namespace qdb
