/*
 * Decides whether an event should run at a given moment. The run type selects a test on the last
 * run, and the time and date windows must hold as well. Nothing is stored between calls.
 */
#include "server/event_due.h"

#include <cmath>
#include <cstdint>

namespace qdb {

namespace {

constexpr double kMsPerDay = 86400000.0;

// Whole milliseconds absorb floating-point noise at the window's edges: 0.5 gives 43200000.
int64_t TimeOfDayMs(TDateTime value) {
  return static_cast<int64_t>(std::llround(std::fabs(TimeOf(value)) * kMsPerDay));
}

bool InTimeWindow(const TEventTimetable& event, TDateTime now) {
  const int64_t time = TimeOfDayMs(now);
  return time >= TimeOfDayMs(event.StartTime) && time <= TimeOfDayMs(event.EndTime);
}

bool InDateWindow(const TEventTimetable& event, TDateTime now) {
  const TDateTime date = DateOf(now);
  return date >= DateOf(event.StartDate) && date <= DateOf(event.EndDate);
}

// Whole units elapsed from the last run, -1 when the last run lies ahead.
int64_t Elapsed(TDateTime lastRun, TDateTime now, double unitsPerDay) {
  // The small addition below guards against rounding: 1.9999999999 hours would floor to 1, but
  // counts as 2.
  const double units = (now - lastRun) * unitsPerDay;
  return units < 0 ? -1 : static_cast<int64_t>(std::floor(units + 1e-9));
}

// DayOfMonth carries two rules: 1 to 31 is a plain date, 32 to 35 the first to fourth given
// weekday, and 36 the last.
bool DayRuleHolds(const TEventTimetable& event, TDateTime today) {
  int year = 0, month = 0, day = 0;
  DecodeDate(today, year, month, day);
  if (event.DayOfMonth >= 1 && event.DayOfMonth <= 31) return event.DayOfMonth == day;
  if (event.DayOfMonth < 32 || event.DayOfMonth > 36) return false;
  if (DayOfWeek(today) != event.DayOfWeek) return false;
  // In a 31-day month the 25th passes, as 32 is beyond the end; the 24th does not.
  if (event.DayOfMonth == 36) return day + 7 > DaysInMonth(year, month);
  // The 10th gives 9 / 7 + 1 = 2, which matches 33.
  return (day - 1) / 7 + 1 == event.DayOfMonth - 31;
}

}  // namespace

bool EventIsDue(const TEventTimetable& event, TDateTime lastRun, TDateTime now) {
  const bool windows = InTimeWindow(event, now) && InDateWindow(event, now);
  switch (event.RunType) {
    case rtOnce:
      return lastRun == 0 && windows;
    case rtHourly:
      return Elapsed(lastRun, now, 24) >= event.Interval && windows;
    case rtDaily:
      return Elapsed(lastRun, now, 1) >= event.Interval && windows;
    case rtWeekly:
      return Elapsed(lastRun, now, 1.0 / 7) >= event.Interval &&
             event.Days[static_cast<size_t>(DayOfWeek(now) - 1)] && windows;
    case rtMinute:
      return Elapsed(lastRun, now, 24 * 60) >= event.Interval && windows;
    case rtMonthly: {
      const TDateTime today = DateOf(now);
      int year = 0, month = 0, day = 0;
      DecodeDate(today, year, month, day);
      // Comparing dates, not times, blocks a second run until midnight, whatever the hour of the
      // first.
      return DateOf(lastRun) < today && InDateWindow(event, now) &&
             event.Months[static_cast<size_t>(month - 1)] && DayRuleHolds(event, today) &&
             InTimeWindow(event, now);
    }
  }
  return false;
}

}  // namespace qdb
