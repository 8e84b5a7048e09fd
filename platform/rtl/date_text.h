// Text forms of dates and times: FormatDateTime's patterns, with the names and separators of
// explicit settings (the application's FormatSettings() or the engine's current formats), and
// the readers of dates and times typed in the settings' short date format.
//
// Pattern letters, in any case: d, dd (day), ddd, dddd (short and long day name), ddddd,
// dddddd (short and long date format); m, mm (month, or minutes when the last of the letters
// d m y h n s z t c before it was an hour), mmm, mmmm (short and long month name); yy, yyyy (a
// run of one or two "y" gives two digits, longer runs four); h, hh (hour, 1..12 when the pattern
// has an AM/PM part); n, nn (minutes); s, ss (seconds); z, zzz (milliseconds); t, tt (short and
// long time format); c (the short date, then the long time, each only when the value has it:
// midnight shows no time, a time of day on day 0 no date); am/pm, a/p (the marker in the case
// written), ampm (the settings' AM and PM strings); "/" and ":" the settings' date and time
// separators. Text in single or double quotes is written as it stands; any other character too.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/date_time.h"
#include "platform/rtl/format_settings.h"

// An empty pattern is "c". A value outside the calendar (or not a number) raises EConvertError.
std::string FormatDateTime(std::string_view format, TDateTime value,
                           const TFormatSettings& settings = FormatSettings());
std::string DateToStr(TDateTime value, const TFormatSettings& settings = FormatSettings());
std::string TimeToStr(TDateTime value, const TFormatSettings& settings = FormatSettings());
// The date and the long time, each only when the value has it ("c").
std::string DateTimeToStr(TDateTime value, const TFormatSettings& settings = FormatSettings());

// The year of the local date.
int ThisYear();
// A year written with at most two digits placed in the window of `window` years: with
// T = thisYear - window, the year of T's century, a century later when that lies before T and the
// window is not 0.
int ExpandTwoDigitYear(int year, int thisYear, uint16_t window);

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
