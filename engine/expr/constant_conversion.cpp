// ConvertConstant and EvaluateToConstant: constants made to the type of the column they meet.

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/base/bcd_money.h"
#include "engine/expr/date_time_values.h"
#include "engine/expr/expression_tree.h"
#include "engine/expr/filter_preparation.h"
#include "engine/expr/value_access.h"
#include "engine/expr/value_conversion.h"

namespace qdb {

namespace {

// An integer constant on its way into an integer column, with what made it inexact.
struct TWhole {
  // Cut toward zero when Fraction is set, and the nearer 64-bit limit when Clamped is set.
  int64_t Value = 0;
  bool Fraction = false;  // a fraction was cut off
  bool Clamped = false;   // beyond the 64-bit range
};

// Reads a Boolean, integer, float or BCD constant as a 64-bit whole number; NaN and the other
// types give false. Fraction and Clamped are written only in the branches that can raise them, so
// `whole` must come in fresh.
bool ReadWhole(uint8_t type, const uint8_t* source, TWhole& whole) {
  if (type == kTypeBoolean) {
    whole.Value = LoadValue<uint16_t>(source) != 0 ? 1 : 0;
  } else if (IsIntegerType(type)) {
    whole.Value = LoadInteger(type, source);
  } else if (type == kTypeFloat) {
    const double value = LoadValue<double>(source);
    if (std::isnan(value)) return false;
    const double cut = std::trunc(value);
    whole.Fraction = cut != value;
    // The upper bound is exclusive because 2^63 itself does not fit int64_t, and the cast below is
    // undefined outside the range. An infinity ends up clamped too and takes the limit of its
    // sign.
    whole.Clamped = !(cut >= -9223372036854775808.0 && cut < 9223372036854775808.0);
    whole.Value = whole.Clamped ? (cut < 0 ? INT64_MIN : INT64_MAX) : static_cast<int64_t>(cut);
  } else if (type == kTypeBcd) {
    const int64_t image = LoadCurrency(source).Image;
    // Division and remainder both cut toward zero, so a negative amount loses its fraction as a
    // float does: -2.5 gives -2 with Fraction set.
    whole.Value = image / Currency::kScale;
    whole.Fraction = image % Currency::kScale != 0;
  } else {
    return false;
  }
  return true;
}

// Writes `value` held within [low, high] as the destination's integer type.
void WriteInteger(uint8_t type, int64_t value, int64_t low, int64_t high, uint8_t* dest,
                  bool& clamped) {
  // The range test comes before the narrowing casts, which would wrap: 70,000 for a 16-bit signed
  // column is stored as 32,767. `clamped` is raised here but not cleared.
  if (value < low || value > high) {
    clamped = true;
    value = value < low ? low : high;
  }
  if (type == kTypeSmallInt) StoreValue(dest, static_cast<int16_t>(value));
  if (type == kTypeWord) StoreValue(dest, static_cast<uint16_t>(value));
  if (type == kTypeInteger) StoreValue(dest, static_cast<int32_t>(value));
  if (type == kTypeLargeInt) StoreValue(dest, value);
}

bool ConvertToInteger(uint8_t sourceType, const uint8_t* source, uint8_t destType, uint8_t* dest,
                      bool& clamped, bool& exact) {
  TWhole whole;
  if (!ReadWhole(sourceType, source, whole)) return false;
  // Carried over first: an infinity bound for a 64-bit column is already INT64_MAX, within the
  // range WriteInteger tests, and only this flag tells that it was cut.
  clamped = whole.Clamped;
  switch (destType) {
    case kTypeSmallInt:
      WriteInteger(destType, whole.Value, INT16_MIN, INT16_MAX, dest, clamped);
      break;
    case kTypeInteger:
      WriteInteger(destType, whole.Value, INT32_MIN, INT32_MAX, dest, clamped);
      break;
    case kTypeWord:
      if (sourceType == kTypeSmallInt) {
        // The same 16 bits: -1 becomes 65,535.
        StoreValue(dest, static_cast<uint16_t>(whole.Value));
        exact = whole.Value >= 0;
        return true;
      }
      WriteInteger(destType, whole.Value, 0, UINT16_MAX, dest, clamped);
      break;
    default:
      WriteInteger(destType, whole.Value, INT64_MIN, INT64_MAX, dest, clamped);
      break;
  }
  exact = !clamped && !whole.Fraction;
  return true;
}

// Goes through a currency image, the value times kScale, and fails when that image does not fit 64
// bits. `exact` tells whether the column's decimals kept the source value.
bool ConvertToBcd(uint8_t sourceType, const uint8_t* source, uint8_t decimals, uint8_t* dest,
                  bool& exact) {
  // Wider than 64 bits, so that a large integer times kScale can be tested against the range
  // instead of overflowing.
  __int128 image;
  double floatValue = 0;
  if (sourceType == kTypeFloat) {
    floatValue = LoadValue<double>(source);
    const double rounded = std::nearbyint(floatValue * Currency::kScale);
    // Written as a negation so that NaN, which fails both comparisons, is refused too.
    if (!(rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0)) return false;
    image = static_cast<int64_t>(rounded);
  } else if (IsIntegerType(sourceType)) {
    image = static_cast<__int128>(LoadInteger(sourceType, source)) * Currency::kScale;
    if (image > INT64_MAX || image < INT64_MIN) return false;
  } else {
    return false;
  }
  TBcd bcd;
  if (!CurrToBCD(Currency::FromImage(static_cast<int64_t>(image)), bcd, 32, decimals)) return false;
  StoreValue(dest, bcd);
  // The column's decimals may have rounded the value.
  const Currency stored = BCDToCurrency(bcd);
  // The float's image was itself rounded, so the stored amount is checked against the source
  // double; an integer's image is exact and can be compared directly.
  exact = sourceType == kTypeFloat ? stored.ToDouble() == floatValue : stored.Image == image;
  return true;
}

}  // namespace

// True means that `dest` was written, not that the value survived: the caller must look at `exact`
// as well. Pairs of types without a case give false, a date to a date among them, so equal types
// are handled before the call.
bool ConvertConstant(uint8_t sourceType, const uint8_t* source, uint8_t destType,
                     uint8_t destDecimals, uint8_t* dest, bool& clamped, bool& exact) {
  clamped = false;
  exact = true;
  switch (destType) {
    case kTypeDate: {
      if (sourceType != kTypeTimeStamp) return false;
      const TTimeStamp stamp = MSecsToTimeStamp(LoadValue<double>(source));
      StoreValue(dest, stamp.Date);
      // Day 5 at noon, 475,200,000 ms, stores 5 but is inexact; only midnight equals the plain
      // date.
      exact = stamp.Time == 0;
      return true;
    }
    case kTypeTimeStamp:
      if (sourceType != kTypeDate) return false;
      StoreValue(dest, LoadValue<int32_t>(source) * kMSecsPerDay);
      return true;
    case kTypeBoolean:
      if (!IsIntegerType(sourceType)) return false;
      StoreValue<uint16_t>(dest, LoadInteger(sourceType, source) != 0 ? 1 : 0);
      return true;
    case kTypeFloat:
      if (sourceType == kTypeBcd)
        StoreValue(dest, LoadCurrency(source).ToDouble());
      else if (IsIntegerType(sourceType))
        StoreValue(dest, static_cast<double>(LoadInteger(sourceType, source)));
      else
        return false;
      return true;
    case kTypeBcd:
      return ConvertToBcd(sourceType, source, destDecimals, dest, exact);
    default:
      if (!IsIntegerType(destType)) return false;
      return ConvertToInteger(sourceType, source, destType, dest, clamped, exact);
  }
}

// The caller owns the new constant; its literal and position still describe `expr`, not the value.
TExpTokenPtr EvaluateToConstant(const TExpToken& ref, TExpToken& expr, void* recordData,
                                void* clientData, pEvaluateFieldCallback fieldCallback,
                                int32_t localeID) {
  auto constant = std::make_unique<TExpToken>();
  constant->TokenType = etCONST;
  EvaluateIntoConstant(*constant, ref, expr, recordData, clientData, fieldCallback, localeID);
  constant->TokenLiteral = ExpressionToText(&expr);
  constant->Line = expr.Line;
  constant->Column = expr.Column;
  return constant;
}

// Evaluates `expr`, copies its value and converts it to the type of `ref` only when
// ConvertConstant reports the result exact. Otherwise the constant keeps its own type and value
// with InvalidValue set: 2.5 against an integer column stays 2.5.
void EvaluateIntoConstant(TExpToken& constant, const TExpToken& ref, TExpToken& expr,
                          void* recordData, void* clientData, pEvaluateFieldCallback fieldCallback,
                          int32_t localeID) {
  // `ref` may be the constant itself, whose type the copy below replaces.
  const uint8_t refType = ref.DataType;
  const uint8_t refSubType = ref.SubType;
  const int32_t refSize = ref.DataSize();
  const uint8_t refDecimals = ref.DataDecimals;
  EvaluateExpression(expr, recordData, clientData, fieldCallback, localeID);
  constant.CopyValue(expr);
  // A Boolean meets an integer by truth (both zero or both non-zero): TRUE made 1 in the column's
  // type would no longer equal 5. A NULL of no type stays untyped: typed as a text it would take
  // part in > and < as the empty text, where the verified tree finds it unordered.
  if (constant.DataType == kTypeString || constant.DataType == refType ||
      refType == 0 || (constant.DataType == kTypeBoolean && IsIntegerType(refType)) ||
      (constant.DataType == 0 && constant.IsNull))
    return;
  // A NULL skips the conversion but still takes the type and size of `ref`.
  if (!constant.IsNull) {
    TScratchBuffer work(std::max(refSize, kConversionBufferSize));
    bool clamped, exact;
    if (!ConvertConstant(constant.DataType, constant.Value(), refType, refDecimals,
                         work.data(), clamped, exact) ||
        !exact) {
      constant.InvalidValue = true;
      return;
    }
    constant.SetDataSize(refSize);
    std::copy_n(work.data(), refSize, constant.Value());
    constant.InvalidValue = clamped;
  }
  // The type changes only now, because ConvertConstant reads the value by its old one.
  constant.DataType = refType;
  constant.SubType = refSubType;
  constant.SetDataSize(refSize);
  constant.DataDecimals = refDecimals;
}

}  // namespace qdb
