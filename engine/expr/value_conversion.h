// Value conversion between field types, and the small numeric readers of the evaluator.
//
// Every change of a value's field type goes through ConvertValue: CAST, the results of IF, IFNULL,
// COALESCE and CASE, constants stored into columns of another type, set-operation columns, table
// alteration, delimited-text import and export, and parameter values. ConvertValue never raises: a
// value that cannot be converted gives false, and the caller stores NULL. A date or timestamp
// outside the dialect's dates is no value at all: AssignConvertedValue (CAST and the conditional
// functions) raises for it, and a stream refuses it.
//
// Text forms are the engine's canonical ones (canonical_text.h): "yyyy-mm-dd", "hh:mm[:ss[.zzz]]",
// "True"/"False" written and TRUE/FALSE read in any case, and "." as the decimal point of FLOAT
// whatever the locale. BCD text alone follows the current decimal separator (locale_settings.h):
// BCD is written with its own decimals and read as money in the current number format.
#pragma once

#include <cstdint>

#include "engine/expr/exp_token.h"

namespace qdb {

// The size of the work buffer of AssignConvertedValue: every non-BLOB value of at most 512
// characters fits it.
constexpr int32_t kConversionBufferSize = 513;

// Converts the value of the source type, size and decimals at the start of `buffer` into the
// destination type, written as `destSize` bytes at the start of the same buffer, which must hold
// max(sourceSize, destSize) bytes. A text result is cut to destSize - 1 characters. True on
// success; on failure the destination bytes are zero, except that a text that is not a valid date,
// time or timestamp leaves the encoding of the zero date-time (30/12/1899 00:00) there.
//   - Same types: nothing changes; a string is cut at destSize - 1.
//   - A BLOB source, or a type code that is no field type: true, nothing changes.
//   - Bytes and variable bytes: any destination but a BLOB keeps the raw bytes (cut at
//     destSize - 1); a BLOB destination fails.
//   - Otherwise by the pair; numbers never become dates or times, dates and times become only
//     text, timestamps (times) and bytes, and nothing becomes a BLOB. Integers narrow to their low
//     16 or 32 bits; FLOAT and BCD truncate toward zero (a FLOAT beyond 64 bits fails); a number
//     made Boolean writes 0xFFFF for true.
bool ConvertValue(uint8_t sourceType, uint16_t sourceSize, uint8_t sourceDecimals, uint8_t destType,
                  uint16_t destSize, uint8_t destDecimals, uint8_t* buffer);

// Whether a DATE or TIMESTAMP value (stored form at `value`) lies within the dialect's dates, and
// is a number at all; any other type is in range.
bool DateTimeValueInRange(uint8_t type, const uint8_t* value);

// Gives Dest the value of Source in Dest's own type, size and decimals; a value that cannot be
// converted makes Dest NULL, except a DATE or TIMESTAMP Source outside the dialect's dates, which
// is no value at all and raises EConvertError ("Date or timestamp value out of range"). A NULL Source makes Dest NULL (a BLOB Dest of size 1). BLOBs are
// copied rather than converted: Dest takes Source's bytes and size (a memo Dest stays
// zero-terminated). Dest's NULL flag is only ever set here, never cleared.
void AssignConvertedValue(TExpToken& dest, const TExpToken& source);

// 0 and 1 stay; any other value becomes 1.
inline uint16_t NormalizeBoolean(uint16_t value) {
  return value == 0 ? 0 : 1;
}

inline int32_t IntegerSign(int32_t value) {
  return (value > 0) - (value < 0);
}

// The numeric value of a SMALLINT, INTEGER, FLOAT, BCD (as money), WORD or LARGEINT buffer; 0 for
// any other type.
long double ValueToExtended(uint8_t type, const uint8_t* buffer);

// The value of a SMALLINT, WORD or INTEGER buffer, the low 32 bits of a LARGEINT; 0 for any other
// type, FLOAT and BCD included.
int32_t ValueToInteger(uint8_t type, const uint8_t* buffer);

}  // namespace qdb
