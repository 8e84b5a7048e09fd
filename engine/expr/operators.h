// The unary and binary operators of expressions, by operand type.
//
// Both routines compute one operator from operands the evaluator has already evaluated and write
// the result into the operator's own token (Value and IsNull); the verifier fixed the result type,
// and the representation written is that type's. Pairs the verifier does not admit write nothing.
//
// Logic is two-valued, and these NULL rules are the dialect's, relied on by the application:
//   =        both NULL True,  one NULL False
//   <>       both NULL False, one NULL True
//   >, <     False when either is NULL
//   >=, <=   both NULL True,  one NULL False
//   + - * / MOD   NULL (value zeroed) when either is NULL
// Texts (string or memo on both sides) ignore their NULL flags for >, <, >=, <= and +: a NULL
// text takes part as the text its buffer holds, which for a column is the empty text. NOT, AND and
// OR read the 16-bit values only and are never NULL. Text comparisons here are case-sensitive over
// the whole texts, through the locale's collation (byte order without a locale).
//
// Arithmetic: integers wrap in 32 bits (64 with a LARGEINT); / of two non-BCD numbers is a true
// division giving FLOAT; BCD is computed exactly as money and rounded to 1/10,000, ties to even. A
// zero divisor gives NULL without clearing the value. A FLOAT result that overflows or is not a
// number, and money beyond its 64-bit range, raise EMathError. Dates add and subtract day counts,
// times and timestamps millisecond counts; date - date and time - time give INTEGER, timestamp
// differences FLOAT milliseconds.
#pragma once

#include <cstdint>

#include "engine/expr/exp_token.h"

namespace qdb {

// NOT, unary minus and unary plus.
void EvaluateUnary(TExpOperator op, const TExpToken& operand, TExpToken& result);

// Comparisons, AND, OR, +, -, *, / and MOD; only the low 7 bits of `op` count. `localeID` 0
// compares texts byte by byte.
void EvaluateBinary(uint8_t op, const TExpToken& left, const TExpToken& right, TExpToken& result,
                    int32_t localeID);

// The answer EvaluateBinary gives for comparison `op` (=, <>, >, <, >=, <=) of two values of the
// integer family: `left` absent when it is NULL, `right` never NULL.
bool IntegerComparisonHolds(TExpOperator op, const int64_t* left, int64_t right);

}  // namespace qdb
