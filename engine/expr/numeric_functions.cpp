// ABS, ROUND, TRUNCATE, MOD, CEILING, FLOOR, SIGN, PI, RAND and the mathematical functions.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <string>

#include "engine/base/rounding.h"
#include "engine/expr/arithmetic_operators.h"
#include "engine/expr/function_groups.h"
#include "engine/expr/operators.h"
#include "engine/expr/value_access.h"
#include "engine/expr/value_conversion.h"
#include "platform/rtl/exceptions.h"

namespace qdb {

namespace {

void SetFloat(TExpToken& token, double value) {
  StoreValue(token.Value(), value);
}

// The decimals argument of ROUND and TRUNCATE: 0 when absent or negative.
uint8_t DecimalsArgument(const TEvaluationContext& context, const TExpToken& token) {
  // Tested first because EvaluatedArgument raises for a missing argument, while here the second
  // one is optional.
  if (token.GetArgumentExpToken(1) == nullptr) return 0;
  const TExpToken& argument = EvaluatedArgument(context, token, 1);
  // Clamping comes before the narrowing cast, which would otherwise turn 300 into 44 and -1 into
  // 255.
  return static_cast<uint8_t>(
      std::clamp(ValueToInteger(argument.DataType, argument.Value()), 0, 255));
}

// Expects a non-NULL argument. Negative integers go through the unary minus of the operators; zero
// and positive ones leave the switch and are copied unchanged at the end.
void EvaluateAbs(const TExpToken& argument, TExpToken& token) {
  const uint8_t* value = argument.Value();
  switch (argument.DataType) {
    case kTypeSmallInt:
    case kTypeInteger:
    case kTypeLargeInt:
      if (LoadInteger(argument.DataType, value) < 0) {
        EvaluateUnary(eoMINUS, argument, token);
        return;
      }
      break;
    case kTypeFloat:
      SetFloat(token, std::fabs(LoadValue<double>(value)));
      return;
    case kTypeBcd: {
      const Currency money = LoadCurrency(value);
      StoreCurrency(token.Value(), argument.DataDecimals,
                    money.Image < 0 ? NegateCurrency(money) : money);
      return;
    }
    default:
      break;
  }
  // The smaller of the two sizes bounds the copy, so it neither reads past the argument nor writes
  // past the token's buffer.
  std::memcpy(token.Value(), value, std::min(argument.DataSize(), token.ValueBufferSize()));
}

// ROUND and TRUNCATE: integers unchanged, FLOAT to at most 20 decimals, BCD as money to at most 4.
void EvaluateRounding(const TEvaluationContext& context, TExpToken& token,
                      const TExpToken& argument) {
  // Only ROUND and TRUNCATE get here, so anything that is not ROUND truncates.
  const bool round = token.TokenOperator == eoROUND;
  const uint8_t decimals = DecimalsArgument(context, token);
  if (IsIntegerType(argument.DataType)) {
    std::memcpy(token.Value(), argument.Value(),
                std::min(argument.DataSize(), token.ValueBufferSize()));
  } else if (argument.DataType == kTypeFloat) {
    const double x = LoadValue<double>(argument.Value());
    const double result = round ? RoundFloat(decimals, x) : TruncateFloat(decimals, x);
    // Scaling a huge value for its decimals can overflow; such a value has no fraction to lose.
    SetFloat(token, std::isfinite(result) ? result : x);
  } else if (argument.DataType == kTypeBcd) {
    const Currency money = LoadCurrency(argument.Value());
    if (round)
      StoreCurrency(token.Value(), token.DataDecimals, RoundCurrency(decimals, money));
    else
      StoreCurrency(token.Value(), argument.DataDecimals, TruncateCurrency(decimals, money));
  }
}

// CEILING and FLOOR as 64-bit integers.
void EvaluateCeilingFloor(TExpToken& token, const TExpToken& argument) {
  // Integers are already whole and are just widened, which keeps them exact whatever the precision
  // of long double.
  if (IsIntegerType(argument.DataType)) {
    StoreValue(token.Value(), LoadInteger(argument.DataType, argument.Value()));
    return;
  }
  const long double x = ValueToExtended(argument.DataType, argument.Value());
  // The two differ on either side of zero: -2.5 gives -2 for CEILING and -3 for FLOOR.
  const long double whole = token.TokenOperator == eoCEILING ? std::ceil(x) : std::floor(x);
  // The upper bound is exclusive because 2^63 itself does not fit in int64_t, while -2^63 does.
  // Writing the test as a negated range also catches NaN, for which both comparisons are false;
  // the cast below would be undefined for such values.
  if (!(whole >= -9223372036854775808.0L && whole < 9223372036854775808.0L))
    throw EMathError(std::string("Integer overflow in ") +
                     (token.TokenOperator == eoCEILING ? "CEILING" : "FLOOR"));
  StoreValue(token.Value(), static_cast<int64_t>(whole));
}

// The functions of one numeric argument with a FLOAT result. Outside its domain, at a pole or on
// overflow, a function of the first group gives NULL; one of the second raises.
struct TMathFunction {
  TExpOperator Op;
  const char* Name;
  bool NullOnFailure;
  // The lambdas below capture nothing, so they convert to plain function pointers and the table
  // can be constexpr.
  long double (*Apply)(long double);
};

constexpr long double kPi = std::numbers::pi_v<long double>;

// A row here is enough for EvaluateNumericFunction to accept the operator, because its default
// branches look it up in this table. Failure is reported by a result that is not finite: ACOS of 2
// yields NaN and so NULL, while SQRT of -1 yields NaN and raises.
constexpr TMathFunction kMathFunctions[] = {
    {eoACOS, "ACOS", true, [](long double x) { return std::acos(x); }},
    {eoASIN, "ASIN", true, [](long double x) { return std::asin(x); }},
    // The cotangent has a pole wherever the tangent is 0.
    {eoCOT, "COT", true, [](long double x) { return 1 / std::tan(x); }},
    {eoEXP, "EXP", true, [](long double x) { return std::exp(x); }},
    {eoLOG, "LOG", true, [](long double x) { return x > 0 ? std::log(x) : NAN; }},
    {eoLOG10, "LOG10", true, [](long double x) { return x > 0 ? std::log10(x) : NAN; }},
    {eoATAN, "ATAN", false, [](long double x) { return std::atan(x); }},
    {eoCOS, "COS", false, [](long double x) { return std::cos(x); }},
    {eoSIN, "SIN", false, [](long double x) { return std::sin(x); }},
    {eoTAN, "TAN", false, [](long double x) { return std::tan(x); }},
    {eoSQRT, "SQRT", false, [](long double x) { return std::sqrt(x); }},
    {eoDEGREES, "DEGREES", false, [](long double x) { return x * 180 / kPi; }},
    {eoRADIANS, "RADIANS", false, [](long double x) { return x * kPi / 180; }},
};

// A null result means the operator is not in the table, which the dispatcher uses to decline it.
const TMathFunction* FindMathFunction(TExpOperator op) {
  for (const TMathFunction& function : kMathFunctions)
    if (function.Op == op) return &function;
  return nullptr;
}

void EvaluateMath(const TMathFunction& function, TExpToken& token, const TExpToken& argument) {
  const long double value = function.Apply(ValueToExtended(argument.DataType, argument.Value()));
  // The test is made on the value as a double, the type that is stored. Where long double has a
  // wider range, EXP of 1000 is still finite there but becomes infinite in the cast, and so gives
  // NULL.
  if (!std::isfinite(static_cast<double>(value)) && function.NullOnFailure)
    SetTokenNull(token);
  else
    SetFloat(token, CheckedFloat(value, function.Name));
}

// The generator behind RAND, one per thread, seeded once from the system.
std::mt19937_64& RandomGenerator() {
  // Each thread seeds its own generator on first use, so calls need no lock and share no sequence
  // between threads.
  thread_local std::mt19937_64 generator{std::random_device{}()};
  return generator;
}

// Without an argument, or with a NULL one, the result is a fraction from 0 up to but not including
// 1. With a range n it is a whole number from 0 to n - 1, still stored as FLOAT.
void EvaluateRand(const TEvaluationContext& context, TExpToken& token) {
  TExpToken* range = token.GetArgumentExpToken(0);
  if (range != nullptr) context.Evaluate(*range);
  if (range == nullptr || range->IsNull) {
    SetFloat(token, std::uniform_real_distribution<double>(0, 1)(RandomGenerator()));
    return;
  }
  const int32_t n = ValueToInteger(range->DataType, range->Value());
  // The integer distribution includes both ends, so 6 gives 0 to 5. It also requires the lower end
  // not to exceed the upper, so a range of 0 or less answers 0 without drawing.
  SetFloat(token, n <= 0 ? 0 : std::uniform_int_distribution<int32_t>(0, n - 1)(RandomGenerator()));
}

}  // namespace

// Works in two passes over the operator. The first switch finishes the functions with no argument
// or with two operands and declines foreign operators; the rest fall out of it to share one
// evaluation and NULL test of argument 0, and the second switch computes them.
bool EvaluateNumericFunction(const TEvaluationContext& context, TExpToken& token) {
  const TExpOperator op = token.TokenOperator;
  switch (op) {
    case eoPI:
      SetFloat(token, std::numbers::pi);
      return true;
    case eoRAND:
      EvaluateRand(context, token);
      return true;
    case eoMOD: {
      const TExpToken& left = EvaluatedArgument(context, token, 0);
      const TExpToken& right = EvaluatedArgument(context, token, 1);
      // Both operands are passed on as evaluated, NULL included, so MOD behaves exactly as the
      // binary operator does.
      EvaluateBinary(eoMOD, left, right, token, context.LocaleID);
      return true;
    }
    case eoATAN2:
    case eoPOWER: {
      const TExpToken& left = EvaluatedArgument(context, token, 0);
      const TExpToken& right = EvaluatedArgument(context, token, 1);
      if (left.IsNull || right.IsNull) {
        SetTokenNull(token);
        return true;
      }
      const long double a = ValueToExtended(left.DataType, left.Value());
      const long double b = ValueToExtended(right.DataType, right.Value());
      // POWER can overflow or leave its domain, as with -8 to the power 0.5, so its result is
      // checked. The arc tangent of two finite numbers is always a finite angle and needs only the
      // cast.
      SetFloat(token, op == eoATAN2 ? static_cast<double>(std::atan2(a, b))
                                    : CheckedFloat(std::pow(a, b), "POWER"));
      return true;
    }
    case eoABS:
    case eoROUND:
    case eoTRUNCATE:
    case eoCEILING:
    case eoFLOOR:
    case eoSIGN:
      break;
    default:
      // Declining happens before any argument is evaluated, so a token of another function group
      // is left untouched.
      if (FindMathFunction(op) == nullptr) return false;
      break;
  }
  const TExpToken& argument = EvaluatedArgument(context, token, 0);
  // A NULL first argument settles the result here, so the decimals of ROUND and TRUNCATE are not
  // evaluated at all.
  if (argument.IsNull) {
    SetTokenNull(token);
    return true;
  }
  switch (op) {
    case eoABS:
      EvaluateAbs(argument, token);
      break;
    case eoROUND:
    case eoTRUNCATE:
      EvaluateRounding(context, token, argument);
      break;
    case eoCEILING:
    case eoFLOOR:
      EvaluateCeilingFloor(token, argument);
      break;
    case eoSIGN: {
      const long double x = ValueToExtended(argument.DataType, argument.Value());
      // Each comparison counts as 0 or 1: -2.5 gives 0 - 1 = -1, and zero gives 0 - 0 = 0.
      StoreValue<int32_t>(token.Value(), (x > 0) - (x < 0));
      break;
    }
    default:
      // The lookup cannot be null, because the first switch has already returned for operators
      // missing from the table. An operator added to the list of cases there needs its own case
      // here too, or this would dereference a null pointer.
      EvaluateMath(*FindMathFunction(op), token, argument);
      break;
  }
  return true;
}

}  // namespace qdb
