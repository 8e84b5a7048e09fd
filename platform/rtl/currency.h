// Currency: a money value held exactly as a signed 64-bit count of ten-thousandths (four fixed
// decimals; 1.5 is held as 15000), so that sums of money never pick up binary-fraction errors.
// The count, `Scaled`, is what the engine stores, keys and rounds (its comments call it the
// money's image). It is the value form of currency variants, of BCD fields and of currency
// parameters; conversion to a double is for comparison and display only.
#pragma once

#include <compare>
#include <cstdint>

struct Currency {
  int64_t Scaled = 0;  // the value times 10,000

  static constexpr int64_t kScale = 10000;

  static constexpr Currency FromScaled(int64_t scaled) { return Currency{scaled}; }
  // Rounds to the nearest ten-thousandth, halves to even; raises EConvertError when the value
  // is outside the range of the 64-bit image (or not a number).
  static Currency FromDouble(double value);
  constexpr double ToDouble() const { return static_cast<double>(Scaled) / kScale; }

  constexpr auto operator<=>(const Currency&) const = default;
};
