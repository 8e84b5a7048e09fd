// TFormatSettings: one set of number and date formats (separators, patterns, names, currency
// layout and the two-digit-year window) that the text conversions of numbers, dates and times
// take explicitly.
//
// FormatSettings() is the application's process-wide set, used when a conversion is given no
// other; the program switches it to the Brazilian forms at start, until then it holds the
// defaults below. The engine keeps its own current set of the same type (its locale section),
// which is not this one.
#pragma once

#include <array>
#include <cstdint>
#include <string>

struct TFormatSettings {
  std::string CurrencyString;  // the currency symbol
  int32_t CurrencyFormat = 0;  // the positive and negative currency layouts, by number
  int32_t NegCurrFormat = 0;
  char ThousandSeparator = ',';
  char DecimalSeparator = '.';
  int32_t CurrencyDecimals = 2;
  char DateSeparator = '/';
  // Patterns in the letters of FormatDateTime (d, m, y, h, n, s, z, am/pm); "/" and ":" stand for
  // the separators.
  std::string ShortDateFormat = "dd/mm/yyyy";
  std::string LongDateFormat = "dddd, mmmm dd, yyyy";
  char TimeSeparator = ':';
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";
  std::string ShortTimeFormat = "hh:nn";
  std::string LongTimeFormat = "hh:nn:ss";
  std::array<std::string, 12> ShortMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::array<std::string, 12> LongMonthNames = {"January",   "February", "March",    "April",
                                                "May",       "June",     "July",     "August",
                                                "September", "October",  "November", "December"};
  // Sunday first.
  std::array<std::string, 7> ShortDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::array<std::string, 7> LongDayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                             "Thursday", "Friday", "Saturday"};
  // A two-digit year is placed in the hundred years that start this many years before the
  // current year; 0 places it in the current century (ExpandTwoDigitYear).
  uint16_t TwoDigitYearCenturyWindow = 50;

  bool operator==(const TFormatSettings&) const = default;
};

// The application's settings every conversion uses by default; changed only from the
// user-interface thread.
TFormatSettings& FormatSettings();
