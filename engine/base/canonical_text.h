// The engine's canonical text forms, the same whatever the user's locale: the texts in which SQL,
// text import and export, value conversions, the server's scheduler and the components write and
// read dates, times, Booleans and numbers.
//
//   date       "yyyy-mm-dd"
//   time       "hh:mm", then ":ss" and ".z..." (milliseconds, unpadded) when the seconds or the
//              milliseconds are not 0; without the military flag a 12-hour clock and " AM"/" PM"
//   date-time  the date, one blank, the time
//   Boolean    written "True"/"False", read as TRUE/FALSE in any case
//   numbers    "." as the decimal separator (a reader also takes the current decimal separator,
//              locale_settings.h, as the platform's conversion it goes through does)
//
// Readers raise EConvertError ("'<text>' is not a valid date" and the like); the IsValid* tests
// answer whether the reader would succeed.
#pragma once

#include <cstdint>
#include <string>

#include "engine/base/currency.h"
#include "platform/rtl/date_time.h"

namespace qdb {

std::string DateToAnsiStr(TDateTime date);
std::string TimeToAnsiStr(TDateTime time, bool militaryTime);
std::string DateTimeToAnsiStr(TDateTime value, bool militaryTime);
std::string BooleanToAnsiStr(bool value);
std::string FloatToAnsiStr(double value);
std::string CurrToAnsiStr(Currency value);

TDateTime AnsiStrToDate(const std::string& text);
TDateTime AnsiStrToTime(const std::string& text);
// A date, a time (the text has ":" but no blank), or a date, a blank and a time.
TDateTime AnsiStrToDateTime(const std::string& text);
bool AnsiStrToBoolean(const std::string& text);
double AnsiStrToFloat(const std::string& text);
Currency AnsiStrToCurr(const std::string& text);

bool IsValidAnsiDateStr(const std::string& text);
bool IsValidAnsiTimeStr(const std::string& text);
bool IsValidAnsiDateTimeStr(const std::string& text);
bool IsValidAnsiBooleanStr(const std::string& text);
bool IsValidAnsiFloatStr(const std::string& text);
bool IsValidAnsiCurrStr(const std::string& text);

// Raises EConvertError on bad text.
int32_t StrToInteger(const std::string& text);
bool IsValidWordStr(const std::string& text);      // 0 .. 65,535
bool IsValidSmallIntStr(const std::string& text);  // -32,768 .. 32,767
bool IsValidIntegerStr(const std::string& text);   // 32-bit
bool IsValidLargeIntStr(const std::string& text);  // 64-bit

// Whether the text reads as a date, a date-time or a time in the current formats
// (locale_settings.h: ShortDateFormat; LongTimeFormat or ShortTimeFormat).
bool IsValidLocalDateStr(const std::string& text);
bool IsValidLocalDateTimeStr(const std::string& text);
bool IsValidLocalTimeStr(const std::string& text);

// Raises EConvertError with the printf-formatted message.
[[noreturn]] void RaiseConvertError(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace qdb
