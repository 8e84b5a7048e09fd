// Conversion in place between the text of a value and its stored form, for the text import and
// export of tables: dates, times and timestamps, floats and BCD numbers.
//
// Stored forms (see field_definition.h): a date is the int32 day number (0001-01-01 is 1), a time
// the int32 milliseconds since midnight, a timestamp the double day number x 86,400,000 plus
// milliseconds, a float a double, a BCD the 34-byte TBcd. Text is zero-terminated.
//
// Every routine works on a buffer of `bufferSize` bytes and never reads or writes past it. Each
// answers false when the text or value cannot be converted (or its result does not fit the
// buffer) and true otherwise, also for a data type it does not handle, which it leaves alone.
// An import text that does not parse leaves the stored form of date-time 0 (1899-12-30 00:00).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qdb {

// Text in the canonical forms ("yyyy-mm-dd", "hh:mm:ss.zzz", date and time) to its stored form.
bool TextToDateTimeValue(char* buffer, size_t bufferSize, uint16_t dataType);

// Text in the formats an import declares (StrToDateWithFormat and its siblings) to its stored
// form.
bool ImportTextToDateTimeValue(char* buffer, size_t bufferSize, uint16_t dataType,
                               std::string_view dateFormat, std::string_view timeFormat);

// The stored value to its text in the formats an export declares (a timestamp as the date, a
// space and the time), with the names and separators of the engine's current formats. A value
// that cannot be formatted gives an empty text.
bool DateTimeValueToExportText(char* buffer, size_t bufferSize, uint16_t dataType,
                               std::string_view dateFormat, std::string_view timeFormat);

// Number text with the given decimal separator to a double, or to a BCD with `decimals`
// decimals.
bool ImportTextToNumberValue(char* buffer, size_t bufferSize, uint16_t dataType, uint8_t decimals,
                             char decimalSeparator);

// A stored double or BCD to its text with the given decimal separator.
bool NumberValueToExportText(char* buffer, size_t bufferSize, uint16_t dataType,
                             char decimalSeparator);

}  // namespace qdb
