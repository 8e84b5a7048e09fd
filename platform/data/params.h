// TParam and TParams: named, typed values handed to statements and stored procedures, and the
// collection of them a query or a provider carries.
//
// A parameter is created untyped (ftUnknown), unbound and null. Storing a value binds it (an
// unassigned value unbinds it) and, while the type is still unknown, gives it the type the value
// suggests. The typed writers (SetAsInteger, ...) set their type first. Changing the type empties
// the value. Readers give the zero value of their type (empty text, 0, False) for a null.
#pragma once

#include <string>
#include <vector>

#include "platform/data/db_types.h"
#include "platform/rtl/collection.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/variant.h"

class TComponent;
class TField;
class TParams;

class TParam : public TCollectionItem {
 public:
  const std::string& Name() const { return name_; }
  void SetName(const std::string& name);
  TFieldType DataType() const { return data_type_; }
  void SetDataType(TFieldType type);
  TParamType ParamType() const { return param_type_; }
  void SetParamType(TParamType type) { param_type_ = type; }
  bool Bound() const { return bound_; }
  void SetBound(bool value) { bound_ = value; }
  int Size() const { return size_; }
  void SetSize(int size) { size_ = size; }

  const Variant& Value() const { return value_; }
  void SetValue(const Variant& value);
  bool IsNull() const { return value_.IsClear(); }
  // Null, keeping type and bound state.
  void Clear() { value_ = Variant::Null(); }

  std::string AsString() const;
  void SetAsString(const std::string& value) { SetTyped(ftString, Variant(value)); }
  std::string AsMemo() const { return AsString(); }
  void SetAsMemo(const std::string& value) { SetTyped(ftMemo, Variant(value)); }
  std::vector<uint8_t> AsBlob() const;
  void SetAsBlob(const std::vector<uint8_t>& value) { SetTyped(ftBlob, Variant(value)); }
  int32_t AsInteger() const;
  void SetAsInteger(int32_t value) { SetTyped(ftInteger, Variant(value)); }
  int32_t AsSmallInt() const { return AsInteger(); }
  void SetAsSmallInt(int32_t value) { SetTyped(ftSmallint, Variant(value)); }
  int32_t AsWord() const { return AsInteger(); }
  void SetAsWord(int32_t value) { SetTyped(ftWord, Variant(value)); }
  int64_t AsLargeInt() const;
  void SetAsLargeInt(int64_t value) {
    SetTyped(ftLargeint, Variant(static_cast<long long>(value)));
  }
  double AsFloat() const;
  void SetAsFloat(double value) { SetTyped(ftFloat, Variant(value)); }
  Currency AsCurrency() const;
  void SetAsCurrency(Currency value) { SetTyped(ftCurrency, Variant(value)); }
  Currency AsBCD() const { return AsCurrency(); }
  void SetAsBCD(Currency value) { SetTyped(ftBCD, Variant(value)); }
  bool AsBoolean() const;
  void SetAsBoolean(bool value) { SetTyped(ftBoolean, Variant(value)); }
  TDateTime AsDateTime() const;
  void SetAsDateTime(TDateTime value) { SetTyped(ftDateTime, Variant::FromDate(value)); }
  TDateTime AsDate() const { return AsDateTime(); }
  void SetAsDate(TDateTime value) { SetTyped(ftDate, Variant::FromDate(value)); }
  TDateTime AsTime() const { return AsDateTime(); }
  void SetAsTime(TDateTime value) { SetTyped(ftTime, Variant::FromDate(value)); }
  // Text keeps the type.
  std::string Text() const { return AsString(); }
  void SetText(const std::string& text) { SetValue(Variant(text)); }

  // Type of the field (ftFixedChar for a fixed-length string), the given value (cleared when
  // null), bound. AssignField also takes the field's value and name.
  void AssignFieldValue(const TField* field, const Variant& value);
  void AssignField(const TField* field);
  // From another parameter (type, value, bound state, name, parameter type), a field
  // (AssignField) or a string list (its text as a memo).
  void Assign(const TPersistent* source) override;
  std::string DisplayName() const override { return name_.empty() ? ClassName() : name_; }

  static TFieldType TypeForValue(const Variant& value);

 protected:
  // Into a field: the field takes the value.
  void AssignTo(TPersistent* dest) const override;

 private:
  void SetTyped(TFieldType type, const Variant& value);

  std::string name_;
  TFieldType data_type_ = ftUnknown;
  TParamType param_type_ = ptUnknown;
  Variant value_;
  bool bound_ = false;
  int size_ = 0;
};

class TParams : public TCollection {
 public:
  explicit TParams(TPersistent* owner = nullptr) : TCollection(owner) {}

  TParam* Items(int index) const { return static_cast<TParam*>(Item(index)); }
  TParam* operator[](int index) const { return Items(index); }
  TParam* AddParameter() { return static_cast<TParam*>(Add()); }
  TParam* CreateParam(TFieldType type, const std::string& name, TParamType param_type = ptInput);
  // The first parameter of that name, ignoring case; nullptr when none.
  TParam* FindParam(const std::string& name) const;
  // Raises "Parameter '%s' not found" (prefixed with the owner component's name).
  TParam* ParamByName(const std::string& name) const;
  // The parameters named in a ";" separated list, in its order (each must exist).
  void GetParamList(std::vector<TParam*>& list, const std::string& names) const;
  // One value, or a variant array of the values of several ";" separated names.
  Variant ParamValues(const std::string& names) const;
  void SetParamValues(const std::string& names, const Variant& values);
  // Each parameter of `source`, in order, is assigned to the first parameter here of the same
  // name (ignoring case); names not present here are skipped and nothing is added.
  void AssignValues(const TParams& source);
  // Same count, and pairwise the same name, type, value, null state and bound state.
  bool IsEqual(const TParams& other) const;

 protected:
  std::unique_ptr<TCollectionItem> CreateItem() override { return std::make_unique<TParam>(); }
};
