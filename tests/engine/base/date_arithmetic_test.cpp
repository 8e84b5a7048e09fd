/*
 * Checks date calculations on TDateTime values, which count days, with the time of day as the
 * fraction. The tests cover elapsed units, ISO weeks, the nth weekday of a month and the splitting
 * of millisecond counts, with most cases placed at edges such as year ends and negative spans.
 */
#include "engine/base/date_arithmetic.h"

#include <gtest/gtest.h>

namespace qdb {
namespace {

TEST(DateArithmetic, ElapsedUnitsTruncateTowardZero) {
  const TDateTime day = EncodeDate(2024, 3, 10);
  const TDateTime ten = day + EncodeTime(10, 0, 0, 0);
  const TDateTime justBefore = day + EncodeTime(9, 59, 59, 500);
  // The times lie half a second apart, so both directions give 0; rounding down would make the
  // negative one -1.
  EXPECT_EQ(SecondsElapsed(ten, justBefore), 0);
  EXPECT_EQ(SecondsElapsed(justBefore, ten), 0);
  EXPECT_EQ(SecondsElapsed(day + EncodeTime(9, 59, 59, 0), day + EncodeTime(10, 0, 1, 0)), 2);

  const TDateTime later = EncodeDate(2024, 3, 24) + EncodeTime(9, 0, 0, 0);  // 13 days 23 hours
  EXPECT_EQ(MinutesElapsed(ten, later), 13 * 1440 + 23 * 60);
  EXPECT_EQ(HoursElapsed(ten, later), 13 * 24 + 23);
  EXPECT_EQ(DaysElapsed(ten, later), 13);
  EXPECT_EQ(WeeksElapsed(ten, later), 1);
  // Minus 13 days 23 hours truncates to -13, where rounding down would give -14.
  EXPECT_EQ(DaysElapsed(later, ten), -13);
  // One more day makes 14 days 23 hours, and 14 / 7 is 2 full weeks.
  EXPECT_EQ(WeeksElapsed(ten, later + 1), 2);
}

TEST(DateArithmetic, IsoWeeksAndDayNumbers) {
  struct Case {
    int year, month, day;
    int isoWeek, isoDay, dayOfYear;
  };
  // Days near New Year can belong to a week of the neighbouring year: Sunday 3 January 2021 is
  // still in week 53 of 2020, and Monday 30 December 2019 opens week 1 of 2020.
  const Case cases[] = {
      {2021, 1, 3, 53, 7, 3},     {2021, 1, 4, 1, 1, 4},     {2019, 12, 30, 1, 1, 364},
      {2020, 12, 31, 53, 4, 366}, {2024, 12, 30, 1, 1, 365}, {2023, 1, 1, 52, 7, 1},
      {9999, 12, 31, 52, 5, 365},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day);
    // The added 0.75 is 18:00; rounding to the nearest day instead of dropping the time would move
    // every case to the next date.
    const TDateTime date = EncodeDate(c.year, c.month, c.day) + 0.75;
    EXPECT_EQ(ISOWeekNumber(date), c.isoWeek);
    EXPECT_EQ(ISODayOfWeek(date), c.isoDay);
    EXPECT_EQ(DayOfYearNumber(date), c.dayOfYear);
  }
  EXPECT_DOUBLE_EQ(ISOWeekOneStart(2020), EncodeDate(2019, 12, 30));
  EXPECT_DOUBLE_EQ(ISOWeekOneStart(2021), EncodeDate(2021, 1, 4));
}

TEST(DateArithmetic, WeekdayOccurrenceInMonth) {
  // Weekdays count from Sunday as 1 here, unlike the ISO day numbers above, where Sunday is 7.
  const int sunday = 1, monday = 2;
  struct Case {
    int code, weekday, year, month, day;
    bool expected;
  };
  // April 2024 has Mondays on 1, 8, 15, 22 and 29, so the 22nd is the fourth but not the last.
  // Codes 31 and 37 give false even on a first or last Monday.
  const Case cases[] = {
      {kFirstWeekdayOfMonth, monday, 2024, 4, 1, true},
      {kFirstWeekdayOfMonth, monday, 2024, 4, 8, false},
      {kSecondWeekdayOfMonth, monday, 2024, 4, 8, true},
      {kFourthWeekdayOfMonth, monday, 2024, 4, 22, true},
      {kLastWeekdayOfMonth, monday, 2024, 4, 29, true},
      {kLastWeekdayOfMonth, monday, 2024, 4, 22, false},
      {kLastWeekdayOfMonth, sunday, 2024, 3, 31, true},
      {kLastWeekdayOfMonth, sunday, 2024, 3, 24, false},
      {kFirstWeekdayOfMonth, sunday, 2024, 4, 1, false},  // a Monday
      {31, monday, 2024, 4, 1, false},
      {37, monday, 2024, 4, 29, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.code << " " << c.month << "-" << c.day);
    EXPECT_EQ(IsWeekdayOccurrenceInMonth(c.code, c.weekday, EncodeDate(c.year, c.month, c.day)),
              c.expected);
  }
}

TEST(DateArithmetic, MillisecondCountsSplitIntoUnits) {
  // Each unit gets a different digit, so a function returning the wrong unit or a running total
  // shows up. A negative count must give every part its sign.
  const int64_t count =
      2 * kMSecsPerYear + 3 * 86400000LL + 4 * 3600000LL + 5 * 60000 + 6 * 1000 + 7;
  for (int64_t sign : {1, -1}) {
    const int64_t n = sign * count;
    EXPECT_EQ(YearsFromMSecs(n), sign * 2);
    EXPECT_EQ(DaysFromMSecs(n), sign * 3);
    EXPECT_EQ(HoursFromMSecs(n), sign * 4);
    EXPECT_EQ(MinsFromMSecs(n), sign * 5);
    EXPECT_EQ(SecsFromMSecs(n), sign * 6);
    EXPECT_EQ(MSecsFromMSecs(n), sign * 7);
  }
}

}  // namespace
}  // namespace qdb
