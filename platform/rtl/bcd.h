// TBcd: a packed-decimal number of up to 64 digits in 34 bytes, the form in which tables store
// their DECIMAL fields and BCD fields and parameters carry exact values.
//
//   byte 0       Precision: the number of digits held (0 means no value)
//   byte 1       bit 7 set when negative, bits 0-5 the number of decimal places
//   bytes 2-33   the digits, two per byte, most significant digit in the high nibble of byte 2
//
// The last `places` of the Precision digits are the decimals. Every nibble beyond Precision is 0.
// Conversions to and from Currency work on the digits, never through a double.
#pragma once

#include <cstdint>

#include "platform/rtl/currency.h"

struct TBcd {
  uint8_t Precision = 0;
  uint8_t SignSpecialPlaces = 0;
  uint8_t Fraction[32] = {};
};
static_assert(sizeof(TBcd) == 34, "TBcd is a 34-byte stored layout");

constexpr uint8_t kBcdNegativeBit = 0x80;
constexpr uint8_t kBcdPlacesMask = 0x3F;

inline int BcdPlaces(const TBcd& bcd) {
  return bcd.SignSpecialPlaces & kBcdPlacesMask;
}
inline bool BcdIsNegative(const TBcd& bcd) {
  return (bcd.SignSpecialPlaces & kBcdNegativeBit) != 0;
}

// Writes the value (the BCD zeroed first) with `precision` digits of which `decimals` are
// decimals, right-aligned (leading zeros fill the integral digits). Decimals below 4 round the
// value half away from zero, in one step from the four decimals. False, with the BCD left zero,
// when the precision or decimals are out of range (1..64, 0..precision, at most 63) or the value
// needs more integral digits than precision - decimals.
bool CurrToBCD(Currency value, TBcd& bcd, int precision = 32, int decimals = 4);

// Reads a BCD as money: decimals beyond the fourth are cut off (toward zero). False when the BCD is
// malformed (a precision above 64, more places than digits, a nibble above 9) or its value lies
// outside the money range. A precision of 0 reads as 0.
bool BCDToCurr(const TBcd& bcd, Currency& value);
