// TBcd: the 34-byte packed decimal of BCD fields and parameters.
//
// Layout: byte 0 is the precision (number of digits, 1..64); byte 1 holds the sign in bit 7 and
// the number of decimal places (the last digits) in bits 0..5; bytes 2..33 hold the digits two
// to a byte, the first digit in the high half of byte 2. A precision of 0 is no value.
#pragma once

#include <cstdint>

#include "platform/rtl/currency.h"

struct TBcd {
  uint8_t Precision = 0;
  uint8_t SignSpecialPlaces = 0;
  uint8_t Fraction[32] = {};
};
static_assert(sizeof(TBcd) == 34);

// Fills the BCD (zeroed first) with the value in `precision` digits, `decimals` of them after the
// point; a value with more decimals is rounded half away from zero. False when the value's
// integer digits do not fit or the arguments are out of range.
bool CurrToBCD(Currency value, TBcd& bcd, int precision = 32, int decimals = 4);
// The value of a BCD rounded to four decimals, half away from zero; false when the BCD is
// malformed (a digit above 9, places above the precision) or too large for a Currency.
// A BCD of precision 0 reads as 0.
bool BCDToCurr(const TBcd& bcd, Currency& value);
