// Date arithmetic of the SQL functions, the server's scheduled events and table upgrades: elapsed
// whole units between two date-times, ISO weeks, day of the year, the monthly weekday test of
// scheduled events, and the split of a millisecond count into years, days, hours, ...
//
// Weekdays are 1 = Sunday .. 7 = Saturday (DayOfWeek) unless the name says ISO.
#pragma once

#include <cstdint>

#include "platform/rtl/date_time.h"

namespace qdb {

// Whole units from `from` to `to`, truncated toward zero (negative when `to` is earlier).
int64_t SecondsElapsed(TDateTime from, TDateTime to);
int64_t MinutesElapsed(TDateTime from, TDateTime to);
int64_t HoursElapsed(TDateTime from, TDateTime to);
int64_t DaysElapsed(TDateTime from, TDateTime to);
int64_t WeeksElapsed(TDateTime from, TDateTime to);

// Monday = 1 .. Sunday = 7.
int ISODayOfWeek(TDateTime date);
// 1 for 1 January.
int DayOfYearNumber(TDateTime date);
// The Monday that starts ISO week 1 of the year (it may lie in the year before).
TDateTime ISOWeekOneStart(int year);
// 1..53; the first days of January may belong to the last week of the year before, the last days
// of December to week 1 of the next.
int ISOWeekNumber(TDateTime date);

// Codes of the monthly test of scheduled events.
enum : int {
  kFirstWeekdayOfMonth = 32,
  kSecondWeekdayOfMonth = 33,
  kThirdWeekdayOfMonth = 34,
  kFourthWeekdayOfMonth = 35,
  kLastWeekdayOfMonth = 36,
};
// Whether `date` falls on `weekday` (1 = Sunday) and is its first, second, third, fourth or last
// occurrence in the month, as the code asks. Any other code gives false.
bool IsWeekdayOccurrenceInMonth(int code, int weekday, TDateTime date);

// A millisecond count split into units, each taken from what the larger ones leave; a year is
// 365 days. Divisions truncate toward zero.
constexpr int64_t kMSecsPerYear = 31536000000;
int64_t YearsFromMSecs(int64_t msecs);
int64_t DaysFromMSecs(int64_t msecs);
int64_t HoursFromMSecs(int64_t msecs);
int64_t MinsFromMSecs(int64_t msecs);
int64_t SecsFromMSecs(int64_t msecs);
int64_t MSecsFromMSecs(int64_t msecs);

}  // namespace qdb
