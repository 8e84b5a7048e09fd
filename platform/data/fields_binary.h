// Byte fields: TBinaryField, the base of every field whose value is a run of bytes (AsString gives
// the bytes as they are), and its fixed-size kinds TBytesField (ftBytes) and TVarBytesField
// (ftVarBytes). Native form of the fixed-size kinds: the field's Size bytes as stored; a shorter
// value is padded with zeros, a longer one cut. Their values are byte arrays.
#pragma once

#include "platform/data/field.h"

class TBinaryField : public TField {
 public:
  int DataSize() const override { return Size(); }

  Variant AsVariant() const override;
  void SetAsVariant(const Variant& value) override;
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  std::vector<uint8_t> AsBytes() const override;
  void SetAsBytes(const std::vector<uint8_t>& value) override;

 protected:
  TBinaryField(TComponent* owner, TFieldType type, int size = 16) : TField(owner, type, size) {}
};

class TBytesField : public TBinaryField {
 public:
  explicit TBytesField(TComponent* owner = nullptr) : TBinaryField(owner, ftBytes) {}
};

class TVarBytesField : public TBinaryField {
 public:
  explicit TVarBytesField(TComponent* owner = nullptr) : TBinaryField(owner, ftVarBytes) {}
};
