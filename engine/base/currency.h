// Currency: the engine's fixed-point money value, four decimals held as a signed 64-bit image of
// the value times 10,000 (1.5 is the image 15000). Arithmetic on the image is exact; conversion to
// a double is for comparison and display only.
#pragma once

#include <compare>
#include <cstdint>

namespace qdb {

struct Currency {
  int64_t Image = 0;

  static constexpr int64_t kScale = 10000;
  static constexpr Currency FromImage(int64_t image) { return Currency{image}; }
  constexpr double ToDouble() const { return static_cast<double>(Image) / kScale; }

  friend constexpr auto operator<=>(Currency, Currency) = default;
};

}  // namespace qdb
