/*
 * Keeps one process-wide record of the current number and date formats behind a recursive mutex,
 * and builds the fixed record it starts from. Each reader and writer holds the mutex for its own
 * copy; a caller that needs several calls to act as one holds it from LockLocaleSettings to
 * UnlockLocaleSettings.
 */
#include "engine/base/locale_settings.h"

#include <mutex>

namespace qdb {
namespace {

struct TCurrentFormats {
  std::recursive_mutex Section;
  TLocaleSettings Settings = AnsiStandardLocaleSettings();
};

TCurrentFormats& Current() {
  // Built on the first call, which the language makes thread-safe.
  static TCurrentFormats formats;
  return formats;
}

}  // namespace

// GetDefaultLocaleSettings starts from this record too, so a value changed here also reaches other
// locales where nothing replaces it.
TLocaleSettings AnsiStandardLocaleSettings() {
  TLocaleSettings s;
  s.CurrencyString = "";
  s.CurrencyFormat = 0;
  s.NegCurrFormat = 0;
  s.ThousandSeparator = ',';
  s.DecimalSeparator = '.';
  s.CurrencyDecimals = 2;
  s.DateSeparator = '-';
  s.ShortDateFormat = "yyyy-mm-dd";
  s.LongDateFormat = "dddd, mmmm dd, yyyy";
  s.TimeSeparator = ':';
  s.TimeAMString = "AM";
  s.TimePMString = "PM";
  s.ShortTimeFormat = "hh:mm";
  s.LongTimeFormat = "hh:mm:ss";
  s.ShortMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  s.LongMonthNames = {"January", "February", "March",     "April",   "May",      "June",
                      "July",    "August",   "September", "October", "November", "December"};
  s.ShortDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  s.LongDayNames = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  s.TwoDigitYearCenturyWindow = 50;
  return s;
}

// Calls nest on one thread, and each needs its own UnlockLocaleSettings from that same thread.
void LockLocaleSettings() {
  Current().Section.lock();
}
void UnlockLocaleSettings() {
  Current().Section.unlock();
}

void GetLocaleSettings(TLocaleSettings& settings) {
  std::lock_guard lock(Current().Section);
  settings = Current().Settings;
}

void SetLocaleSettings(const TLocaleSettings& settings) {
  std::lock_guard lock(Current().Section);
  // The window outlives the installed formats: with 30 current and 50 in the argument, 30 stays.
  const uint16_t window = Current().Settings.TwoDigitYearCenturyWindow;
  Current().Settings = settings;
  Current().Settings.TwoDigitYearCenturyWindow = window;
}

char CurrentDecimalSeparator() {
  std::lock_guard lock(Current().Section);
  return Current().Settings.DecimalSeparator;
}

uint16_t TwoDigitYearCenturyWindow() {
  std::lock_guard lock(Current().Section);
  return Current().Settings.TwoDigitYearCenturyWindow;
}

void SetTwoDigitYearCenturyWindow(uint16_t window) {
  std::lock_guard lock(Current().Section);
  Current().Settings.TwoDigitYearCenturyWindow = window;
}

}  // namespace qdb
