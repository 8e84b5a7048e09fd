// Text forms of dates and times: FormatDateTime's patterns and the readers of dates and times
// typed in the settings' short date format.
//
// Pattern letters (any case): d, dd (day), ddd, dddd (day names), ddddd (short date), dddddd
// (long date), m, mm (month; minutes right after an hour), mmm, mmmm (month names), yy, yyyy,
// h, hh, n, nn, s, ss, z, zzz, t (short time), tt (long time), c (short date and long time, each
// only when the value has it), am/pm, a/p, ampm, "/" and ":" (the separators), and quoted text.
#pragma once

#include <string>

#include "platform/rtl/date_time.h"
#include "platform/rtl/format_settings.h"

std::string FormatDateTime(const std::string& format, TDateTime value,
                           const TFormatSettings& settings = FormatSettings());
std::string DateToStr(TDateTime value, const TFormatSettings& settings = FormatSettings());
std::string TimeToStr(TDateTime value, const TFormatSettings& settings = FormatSettings());
// The date and the long time, each only when the value has it ("c").
std::string DateTimeToStr(TDateTime value, const TFormatSettings& settings = FormatSettings());

// Dates are read in the order of the short date format's d, m and y, separated by the date
// separator; a missing year is the current one and a two-digit year follows the century window.
// Times are h[:n[:s[.z]]] with an optional AM/PM marker. Leading and trailing blanks are allowed.
bool TryStrToDate(const std::string& text, TDateTime& value,
                  const TFormatSettings& settings = FormatSettings());
bool TryStrToTime(const std::string& text, TDateTime& value,
                  const TFormatSettings& settings = FormatSettings());
// A date, a time, or a date and a time separated by blanks.
bool TryStrToDateTime(const std::string& text, TDateTime& value,
                      const TFormatSettings& settings = FormatSettings());
// Raise EConvertError "'%s' is not a valid date" / "time" / "date and time".
TDateTime StrToDate(const std::string& text, const TFormatSettings& settings = FormatSettings());
TDateTime StrToTime(const std::string& text, const TFormatSettings& settings = FormatSettings());
TDateTime StrToDateTime(const std::string& text,
                        const TFormatSettings& settings = FormatSettings());
