/*
 * Writes and reads dates, times, Booleans and numbers with fixed separators and field order. The
 * date, time and Boolean readers share one set of Try functions: the AnsiStrTo forms turn a false
 * answer into EConvertError, while the IsValid forms return it. The float and money readers, and
 * the tests on local formats, rest on conversions that raise, so Succeeds turns EConvertError into
 * false for their tests. The writers and readers must change together, since the time reader takes
 * the milliseconds and the 12-hour suffix just as TimeToAnsiStr writes them.
 */
#include "engine/base/canonical_text.h"

#include <cstdarg>

#include "engine/base/locale_compare.h"
#include "engine/base/locale_settings.h"
#include "engine/base/text_parsing.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/integer_text.h"
#include "platform/rtl/number_text.h"
#include "platform/rtl/string_utils.h"

namespace qdb {

namespace {

// A date-time from its date and time parts; before the epoch the time counts away from zero.
TDateTime CombineDateAndTime(TDateTime date, TDateTime time) {
  // Date -2 with time 0.75 gives -2.75; adding would give -1.25, which falls on another day.
  return date >= 0 ? date + time : date - time;
}

// Cuts the text at its first two dashes and checks no widths, so "2024-1-5" reads as 2024-01-05.
// The day is all that follows the second dash.
bool TryAnsiStrToDate(const std::string& text, TDateTime& value) {
  const size_t first = text.find('-');
  if (first == std::string::npos) return false;
  const size_t second = text.find('-', first + 1);
  if (second == std::string::npos) return false;
  int32_t year, month, day;
  return TryStrToInt(text.substr(0, first), year) &&
         TryStrToInt(text.substr(first + 1, second - first - 1), month) &&
         TryStrToInt(text.substr(second + 1), day) && TryEncodeDate(year, month, day, value);
}

bool TryAnsiStrToTime(const std::string& text, TDateTime& value) {
  std::string s = text;
  // The suffix is found in the upper-cased copy but erased from s, so both must keep the same byte
  // positions.
  const std::string upper = LocaleUpperCase(0, s);
  bool am = false, pm = false;
  if (size_t at = upper.find("AM"); at != std::string::npos) {
    s.erase(at, 2);
    am = true;
  } else if (at = upper.find("PM"); at != std::string::npos) {
    s.erase(at, 2);
    pm = true;
  }
  // Removes the blank left before the suffix: "01:30 PM" is "01:30 " by now.
  s = std::string(Trim(s));

  const size_t colon = s.find(':');
  if (colon == std::string::npos) return false;
  const std::string rest = s.substr(colon + 1);
  // Seconds and milliseconds may be missing and then count as 0. A dot is looked for only after a
  // second colon.
  std::string minutes = rest, seconds = "0", msecs = "0";
  if (size_t second = rest.find(':'); second != std::string::npos) {
    minutes = rest.substr(0, second);
    seconds = rest.substr(second + 1);
    if (size_t dot = seconds.find('.'); dot != std::string::npos) {
      // The digits after the dot are a count of milliseconds, not a decimal fraction: ".5" is 5
      // ms, as TimeToAnsiStr writes it.
      msecs = seconds.substr(dot + 1);
      seconds.erase(dot);
    }
  }
  int32_t hour, minute, second, msec;
  if (!TryStrToInt(s.substr(0, colon), hour) || !TryStrToInt(minutes, minute) ||
      !TryStrToInt(seconds, second) || !TryStrToInt(msecs, msec))
    return false;
  // 12 AM is hour 0 and 12 PM stays 12; 1 PM becomes 13.
  if (am && hour == 12) hour = 0;
  if (pm && hour != 12) hour += 12;
  return TryEncodeTime(hour, minute, second, msec, value);
}

bool TryAnsiStrToDateTime(const std::string& text, TDateTime& value) {
  // Only the first blank splits, so the time part of "2024-01-05 01:30 PM" keeps its suffix. A
  // lone "01:30 PM" is also split here, and refused because "01:30" is no date.
  if (size_t blank = text.find(' '); blank != std::string::npos) {
    TDateTime date, time;
    if (!TryAnsiStrToDate(text.substr(0, blank), date) ||
        !TryAnsiStrToTime(text.substr(blank + 1), time))
      return false;
    value = CombineDateAndTime(date, time);
    return true;
  }
  if (text.find(':') != std::string::npos) return TryAnsiStrToTime(text, value);
  return TryAnsiStrToDate(text, value);
}

bool TryAnsiStrToBoolean(const std::string& text, bool& value) {
  if (SameAnsiText(text, "TRUE")) {
    value = true;
    return true;
  }
  if (SameAnsiText(text, "FALSE")) {
    value = false;
    return true;
  }
  // Other text, such as "1", is refused and leaves value as it was.
  return false;
}

// Whether a reader that reports bad text by EConvertError accepts it.
template <typename Reader>
bool Succeeds(Reader reader) {
  // Other exception types pass through to the caller.
  try {
    reader();
    return true;
  } catch (const EConvertError&) {
    return false;
  }
}

TLocaleSettings CurrentSettings() {
  TLocaleSettings settings;
  GetLocaleSettings(settings);
  return settings;
}

bool IsIntegerInRange(const std::string& text, int64_t minimum, int64_t maximum) {
  int64_t value;
  // Parsing in 64 bits lets 70000 be read and then refused by the bounds, instead of being cut to
  // a narrower type.
  return TryStrToInt64(text, value) && value >= minimum && value <= maximum;
}

}  // namespace

std::string DateToAnsiStr(TDateTime date) {
  int year, month, day;
  DecodeDate(date, year, month, day);
  return FormatText("%04d-%02d-%02d", year, month, day);
}

std::string TimeToAnsiStr(TDateTime time, bool militaryTime) {
  int hour, minute, second, msec;
  DecodeTime(time, hour, minute, second, msec);
  const char* suffix = "";
  if (!militaryTime) {
    // The suffix is chosen before the hour is reduced. 0:05 becomes 12:05 AM, 12:05 becomes 12:05
    // PM and 13:05 becomes 01:05 PM.
    suffix = hour >= 12 ? " PM" : " AM";
    if (hour >= 12) hour -= 12;
    if (hour == 0) hour = 12;
  }
  std::string text = FormatText("%02d:%02d", hour, minute);
  // Seconds go out whenever the milliseconds do, so that 13:00:00.250 does not read back as 13:00.
  if (second != 0 || msec != 0) {
    text += FormatText(":%02d", second);
    if (msec != 0) text += FormatText(".%d", msec);
  }
  return text + suffix;
}

std::string DateTimeToAnsiStr(TDateTime value, bool militaryTime) {
  return DateToAnsiStr(value) + " " + TimeToAnsiStr(value, militaryTime);
}

std::string BooleanToAnsiStr(bool value) {
  return BoolToStr(value);
}

std::string FloatToAnsiStr(double value) {
  std::string text;
  FloatToStrWithSeparator('.', text, value);
  return text;
}

std::string CurrToAnsiStr(Currency value) {
  std::string text;
  CurrToStrWithSeparator('.', text, value);
  return text;
}

TDateTime AnsiStrToDate(const std::string& text) {
  TDateTime value;
  // RaiseConvertError does not return, so value is never returned unset.
  if (!TryAnsiStrToDate(text, value)) RaiseConvertError("'%s' is not a valid date", text.c_str());
  return value;
}

TDateTime AnsiStrToTime(const std::string& text) {
  TDateTime value;
  if (!TryAnsiStrToTime(text, value)) RaiseConvertError("'%s' is not a valid time", text.c_str());
  return value;
}

TDateTime AnsiStrToDateTime(const std::string& text) {
  TDateTime value;
  if (!TryAnsiStrToDateTime(text, value))
    RaiseConvertError("'%s' is not a valid date and time", text.c_str());
  return value;
}

bool AnsiStrToBoolean(const std::string& text) {
  bool value;
  if (!TryAnsiStrToBoolean(text, value))
    RaiseConvertError("'%s' is not a valid boolean", text.c_str());
  return value;
}

double AnsiStrToFloat(const std::string& text) {
  return StrToFloatWithSeparator(text, '.');
}

Currency AnsiStrToCurr(const std::string& text) {
  return StrToCurrWithSeparator(text, '.');
}

bool IsValidAnsiDateStr(const std::string& text) {
  TDateTime value;
  return TryAnsiStrToDate(text, value);
}

bool IsValidAnsiTimeStr(const std::string& text) {
  TDateTime value;
  return TryAnsiStrToTime(text, value);
}

bool IsValidAnsiDateTimeStr(const std::string& text) {
  TDateTime value;
  return TryAnsiStrToDateTime(text, value);
}

bool IsValidAnsiBooleanStr(const std::string& text) {
  bool value;
  return TryAnsiStrToBoolean(text, value);
}

bool IsValidAnsiFloatStr(const std::string& text) {
  return Succeeds([&] { AnsiStrToFloat(text); });
}

bool IsValidAnsiCurrStr(const std::string& text) {
  return Succeeds([&] { AnsiStrToCurr(text); });
}

int32_t StrToInteger(const std::string& text) {
  return StrToInt(text);
}

bool IsValidWordStr(const std::string& text) {
  return IsIntegerInRange(text, 0, 65535);
}

bool IsValidSmallIntStr(const std::string& text) {
  return IsIntegerInRange(text, -32768, 32767);
}

bool IsValidIntegerStr(const std::string& text) {
  int32_t value;
  // The 32-bit parse itself sets the limits, so no bounds are needed.
  return TryStrToInt(text, value);
}

bool IsValidLargeIntStr(const std::string& text) {
  int64_t value;
  return TryStrToInt64(text, value);
}

bool IsValidLocalDateStr(const std::string& text) {
  const TLocaleSettings settings = CurrentSettings();
  return Succeeds([&] { StrToDateWithFormat(text, settings.ShortDateFormat); });
}

// A time may be written with or without its seconds, as the long or the short time format.
bool IsValidLocalDateTimeStr(const std::string& text) {
  const TLocaleSettings settings = CurrentSettings();
  // The short format is tried only when the long one raises EConvertError; both use the one copy
  // of the settings.
  return Succeeds([&] {
           StrToDateTimeWithFormat(text, settings.ShortDateFormat, settings.LongTimeFormat);
         }) ||
         Succeeds([&] {
           StrToDateTimeWithFormat(text, settings.ShortDateFormat, settings.ShortTimeFormat);
         });
}

bool IsValidLocalTimeStr(const std::string& text) {
  const TLocaleSettings settings = CurrentSettings();
  return Succeeds([&] { StrToTimeWithFormat(text, settings.LongTimeFormat); }) ||
         Succeeds([&] { StrToTimeWithFormat(text, settings.ShortTimeFormat); });
}

void RaiseConvertError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The message is complete before the throw, so it does not depend on the caller's text living
  // on.
  std::string message = FormatTextV(format, args);
  va_end(args);
  throw EConvertError(std::move(message));
}

}  // namespace qdb
