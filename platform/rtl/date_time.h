// TDateTime: a point in time as a double, the whole part counting days since 30/12/1899 and the
// fraction the time of day (0.5 is noon). Dates before the epoch are negative; for them the
// fraction is still the time of day, read from the absolute value.
//
// Calendar arithmetic here is proleptic Gregorian from year 1 to 9999. The Try* encoders report
// an invalid date or time by returning false; the plain encoders raise EConvertError.
#pragma once

#include <cstdint>

using TDateTime = double;

// Days between 01/01/0001 and 30/12/1899.
constexpr int32_t kDateDelta = 693594;
constexpr double kMSecsPerDay = 86400000.0;
constexpr int32_t kSecsPerDay = 86400;

struct TTimeStamp {
  int32_t Time = 0;  // milliseconds since midnight
  int32_t Date = 0;  // days counted from 01/01/0001, which is 1
};

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

bool TryEncodeDate(int year, int month, int day, TDateTime& result);
TDateTime EncodeDate(int year, int month, int day);
void DecodeDate(TDateTime value, int& year, int& month, int& day);

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& result);
TDateTime EncodeTime(int hour, int minute, int second, int msec);
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec);

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec);

// The whole day and the time of day of a value; DateOf truncates towards zero like the value's
// integer part.
TDateTime DateOf(TDateTime value);
TDateTime TimeOf(TDateTime value);

// 1 = Sunday .. 7 = Saturday.
int DayOfWeek(TDateTime value);

// A value whose day number does not fit 32 bits (NaN and the infinities among them) raises
// EConvertError.
TTimeStamp DateTimeToTimeStamp(TDateTime value);
TDateTime TimeStampToDateTime(const TTimeStamp& stamp);

// The local date and time and today's date, as the clock of clock.h gives them.
TDateTime Now();
TDateTime Today();
