// Conversions between the engine's BCD field values and money: DECIMAL fields are stored as
// 34-byte TBcd values and keyed, summed and compared as money (four decimals).
#pragma once

#include <cstdint>

#include "engine/base/bcd.h"
#include "engine/base/currency.h"

namespace qdb {

// The value with precision 32 and `decimals` places (its 34 bytes zero-filled first). Raises
// EConvertError when the value does not fit.
void CurrencyToBCD(uint8_t decimals, TBcd& bcd, Currency value);

// 0 for a BCD whose precision is 0 (no value); decimals beyond the fourth are cut off. Raises
// EConvertError for a malformed BCD or one outside the money range.
Currency BCDToCurrency(const TBcd& bcd);

// A BCD value of the older table format: an integer whose last decimal digit is the number of
// decimals of the digits before it (1502 is 1.50, 12344 is 0.1234, 12345 is 0.01234). Decimals
// beyond the fourth round to the nearest image, ties to even, as reading money text does.
Currency OldBCDToCurrency(int64_t value);

}  // namespace qdb
