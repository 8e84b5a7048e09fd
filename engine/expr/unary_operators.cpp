/*
 * Computes NOT, minus and plus into a result token that may be the operand itself. NOT is settled
 * first, from the 16-bit value alone; a NULL operand then gives a NULL result, BCD goes through
 * Currency, and the other types are handled in their stored form.
 */
#include <algorithm>
#include <cstring>

#include "engine/expr/arithmetic_operators.h"
#include "engine/expr/operators.h"
#include "engine/expr/value_access.h"

namespace qdb {

namespace {

template <typename T, typename Wide>
void Negate(const TExpToken& operand, TExpToken& result) {
  // Two's complement negation in the operand's own width: the smallest value stays itself.
  const auto value = static_cast<Wide>(LoadValue<T>(operand.Value()));
  // In 32 and 64 bits the subtraction is unsigned and wraps, where negating the smallest signed
  // value would overflow. The 16-bit types are subtracted as int and cut back by the cast, so a
  // WORD of 1 gives 65,535.
  StoreValue(result.Value(), static_cast<T>(Wide{0} - value));
}

}  // namespace

void EvaluateUnary(TExpOperator op, const TExpToken& operand, TExpToken& result) {
  if (op == eoNOT) {
    result.IsNull = false;
    StoreValue<uint16_t>(result.Value(), LoadValue<uint16_t>(operand.Value()) == 0 ? 1 : 0);
    return;
  }
  if (op != eoMINUS && op != eoPLUS) return;
  if (operand.IsNull) {
    SetTokenNull(result);
    return;
  }
  result.IsNull = false;
  if (operand.DataType == kTypeBcd) {
    const Currency value = LoadCurrency(operand.Value());
    StoreCurrency(result.Value(), operand.DataDecimals,
                  op == eoMINUS ? NegateCurrency(value) : value);
    return;
  }
  if (op == eoPLUS) {
    // With one token on both sides the value is already in place, and memcpy must not be given
    // overlapping ranges.
    if (&operand != &result)
      std::memcpy(result.Value(), operand.Value(),
                  std::min(operand.DataSize(), result.ValueBufferSize()));
    return;
  }
  switch (operand.DataType) {
    case kTypeInteger:
    case kTypeDate:
    case kTypeTime:
      Negate<int32_t, uint32_t>(operand, result);
      break;
    case kTypeSmallInt:
      Negate<int16_t, uint16_t>(operand, result);
      break;
    case kTypeWord:
      Negate<uint16_t, uint16_t>(operand, result);
      break;
    case kTypeLargeInt:
      Negate<int64_t, uint64_t>(operand, result);
      break;
    case kTypeFloat:
    case kTypeTimeStamp:
      StoreValue(result.Value(), -LoadValue<double>(operand.Value()));
      break;
    default:
      break;
  }
}

}  // namespace qdb
