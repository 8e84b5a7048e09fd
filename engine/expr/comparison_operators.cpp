// Comparisons, AND, OR and the dispatch of EvaluateBinary; arithmetic is in arithmetic_operators.

#include <cstring>
#include <optional>

#include "engine/base/locale_compare.h"
#include "engine/expr/arithmetic_operators.h"
#include "engine/expr/direct_comparison.h"
#include "engine/expr/operators.h"
#include "engine/expr/value_access.h"
#include "engine/expr/value_conversion.h"

namespace qdb {

namespace {

// The order of two operands: the sign of left - right, or for pairs that only know equality 0 or
// 1. Absent for pairs that cannot be compared.
struct TOrder {
  // When EqualityOnly is set, 1 means merely "different" and says nothing about which operand is
  // greater.
  int Sign = 0;
  bool EqualityOnly = false;
};

int CompareTexts(const TExpToken& left, const TExpToken& right, int32_t localeID) {
  // The two locals own the terminated texts and must live until the comparison returns.
  const TTokenCText leftText(left), rightText(right);
  return CompareLocaleStrings(localeID, leftText.c_str(), rightText.c_str(), 0, false);
}

std::optional<TOrder> CompareNumbers(const TExpToken& left, const TExpToken& right) {
  const uint8_t l = left.DataType;
  const uint8_t r = right.DataType;
  // Two doubles order as their extended images do, without the conversion.
  if (l == kTypeFloat && r == kTypeFloat)
    return TOrder{Sign3(LoadValue<double>(left.Value()), LoadValue<double>(right.Value()))};
  // Integers are compared as 64-bit values, so large ones that differ by 1 are still told apart.
  if (IsIntegerType(l) && IsIntegerType(r))
    return TOrder{Sign3(LoadInteger(l, left.Value()), LoadInteger(r, right.Value()))};
  if (l == kTypeBcd && r == kTypeBcd)
    return TOrder{Sign3(LoadCurrency(left.Value()).Image, LoadCurrency(right.Value()).Image)};
  if (l == kTypeBcd || r == kTypeBcd) {
    // Money against another number, both as images (value x 10,000).
    const auto scaled = [](const TExpToken& token) -> long double {
      if (token.DataType == kTypeBcd) return LoadCurrency(token.Value()).Image;
      // Scaling the other number up leaves the money image exact. Money 1.5 against the integer 2
      // compares 15,000 with 20,000 and gives -1.
      return ValueToExtended(token.DataType, token.Value()) * Currency::kScale;
    };
    return TOrder{Sign3(scaled(left), scaled(right))};
  }
  return TOrder{Sign3(ValueToExtended(l, left.Value()), ValueToExtended(r, right.Value()))};
}

// A date counts as its midnight, so it equals a timestamp only when that timestamp has no time of
// day.
double DateOrTimeStampMSecs(const TExpToken& token) {
  if (token.DataType == kTypeDate) return LoadValue<int32_t>(token.Value()) * 86400000.0;
  return LoadValue<double>(token.Value());
}

std::optional<TOrder> CompareValues(const TExpToken& left, const TExpToken& right,
                                    int32_t localeID) {
  // Like types are tested before mixed ones: two dates compare by their day numbers, and only a
  // date with a timestamp, or two timestamps, go through milliseconds. A time compares with
  // nothing but a time.
  const uint8_t l = left.DataType;
  const uint8_t r = right.DataType;
  if (IsTextValue(left) && IsTextValue(right)) return TOrder{CompareTexts(left, right, localeID)};
  if (IsNumericType(l) && IsNumericType(r)) return CompareNumbers(left, right);
  if (l == kTypeDate && r == kTypeDate)
    return TOrder{Sign3(LoadValue<int32_t>(left.Value()), LoadValue<int32_t>(right.Value()))};
  if ((l == kTypeDate || l == kTypeTimeStamp) && (r == kTypeDate || r == kTypeTimeStamp))
    return TOrder{Sign3(DateOrTimeStampMSecs(left), DateOrTimeStampMSecs(right))};
  if (l == kTypeTime && r == kTypeTime)
    return TOrder{Sign3(LoadValue<int32_t>(left.Value()), LoadValue<int32_t>(right.Value()))};
  if (IsTruthPair(l, r)) return TOrder{TruthValue(left) == TruthValue(right) ? 0 : 1, true};
  const auto isBytes = [](uint8_t type) { return type == kTypeBytes || type == kTypeVarBytes; };
  if (isBytes(l) && isBytes(r)) {
    // The length comes from the left operand, a negative one counting as zero. The right buffer's
    // size is tested before memcmp, so 4 bytes against a 3-byte buffer are unequal without reading
    // past its end.
    const int32_t size = std::max(left.DataSize(), 0);
    const bool equal =
        size <= right.ValueBufferSize() && std::memcmp(left.Value(), right.Value(), size) == 0;
    return TOrder{equal ? 0 : 1, true};
  }
  return std::nullopt;
}

// The outcome of a comparison by the NULL rules, when they decide it.
std::optional<bool> CompareNulls(TExpOperator op, bool leftNull, bool rightNull) {
  // The answer is true or false, not NULL: two NULLs satisfy =, >= and <=, exactly one NULL
  // satisfies <>, and < and > fail whenever a NULL takes part.
  if (!leftNull && !rightNull) return std::nullopt;
  const bool both = leftNull && rightNull;
  switch (op) {
    case eoEQ:
    case eoGE:
    case eoLE:
      return both;
    case eoNE:
      return !both;
    default:
      return false;
  }
}

void SetBoolean(TExpToken& result, bool value) {
  result.IsNull = false;
  StoreValue<uint16_t>(result.Value(), value ? 1 : 0);
}

void EvaluateComparison(TExpOperator op, const TExpToken& left, const TExpToken& right,
                        TExpToken& result, int32_t localeID) {
  // When CompareDirectly returns true it has settled the comparison, and nothing below may touch
  // the result.
  if (CompareDirectly(op, left, right, result)) return;
  // Ordering a text skips the NULL rules and goes by the text comparison, while = and <> on texts
  // still obey them.
  const bool textOrdering =
      op != eoEQ && op != eoNE && IsTextValue(left) && (IsTextValue(right) || right.DataType == 0);
  if (!textOrdering) {
    if (const std::optional<bool> byNulls = CompareNulls(op, left.IsNull, right.IsNull)) {
      SetBoolean(result, *byNulls);
      return;
    }
  }
  const bool equalityOperator = op == eoEQ || op == eoNE;
  // Where neither case below applies, the result is left as it was.
  if (left.DataType == 0 || right.DataType == 0) {
    // An untyped value equals nothing but a NULL; after a text it reads as text for >= and <=.
    if (equalityOperator)
      SetBoolean(result, op == eoNE);
    else if (textOrdering && (op == eoGE || op == eoLE))
      SetBoolean(result, ApplyOrder(op, CompareTexts(left, right, localeID)));
    return;
  }
  const std::optional<TOrder> order = CompareValues(left, right, localeID);
  // A pair that cannot be compared leaves the result unwritten, and so does an ordering operator
  // on values that know only equality, such as < on two byte strings.
  if (!order || (order->EqualityOnly && !equalityOperator)) return;
  SetBoolean(result, ApplyOrder(op, order->Sign));
}

}  // namespace

bool IntegerComparisonHolds(TExpOperator op, const int64_t* left, int64_t right) {
  // A null pointer stands for a NULL left operand. With exactly one NULL, CompareNulls gives an
  // answer for every operator, so the optional can be dereferenced: NULL <> 5 holds, NULL = 5 and
  // NULL < 5 do not.
  if (left == nullptr) return *CompareNulls(op, true, false);
  return ApplyOrder(op, Sign3(*left, right));
}

void EvaluateBinary(uint8_t opCode, const TExpToken& left, const TExpToken& right,
                    TExpToken& result, int32_t localeID) {
  // The top bit of the code is not part of the operator and is masked off, so 0x85 and 0x05 select
  // the same one.
  const auto op = static_cast<TExpOperator>(opCode & 0x7F);
  if (IsComparisonOperator(op)) {
    EvaluateComparison(op, left, right, result, localeID);
  } else if (op == eoAND || op == eoOR) {
    // Both operands arrive already evaluated, so nothing is short-circuited; each is read as a
    // 16-bit truth value, the form SetBoolean writes.
    const bool l = LoadValue<uint16_t>(left.Value()) != 0;
    const bool r = LoadValue<uint16_t>(right.Value()) != 0;
    SetBoolean(result, op == eoAND ? l && r : l || r);
  } else {
    EvaluateArithmetic(op, left, right, result);
  }
}

}  // namespace qdb
