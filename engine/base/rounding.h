// Rounding of the SQL functions ROUND and TRUNCATE on floating-point and money values, to a
// number of decimals (at most 20 for floats, 4 for money). Rounding is half away from zero;
// truncation is toward zero.
#pragma once

#include <cstdint>

#include "engine/base/currency.h"

namespace qdb {

double TruncateFloat(uint8_t decimals, double x);
double RoundFloat(uint8_t decimals, double x);

// Work on the exact image. A result beyond the money range raises EMathError.
Currency TruncateCurrency(uint8_t decimals, Currency value);
Currency RoundCurrency(uint8_t decimals, Currency value);

}  // namespace qdb
