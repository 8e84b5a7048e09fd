// Text fields: TStringField (ftString, or ftFixedChar when FixedChar) and TGuidField (ftGuid).
//
// Native form: zero-terminated UTF-8 in DataSize = 3 * Size + 1 bytes, room for Size characters
// of any Windows-1252 text (each at most three bytes in UTF-8). Size counts characters, as the
// engine does; a longer value is cut to Size characters.
#pragma once

#include "platform/data/field.h"

class TStringField : public TField {
 public:
  explicit TStringField(TComponent* owner = nullptr) : TField(owner, ftString, 20) {}

  int DataSize() const override { return Size() * 3 + 1; }
  bool FixedChar() const { return DataType() == ftFixedChar; }
  void SetFixedChar(bool value) { SetDataType(value ? ftFixedChar : ftString); }

  Variant AsVariant() const override;
  void SetAsVariant(const Variant& value) override;
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  int32_t AsInteger() const override;
  void SetAsInteger(int32_t value) override { SetAsString(std::to_string(value)); }
  int64_t AsLargeInt() const override;
  void SetAsLargeInt(int64_t value) override { SetAsString(std::to_string(value)); }
  double AsFloat() const override;
  void SetAsFloat(double value) override;
  bool AsBoolean() const override;
  void SetAsBoolean(bool value) override;
  TDateTime AsDateTime() const override;
  void SetAsDateTime(TDateTime value) override;

 protected:
  TStringField(TComponent* owner, TFieldType type, int size) : TField(owner, type, size) {}
  // The value, false when null.
  bool GetValue(std::string& value) const;
};

class TGuidField : public TStringField {
 public:
  explicit TGuidField(TComponent* owner = nullptr) : TStringField(owner, ftGuid, 38) {}
};
