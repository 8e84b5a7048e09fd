/*
 * Converts number fields between their native forms and integers, doubles, Currency, variants and
 * text. Each family sends its writes through one setter: SetAsLargeInt for whole numbers,
 * SetAsFloat for floats and SetAsCurrency for BCD. The range or fit check sits there, just before
 * SetData, and the other setters convert first and then call it. Reads start from GetData or
 * GetValue, whose false result means null; a null gives a null variant, empty text or zero.
 */
#include "platform/data/fields_numeric.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/data/db_errors.h"
#include "platform/rtl/bcd.h"
#include "platform/rtl/number_text.h"

namespace {

// The text of a number field: DisplayFormat for display, EditFormat (or else DisplayFormat)
// for editing, the plain text without a format.
std::string NumberText(const TNumericField& field, double value, bool display_text,
                       const std::string& plain) {
  // The || binds tighter than ?:, so display text takes DisplayFormat even when that is empty and
  // an edit format is set.
  const std::string& format =
      display_text || field.EditFormat().empty() ? field.DisplayFormat() : field.EditFormat();
  return format.empty() ? plain : FormatFloat(format, value);
}

// Must not return: callers go on to use their parsed number straight after the failure check.
[[noreturn]] void InvalidNumber(const char* message, const std::string& text, const TField& field) {
  DatabaseError(FormatText(message, text.c_str(), field.DisplayName().c_str()));
}

}  // namespace

// ---- TNumericField ----

int32_t TNumericField::AsInteger() const {
  // AsLargeInt is virtual, so this one check serves integer, float and BCD fields. A float field
  // holding 3e9 passes the 64-bit rounding and is refused here.
  const int64_t value = AsLargeInt();
  if (value < INT32_MIN || value > INT32_MAX)
    RangeError(IntToStr(value), IntToStr(INT32_MIN), IntToStr(INT32_MAX));
  return static_cast<int32_t>(value);
}

int64_t TNumericField::RoundToInt64(double value) const {
  const double rounded = std::nearbyint(value);
  // In the default rounding mode 2.5 has become 2 and 3.5 has become 4. The negated test also
  // refuses NaN, for which both comparisons are false. The upper bound is 2^63 itself, excluded,
  // because INT64_MAX has no exact double.
  if (!(rounded > -9223372036854775808.0 && rounded < 9223372036854775808.0))
    RangeError(FloatToStr(value), IntToStr(INT64_MIN), IntToStr(INT64_MAX));
  return static_cast<int64_t>(rounded);
}

// ---- TIntegerField (and the small widths) ----

TIntegerField::TIntegerField(TComponent* owner)
    : TIntegerField(owner, ftInteger, INT32_MIN, INT32_MAX) {}

// The range passed here must fit the native width of the type, since SetAsLargeInt checks against
// it and then narrows without a further test.
TIntegerField::TIntegerField(TComponent* owner, TFieldType type, int64_t min_range,
                             int64_t max_range)
    : TNumericField(owner, type), min_range_(min_range), max_range_(max_range) {}

// GetValue and SetAsLargeInt choose their widths by the same types, so a new width has to be added
// in all three. ftInteger and ftAutoInc take the default.
int TIntegerField::DataSize() const {
  switch (DataType()) {
    case ftSmallint:
    case ftWord:
      return 2;
    case ftLargeint:
      return 8;
    default:
      return 4;
  }
}

// Widens the native form to 64 bits. On null, value is left untouched, which is how AsLargeInt
// comes to return its initial 0.
bool TIntegerField::GetValue(int64_t& value) const {
  uint8_t buffer[8] = {};
  if (!GetData(buffer)) return false;
  switch (DataType()) {
    case ftLargeint:
      std::memcpy(&value, buffer, 8);
      break;
    case ftSmallint: {
      int16_t v;
      std::memcpy(&v, buffer, 2);
      value = v;
      break;
    }
    case ftWord: {
      // Reading as unsigned keeps 65535, where the same two bytes in a smallint field sign-extend
      // to -1.
      uint16_t v;
      std::memcpy(&v, buffer, 2);
      value = v;
      break;
    }
    default: {
      int32_t v;
      std::memcpy(&v, buffer, 4);
      value = v;
    }
  }
  return true;
}

Variant TIntegerField::AsVariant() const {
  int64_t value;
  if (!GetValue(value)) return Variant::Null();
  if (DataType() == ftSmallint) return Variant(static_cast<short>(value));
  if (DataType() == ftWord) return Variant(static_cast<unsigned short>(value));
  if (DataType() == ftLargeint) return Variant(static_cast<long long>(value));
  return Variant(static_cast<int>(value));
}

void TIntegerField::SetAsVariant(const Variant& value) {
  if (value.IsClear())
    Clear();
  else if (value.IsString())
    SetAsString(value.AsString());
  else
    SetAsLargeInt(value.AsInt64());
}

std::string TIntegerField::AsString() const {
  int64_t value;
  return GetValue(value) ? IntToStr(value) : std::string();
}

void TIntegerField::SetAsString(const std::string& value) {
  if (value.empty()) {
    Clear();
    return;
  }
  int64_t number;
  if (!TryStrToInt64(value, number)) InvalidNumber(dbmsg::kInvalidIntegerValue, value, *this);
  SetAsLargeInt(number);
}

int64_t TIntegerField::AsLargeInt() const {
  int64_t value = 0;
  GetValue(value);
  return value;
}

void TIntegerField::SetAsLargeInt(int64_t value) {
  int64_t low = min_range_, high = max_range_;
  // Setting either limit puts both in force: a MaxValue of 100 with MinValue left at 0 also
  // refuses -1. The limits can only narrow the native range, so a smallint field with a MaxValue
  // of 100000 still stops at 32767.
  if (min_value_ != 0 || max_value_ != 0) {
    low = std::max(low, min_value_);
    high = std::min(high, max_value_);
  }
  if (value < low || value > high) RangeError(IntToStr(value), IntToStr(low), IntToStr(high));
  uint8_t buffer[8] = {};
  if (DataType() == ftSmallint || DataType() == ftWord) {
    // One unsigned cast serves both 16-bit types, as it keeps the low 16 bits: -1 is stored as
    // 0xFFFF, which GetValue reads back as -1 for a smallint. The range check above makes the
    // narrowing lossless.
    const uint16_t v = static_cast<uint16_t>(value);
    std::memcpy(buffer, &v, 2);
  } else if (DataType() == ftLargeint) {
    std::memcpy(buffer, &value, 8);
  } else {
    const int32_t v = static_cast<int32_t>(value);
    std::memcpy(buffer, &v, 4);
  }
  SetData(buffer);
}

void TIntegerField::SetAsFloat(double value) {
  SetAsLargeInt(RoundToInt64(value));
}

Currency TIntegerField::AsCurrency() const {
  const int64_t value = AsLargeInt();
  int64_t scaled;
  // A Currency image is the value times kScale in 64 bits, so large values of a 64-bit field may
  // not fit. The limits in the message are the 64-bit limits divided by kScale.
  if (__builtin_mul_overflow(value, Currency::kScale, &scaled))
    RangeError(IntToStr(value), IntToStr(INT64_MIN / Currency::kScale),
               IntToStr(INT64_MAX / Currency::kScale));
  return Currency::FromImage(scaled);
}

void TIntegerField::SetAsCurrency(Currency value) {
  // The rounded number still passes the field's own range check.
  SetAsLargeInt(Variant(value).AsInt64());
}

std::string TIntegerField::GetText(bool display_text) const {
  int64_t value;
  if (!GetValue(value)) return {};
  // The plain text is made from the integer and keeps every digit; a format works on the double,
  // which is exact up to 2^53.
  return NumberText(*this, static_cast<double>(value), display_text, IntToStr(value));
}

// ---- TFloatField and TCurrencyField ----

Variant TFloatField::AsVariant() const {
  double value;
  return GetData(&value) ? Variant(value) : Variant::Null();
}

void TFloatField::SetAsVariant(const Variant& value) {
  if (value.IsClear())
    Clear();
  else if (value.IsString())
    SetAsString(value.AsString());
  else
    SetAsFloat(value.AsDouble());
}

std::string TFloatField::AsString() const {
  double value;
  return GetData(&value) ? FloatToStr(value) : std::string();
}

void TFloatField::SetAsString(const std::string& value) {
  if (value.empty()) {
    Clear();
    return;
  }
  double number;
  if (!TryStrToFloat(value, number)) InvalidNumber(dbmsg::kInvalidFloatValue, value, *this);
  SetAsFloat(number);
}

int64_t TFloatField::AsLargeInt() const {
  // A null field gives 0 here, since AsFloat has already turned it into 0.
  return RoundToInt64(AsFloat());
}

double TFloatField::AsFloat() const {
  double value = 0;
  if (!GetData(&value)) return 0;
  return value;
}

void TFloatField::SetAsFloat(double value) {
  // Both limits are inclusive, and both apply as soon as either is not 0.
  if ((min_value_ != 0 || max_value_ != 0) && (value < min_value_ || value > max_value_))
    RangeError(FloatToStr(value), FloatToStr(min_value_), FloatToStr(max_value_));
  SetData(&value);
}

std::string TFloatField::GetText(bool display_text) const {
  double value;
  if (!GetData(&value)) return {};
  // The money patterns stand in only where no format would apply. 1234.5 is grouped with two
  // decimals for display and ungrouped for editing; an EditFormat alone replaces just the editing
  // pattern, while a DisplayFormat alone serves both texts.
  if (currency_ && DisplayFormat().empty() && (display_text || EditFormat().empty()))
    return display_text ? FormatFloat("#,##0.00", value) : FormatFloat("0.00", value);
  return NumberText(*this, value, display_text, FloatToStr(value));
}

// ---- TBCDField ----

bool TBCDField::GetValue(Currency& value) const {
  TBcd bcd;
  if (!GetData(&bcd)) return false;
  // A stored number that does not convert to Currency raises an error, so it is not mistaken for
  // null.
  if (!BCDToCurr(bcd, value))
    DatabaseError(FormatText(dbmsg::kInvalidFieldValue, DisplayName().c_str()));
  return true;
}

Variant TBCDField::AsVariant() const {
  Currency value;
  return GetValue(value) ? Variant(value) : Variant::Null();
}

void TBCDField::SetAsVariant(const Variant& value) {
  if (value.IsClear())
    Clear();
  else if (value.IsString())
    SetAsString(value.AsString());
  else
    SetAsCurrency(value.AsCurrency());
}

std::string TBCDField::AsString() const {
  Currency value;
  return GetValue(value) ? CurrToStr(value) : std::string();
}

void TBCDField::SetAsString(const std::string& value) {
  if (value.empty()) {
    Clear();
    return;
  }
  Currency number;
  if (!TryStrToCurr(value, number)) InvalidNumber(dbmsg::kInvalidFloatValue, value, *this);
  SetAsCurrency(number);
}

int64_t TBCDField::AsLargeInt() const {
  // Rounds from the Currency value without passing through a double.
  return Variant(AsCurrency()).AsInt64();
}

void TBCDField::SetAsFloat(double value) {
  Currency number;
  try {
    number = Currency::FromDouble(value);
  } catch (const EConvertError&) {
    InvalidNumber(dbmsg::kInvalidFloatValue, FloatToStr(value), *this);
  }
  SetAsCurrency(number);
}

Currency TBCDField::AsCurrency() const {
  Currency value;
  if (!GetValue(value)) return Currency{};
  return value;
}

void TBCDField::SetAsCurrency(Currency value) {
  // The whole 34 bytes are written, unused digits included, so equal values have equal images.
  TBcd bcd{};
  // Size gives the number of decimals, capped at 32. A value that cannot be converted raises
  // before SetData, leaving the stored value alone.
  if (!CurrToBCD(value, bcd, 32, std::min(Size(), 32)))
    DatabaseError(FormatText(dbmsg::kInvalidFieldValue, DisplayName().c_str()));
  SetData(&bcd);
}

std::string TBCDField::GetText(bool display_text) const {
  Currency value;
  if (!GetValue(value)) return {};
  if (currency_ && DisplayFormat().empty() && (display_text || EditFormat().empty()))
    return display_text ? FormatFloat("#,##0.00", value.ToDouble())
                        : FormatFloat("0.00", value.ToDouble());
  // Only formatted text goes through a double; the plain text comes straight from the Currency
  // value.
  return NumberText(*this, value.ToDouble(), display_text, CurrToStr(value));
}
