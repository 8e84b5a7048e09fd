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

void SetFloat(TExpToken& token, double value) { StoreValue(token.Value(), value); }

// The decimals argument of ROUND and TRUNCATE: 0 when absent or negative.
uint8_t DecimalsArgument(const TEvaluationContext& context, const TExpToken& token) {
  if (token.GetArgumentExpToken(1) == nullptr) return 0;
  const TExpToken& argument = EvaluatedArgument(context, token, 1);
  return static_cast<uint8_t>(std::clamp(ValueToInteger(argument.DataType, argument.Value()), 0, 255));
}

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
  std::memcpy(token.Value(), value, std::min(argument.DataSize(), token.ValueBufferSize()));
}

// ROUND and TRUNCATE: integers unchanged, FLOAT to at most 20 decimals, BCD as money to at most 4.
void EvaluateRounding(const TEvaluationContext& context, TExpToken& token,
                      const TExpToken& argument) {
  const bool round = token.TokenOperator == eoROUND;
  const uint8_t decimals = DecimalsArgument(context, token);
  if (IsIntegerType(argument.DataType)) {
    std::memcpy(token.Value(), argument.Value(), std::min(argument.DataSize(), token.ValueBufferSize()));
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
  if (IsIntegerType(argument.DataType)) {
    StoreValue(token.Value(), LoadInteger(argument.DataType, argument.Value()));
    return;
  }
  const long double x = ValueToExtended(argument.DataType, argument.Value());
  const long double whole = token.TokenOperator == eoCEILING ? std::ceil(x) : std::floor(x);
  if (!(whole >= -9223372036854775808.0L && whole < 9223372036854775808.0L))
    throw EMathError(std::string("Integer overflow in ") +
                     (token.TokenOperator == eoCEILING ? "CEILING" : "FLOOR"));
  StoreValue(token.Value(), static_cast<int64_t>(whole));
}

// The functions whose failure gives NULL, and those whose failure is an error.
bool NullOnFailure(TExpOperator op) {
  return op == eoACOS || op == eoASIN || op == eoCOT || op == eoEXP || op == eoLOG ||
         op == eoLOG10;
}

const char* MathName(TExpOperator op) {
  switch (op) {
    case eoACOS: return "ACOS";
    case eoASIN: return "ASIN";
    case eoATAN: return "ATAN";
    case eoCOS: return "COS";
    case eoCOT: return "COT";
    case eoDEGREES: return "DEGREES";
    case eoEXP: return "EXP";
    case eoLOG: return "LOG";
    case eoLOG10: return "LOG10";
    case eoRADIANS: return "RADIANS";
    case eoSIN: return "SIN";
    case eoSQRT: return "SQRT";
    case eoTAN: return "TAN";
    default: return "POWER";
  }
}

long double ApplyMath(TExpOperator op, long double x) {
  switch (op) {
    case eoACOS: return std::acos(x);
    case eoASIN: return std::asin(x);
    case eoATAN: return std::atan(x);
    case eoCOS: return std::cos(x);
    // The cotangent has a pole wherever the tangent is 0.
    case eoCOT: return 1 / std::tan(x);
    case eoDEGREES: return x * 180 / std::numbers::pi_v<long double>;
    case eoEXP: return std::exp(x);
    case eoLOG: return x > 0 ? std::log(x) : NAN;
    case eoLOG10: return x > 0 ? std::log10(x) : NAN;
    case eoRADIANS: return x * std::numbers::pi_v<long double> / 180;
    case eoSIN: return std::sin(x);
    case eoSQRT: return std::sqrt(x);
    default: return std::tan(x);
  }
}

bool IsMathFunction(TExpOperator op) {
  switch (op) {
    case eoACOS: case eoASIN: case eoATAN: case eoCOS: case eoCOT: case eoDEGREES: case eoEXP:
    case eoLOG: case eoLOG10: case eoRADIANS: case eoSIN: case eoSQRT: case eoTAN:
      return true;
    default:
      return false;
  }
}

void SetMathResult(TExpToken& token, long double value) {
  const TExpOperator op = token.TokenOperator;
  const double result = static_cast<double>(value);
  if (!std::isfinite(result) && NullOnFailure(op))
    SetTokenNull(token);
  else
    SetFloat(token, CheckedFloat(value, MathName(op)));
}

// The generator behind RAND, one per thread, seeded once from the system.
std::mt19937_64& RandomGenerator() {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  return generator;
}

void EvaluateRand(const TEvaluationContext& context, TExpToken& token) {
  TExpToken* range = token.GetArgumentExpToken(0);
  if (range != nullptr) context.Evaluate(*range);
  if (range == nullptr || range->IsNull) {
    SetFloat(token, std::uniform_real_distribution<double>(0, 1)(RandomGenerator()));
    return;
  }
  const int32_t n = ValueToInteger(range->DataType, range->Value());
  SetFloat(token, n <= 0 ? 0 : std::uniform_int_distribution<int32_t>(0, n - 1)(RandomGenerator()));
}

}  // namespace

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
      if (!IsMathFunction(op)) return false;
      break;
  }
  const TExpToken& argument = EvaluatedArgument(context, token, 0);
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
      StoreValue<int32_t>(token.Value(), (x > 0) - (x < 0));
      break;
    }
    default:
      SetMathResult(token, ApplyMath(op, ValueToExtended(argument.DataType, argument.Value())));
      break;
  }
  return true;
}

}  // namespace qdb
