// TQDBParams and TQDBParam: the named, typed values a query hands to the SQL engine, and the
// arguments of custom functions.
//
// Several entries may carry one name (a name used twice in a statement gives two entries); the
// value, type and bound state of a name live in its first entry, and every entry of the name
// reads and writes that one (Items returns it). Values are platform Variants; text is UTF-8 until
// the engine form converts it (engine_param_form.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/data/db_types.h"
#include "platform/rtl/collection.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/variant.h"

class TComponent;

namespace qdb {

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

  std::string AsString() const;
  void SetAsString(const std::string& value) { SetTyped(ftString, Variant(value)); }
  void SetAsFixedChar(const std::string& value) { SetTyped(ftFixedChar, Variant(value)); }
  std::string AsMemo() const { return AsString(); }
  void SetAsMemo(const std::string& value) { SetTyped(ftMemo, Variant(value)); }
  std::string AsBlob() const { return AsString(); }
  void SetAsBlob(const std::string& value) { SetTyped(ftBlob, Variant(value)); }
  int32_t AsInteger() const;
  void SetAsInteger(int32_t value) { SetTyped(ftInteger, Variant(value)); }
  int64_t AsLargeInt() const;
  void SetAsLargeInt(int64_t value) { SetTyped(ftLargeint, Variant(static_cast<long long>(value))); }
  double AsFloat() const;
  void SetAsFloat(double value) { SetTyped(ftFloat, Variant(value)); }
  bool AsBoolean() const;
  void SetAsBoolean(bool value) { SetTyped(ftBoolean, Variant(value)); }
  TDateTime AsDateTime() const;
  void SetAsDate(TDateTime value) { SetTyped(ftDate, Variant::FromDate(value)); }
  void SetAsTime(TDateTime value) { SetTyped(ftTime, Variant::FromDate(value)); }
  void SetAsDateTime(TDateTime value) { SetTyped(ftDateTime, Variant::FromDate(value)); }

  // The entry holding this entry's value: the first of its name in the collection.
  TQDBParam* Ref();
  const TQDBParam* Ref() const;
  void Assign(const TPersistent* source) override;

 private:
  friend class TQDBParams;
  void SetTyped(TFieldType type, const Variant& value);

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

 protected:
  std::unique_ptr<TCollectionItem> CreateItem() override;
  void Update(TCollectionItem* item) override;

 private:
  TComponent* ownerComponent_;
};

}  // namespace qdb
