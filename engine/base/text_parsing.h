// Date, time and number text in formats given at run time: the formats a delimited-text import
// or export declares. The date and time readers follow the format's letters, not a C library
// parser; see the comments of each reader for the rules.
//
// Readers raise EConvertError with "'<text>' is not a valid date" / "... time" / "... date and
// time", naming the whole text they were given.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/base/currency.h"
#include "platform/rtl/date_time.h"

namespace qdb {

// The year of the local date.
int ThisYear();

// A year written with at most two digits placed in the window of `window` years: with
// T = thisYear - window, the year of T's century, a century later when that lies before T and the
// window is not 0.
int ExpandTwoDigitYear(int year, int thisYear, uint16_t window);

// Reads a date in a format such as "dd/mm/yy" or "yyyy-mm-dd": D, M and Y in either case name the
// parts, a run of one letter counts once, the first three runs give the order, spaces are
// ignored and the first other character is the separator. A year of at most two digits is placed
// in the two-digit-year window (locale_settings.h).
TDateTime StrToDateWithFormat(std::string_view text, std::string_view dateFormat);

// Reads a time in a format such as "hh:mm:ss.zzz" or "hh:mm AM/PM": H, M, S and Z name hour,
// minute, second and millisecond; "AM" or "PM" in the format (A or P followed by M) makes the
// clock 12-hour; the first other character besides the space is the separator, and "." also
// separates.
TDateTime StrToTimeWithFormat(std::string_view text, std::string_view timeFormat);

// The text before the first space read as a date, the text after it as a time.
TDateTime StrToDateTimeWithFormat(std::string_view text, std::string_view dateFormat,
                                  std::string_view timeFormat);

// Number text with an explicit decimal separator: every `separator` is replaced by the current
// decimal separator (locale_settings.h) before reading, or every current decimal separator by
// `separator` after writing. Reading accepts surrounding blanks, a sign, digits with at most
// one decimal separator and an exponent, and no thousand separators; bad text raises
// EConvertError "'<text>' is not a valid floating point value". Writing uses the general format
// of 15 significant digits ("1.5", "1E20", "1E-5"); currency text has no trailing zeros.
double StrToFloatWithSeparator(std::string_view text, char separator);
Currency StrToCurrWithSeparator(std::string_view text, char separator);
void FloatToStrWithSeparator(char separator, std::string& text, double value);
void CurrToStrWithSeparator(char separator, std::string& text, Currency value);

// The same with the current decimal separator: the platform's own number text. FloatToLocalStr is
// also the text of timings in plans.
double TextToFloat(std::string_view text);
Currency TextToCurr(std::string_view text);
bool TryTextToFloat(std::string_view text, double& value);
bool TryTextToCurr(std::string_view text, Currency& value);
std::string FloatToLocalStr(double value);
std::string CurrToText(Currency value);

}  // namespace qdb
