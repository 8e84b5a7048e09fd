/*
 * Converts money to and from TBcd, and decodes the older integer form into a Currency image that
 * counts ten-thousandths. Results that do not fit raise EConvertError rather than being clipped.
 */
#include "engine/base/bcd_money.h"

#include <cstdint>

#include "engine/base/text_parsing.h"
#include "platform/rtl/exceptions.h"

namespace qdb {

void CurrencyToBCD(uint8_t decimals, TBcd& bcd, Currency value) {
  if (!CurrToBCD(value, bcd, 32, decimals))
    throw EConvertError(FormatText("%s cannot be held in a BCD with %u decimals",
                                   CurrToText(value).c_str(), decimals));
}

Currency BCDToCurrency(const TBcd& bcd) {
  if (bcd.Precision == 0) return Currency{};
  Currency value;
  if (!BCDToCurr(bcd, value)) throw EConvertError("BCD value is invalid or out of range");
  return value;
}

Currency OldBCDToCurrency(int64_t value) {
  // The digits before the last one, as a magnitude, and the number of their decimals.
  uint64_t digits = value < 0 ? 0 - static_cast<uint64_t>(value) : value;
  const int decimals = static_cast<int>(digits % 10);
  digits /= 10;
  // 128 bits hold the scaling: a 64-bit value less its last digit can have 18 digits, and four
  // more pass 64 bits.
  unsigned __int128 image = digits;
  if (decimals <= 4) {
    for (int i = decimals; i < 4; ++i) image *= 10;
  } else {
    uint64_t unit = 1;
    for (int i = 4; i < decimals; ++i) unit *= 10;
    const uint64_t rest = digits % unit;
    image = digits / unit;
    // 12355 has digits 1235 and unit 10: image 123, rest 5, a tie, so odd 123 becomes 124, or
    // 0.0124.
    if (rest * 2 > unit || (rest * 2 == unit && (image & 1) != 0)) ++image;
  }
  if (image > static_cast<unsigned __int128>(INT64_MAX))
    throw EConvertError(
        FormatText("'%lld' is not a valid floating point value", static_cast<long long>(value)));
  const int64_t magnitude = static_cast<int64_t>(image);
  return Currency::FromImage(value < 0 ? -magnitude : magnitude);
}

}  // namespace qdb
