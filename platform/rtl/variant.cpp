/*
 * Converts a tagged value to the type a caller asks for, and compares two such values. The tag
 * type_ selects the field that holds the value: int_ serves the integer types, Boolean and the
 * scaled Currency image, while double_ serves Double and Date. Text is read by the run-time
 * library's Try functions, and a conversion that is not possible ends in CastError, which names
 * both types. Empty converts to zero, false or empty text, whereas Null is refused by all
 * conversions but AsString.
 */
#include "platform/rtl/variant.h"

#include <cmath>
#include <limits>

#include "platform/rtl/date_text.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/number_text.h"
#include "platform/rtl/string_utils.h"

namespace {

// Boolean is included because it shares int_; callers for which a truth value is no number must
// exclude it themselves, as IsNumeric does.
bool IsIntegerType(VarType type) {
  switch (type) {
    case VarType::ShortInt:
    case VarType::Byte:
    case VarType::SmallInt:
    case VarType::Word:
    case VarType::Integer:
    case VarType::LongWord:
    case VarType::Int64:
    case VarType::Boolean:
      return true;
    default:
      return false;
  }
}

}  // namespace

void Variant::SetUnsigned(unsigned long long value) {
  // Values above the int64_t maximum, from 9223372036854775808 on, become a Double and may lose
  // their last digits.
  if (value <= static_cast<unsigned long long>(std::numeric_limits<int64_t>::max())) {
    type_ = VarType::Int64;
    int_ = static_cast<int64_t>(value);
  } else {
    type_ = VarType::Double;
    double_ = static_cast<double>(value);
  }
}

const char* Variant::TypeName(VarType type) {
  switch (type) {
    case VarType::Empty:
      return "Empty";
    case VarType::Null:
      return "Null";
    case VarType::ShortInt:
      return "ShortInt";
    case VarType::Byte:
      return "Byte";
    case VarType::SmallInt:
      return "SmallInt";
    case VarType::Word:
      return "Word";
    case VarType::Integer:
      return "Integer";
    case VarType::LongWord:
      return "LongWord";
    case VarType::Int64:
      return "Int64";
    case VarType::Double:
      return "Double";
    case VarType::Currency:
      return "Currency";
    case VarType::Date:
      return "Date";
    case VarType::Boolean:
      return "Boolean";
    case VarType::String:
      return "String";
    case VarType::ByteArray:
      return "Array Byte";
    case VarType::Array:
      return "Array Variant";
  }
  return "Unknown";
}

void Variant::CastError(VarType target) const {
  throw EConvertError(FormatText("Could not convert variant of type (%s) into type (%s)",
                                 TypeName(type_), TypeName(target)));
}

bool Variant::IsNumeric() const {
  return (IsIntegerType(type_) && type_ != VarType::Boolean) || type_ == VarType::Double ||
         type_ == VarType::Currency;
}

size_t Variant::ArrayLength() const {
  if (type_ == VarType::Array) return items_.size();
  if (type_ == VarType::ByteArray) return bytes_.size();
  return 0;
}

Variant Variant::operator[](size_t index) const {
  // ArrayLength is 0 for anything but an array, so indexing a plain value raises for every index.
  if (index >= ArrayLength())
    throw EListError(FormatText("Variant array index %zu out of bounds", index));
  if (type_ == VarType::ByteArray) return Variant(bytes_[index]);
  return items_[index];
}

int64_t Variant::AsInt64() const {
  return ToInt64(VarType::Int64);
}

// The target serves only the error text, so that a failed AsInteger names Integer although the
// work is done in 64 bits.
int64_t Variant::ToInt64(VarType target) const {
  if (IsIntegerType(type_)) return int_;
  switch (type_) {
    case VarType::Empty:
      return 0;
    case VarType::Double:
    case VarType::Date: {
      // In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
      const double rounded = std::nearbyint(double_);
      // The test is written as a negation so that NaN, for which both comparisons are false, is
      // refused too. The upper bound is exclusive because 2^63 itself does not fit in int64_t.
      if (!(rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0))
        CastError(target);
      return static_cast<int64_t>(rounded);
    }
    case VarType::Currency: {
      // Round the four decimals away, halves to even like a double would.
      int64_t whole = int_ / ::Currency::kScale, rest = int_ % ::Currency::kScale;
      // The remainder has the sign of the amount, hence one test for each direction. An amount of
      // 2.5 leaves 2 and 5000 and stays 2, 3.5 becomes 4, and -3.5 becomes -4.
      if (rest > 5000 || (rest == 5000 && whole % 2 != 0)) ++whole;
      if (rest < -5000 || (rest == -5000 && whole % 2 != 0)) --whole;
      return whole;
    }
    case VarType::String: {
      int64_t value;
      // The integer reading comes first to keep all 64 bits exact. Text such as "2.5" falls
      // through to the double and is rounded by the Double branch above, giving 2.
      if (TryStrToInt64(string_, value)) return value;
      double number;
      if (TryStrToFloat(string_, number)) return Variant(number).ToInt64(target);
      CastError(target);
    }
    default:
      CastError(target);
  }
}

int32_t Variant::AsInteger() const {
  const int64_t value = ToInt64(VarType::Integer);
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
    CastError(VarType::Integer);
  return static_cast<int32_t>(value);
}

double Variant::AsDouble() const {
  if (IsIntegerType(type_)) return static_cast<double>(int_);
  switch (type_) {
    case VarType::Empty:
      return 0;
    case VarType::Double:
    case VarType::Date:
      return double_;
    case VarType::Currency:
      return ::Currency::FromImage(int_).ToDouble();
    case VarType::String: {
      double value;
      if (!TryStrToFloat(string_, value)) CastError(VarType::Double);
      return value;
    }
    default:
      CastError(VarType::Double);
  }
}

::Currency Variant::AsCurrency() const {
  switch (type_) {
    case VarType::Currency:
      return ::Currency::FromImage(int_);
    case VarType::String: {
      ::Currency value;
      // Text is read straight into Currency, not by way of AsDouble, so plain decimal amounts stay
      // exact.
      if (!TryStrToCurr(string_, value)) CastError(VarType::Currency);
      return value;
    }
    case VarType::Null:
    case VarType::ByteArray:
    case VarType::Array:
      CastError(VarType::Currency);
    default:
      try {
        return ::Currency::FromDouble(AsDouble());
      } catch (const EConvertError&) {
        // The error is raised again so that its message names the variant's type and Currency.
        CastError(VarType::Currency);
      }
  }
}

TDateTime Variant::AsDateTime() const {
  if (type_ == VarType::String) {
    TDateTime value;
    if (!TryStrToDateTime(string_, value)) CastError(VarType::Date);
    return value;
  }
  // These types are stopped before AsDouble, which would accept a Boolean as 0 or 1 and would name
  // Double in the error for the others.
  if (type_ == VarType::Boolean || type_ == VarType::Null || IsArray()) CastError(VarType::Date);
  return AsDouble();
}

bool Variant::AsBoolean() const {
  if (IsIntegerType(type_)) return int_ != 0;
  switch (type_) {
    case VarType::Empty:
      return false;
    case VarType::Double:
    case VarType::Date:
      return double_ != 0;
    case VarType::Currency:
      return int_ != 0;
    case VarType::String: {
      bool value;
      // Only "True", "False" and whole numbers are accepted, so the text "1.5" raises although the
      // Double 1.5 is true.
      if (!TryStrToBool(string_, value)) CastError(VarType::Boolean);
      return value;
    }
    default:
      CastError(VarType::Boolean);
  }
}

std::string Variant::AsString() const {
  switch (type_) {
    case VarType::Empty:
    case VarType::Null:
      return {};
    case VarType::Boolean:
      return BoolToStr(int_ != 0);
    case VarType::Double:
      return FloatToStr(double_);
    case VarType::Date:
      return DateTimeToStr(double_);
    case VarType::Currency:
      return CurrToStr(::Currency::FromImage(int_));
    case VarType::String:
      return string_;
    case VarType::ByteArray:
      // The bytes are copied unchanged, with no text conversion.
      return std::string(bytes_.begin(), bytes_.end());
    case VarType::Array:
      CastError(VarType::String);
    default:
      return IntToStr(int_);
  }
}

std::vector<uint8_t> Variant::AsBytes() const {
  switch (type_) {
    case VarType::ByteArray:
      return bytes_;
    case VarType::String:
      return std::vector<uint8_t>(string_.begin(), string_.end());
    case VarType::Empty:
      return {};
    case VarType::Array: {
      std::vector<uint8_t> bytes;
      for (const Variant& item : items_) {
        const int64_t value = item.AsInt64();
        // Each element must fit a byte after conversion; 256 or -1 raises for the whole array and
        // nothing is cut to its low bits.
        if (value < 0 || value > 255) CastError(VarType::ByteArray);
        bytes.push_back(static_cast<uint8_t>(value));
      }
      return bytes;
    }
    default:
      CastError(VarType::ByteArray);
  }
}

bool Variant::operator==(const Variant& other) const {
  // If either side is clear, the types alone decide, so Empty and Null are not equal to each
  // other.
  if (IsClear() || other.IsClear()) return type_ == other.type_;
  if (IsArray() || other.IsArray()) {
    // A byte array and a variant array differ even when their elements match.
    if (type_ != other.type_ || ArrayLength() != other.ArrayLength()) return false;
    return type_ == VarType::ByteArray ? bytes_ == other.bytes_ : items_ == other.items_;
  }
  // Text equals only text, so "1" and 1 are different; the next test keeps True and 1 apart in the
  // same way.
  if (type_ == VarType::String || other.type_ == VarType::String)
    return type_ == other.type_ && string_ == other.string_;
  if (type_ == VarType::Boolean || other.type_ == VarType::Boolean)
    return type_ == other.type_ && int_ == other.int_;
  if (type_ == VarType::Currency && other.type_ == VarType::Currency) return int_ == other.int_;
  // The width of the integer types does not matter: a Byte 5 equals an Int64 5.
  if (IsIntegerType(type_) && IsIntegerType(other.type_)) return int_ == other.int_;
  // Only numbers and dates are left here, so AsDouble cannot raise.
  return AsDouble() == other.AsDouble();
}

int VarCompareValues(const Variant& a, const Variant& b, bool case_insensitive) {
  const bool a_number = a.IsNumeric() || a.Type() == VarType::Date;
  const bool b_number = b.IsNumeric() || b.Type() == VarType::Date;
  if (a_number && b_number) {
    // Whole numbers compare as they are: through a double, those beyond 2^53 would not.
    if (IsIntegerType(a.Type()) && IsIntegerType(b.Type())) {
      const int64_t x = a.AsInt64(), y = b.AsInt64();
      return x < y ? -1 : (x > y ? 1 : 0);
    }
    // Two amounts are compared as Currency, without the rounding a double could bring.
    if (a.Type() == VarType::Currency && b.Type() == VarType::Currency) {
      const auto x = a.AsCurrency(), y = b.AsCurrency();
      return x < y ? -1 : (x > y ? 1 : 0);
    }
    const double x = a.AsDouble(), y = b.AsDouble();
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  if (a.Type() == VarType::Boolean && b.Type() == VarType::Boolean)
    return static_cast<int>(a.AsBoolean()) - static_cast<int>(b.AsBoolean());
  // All other pairs are compared as text, so the number 10 sorts before the text "9". Null and
  // Empty both become empty text and compare as equal here, unlike in operator==; a variant array
  // raises in AsString.
  const std::string x = a.AsString(), y = b.AsString();
  const int result = case_insensitive ? CompareText(x, y) : x.compare(y);
  // The text comparisons may return any positive or negative number, so the result is brought down
  // to -1, 0 or 1 as in the branches above.
  return result < 0 ? -1 : (result > 0 ? 1 : 0);
}
