// TQDBParams and TQDBParam: the named, typed values a query hands to the SQL engine, and the
// arguments of custom functions.
//
// Several entries may carry one name (a name used twice in a statement gives two entries); the
// value, type and bound state of a name live in its first entry, and every entry of the name
// reads and writes that one (Items returns it). Values are platform Variants; text is UTF-8 above
// the engine and Windows-1252 in the engine encoding (GetData, SetData).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/data/db_types.h"
#include "platform/rtl/collection.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/variant.h"

class TComponent;
class TField;
class TParams;
class TStream;

namespace qdb {

// ftString, ftFixedChar, ftWideString and ftGuid: the types the engine takes as strings.
bool IsStringParamType(TFieldType type);

class TQDBParam : public TCollectionItem {
 public:
  const std::string& Name() const { return name_; }
  void SetName(const std::string& value);
  TFieldType DataType() const;
  // At run time a new type empties the value.
  void SetDataType(TFieldType value);
  bool Bound() const;
  void SetBound(bool value);
  bool IsNull() const;
  // Null, with the type and bound state kept.
  void Clear();

  const Variant& Value() const;
  // An untyped entry takes its type from the value.
  void SetValue(const Variant& value);

  // Every writer sets its type, then stores through SetValue; every reader gives the zero value
  // of its type for a null.
  std::string AsString() const;
  void SetAsString(const std::string& value) { SetTyped(ftString, Variant(value)); }
  void SetAsFixedChar(const std::string& value) { SetTyped(ftFixedChar, Variant(value)); }
  // Text keeps the type.
  std::string Text() const { return AsString(); }
  void SetText(const std::string& value) { SetValue(Variant(value)); }
  std::string AsMemo() const { return AsString(); }
  void SetAsMemo(const std::string& value) { SetTyped(ftMemo, Variant(value)); }
  // Raw bytes, held as a string.
  std::string AsBlob() const { return AsString(); }
  void SetAsBlob(const std::string& value) { SetTyped(ftBlob, Variant(value)); }
  int32_t AsInteger() const;
  void SetAsInteger(int32_t value) { SetTyped(ftInteger, Variant(value)); }
  int32_t AsSmallInt() const { return AsInteger(); }
  void SetAsSmallInt(int32_t value) { SetTyped(ftSmallint, Variant(value)); }
  int32_t AsWord() const { return AsInteger(); }
  void SetAsWord(int32_t value) { SetTyped(ftWord, Variant(value)); }
  int64_t AsLargeInt() const;
  void SetAsLargeInt(int64_t value) { SetTyped(ftLargeint, Variant(static_cast<long long>(value))); }
  double AsFloat() const;
  void SetAsFloat(double value) { SetTyped(ftFloat, Variant(value)); }
  Currency AsCurrency() const;
  void SetAsCurrency(Currency value) { SetTyped(ftCurrency, Variant(value)); }
  Currency AsBCD() const { return AsCurrency(); }
  void SetAsBCD(Currency value) { SetTyped(ftBCD, Variant(value)); }
  bool AsBoolean() const;
  void SetAsBoolean(bool value) { SetTyped(ftBoolean, Variant(value)); }
  TDateTime AsDateTime() const;
  TDateTime AsDate() const { return AsDateTime(); }
  TDateTime AsTime() const { return AsDateTime(); }
  void SetAsDate(TDateTime value) { SetTyped(ftDate, Variant::FromDate(value)); }
  void SetAsTime(TDateTime value) { SetTyped(ftTime, Variant::FromDate(value)); }
  void SetAsDateTime(TDateTime value) { SetTyped(ftDateTime, Variant::FromDate(value)); }

  // The value in the engine's encoding of its type (qdb_param_data.cpp): GetData's bytes are
  // GetDataSize long; SetData reads at most `size` bytes. ftUnknown raises "Field '%s' is of an
  // unknown type", a type without an encoding "Field '%s' is of an unsupported type".
  size_t GetDataSize() const;
  std::vector<uint8_t> GetData() const;
  void SetData(const uint8_t* buffer, size_t size);
  // The bytes become an ftBlob value.
  void SetBlobData(const uint8_t* buffer, size_t size);
  // The bytes of a BLOB-typed value as the engine holds them: memo text is converted from
  // Windows-1252 and keeps its type, other BLOB types take the bytes through SetBlobData.
  void SetBlobBytes(const uint8_t* buffer, size_t size);

  // The field's type (ftFixedChar for a fixed-width string, ftString for a memo field over 512),
  // then the value (a byte array becomes a string of its bytes); bound. Nothing without a field.
  void AssignFieldValue(const TField* field, const Variant& value);
  // AssignFieldValue with the field's value, then the field's name.
  void AssignField(const TField* field);
  // From another parameter of either kind, a field or a string list (its text as a memo).
  void Assign(const TPersistent* source) override;
  std::string DisplayName() const override { return name_.empty() ? ClassName() : name_; }

  // The file or stream from its start becomes a string value of the given type; SaveToStream
  // writes AsString without length or terminator.
  void LoadFromFile(const std::string& fileName, TFieldType blobType);
  void SaveToFile(const std::string& fileName) const;
  void LoadFromStream(TStream& stream, TFieldType blobType);
  void SaveToStream(TStream& stream) const;

  // The entry holding this entry's value: the first of its name in the collection.
  TQDBParam* Ref();
  const TQDBParam* Ref() const;

 protected:
  // Into a field (its value) or a platform parameter (type, value, bound state, name).
  void AssignTo(TPersistent* dest) const override;

 private:
  friend class TQDBParams;
  void SetTyped(TFieldType type, const Variant& value);
  // Raises the unknown or unsupported type error for this parameter.
  [[noreturn]] void TypeError() const;
  const TComponent* OwnerComponent() const;

  std::string name_;
  TFieldType dataType_ = ftUnknown;
  Variant data_;
  bool null_ = true;
  bool bound_ = false;
  mutable TQDBParam* ref_ = nullptr;
};

class TQDBParams : public TCollection {
 public:
  explicit TQDBParams(TComponent* owner = nullptr);

  TComponent* OwnerComponent() const { return ownerComponent_; }
  // The entry holding the value of the entry at index.
  TQDBParam* Items(int index) const;
  TQDBParam* CreateParam(TFieldType type, const std::string& name);
  TQDBParam* FindParam(const std::string& name) const;
  // Raises "Parameter '%s' not found" for the owner.
  TQDBParam* ParamByName(const std::string& name) const;

  // A name holding ";" is a list of names: reading gives a variant array of their values in
  // list order, writing takes element i for the i-th name.
  Variant ParamValues(const std::string& names) const;
  void SetParamValues(const std::string& names, const Variant& values);
  // Each parameter of `source`, in order, is assigned to the first one here of its name
  // (ignoring case); names not here are skipped.
  void AssignValues(const TQDBParams& source);
  void AssignValues(const TParams& source);
  // Same count, and pairwise the same name (letter case counts), type, value, null state and
  // bound state.
  bool IsEqual(const TQDBParams& other) const;

  // Reads the "Data" form of parameter lists saved by earlier versions (qdb_param_data.cpp):
  // the collection is replaced by the stream's entries, or left as it was when the stream is
  // damaged or holds a value that cannot be read.
  void ReadData(TStream& stream);

 protected:
  std::unique_ptr<TCollectionItem> CreateItem() override;
  void Update(TCollectionItem* item) override;

 private:
  TComponent* ownerComponent_;
};

}  // namespace qdb
