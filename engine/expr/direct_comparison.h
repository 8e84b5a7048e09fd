// The comparisons a filter's terms are mostly made of, decided straight from the two values: two
// numbers of one type, two Booleans, a Boolean and an integer for = and <>. The comparison
// operators start with these, and the evaluator asks them before it calls the operators at all;
// both give the answer the general rules of operators.h give.
#pragma once

#include <cstdint>

#include "engine/expr/exp_token.h"
#include "engine/expr/value_access.h"

namespace qdb {

template <typename T>
int Sign3(T left, T right) {
  return (left > right) - (left < right);
}

inline bool IsComparisonOperator(TExpOperator op) {
  return op >= eoEQ && op <= eoLE;
}

// Whether `sign`, that of left - right, satisfies the comparison `op`, one of = to <=.
inline bool ApplyOrder(TExpOperator op, int sign) {
  // Per operator, bit 0 holds its answer for a sign below 0, bit 1 for 0 and bit 2 above.
  static constexpr uint8_t kHolds[] = {0b010, 0b101, 0b100, 0b001, 0b110, 0b011};
  static_assert(eoNE == eoEQ + 1 && eoGT == eoEQ + 2 && eoLT == eoEQ + 3 && eoGE == eoEQ + 4 &&
                eoLE == eoEQ + 5);
  return ((kHolds[op - eoEQ] >> (Sign3(sign, 0) + 1)) & 1) != 0;
}

// A Boolean, or a number of the integer family, read as true or false.
inline bool TruthValue(const TExpToken& token) {
  return token.DataType == kTypeBoolean ? LoadValue<uint16_t>(token.Value()) != 0
                                        : LoadInteger(token.DataType, token.Value()) != 0;
}

// A Boolean against a Boolean or an integer, or an integer against a Boolean: pairs that only
// know equality, by their truth values.
inline bool IsTruthPair(uint8_t left, uint8_t right) {
  return (left == kTypeBoolean && (right == kTypeBoolean || IsIntegerType(right))) ||
         (right == kTypeBoolean && IsIntegerType(left));
}

// Writes the outcome of comparison `op` (= to <=) into `result` when neither operand is NULL and
// the pair is one of those above; false, with nothing written, for any other. Inlined into the
// evaluator's terms, where it decides most comparisons.
[[gnu::always_inline]] inline bool CompareDirectly(TExpOperator op, const TExpToken& left,
                                                   const TExpToken& right, TExpToken& result) {
  if (left.IsNull || right.IsNull) return false;
  const uint8_t type = left.DataType;
  int sign;
  if (type != right.DataType) {
    if ((op != eoEQ && op != eoNE) || !IsTruthPair(type, right.DataType)) return false;
    sign = TruthValue(left) == TruthValue(right) ? 0 : 1;
  } else if (type == kTypeInteger) {
    sign = Sign3(LoadValue<int32_t>(left.Value()), LoadValue<int32_t>(right.Value()));
  } else if (type == kTypeFloat) {
    sign = Sign3(LoadValue<double>(left.Value()), LoadValue<double>(right.Value()));
  } else if (IsIntegerType(type)) {
    sign = Sign3(LoadInteger(type, left.Value()), LoadInteger(type, right.Value()));
  } else if (type == kTypeBoolean && (op == eoEQ || op == eoNE)) {
    sign = TruthValue(left) == TruthValue(right) ? 0 : 1;
  } else {
    return false;
  }
  result.IsNull = false;
  StoreValue<uint16_t>(result.Value(), ApplyOrder(op, sign) ? 1 : 0);
  return true;
}

}  // namespace qdb
