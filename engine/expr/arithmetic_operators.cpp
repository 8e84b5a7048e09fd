/*
 * Computes sums, differences, products, quotients, remainders and text joins of two typed tokens
 * and writes them into a result token. EvaluateArithmetic settles text and NULL operands first,
 * then hands the pair by its types to the number, modulus or date and time routine. Money is
 * worked out in 128 bits and raises EMathError when it leaves the 64-bit image, floating results
 * pass through CheckedFloat, and integers wrap silently. The result's data type is not set here,
 * so it has to agree beforehand with the width each branch stores.
 */
#include "engine/expr/arithmetic_operators.h"

#include <cmath>
#include <string>

#include "engine/expr/date_time_values.h"
#include "engine/expr/value_access.h"
#include "engine/expr/value_conversion.h"
#include "engine/expr/value_size_limit.h"
#include "platform/rtl/exceptions.h"

namespace qdb {

namespace {

[[noreturn]] void RaiseCurrencyOverflow() {
  throw EMathError("Currency overflow");
}

// Takes the exact 128-bit image, so overflow is seen after the calculation instead of being lost
// in it. With four decimals the largest amount is 922,337,203,685,477.5807.
Currency CheckedImage(__int128 image) {
  if (image > INT64_MAX || image < INT64_MIN) RaiseCurrencyOverflow();
  return Currency::FromImage(static_cast<int64_t>(image));
}

// numerator / denominator rounded to the nearest integer, ties to even.
__int128 DivideRoundEven(__int128 numerator, __int128 denominator) {
  // The sign moves to the numerator so that the remainder can be compared with a positive
  // denominator. The denominator must not be zero.
  if (denominator < 0) {
    numerator = -numerator;
    denominator = -denominator;
  }
  __int128 quotient = numerator / denominator;
  __int128 remainder = numerator % denominator;
  // Integer division truncates toward zero, so a negative remainder means the quotient is one
  // above the floor. For -7 / 2 it turns -3 remainder -1 into -4 remainder 1; that is a tie, and
  // the even -4 stays.
  if (remainder < 0) {
    --quotient;
    remainder += denominator;
  }
  // quotient is now the floor; go up past the half, and at the half to the even neighbour.
  if (remainder * 2 > denominator || (remainder * 2 == denominator && (quotient & 1) != 0))
    ++quotient;
  return quotient;
}

// The wrap-around integer arithmetic of the dialect: results keep their low 32 or 64 bits.
int64_t WrapInt64(TExpOperator op, int64_t left, int64_t right) {
  // Signed overflow is undefined in C++, unsigned wraps, hence the casts. Any operator other than
  // + and - multiplies, so a division must not be sent here.
  const auto l = static_cast<uint64_t>(left);
  const auto r = static_cast<uint64_t>(right);
  const uint64_t value = op == eoADD ? l + r : op == eoSUB ? l - r : l * r;
  return static_cast<int64_t>(value);
}

// 2147483647 + 1 arrives as 2147483648 and leaves as -2147483648.
int32_t Low32(int64_t value) {
  return static_cast<int32_t>(static_cast<uint32_t>(value));
}

bool IsZero(const TExpToken& token) {
  if (token.DataType == kTypeFloat) return LoadValue<double>(token.Value()) == 0;
  if (token.DataType == kTypeBcd) return LoadCurrency(token.Value()).Image == 0;
  return LoadInteger(token.DataType, token.Value()) == 0;
}

// Money operands: a BCD as it is, an integer scaled to an image.
Currency AsCurrency(const TExpToken& token) {
  if (token.DataType == kTypeBcd) return LoadCurrency(token.Value());
  // The product is formed in 128 bits, so an integer too large for money raises the overflow error
  // instead of wrapping. 12 becomes the image 120,000.
  return CheckedImage(static_cast<__int128>(LoadInteger(token.DataType, token.Value())) *
                      Currency::kScale);
}

const char* OperationName(TExpOperator op) {
  switch (op) {
    case eoADD:
      return "addition";
    case eoSUB:
      return "subtraction";
    case eoMUL:
      return "multiplication";
    default:
      return "division";
  }
}

// Integer, FLOAT and BCD pairs.
void EvaluateNumbers(TExpOperator op, const TExpToken& left, const TExpToken& right,
                     TExpToken& result) {
  const uint8_t l = left.DataType;
  const uint8_t r = right.DataType;
  const bool money = l == kTypeBcd || r == kTypeBcd;
  const bool floating = l == kTypeFloat || r == kTypeFloat;
  // Division by zero gives NULL for every numeric type. The test also upholds DivideCurrency's
  // condition that the divisor is not zero.
  if (op == eoDIV && IsZero(right)) {
    result.IsNull = true;
    return;
  }
  // Money stays exact only against money or integers; a FLOAT on either side moves the calculation
  // to the floating branch below.
  if (money && !floating) {
    const Currency a = AsCurrency(left);
    const Currency b = AsCurrency(right);
    Currency value;
    if (op == eoADD) {
      value = AddCurrency(a, b);
    } else if (op == eoSUB) {
      value = SubtractCurrency(a, b);
    } else if (op == eoMUL) {
      value = MultiplyCurrency(a, b);
    } else {
      value = DivideCurrency(a, b);
    }
    // The number of decimals follows the left operand when it is money, otherwise the right one.
    StoreCurrency(result.Value(), l == kTypeBcd ? left.DataDecimals : right.DataDecimals, value);
  } else if (floating || money || op == eoDIV) {
    // Two integers also come here for a division, so 7 / 2 gives 3.5 and is stored as a double.
    const long double a = ValueToExtended(l, left.Value());
    const long double b = ValueToExtended(r, right.Value());
    const long double value = op == eoADD   ? a + b
                              : op == eoSUB ? a - b
                              : op == eoMUL ? a * b
                                            : a / b;
    StoreValue(result.Value(), CheckedFloat(value, OperationName(op)));
  } else if (l == kTypeLargeInt || r == kTypeLargeInt) {
    StoreValue(result.Value(),
               WrapInt64(op, LoadInteger(l, left.Value()), LoadInteger(r, right.Value())));
  } else {
    // Computing in 64 bits and keeping the low 32 gives the same bits as 32-bit wrapping:
    // 2147483647 * 2 = 4294967294 is stored as -2.
    StoreValue(result.Value(),
               Low32(WrapInt64(op, LoadInteger(l, left.Value()), LoadInteger(r, right.Value()))));
  }
}

void EvaluateModulus(const TExpToken& left, const TExpToken& right, TExpToken& result) {
  const int64_t divisor = LoadInteger(right.DataType, right.Value());
  // The remainder takes the sign of the dividend, so -7 MOD 3 is -1; a zero divisor gives NULL.
  if (divisor == 0) {
    result.IsNull = true;
    return;
  }
  const int64_t dividend = LoadInteger(left.DataType, left.Value());
  // x MOD -1 is 0; computing it would overflow for the smallest dividend.
  const int64_t remainder = divisor == -1 ? 0 : dividend % divisor;
  if (left.DataType == kTypeLargeInt || right.DataType == kTypeLargeInt)
    StoreValue(result.Value(), remainder);
  else
    StoreValue(result.Value(), Low32(remainder));
}

// Dates and times with day or millisecond counts, and their differences. False for any other
// pair.
bool EvaluateDateTime(TExpOperator op, const TExpToken& left, const TExpToken& right,
                      TExpToken& result) {
  if (op != eoADD && op != eoSUB) return false;
  const uint8_t l = left.DataType;
  const uint8_t r = right.DataType;
  const bool leftTemporal = l == kTypeDate || l == kTypeTime || l == kTypeTimeStamp;
  const bool rightTemporal = r == kTypeDate || r == kTypeTime || r == kTypeTimeStamp;
  if (!leftTemporal && !rightTemporal) return false;
  if (leftTemporal && IsIntegerType(r)) {
    // A count added to or taken from a date (days) or a time or timestamp (milliseconds).
    const int64_t count = LoadInteger(r, right.Value());
    // A timestamp is a double in milliseconds and takes the full count. Dates and times are 32-bit
    // integers, so their count is cut to 32 bits and the sum wraps.
    if (l == kTypeTimeStamp) {
      const double msecs = LoadValue<double>(left.Value());
      StoreValue(result.Value(), op == eoADD ? msecs + count : msecs - count);
    } else {
      StoreValue(result.Value(),
                 Low32(WrapInt64(op, LoadValue<int32_t>(left.Value()), Low32(count))));
    }
    return true;
  }
  // A count may stand on the left of + only. The operands are swapped so that the branch above
  // does the work; a count minus a date falls through to false.
  if (rightTemporal && IsIntegerType(l) && op == eoADD) {
    EvaluateDateTime(op, right, left, result);
    return true;
  }
  if (op != eoSUB) return false;
  if ((l == kTypeDate && r == kTypeDate) || (l == kTypeTime && r == kTypeTime)) {
    StoreValue(result.Value(), Low32(WrapInt64(eoSUB, LoadValue<int32_t>(left.Value()),
                                               LoadValue<int32_t>(right.Value()))));
    return true;
  }
  // The difference is in milliseconds: a date is scaled up from days, a time is already in that
  // unit. A date or time minus a timestamp is not supported.
  if (l == kTypeTimeStamp && rightTemporal) {
    const double subtrahend = r == kTypeTimeStamp ? LoadValue<double>(right.Value())
                              : r == kTypeDate    ? LoadValue<int32_t>(right.Value()) * kMSecsPerDay
                                                  : LoadValue<int32_t>(right.Value());
    StoreValue(result.Value(), LoadValue<double>(left.Value()) - subtrahend);
    return true;
  }
  return false;
}

void Concatenate(const TExpToken& left, const TExpToken& right, TExpToken& result) {
  const std::string_view first = TokenText(left);
  const std::string_view second = TokenText(right);
  // The added 1 is the terminator: "ab" + "cde" needs 2 + 3 + 1 = 6 bytes, with the zero at index
  // 5. The sum is taken in 64 bits so that the limit check sees the true size.
  const int32_t size = CheckedValueSize(
      static_cast<int64_t>(first.size()) + static_cast<int64_t>(second.size()) + 1, "+");
  // The buffer only grows; a result already sized for longer text keeps its size.
  if (result.DataSize() < size) result.SetDataSize(size);
  char* dest = reinterpret_cast<char*>(result.Value());
  std::memmove(dest, first.data(), first.size());
  std::memmove(dest + first.size(), second.data(), second.size());
  dest[size - 1] = 0;
}

}  // namespace

void SizeTextSum(const TExpToken& left, const TExpToken& right, TExpToken& result) {
  // Both sizes count a terminator and the sum needs just one: 11 and 6 give 16.
  result.SetDataSize(DeclaredValueSize(ConcatenatedSize(left.DataSize(), right.DataSize())));
  result.DataDecimals = 0;
}

Currency AddCurrency(Currency left, Currency right) {
  return CheckedImage(static_cast<__int128>(left.Image) + right.Image);
}

Currency SubtractCurrency(Currency left, Currency right) {
  return CheckedImage(static_cast<__int128>(left.Image) - right.Image);
}

// The product of two images carries the scale twice, so one scale is divided out. 1.5 * 2.25 is
// 15,000 * 22,500 / 10,000 = 33,750, or 3.375.
Currency MultiplyCurrency(Currency left, Currency right) {
  return CheckedImage(
      DivideRoundEven(static_cast<__int128>(left.Image) * right.Image, Currency::kScale));
}

// Scaling the dividend first keeps the four decimals: 1 / 3 is 10,000 * 10,000 / 30,000, rounded
// to 3,333, or 0.3333.
Currency DivideCurrency(Currency left, Currency right) {
  return CheckedImage(
      DivideRoundEven(static_cast<__int128>(left.Image) * Currency::kScale, right.Image));
}

// The smallest image has no positive counterpart in 64 bits, so negating it raises the overflow
// error.
Currency NegateCurrency(Currency value) {
  return CheckedImage(-static_cast<__int128>(value.Image));
}

double CheckedFloat(long double value, const char* operation) {
  // The checks follow the narrowing on purpose: a long double that is finite but too large for a
  // double becomes infinite only here.
  const double result = static_cast<double>(value);
  if (std::isnan(result))
    throw EMathError(std::string("Invalid floating point operation in ") + operation);
  if (std::isinf(result)) throw EMathError(std::string("Floating point overflow in ") + operation);
  return result;
}

void EvaluateArithmetic(TExpOperator op, const TExpToken& left, const TExpToken& right,
                        TExpToken& result) {
  // Text sums are settled before the NULL test, so joining texts does not yield NULL even when an
  // operand is NULL.
  if (op == eoADD && IsTextValue(left) && IsTextValue(right)) {
    result.IsNull = false;
    Concatenate(left, right, result);
    return;
  }
  if (op != eoADD && op != eoSUB && op != eoMUL && op != eoDIV && op != eoMOD) return;
  if (left.IsNull || right.IsNull) {
    SetTokenNull(result);
    return;
  }
  result.IsNull = false;
  if (op == eoMOD) {
    if (IsIntegerType(left.DataType) && IsIntegerType(right.DataType))
      EvaluateModulus(left, right, result);
  } else if (IsNumericType(left.DataType) && IsNumericType(right.DataType)) {
    EvaluateNumbers(op, left, right, result);
  } else {
    EvaluateDateTime(op, left, right, result);
  }
}

}  // namespace qdb
