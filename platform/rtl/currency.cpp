#include "platform/rtl/currency.h"

#include <cmath>

#include "platform/rtl/exceptions.h"

Currency Currency::FromDouble(double value) {
  const double scaled = std::nearbyint(value * kScale);
  // 2^63 is exactly representable; anything at or beyond it does not fit.
  if (!(scaled > -9223372036854775808.0 && scaled < 9223372036854775808.0))
    throw EConvertError(FormatText("%g is not a valid currency value", value));
  return Currency{static_cast<int64_t>(scaled)};
}
