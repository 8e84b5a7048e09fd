// TQDBFieldDef(s): the field definitions a table component creates or alters its table with. They
// add the engine's attributes (default, minimum and maximum value texts, description, character
// case, BLOB compression) to the platform's field definition, and copy to and from it.
//
// The size of a definition always suits its type (CheckFieldSize): a size that does not is
// refused before it is stored, so a failed assignment leaves the old size.
#pragma once

#include <cstdint>
#include <string>

#include "engine/base/field_definition.h"
#include "platform/data/dataset.h"
#include "platform/data/def_collection.h"
#include "platform/data/field_defs.h"

namespace qdb {

class TQDBFieldDefs;

// The engine's attributes of a field definition beyond name, type, size and Required.
struct TQDBFieldExtras {
  std::string DefaultValue;
  std::string MinValue;
  std::string MaxValue;
  std::string Description;
  uint8_t CharCase = fcNoChange;
  uint8_t Compression = 0;
};

class TQDBFieldDef : public TNamedItem {
 public:
  // A new definition at the end of `owner`. The size is checked against the type first (a
  // string of size 0 is refused too); nothing is added when it does not suit.
  static TQDBFieldDef* Create(TQDBFieldDefs& owner, const std::string& name, TFieldType type,
                              int size, bool required, const TQDBFieldExtras& extras = {},
                              int fieldNo = 0);

  int FieldNo() const { return fieldNo_; }
  void SetFieldNo(int value);
  int Size() const { return size_; }
  // Raises "Invalid field size" when type and size are both set and do not suit each other.
  void SetSize(int value);
  TFieldType DataType() const { return dataType_; }
  // Also resets Size to the type's default size.
  void SetDataType(TFieldType type);
  TFieldAttributes Attributes() const { return attributes_; }
  void SetAttributes(TFieldAttributes value);
  bool Required() const { return attributes_.Contains(faRequired); }
  void SetRequired(bool value);
  const std::string& DefaultValue() const { return extras_.DefaultValue; }
  void SetDefaultValue(const std::string& value);
  const std::string& MinValue() const { return extras_.MinValue; }
  void SetMinValue(const std::string& value);
  const std::string& MaxValue() const { return extras_.MaxValue; }
  void SetMaxValue(const std::string& value);
  const std::string& Description() const { return extras_.Description; }
  void SetDescription(const std::string& value);
  uint8_t CharCase() const { return extras_.CharCase; }
  void SetCharCase(uint8_t value);
  uint8_t Compression() const { return extras_.Compression; }
  void SetCompression(uint8_t value);
  const TQDBFieldExtras& Extras() const { return extras_; }

  // The field class the collection's dataset makes for DataType; nullptr without one.
  TFieldClass FieldClass() const;
  // A field of FieldClass owned by `owner` and joined to the collection's dataset, as the
  // platform's definition makes it. Raises "Field '%s' is of an unknown type".
  TField* CreateField(TComponent* owner, const std::string& fieldName = {}) const;

  // From a platform TFieldDef: number, name, type, size and attributes (the engine attributes
  // stay); from a TQDBFieldDef: everything.
  void Assign(const TPersistent* source) override;

 protected:
  // Into a platform TFieldDef: number, name, type, size, precision 0, attributes, not
  // internally calculated.
  void AssignTo(TPersistent* dest) const override;

 private:
  int fieldNo_ = 0;
  int size_ = 0;
  TFieldType dataType_ = ftUnknown;
  TFieldAttributes attributes_;
  TQDBFieldExtras extras_;
};

class TQDBFieldDefs : public TDefCollection {
 public:
  // `dataset` is the owning table.
  explicit TQDBFieldDefs(TDataSet* dataset) : TDefCollection(dataset) {}

  TQDBFieldDef* Items(int index) const { return static_cast<TQDBFieldDef*>(Item(index)); }
  TQDBFieldDef* AddFieldDef() { return static_cast<TQDBFieldDef*>(TCollection::Add()); }
  TQDBFieldDef* InsertFieldDef(int position) {
    return static_cast<TQDBFieldDef*>(TCollection::Insert(position));
  }
  // Raise "Field name missing" for an empty name and "Invalid field size" for a size that does
  // not suit the type; a definition that fails is not kept.
  TQDBFieldDef* Add(const std::string& name, TFieldType type, int size = 0, bool required = false,
                    const TQDBFieldExtras& extras = {}, int fieldNo = 0);
  TQDBFieldDef* Insert(int position, const std::string& name, TFieldType type, int size = 0,
                       bool required = false, const TQDBFieldExtras& extras = {},
                       int fieldNo = 0);
  // Raises "Field '%s' not found".
  TQDBFieldDef* FindDef(const std::string& name) const;
  // Brings the dataset's own FieldDefs up to date, which refills this collection.
  void Update();

 protected:
  // The collection's own Update(item) stays beside the refill above, and protected.
  using TDefCollection::Update;
  std::unique_ptr<TCollectionItem> CreateItem() override {
    return std::make_unique<TQDBFieldDef>();
  }

 private:
  TQDBFieldDef* Fill(int position, const std::string& name, TFieldType type, int size,
                     bool required, const TQDBFieldExtras& extras, int fieldNo);
};

}  // namespace qdb
