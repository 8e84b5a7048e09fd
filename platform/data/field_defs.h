// TFieldDef and TFieldDefs: the description of a dataset's columns (name, type, size, number
// and attributes) from which the dataset makes its fields, or against which it checks persistent
// fields.
#pragma once

#include <string>

#include "platform/data/db_types.h"
#include "platform/data/def_collection.h"

class TComponent;
class TField;
class TFieldDefs;

class TFieldDef : public TNamedItem {
 public:
  TFieldType DataType() const { return data_type_; }
  // Also resets Size to the type's default: 20 for ftString, ftFixedChar and ftWideString, 4 for
  // ftBCD, 16 for ftBytes and ftVarBytes, 10 for ftArray, 38 for ftGuid, 0 otherwise.
  void SetDataType(TFieldType type);
  int Size() const { return size_; }
  void SetSize(int size);
  int Precision() const { return precision_; }
  void SetPrecision(int precision);
  int FieldNo() const { return field_no_; }
  void SetFieldNo(int field_no) { field_no_ = field_no; }
  TFieldAttributes Attributes() const { return attributes_; }
  void SetAttributes(TFieldAttributes attributes);
  bool Required() const { return attributes_.Contains(faRequired); }
  void SetRequired(bool value);
  bool InternalCalcField() const { return internal_calc_field_; }
  void SetInternalCalcField(bool value);

  // The field class the collection's dataset makes for DataType (nullptr for none).
  TField* (*FieldClass() const)(TComponent*);
  // Makes a field of FieldClass owned by `owner` and joined to the collection's dataset: size,
  // name (the definition's unless given), Required from faRequired, ReadOnly from faReadonly,
  // and a fixed-length string for faFixed or ftFixedChar. Raises "Field '%s' is of an unknown
  // type" when there is no field class.
  TField* CreateField(TComponent* owner, const std::string& field_name = {});

  void Assign(const TPersistent* source) override;

  static int DefaultSize(TFieldType type);

 private:
  TFieldType data_type_ = ftUnknown;
  int size_ = 0;
  int precision_ = 0;
  int field_no_ = 0;
  TFieldAttributes attributes_;
  bool internal_calc_field_ = false;
};

class TFieldDefs : public TDefCollection {
 public:
  explicit TFieldDefs(TDataSet* dataset, TPersistent* owner = nullptr)
      : TDefCollection(dataset, owner) {}

  TFieldDef* Items(int index) const { return static_cast<TFieldDef*>(Item(index)); }
  TFieldDef* AddFieldDef() { return static_cast<TFieldDef*>(TCollection::Add()); }
  // Adds a definition; its field number is its position (1 upwards). Raises "Field name missing"
  // for an empty name and "Duplicate field name '%s'" for a name already present.
  TFieldDef* Add(const std::string& name, TFieldType type, int size = 0, bool required = false);
  // Raises "Field '%s' not found".
  TFieldDef* FindDef(const std::string& name) const;
  // Brings the definitions up to date with the dataset's cursor (once, until marked out of
  // date again).
  void Update();

 protected:
  // The collection's own Update(item) stays beside the refill above, and protected.
  using TDefCollection::Update;
  std::unique_ptr<TCollectionItem> CreateItem() override { return std::make_unique<TFieldDef>(); }
};
