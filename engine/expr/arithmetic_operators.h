// +, -, *, / and MOD of EvaluateBinary (operators.h), with the date and time arithmetic, and the
// money arithmetic that unary minus shares.
#pragma once

#include <cstdint>

#include "engine/expr/exp_token.h"
#include "platform/rtl/currency.h"

namespace qdb {

void EvaluateArithmetic(TExpOperator op, const TExpToken& left, const TExpToken& right,
                        TExpToken& result);

// Sizes the result of + of two texts: left size + right size - 1, held at the ceiling of
// value_size_limit.h. The joined text is checked against the ceiling when it is written.
void SizeTextSum(const TExpToken& left, const TExpToken& right, TExpToken& result);

// Exact money arithmetic; a result beyond the 64-bit image raises EMathError. Products and
// quotients round to the nearest image, ties to even.
Currency AddCurrency(Currency left, Currency right);
Currency SubtractCurrency(Currency left, Currency right);
Currency MultiplyCurrency(Currency left, Currency right);
Currency DivideCurrency(Currency left, Currency right);  // right is not zero
Currency NegateCurrency(Currency value);

// A double result, refused when it overflowed or is not a number.
double CheckedFloat(long double value, const char* operation);

}  // namespace qdb
