// Currency: a money value held exactly as a signed 64-bit image of the value times 10,000 (four
// fixed decimals; 1.5 is the image 15000), so that sums of money never pick up binary-fraction
// errors. Arithmetic on the image is exact; conversion to a double is for comparison and display
// only. It is the engine's money and the value form of currency variants, of BCD fields and of
// currency parameters.
#pragma once

#include <compare>
#include <cstdint>

struct Currency {
  int64_t Image = 0;

  static constexpr int64_t kScale = 10000;

  static constexpr Currency FromImage(int64_t image) { return Currency{image}; }
  // Rounds to the nearest ten-thousandth, halves to even; raises EConvertError when the value
  // is outside the range of the 64-bit image (or not a number).
  static Currency FromDouble(double value);
  constexpr double ToDouble() const { return static_cast<double>(Image) / kScale; }

  constexpr auto operator<=>(const Currency&) const = default;
};
