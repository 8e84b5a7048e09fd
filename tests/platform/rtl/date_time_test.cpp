/*
 * Checks that calendar dates and times of day convert to and from a TDateTime, a number of days
 * whose fraction holds the time. A table of known serials is run in both directions, impossible
 * parts are refused, and a moment before day 0 survives being taken apart and rebuilt. The last
 * test replaces what Now and Today report through scoped overrides, so it relies on the inner one
 * being destroyed first.
 */
#include "platform/rtl/date_time.h"

#include <gtest/gtest.h>

#include "platform/rtl/clock.h"
#include "platform/rtl/exceptions.h"

namespace {

// Day 0 is 30 December 1899, and dayOfWeek runs from 1 for Sunday to 7 for Saturday: 1 January
// 2021, a Friday, is serial 44197 and day 6.
struct DateCase {
  int year, month, day;
  double serial;
  int dayOfWeek;
};

TEST(DateTime, EncodesAndDecodesKnownDates) {
  const DateCase cases[] = {
      {1899, 12, 30, 0, 7},  {1899, 12, 31, 1, 1},       {1900, 1, 1, 2, 2},
      {1900, 3, 1, 61, 5},   {2000, 2, 29, 36585, 3},    {2021, 1, 1, 44197, 6},
      {1, 1, 1, -693593, 2}, {9999, 12, 31, 2958465, 6}, {1899, 12, 29, -1, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.serial);
    EXPECT_DOUBLE_EQ(EncodeDate(c.year, c.month, c.day), c.serial);
    int y, m, d;
    DecodeDate(c.serial, y, m, d);
    EXPECT_EQ(y, c.year);
    EXPECT_EQ(m, c.month);
    EXPECT_EQ(d, c.day);
    EXPECT_EQ(DayOfWeek(c.serial), c.dayOfWeek);
  }
}

TEST(DateTime, RefusesInvalidDatesAndTimes) {
  TDateTime out;
  EXPECT_FALSE(TryEncodeDate(1900, 2, 29, out));
  EXPECT_FALSE(TryEncodeDate(2023, 13, 1, out));
  EXPECT_FALSE(TryEncodeDate(0, 1, 1, out));
  EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, out));
  EXPECT_FALSE(TryEncodeTime(0, 0, 0, 1000, out));
  EXPECT_THROW(EncodeDate(2023, 4, 31), EConvertError);
}

TEST(DateTime, TimeOfDaySurvivesRoundTripIncludingBeforeEpoch) {
  const TDateTime noonAfter = EncodeDateTime(2024, 5, 17, 13, 0, 0, 250);
  const TDateTime before = EncodeDateTime(1899, 12, 29, 6, 0, 0, 0);
  // Before day 0 the time is subtracted from the day: 6:00 on day -1 is -1 - 0.25, not -0.75.
  EXPECT_DOUBLE_EQ(before, -1.25);
  for (TDateTime v : {noonAfter, before}) {
    int h, mi, s, ms, y, mo, d;
    DecodeTime(v, h, mi, s, ms);
    DecodeDate(v, y, mo, d);
    EXPECT_EQ(EncodeDateTime(y, mo, d, h, mi, s, ms), v);
  }
  int h, mi, s, ms;
  DecodeTime(noonAfter, h, mi, s, ms);
  EXPECT_EQ(h, 13);
  EXPECT_EQ(ms, 250);
}

TEST(Clock, OverridesNestAndGiveBackTheClockBefore) {
  const TDateTime system = Now();
  const TFixedClock leapDay(EncodeDateTime(2024, 2, 29, 18, 30, 0, 0));
  const TFixedClock newYear(EncodeDate(2031, 1, 1));
  {
    const TClockOverride outer(leapDay);
    EXPECT_EQ(Today(), EncodeDate(2024, 2, 29));
    {
      const TClockOverride inner(newYear);
      EXPECT_EQ(Now(), EncodeDate(2031, 1, 1));
    }
    EXPECT_EQ(Now(), EncodeDateTime(2024, 2, 29, 18, 30, 0, 0));
  }
  EXPECT_GE(Now(), system);
  EXPECT_LT(Now() - system, 1.0);
}

}  // namespace
