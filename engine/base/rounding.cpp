#include "engine/base/rounding.h"

#include <cmath>

#include "platform/rtl/exceptions.h"

namespace qdb {

namespace {

// Powers of ten up to 10^22 are exact doubles.
double PowerOfTen(int n) {
  double p = 1;
  for (int i = 0; i < n; ++i) p *= 10;
  return p;
}

// The image's step for `decimals` money decimals: 10^(4 - decimals).
int64_t CurrencyStep(uint8_t decimals) {
  int64_t step = 1;
  for (int i = decimals < 4 ? decimals : 4; i < 4; ++i) step *= 10;
  return step;
}

}  // namespace

double TruncateFloat(uint8_t decimals, double x) {
  if (x == 0) return 0;
  const double p = PowerOfTen(decimals > 20 ? 20 : decimals);
  return std::trunc(x * p) / p;
}

double RoundFloat(uint8_t decimals, double x) {
  if (x == 0) return 0;
  const double p = PowerOfTen(decimals > 20 ? 20 : decimals);
  // std::round adds the half exactly: x * p + 0.5 in double precision can itself round up to the
  // next whole number (0.49999999999999994, or odd values above 2^52).
  return std::round(x * p) / p;
}

Currency TruncateCurrency(uint8_t decimals, Currency value) {
  const int64_t step = CurrencyStep(decimals);
  return Currency::FromImage(value.Image / step * step);
}

Currency RoundCurrency(uint8_t decimals, Currency value) {
  const int64_t step = CurrencyStep(decimals);
  int64_t units = value.Image / step;
  const int64_t rest = value.Image % step;
  if (rest != 0 && (rest > 0 ? rest : -rest) * 2 >= step) units += value.Image > 0 ? 1 : -1;
  int64_t image;
  if (__builtin_mul_overflow(units, step, &image)) throw EMathError("Currency overflow");
  return Currency::FromImage(image);
}

}  // namespace qdb
