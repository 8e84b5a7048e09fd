/*
 * Converts between the money image, an integer count of ten-thousandths, and packed decimal
 * digits, using integer arithmetic throughout. Both directions count digit positions from the most
 * significant one, so the number of places alone decides where the decimal point falls. Failure is
 * reported through the return value.
 */
#include "platform/rtl/bcd.h"

#include <limits>
#include <string>

namespace {

// Even indexes are the high half of a byte: index 3 is the low nibble of Fraction[1].
int Nibble(const TBcd& bcd, int index) {
  const uint8_t byte = bcd.Fraction[index / 2];
  return index % 2 == 0 ? byte >> 4 : byte & 0x0F;
}

void SetNibble(TBcd& bcd, int index, int digit) {
  uint8_t& byte = bcd.Fraction[index / 2];
  byte = index % 2 == 0 ? static_cast<uint8_t>((byte & 0x0F) | (digit << 4))
                        : static_cast<uint8_t>((byte & 0xF0) | digit);
}

}  // namespace

bool CurrToBCD(Currency value, TBcd& bcd, int precision, int decimals) {
  bcd = TBcd{};
  if (precision < 1 || precision > 64 || decimals < 0 || decimals > precision ||
      decimals > kBcdPlacesMask)
    return false;

  const int64_t image = value.Image;
  // Negating in unsigned arithmetic also covers the lowest int64_t, whose magnitude has no signed
  // counterpart.
  uint64_t magnitude = image < 0 ? 0 - static_cast<uint64_t>(image) : image;
  // Digits of the magnitude at `decimals` places: round away the money's extra decimals, or append
  // zeros for decimals it does not have.
  std::string digits;
  if (decimals < 4) {
    uint64_t unit = 1;
    // For 2 decimals the unit is 100: image 12350 gives 123 with rest 50, which rounds up to 124,
    // that is 1.24.
    for (int i = decimals; i < 4; ++i) unit *= 10;
    const uint64_t rest = magnitude % unit;
    magnitude = magnitude / unit + (rest * 2 >= unit ? 1 : 0);
    digits = std::to_string(magnitude);
  } else {
    digits = std::to_string(magnitude) + std::string(decimals - 4, '0');
  }
  if (static_cast<int>(digits.size()) > precision) return false;

  const int start = precision - static_cast<int>(digits.size());
  for (size_t i = 0; i < digits.size(); ++i)
    SetNibble(bcd, start + static_cast<int>(i), digits[i] - '0');
  bcd.Precision = static_cast<uint8_t>(precision);
  bcd.SignSpecialPlaces = static_cast<uint8_t>(decimals);
  // A negative value that rounded to zero carries no sign.
  if (image < 0 && magnitude != 0) bcd.SignSpecialPlaces |= kBcdNegativeBit;
  return true;
}

bool BCDToCurr(const TBcd& bcd, Currency& value) {
  const int precision = bcd.Precision;
  const int places = BcdPlaces(bcd);
  if (precision == 0) {
    value = Currency{};
    return true;
  }
  // With precision 10 and 6 places, used becomes 8: the last two digits are still checked but not
  // added.
  if (precision > 64 || places > precision) return false;
  // Integral digits, then the first four decimals; later decimals are cut off.
  const int used = precision - places + (places < 4 ? places : 4);
  unsigned __int128 magnitude = 0;
  for (int i = 0; i < precision; ++i) {
    const int digit = Nibble(bcd, i);
    if (digit > 9) return false;
    if (i >= used) continue;
    magnitude = magnitude * 10 + static_cast<unsigned>(digit);
    // Stopping here keeps the 128-bit value from overflowing, even after the scaling below.
    if (magnitude > static_cast<unsigned __int128>(std::numeric_limits<uint64_t>::max()))
      return false;
  }
  for (int i = places; i < 4; ++i) magnitude *= 10;
  // A negative value may reach 2^63, a positive one 2^63 - 1.
  const unsigned __int128 limit =
      static_cast<unsigned __int128>(std::numeric_limits<int64_t>::max()) +
      (BcdIsNegative(bcd) ? 1 : 0);
  if (magnitude > limit) return false;
  const uint64_t image = static_cast<uint64_t>(magnitude);
  value = Currency::FromImage(BcdIsNegative(bcd) ? static_cast<int64_t>(0 - image)
                                                 : static_cast<int64_t>(image));
  return true;
}
