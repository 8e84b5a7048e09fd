/*
 * Builds and edits the field definitions of a table component and moves them to and from the
 * platform's TFieldDef. The setters store a value and call Changed, so the owning collection hears
 * of the edit; Create and Fill hold such notices back with BeginUpdate until the definition is
 * complete. Add and Insert both go through Fill, which uses the setters, whereas Create writes
 * most members itself after checking the size. Setting the type resets the size, so a size has to
 * be set after the type.
 */
#include "components/qdb_field_defs.h"

#include <memory>

#include "components/engine_conversions.h"
#include "platform/data/db_errors.h"
#include "platform/rtl/string_utils.h"

namespace qdb {

namespace {

// The size rule holds for every size a definition keeps, also one outside 16 bits.
void CheckDefinitionSize(TFieldType type, int size) {
  // The range is tested before the cast, which keeps only the low 16 bits: 65556 would reach
  // CheckFieldSize as 20, and -1 as 65535.
  if (size < 0 || size > 0xFFFF) DatabaseError(dbmsg::kInvalidFieldSize);
  CheckFieldSize(type, static_cast<uint16_t>(size));
}

}  // namespace

TQDBFieldDef* TQDBFieldDef::Create(TQDBFieldDefs& owner, const std::string& name, TFieldType type,
                                   int size, bool required, const TQDBFieldExtras& extras,
                                   int fieldNo) {
  CheckDefinitionSize(type, size);
  owner.BeginUpdate();
  std::unique_ptr<TQDBFieldDef> def(owner.AddFieldDef());
  def->SetName(name);
  def->dataType_ = type;
  def->size_ = size;
  def->fieldNo_ = fieldNo;
  def->attributes_.Set(faRequired, required);
  def->extras_ = extras;
  owner.EndUpdate();
  return def.release();
}

void TQDBFieldDef::SetFieldNo(int value) {
  fieldNo_ = value;
  Changed(false);
}

void TQDBFieldDef::SetSize(int value) {
  // With no type yet, or with size 0, there is nothing to compare and the value is stored
  // unchecked. A size stored before the type does not last, since SetDataType puts the default in
  // its place.
  if (dataType_ != ftUnknown && value != 0) CheckDefinitionSize(dataType_, value);
  size_ = value;
  Changed(false);
}

void TQDBFieldDef::SetDataType(TFieldType type) {
  dataType_ = type;
  size_ = TFieldDef::DefaultSize(type);
  Changed(false);
}

void TQDBFieldDef::SetAttributes(TFieldAttributes value) {
  attributes_ = value;
  Changed(false);
}

void TQDBFieldDef::SetRequired(bool value) {
  attributes_.Set(faRequired, value);
  Changed(false);
}

void TQDBFieldDef::SetDefaultValue(const std::string& value) {
  extras_.DefaultValue = value;
  Changed(false);
}

void TQDBFieldDef::SetMinValue(const std::string& value) {
  extras_.MinValue = value;
  Changed(false);
}

void TQDBFieldDef::SetMaxValue(const std::string& value) {
  extras_.MaxValue = value;
  Changed(false);
}

void TQDBFieldDef::SetDescription(const std::string& value) {
  extras_.Description = value;
  Changed(false);
}

void TQDBFieldDef::SetCharCase(uint8_t value) {
  extras_.CharCase = value;
  Changed(false);
}

void TQDBFieldDef::SetCompression(uint8_t value) {
  extras_.Compression = value;
  Changed(false);
}

TFieldClass TQDBFieldDef::FieldClass() const {
  const auto* defs = dynamic_cast<const TQDBFieldDefs*>(Collection());
  if (defs == nullptr || defs->DataSet() == nullptr) return nullptr;
  return defs->DataSet()->GetFieldClass(dataType_);
}

TField* TQDBFieldDef::CreateField(TComponent* owner, const std::string& fieldName) const {
  // The platform's definition makes fields; a copy in a collection of the same dataset makes
  // this one.
  const auto* defs = dynamic_cast<const TDefCollection*>(Collection());
  TFieldDefs scratch(defs != nullptr ? defs->DataSet() : nullptr);
  TFieldDef* def = scratch.AddFieldDef();
  // Only what AssignTo copies reaches the field, so the values in extras_ play no part. The copy
  // goes with scratch on return; the field made from it stays.
  AssignTo(def);
  return def->CreateField(owner, fieldName);
}

void TQDBFieldDef::Assign(const TPersistent* source) {
  if (const auto* other = dynamic_cast<const TQDBFieldDef*>(source)) {
    AssignNamed(*other, [&] {
      // Direct writes, not setters: SetDataType would put the type's default over the size copied
      // just before it.
      fieldNo_ = other->fieldNo_;
      size_ = other->size_;
      dataType_ = other->dataType_;
      attributes_ = other->attributes_;
      extras_ = other->extras_;
    });
    return;
  }
  if (const auto* platform = dynamic_cast<const TFieldDef*>(source)) {
    AssignNamed(*platform, [&] {
      fieldNo_ = platform->FieldNo();
      dataType_ = platform->DataType();
      size_ = platform->Size();
      attributes_ = platform->Attributes();
    });
    return;
  }
  TNamedItem::Assign(source);
}

void TQDBFieldDef::AssignTo(TPersistent* dest) const {
  auto* platform = dynamic_cast<TFieldDef*>(dest);
  if (platform == nullptr) {
    TNamedItem::AssignTo(dest);
    return;
  }
  TCollection* owner = platform->Collection();
  // A definition can stand outside any collection, so owner may be null. Otherwise each
  // BeginUpdate needs its EndUpdate on both ways out, or the collection would stay silent about
  // later changes.
  if (owner != nullptr) owner->BeginUpdate();
  try {
    platform->SetFieldNo(fieldNo_);
    platform->SetName(Name());
    platform->SetDataType(dataType_);
    platform->SetSize(size_);
    platform->SetPrecision(0);
    platform->SetAttributes(attributes_);
    platform->SetInternalCalcField(false);
  } catch (...) {
    if (owner != nullptr) owner->EndUpdate();
    throw;
  }
  if (owner != nullptr) owner->EndUpdate();
}

TQDBFieldDef* TQDBFieldDefs::Fill(int position, const std::string& name, TFieldType type,
                                  int size, bool required, const TQDBFieldExtras& extras,
                                  int fieldNo) {
  if (name.empty()) DatabaseError(dbmsg::kFieldNameMissing, DataSet());
  BeginUpdate();
  // Until it is set up, a failure frees the new definition (its destructor leaves the list).
  std::unique_ptr<TQDBFieldDef> def;
  try {
    def.reset(InsertFieldDef(position));
    def->SetFieldNo(fieldNo);
    def->SetName(name);
    // The type goes before the size, because SetDataType stores the default size. A size of 0 then
    // passes SetSize unchecked and replaces that default, so Add without a size ends with Size 0.
    def->SetDataType(type);
    def->SetSize(size);
    def->SetRequired(required);
    def->SetDefaultValue(extras.DefaultValue);
    def->SetMinValue(extras.MinValue);
    def->SetMaxValue(extras.MaxValue);
    def->SetDescription(extras.Description);
    def->SetCharCase(extras.CharCase);
    def->SetCompression(extras.Compression);
  } catch (...) {
    // Freed before EndUpdate, so the collection announces its change without the half-made
    // definition; left to the unwinding, it would go only afterwards.
    def.reset();
    EndUpdate();
    throw;
  }
  EndUpdate();
  return def.release();
}

TQDBFieldDef* TQDBFieldDefs::Add(const std::string& name, TFieldType type, int size,
                                 bool required, const TQDBFieldExtras& extras, int fieldNo) {
  return Fill(Count(), name, type, size, required, extras, fieldNo);
}

TQDBFieldDef* TQDBFieldDefs::Insert(int position, const std::string& name, TFieldType type,
                                    int size, bool required, const TQDBFieldExtras& extras,
                                    int fieldNo) {
  return Fill(position, name, type, size, required, extras, fieldNo);
}

TQDBFieldDef* TQDBFieldDefs::FindDef(const std::string& name) const {
  const int index = IndexOf(name);
  if (index < 0) DatabaseError(FormatText(dbmsg::kFieldNotFound, name.c_str()), DataSet());
  return Items(index);
}

void TQDBFieldDefs::Update() {
  TDataSet* dataset = DataSet();
  if (dataset == nullptr) return;
  // This collection's flag goes to the dataset's definitions first, so that they count as out of
  // date when this one does; after their Update the resulting flag is taken back.
  dataset->FieldDefs().SetUpdated(Updated());
  dataset->FieldDefs().Update();
  SetUpdated(dataset->FieldDefs().Updated());
}

}  // namespace qdb
