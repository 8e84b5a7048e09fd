// Currency: a money value held exactly as a 64-bit count of ten-thousandths (four fixed
// decimals), so that sums of money never pick up binary-fraction errors. It is the value form of
// currency variants, of BCD fields and of currency parameters.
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
  double ToDouble() const { return static_cast<double>(Scaled) / kScale; }

  auto operator<=>(const Currency&) const = default;
};
