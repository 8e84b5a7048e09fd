/*
 * Stores column definitions and turns them into fields. Definitions come from Add, or from the
 * dataset's InitFieldDefs when Update refills the list, and the property setters report through
 * Changed so the collection learns of edits. CreateField asks the dataset for a factory, builds
 * the field, copies the definition's settings and finally joins it to the dataset.
 */
#include "platform/data/field_defs.h"

#include <memory>

#include "platform/data/dataset.h"
#include "platform/data/db_errors.h"
#include "platform/data/fields_blob.h"
#include "platform/data/fields_string.h"

int TFieldDef::DefaultSize(TFieldType type) {
  switch (type) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
      return 20;
    case ftBCD:
      return 4;
    case ftBytes:
    case ftVarBytes:
      return 16;
    case ftArray:
      return 10;
    case ftGuid:
      return 38;
    default:
      return 0;
  }
}

void TFieldDef::SetDataType(TFieldType type) {
  data_type_ = type;
  // Size and precision belong to the old type, so the type must be set before them. Setting size
  // 50 and then ftString leaves a size of 20.
  size_ = DefaultSize(type);
  precision_ = 0;
  Changed(false);
}

void TFieldDef::SetSize(int size) {
  if (size == size_) return;
  size_ = size;
  Changed(false);
}

void TFieldDef::SetPrecision(int precision) {
  precision_ = precision;
  Changed(false);
}

void TFieldDef::SetAttributes(TFieldAttributes attributes) {
  attributes_ = attributes;
  Changed(false);
}

void TFieldDef::SetRequired(bool value) {
  attributes_.Set(faRequired, value);
  Changed(false);
}

void TFieldDef::SetInternalCalcField(bool value) {
  internal_calc_field_ = value;
  Changed(false);
}

TField* (*TFieldDef::FieldClass() const)(TComponent*) {
  const auto* defs = dynamic_cast<const TDefCollection*>(Collection());
  // A definition outside such a collection, or in one without a dataset, has nobody to ask for a
  // class.
  if (defs == nullptr || defs->DataSet() == nullptr) return nullptr;
  return defs->DataSet()->GetFieldClass(data_type_);
}

TField* TFieldDef::CreateField(TComponent* owner, const std::string& field_name) {
  auto* defs = dynamic_cast<TDefCollection*>(Collection());
  TDataSet* dataset = defs ? defs->DataSet() : nullptr;
  const TFieldClass field_class = FieldClass();
  // Past this check dataset is not null, since FieldClass returns nullptr without one.
  if (field_class == nullptr)
    DatabaseError(FormatText(dbmsg::kFieldUnknownType, Name().c_str()), dataset);
  // Until it is set up, a failure frees the new field (its destructor leaves its owner's list).
  std::unique_ptr<TField> guard(field_class(owner));
  TField* field = guard.get();
  field->SetSize(size_);
  field->SetFieldName(field_name.empty() ? Name() : field_name);
  field->SetRequired(attributes_.Contains(faRequired));
  field->SetReadOnly(attributes_.Contains(faReadonly));
  if (internal_calc_field_) field->SetFieldKind(fkInternalCalc);
  if (auto* text = dynamic_cast<TStringField*>(field))
    if (attributes_.Contains(faFixed) || data_type_ == ftFixedChar) text->SetFixedChar(true);
  if (auto* blob = dynamic_cast<TBlobField*>(field)) blob->SetBlobType(data_type_);
  // Joining comes last: until then the field has no dataset, so the setters above pass their
  // checks and the dataset's list never shows a half-prepared field. It raises if the dataset is
  // open or already has the name, and the guard then frees the field.
  field->SetDataSet(dataset);
  return guard.release();
}

void TFieldDef::Assign(const TPersistent* source) {
  const auto* other = dynamic_cast<const TFieldDef*>(source);
  if (other == nullptr) {
    TNamedItem::Assign(source);
    return;
  }
  // The members are copied directly because SetDataType would reset size and precision, and each
  // setter would report its own change.
  AssignNamed(*other, [&] {
    data_type_ = other->data_type_;
    size_ = other->size_;
    precision_ = other->precision_;
    field_no_ = other->field_no_;
    attributes_ = other->attributes_;
    internal_calc_field_ = other->internal_calc_field_;
  });
}

TFieldDef* TFieldDefs::Add(const std::string& name, TFieldType type, int size, bool required) {
  if (name.empty()) DatabaseError(dbmsg::kFieldNameMissing, DataSet());
  if (IndexOf(name) >= 0)
    DatabaseError(FormatText(dbmsg::kDuplicateFieldName, name.c_str()), DataSet());
  // The definition joins the collection before it has a name or type, so change notifications are
  // held back until it is complete.
  BeginUpdate();
  // Until it is set up, a failure frees the new definition (its destructor leaves the list).
  std::unique_ptr<TFieldDef> def(AddFieldDef());
  try {
    def->SetName(name);
    def->SetDataType(type);
    // Zero keeps the default that SetDataType has just set: ftString with size 0 stays at 20, with
    // size 50 it becomes 50.
    if (size != 0) def->SetSize(size);
    def->SetRequired(required);
    // Count() already includes the new definition, so the first one gets number 1.
    def->SetFieldNo(Count());
  } catch (...) {
    // The definition must be gone before EndUpdate, or the change would be announced with an
    // incomplete entry in the list.
    def.reset();
    EndUpdate();
    throw;
  }
  EndUpdate();
  return def.release();
}

TFieldDef* TFieldDefs::FindDef(const std::string& name) const {
  const int index = IndexOf(name);
  if (index < 0) DatabaseError(FormatText(dbmsg::kFieldNotFound, name.c_str()), DataSet());
  return Items(index);
}

void TFieldDefs::Update() {
  UpdateDefs([this] {
    if (DataSet() != nullptr) DataSet()->InitFieldDefs();
  });
}
