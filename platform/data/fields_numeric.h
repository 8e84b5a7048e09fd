// Number fields.
//
// Native forms: TSmallintField signed 16-bit, TWordField unsigned 16-bit, TIntegerField and
// TAutoIncField signed 32-bit, TLargeintField signed 64-bit, TFloatField and TCurrencyField an
// IEEE double, TBCDField the 34-byte TBcd (zero-filled before a value is written). The whole-
// number fields are all TIntegerFields of their width.
//
// A value outside a field's range (the native width, or MinValue..MaxValue when either is set)
// raises "%s is not a valid value for field '%s'. The allowed range is %s to %s"; text that is
// not a number raises "'%s' is not a valid integer value for field '%s'" (or floating point).
// DisplayFormat (FormatFloat pictures) shapes DisplayText, EditFormat the editing Text.
#pragma once

#include "platform/data/field.h"

class TNumericField : public TField {
 public:
  // AsLargeInt, refused beyond 32 bits.
  int32_t AsInteger() const override;

  const std::string& DisplayFormat() const { return display_format_; }
  void SetDisplayFormat(const std::string& format) { display_format_ = format; }
  const std::string& EditFormat() const { return edit_format_; }
  void SetEditFormat(const std::string& format) { edit_format_ = format; }

 protected:
  TNumericField(TComponent* owner, TFieldType type, int size = 0) : TField(owner, type, size) {}
  // The nearest whole number (halves to even), refused beyond 64 bits.
  int64_t RoundToInt64(double value) const;

 private:
  std::string display_format_, edit_format_;
};

class TIntegerField : public TNumericField {
 public:
  explicit TIntegerField(TComponent* owner = nullptr);

  int DataSize() const override;
  // 0 and 0: only the native width limits the value.
  int64_t MinValue() const { return min_value_; }
  int64_t MaxValue() const { return max_value_; }
  void SetMinValue(int64_t value) { min_value_ = value; }
  void SetMaxValue(int64_t value) { max_value_ = value; }

  Variant AsVariant() const override;
  void SetAsVariant(const Variant& value) override;
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  void SetAsInteger(int32_t value) override { SetAsLargeInt(value); }
  int64_t AsLargeInt() const override;
  void SetAsLargeInt(int64_t value) override;
  double AsFloat() const override { return static_cast<double>(AsLargeInt()); }
  void SetAsFloat(double value) override;
  Currency AsCurrency() const override;
  // The nearest whole number (halves to even), worked out on the image: exact at any size.
  void SetAsCurrency(Currency value) override;

 protected:
  TIntegerField(TComponent* owner, TFieldType type, int64_t min_range, int64_t max_range);
  std::string GetText(bool display_text) const override;
  bool GetValue(int64_t& value) const;

 private:
  int64_t min_range_, max_range_;  // the native width
  int64_t min_value_ = 0, max_value_ = 0;
};

class TSmallintField : public TIntegerField {
 public:
  explicit TSmallintField(TComponent* owner = nullptr)
      : TIntegerField(owner, ftSmallint, -32768, 32767) {}
};

class TWordField : public TIntegerField {
 public:
  explicit TWordField(TComponent* owner = nullptr) : TIntegerField(owner, ftWord, 0, 65535) {}
};

class TAutoIncField : public TIntegerField {
 public:
  explicit TAutoIncField(TComponent* owner = nullptr)
      : TIntegerField(owner, ftAutoInc, INT32_MIN, INT32_MAX) {}
};

class TLargeintField : public TIntegerField {
 public:
  explicit TLargeintField(TComponent* owner = nullptr)
      : TIntegerField(owner, ftLargeint, INT64_MIN, INT64_MAX) {}
};

class TFloatField : public TNumericField {
 public:
  explicit TFloatField(TComponent* owner = nullptr) : TNumericField(owner, ftFloat) {}

  int DataSize() const override { return 8; }
  // Shown as money (two decimals with thousand separators) when no display format is set.
  bool IsCurrency() const { return currency_; }
  void SetCurrency(bool value) { currency_ = value; }
  // 0 and 0: no limits.
  void SetMinValue(double value) { min_value_ = value; }
  void SetMaxValue(double value) { max_value_ = value; }

  Variant AsVariant() const override;
  void SetAsVariant(const Variant& value) override;
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  void SetAsInteger(int32_t value) override { SetAsFloat(value); }
  int64_t AsLargeInt() const override;
  void SetAsLargeInt(int64_t value) override { SetAsFloat(static_cast<double>(value)); }
  double AsFloat() const override;
  void SetAsFloat(double value) override;
  Currency AsCurrency() const override { return Currency::FromDouble(AsFloat()); }
  void SetAsCurrency(Currency value) override { SetAsFloat(value.ToDouble()); }

 protected:
  TFloatField(TComponent* owner, TFieldType type) : TNumericField(owner, type) {}
  std::string GetText(bool display_text) const override;

 private:
  bool currency_ = false;
  double min_value_ = 0, max_value_ = 0;
};

class TCurrencyField : public TFloatField {
 public:
  explicit TCurrencyField(TComponent* owner = nullptr) : TFloatField(owner, ftCurrency) {
    SetCurrency(true);
  }
};

// Size is the number of decimals (default 4), Precision the number of digits.
class TBCDField : public TNumericField {
 public:
  explicit TBCDField(TComponent* owner = nullptr) : TNumericField(owner, ftBCD, 4) {}

  int DataSize() const override { return 34; }
  int Precision() const { return precision_; }
  void SetPrecision(int value) { precision_ = value; }
  bool IsCurrency() const { return currency_; }
  void SetCurrency(bool value) { currency_ = value; }

  Variant AsVariant() const override;
  void SetAsVariant(const Variant& value) override;
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  void SetAsInteger(int32_t value) override {
    SetAsCurrency(Currency::FromImage(int64_t{value} * Currency::kScale));
  }
  int64_t AsLargeInt() const override;
  void SetAsLargeInt(int64_t value) override { SetAsFloat(static_cast<double>(value)); }
  double AsFloat() const override { return AsCurrency().ToDouble(); }
  void SetAsFloat(double value) override;
  Currency AsCurrency() const override;
  void SetAsCurrency(Currency value) override;

 protected:
  std::string GetText(bool display_text) const override;
  bool GetValue(Currency& value) const;

 private:
  int precision_ = 32;
  bool currency_ = false;
};
