#include "platform/rtl/bcd.h"

#include <cstring>
#include <string>

namespace {

int DigitAt(const TBcd& bcd, int index) {
  const uint8_t byte = bcd.Fraction[index / 2];
  return index % 2 == 0 ? byte >> 4 : byte & 0x0F;
}

void SetDigit(TBcd& bcd, int index, int digit) {
  uint8_t& byte = bcd.Fraction[index / 2];
  if (index % 2 == 0) byte = static_cast<uint8_t>((byte & 0x0F) | (digit << 4));
  else byte = static_cast<uint8_t>((byte & 0xF0) | digit);
}

}  // namespace

bool CurrToBCD(Currency value, TBcd& bcd, int precision, int decimals) {
  bcd = TBcd{};
  if (precision < 1 || precision > 64 || decimals < 0 || decimals > precision) return false;
  const bool negative = value.Scaled < 0;
  uint64_t magnitude = negative ? uint64_t{0} - static_cast<uint64_t>(value.Scaled) : value.Scaled;
  // Bring the four implied decimals to the asked number, rounding what is dropped.
  int scale = 4;
  while (scale > decimals) {
    const uint64_t rest = magnitude % 10;
    magnitude = magnitude / 10 + (rest >= 5 ? 1 : 0);
    --scale;
  }
  std::string digits = std::to_string(magnitude);
  digits.append(decimals - scale, '0');
  if (static_cast<int>(digits.size()) > precision) {
    // Leading zeros of a value below one may be dropped; real digits may not.
    const size_t significant = digits.find_first_not_of('0');
    if (significant == std::string::npos) digits = std::string(precision, '0');
    else if (static_cast<int>(digits.size() - significant) > precision) return false;
    else digits.erase(0, digits.size() - precision);
  }
  digits.insert(0, precision - digits.size(), '0');
  bcd.Precision = static_cast<uint8_t>(precision);
  bcd.SignSpecialPlaces = static_cast<uint8_t>(decimals | ((negative && magnitude != 0) ? 0x80 : 0));
  for (int i = 0; i < precision; ++i) SetDigit(bcd, i, digits[i] - '0');
  return true;
}

bool BCDToCurr(const TBcd& bcd, Currency& value) {
  if (bcd.Precision == 0) {
    value = Currency{};
    return true;
  }
  const int places = bcd.SignSpecialPlaces & 0x3F;
  if (bcd.Precision > 64 || places > bcd.Precision) return false;
  const int whole_digits = bcd.Precision - places;
  // Integer part, then four decimals, then the rounding digit.
  constexpr uint64_t kLimit = static_cast<uint64_t>(INT64_MAX);
  uint64_t scaled = 0;
  for (int i = 0; i < whole_digits + 4; ++i) {
    const int digit = i < bcd.Precision ? DigitAt(bcd, i) : 0;
    if (digit > 9) return false;
    if (scaled > (kLimit - digit) / 10) return false;
    scaled = scaled * 10 + digit;
  }
  if (whole_digits + 4 < bcd.Precision) {
    const int next = DigitAt(bcd, whole_digits + 4);
    if (next > 9) return false;
    if (next >= 5) {
      if (scaled == kLimit) return false;
      ++scaled;
    }
    for (int i = whole_digits + 5; i < bcd.Precision; ++i)
      if (DigitAt(bcd, i) > 9) return false;
  }
  const int64_t magnitude = static_cast<int64_t>(scaled);
  value = Currency::FromScaled((bcd.SignSpecialPlaces & 0x80) ? -magnitude : magnitude);
  return true;
}
