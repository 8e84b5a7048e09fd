// The number and date formats of a locale, and the engine's current formats.
//
// TLocaleSettings is a value record of one locale's formats. The engine's current formats stand
// where a desktop platform has process-wide format settings (Linux has none the engine could
// use): the text routines that speak of "the platform's decimal separator" or "the platform's
// two-digit-year window" read them here. They start as the formats of "ANSI Standard" (a "."
// decimal separator) with a window of 50 years.
//
// A caller that needs a table's formats for a while takes the locale section
// (LockLocaleSettings), saves the current formats, installs the table's, converts, restores the
// saved ones and leaves the section. The section is recursive, and the readers below take it
// too, so another thread never sees a half-written record; the owning thread may read freely.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace qdb {

struct TLocaleSettings {
  std::string CurrencyString;
  int32_t CurrencyFormat = 0;
  int32_t NegCurrFormat = 0;
  char ThousandSeparator = ',';
  char DecimalSeparator = '.';
  int32_t CurrencyDecimals = 2;
  char DateSeparator = '-';
  std::string ShortDateFormat;
  std::string LongDateFormat;
  char TimeSeparator = ':';
  std::string TimeAMString;
  std::string TimePMString;
  std::string ShortTimeFormat;
  std::string LongTimeFormat;
  std::array<std::string, 12> ShortMonthNames;  // January first
  std::array<std::string, 12> LongMonthNames;
  std::array<std::string, 7> ShortDayNames;  // Sunday first
  std::array<std::string, 7> LongDayNames;

  bool operator==(const TLocaleSettings&) const = default;
};

// The fixed formats of "ANSI Standard" (locale 0).
TLocaleSettings AnsiStandardLocaleSettings();

// The locale section of the engine.
void LockLocaleSettings();
void UnlockLocaleSettings();

// Copies the engine's current formats into `settings` / installs `settings` as the current ones.
void GetLocaleSettings(TLocaleSettings& settings);
void SetLocaleSettings(const TLocaleSettings& settings);

// Single current values, read under the locale section.
char CurrentDecimalSeparator();
// The two-digit-year century window W: a two-digit year is read as the year of the hundred
// years starting W years before this year (0: in this year's century).
uint16_t TwoDigitYearCenturyWindow();
void SetTwoDigitYearCenturyWindow(uint16_t window);

}  // namespace qdb
