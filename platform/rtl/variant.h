// Variant: a value of any of the kinds that flow between fields, parameters and the program:
// unassigned, Null, the integer widths, double, currency, date, Boolean, UTF-8 string, byte array
// and variant array.
//
// Unassigned and Null differ: an unassigned value reads as 0, False or empty text in every
// conversion, while converting Null to anything but a string raises EConvertError (a field or
// parameter that may be null asks IsNull first). Text converts with the process's
// FormatSettings; a conversion that cannot be made raises EConvertError
// "Could not convert variant of type (X) into type (Y)".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"

enum class VarType : uint8_t {
  Empty,  // unassigned
  Null,
  ShortInt,  // 8-bit signed
  Byte,      // 8-bit unsigned
  SmallInt,  // 16-bit signed
  Word,      // 16-bit unsigned
  Integer,   // 32-bit signed
  LongWord,  // 32-bit unsigned
  Int64,
  Double,
  Currency,
  Date,
  Boolean,
  String,
  ByteArray,  // an array of bytes (binary data)
  Array,      // an array of variants
};

class Variant {
 public:
  Variant() = default;  // unassigned
  Variant(signed char value) : type_(VarType::ShortInt), int_(value) {}
  Variant(unsigned char value) : type_(VarType::Byte), int_(value) {}
  Variant(short value) : type_(VarType::SmallInt), int_(value) {}
  Variant(unsigned short value) : type_(VarType::Word), int_(value) {}
  Variant(int value) : type_(VarType::Integer), int_(value) {}
  Variant(unsigned value) : type_(VarType::LongWord), int_(value) {}
  Variant(long value) : type_(VarType::Int64), int_(value) {}
  Variant(long long value) : type_(VarType::Int64), int_(value) {}
  Variant(unsigned long value) { SetUnsigned(value); }
  Variant(unsigned long long value) { SetUnsigned(value); }
  Variant(double value) : type_(VarType::Double), double_(value) {}
  Variant(Currency value) : type_(VarType::Currency), int_(value.Image) {}
  Variant(bool value) : type_(VarType::Boolean), int_(value ? 1 : 0) {}
  Variant(const char* value) : type_(VarType::String), string_(value) {}
  Variant(std::string value) : type_(VarType::String), string_(std::move(value)) {}
  Variant(std::vector<uint8_t> bytes) : type_(VarType::ByteArray), bytes_(std::move(bytes)) {}
  Variant(std::vector<Variant> items) : type_(VarType::Array), items_(std::move(items)) {}

  static Variant Null() {
    Variant v;
    v.type_ = VarType::Null;
    return v;
  }
  static Variant Unassigned() { return Variant(); }
  // TDateTime is a double; a date variant must be asked for by name.
  static Variant FromDate(TDateTime value) {
    Variant v(value);
    v.type_ = VarType::Date;
    return v;
  }

  VarType Type() const { return type_; }
  bool IsEmpty() const { return type_ == VarType::Empty; }
  bool IsNull() const { return type_ == VarType::Null; }
  // Null or unassigned.
  bool IsClear() const { return IsEmpty() || IsNull(); }
  bool IsArray() const { return type_ == VarType::Array || type_ == VarType::ByteArray; }
  bool IsNumeric() const;  // an integer width, double or currency
  bool IsString() const { return type_ == VarType::String; }

  // Elements of a variant array or byte array (a byte reads as a Byte variant).
  size_t ArrayLength() const;
  Variant operator[](size_t index) const;
  const std::vector<Variant>& Items() const { return items_; }

  int32_t AsInteger() const;
  int64_t AsInt64() const;
  double AsDouble() const;
  ::Currency AsCurrency() const;
  TDateTime AsDateTime() const;
  bool AsBoolean() const;
  // Null and unassigned give empty text; a byte array gives its bytes.
  std::string AsString() const;
  // A byte array's bytes, a string's bytes, or the elements of a variant array as bytes.
  std::vector<uint8_t> AsBytes() const;

  // Same kind of value and equal (numbers compare by value across widths; Null equals Null).
  bool operator==(const Variant& other) const;

  static const char* TypeName(VarType type);

 private:
  [[noreturn]] void CastError(VarType target) const;
  int64_t ToInt64(VarType target) const;
  // Counts above the 64-bit signed range are held as doubles.
  void SetUnsigned(unsigned long long value);

  VarType type_ = VarType::Empty;
  int64_t int_ = 0;  // integer widths, currency image, Boolean
  double double_ = 0;
  std::string string_;
  std::vector<uint8_t> bytes_;
  std::vector<Variant> items_;
};

inline Variant VarArrayOf(std::vector<Variant> items) {
  return Variant(std::move(items));
}

// Compares two values that are not Null: numbers and dates by value, Booleans False < True,
// anything else as text (ignoring case when asked). Returns negative, zero or positive.
int VarCompareValues(const Variant& a, const Variant& b, bool case_insensitive = false);
