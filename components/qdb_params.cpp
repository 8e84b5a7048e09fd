/*
 * Keeps query parameters and lets entries of one name share a single type, value, null flag and
 * bound flag. Each entry has its own name, but the getters and setters go through Ref(), which
 * finds the first entry of that name and caches it in ref_. TQDBParams::Update clears these
 * caches, so changes to names or to the list must reach it before the next access. Values enter
 * through SetValue or are written directly by Assign, and the conversions to and from engine bytes
 * build on the same accessors.
 */
#include "components/qdb_params.h"

#include <utility>

#include "platform/data/db_errors.h"
#include "platform/data/field.h"
#include "platform/data/fields_blob.h"
#include "platform/data/fields_string.h"
#include "platform/data/params.h"
#include "platform/rtl/component.h"
#include "platform/rtl/file_stream.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/string_utils.h"

namespace qdb {

namespace {

// The platform's derivation, except that a byte array stays untyped here.
TFieldType TypeOfVariant(const Variant& value) {
  return value.Type() == VarType::ByteArray ? ftUnknown : TParam::TypeForValue(value);
}

// A parameter holds binary data as a string of its bytes.
Variant BytesAsString(const Variant& value) {
  const std::vector<uint8_t> bytes = value.AsBytes();
  return Variant(std::string(bytes.begin(), bytes.end()));
}

}  // namespace

// Shares the const version's search and cache; the cast back is sound because this object is not
// const here.
TQDBParam* TQDBParam::Ref() {
  return const_cast<TQDBParam*>(std::as_const(*this).Ref());
}

// With entries "ID", "Qty" and "id", the third resolves to the first. An entry that has no name,
// or stands outside a TQDBParams, resolves to itself. The answer stays cached until Update clears
// it.
const TQDBParam* TQDBParam::Ref() const {
  if (ref_) return ref_;
  auto* params = dynamic_cast<const TQDBParams*>(Collection());
  const TQDBParam* found = params && !name_.empty() ? params->FindParam(name_) : nullptr;
  ref_ = const_cast<TQDBParam*>(found ? found : this);
  return ref_;
}

const TComponent* TQDBParam::OwnerComponent() const {
  auto* params = dynamic_cast<const TQDBParams*>(Collection());
  return params ? params->OwnerComponent() : nullptr;
}

void TQDBParam::SetName(const std::string& value) {
  if (value == name_) return;
  // Renames this entry alone, not the one it refers to. The collection has to hear of it, since
  // the cached references may now point to the wrong entry.
  name_ = value;
  Changed(false);
}

TFieldType TQDBParam::DataType() const {
  return Ref()->dataType_;
}

// Discards the shared value, so the type must be set before the value. The bound flag stays as it
// was.
void TQDBParam::SetDataType(TFieldType value) {
  TQDBParam* target = Ref();
  target->dataType_ = value;
  target->data_ = Variant();
  target->null_ = true;
}

bool TQDBParam::Bound() const {
  return Ref()->bound_;
}

void TQDBParam::SetBound(bool value) {
  Ref()->bound_ = value;
}

bool TQDBParam::IsNull() const {
  const TQDBParam* target = Ref();
  // Both are tested because ReadData stores a null Variant in data_ without setting null_.
  return target->null_ || target->data_.IsClear();
}

void TQDBParam::Clear() {
  TQDBParam* target = Ref();
  target->null_ = true;
  target->data_ = Variant();
}

const Variant& TQDBParam::Value() const {
  return Ref()->data_;
}

// An empty Variant unbinds the parameter. The type is derived from the value while it is still
// ftUnknown; a known type stays and the value is stored unconverted, so a string given to an
// ftInteger parameter remains a string until a getter converts it.
void TQDBParam::SetValue(const Variant& value) {
  TQDBParam* target = Ref();
  target->bound_ = !value.IsEmpty();
  target->null_ = value.IsClear();
  if (target->dataType_ == ftUnknown) target->dataType_ = TypeOfVariant(value);
  target->data_ = value;
}

void TQDBParam::SetTyped(TFieldType type, const Variant& value) {
  // Sets the type directly, so SetValue finds it known and does not derive another. SetDataType's
  // clearing is not needed, as the value is replaced at once.
  Ref()->dataType_ = type;
  SetValue(value);
}

std::string TQDBParam::AsString() const {
  if (IsNull()) return {};
  // Booleans are spelled out here so that the text does not depend on how Variant converts them.
  if (DataType() == ftBoolean) return Value().AsBoolean() ? "True" : "False";
  return Value().AsString();
}

// Null reads as 0, and the getters below likewise answer a zero value, which lets GetData encode a
// null parameter at its type's full size.
int32_t TQDBParam::AsInteger() const {
  return IsNull() ? 0 : Value().AsInteger();
}

int64_t TQDBParam::AsLargeInt() const {
  return IsNull() ? 0 : Value().AsInt64();
}

double TQDBParam::AsFloat() const {
  return IsNull() ? 0 : Value().AsDouble();
}

Currency TQDBParam::AsCurrency() const {
  return IsNull() ? Currency{} : Value().AsCurrency();
}

bool TQDBParam::AsBoolean() const {
  return IsNull() ? false : Value().AsBoolean();
}

TDateTime TQDBParam::AsDateTime() const {
  return IsNull() ? 0 : Value().AsDateTime();
}

// Takes the type from the field and the value from the caller. The type goes first because setting
// it clears the value. A memo field with a Size() above 512 becomes ftString, while one of exactly
// 512 keeps its own type.
void TQDBParam::AssignFieldValue(const TField* field, const Variant& value) {
  if (!field) return;
  const auto* text = dynamic_cast<const TStringField*>(field);
  if (text && text->FixedChar())
    SetDataType(ftFixedChar);
  else if (dynamic_cast<const TMemoField*>(field) && field->Size() > 512)
    SetDataType(ftString);
  else
    SetDataType(field->DataType());
  if (value.IsNull())
    Clear();
  else
    SetValue(value.IsArray() ? BytesAsString(value) : value);
  // Clear leaves the bound flag alone, so this is what makes a null field value count as supplied.
  SetBound(true);
}

void TQDBParam::AssignField(const TField* field) {
  if (!field) return;
  // The value is stored under the present name; the rename follows and moves no data.
  AssignFieldValue(field, field->Value());
  SetName(field->FieldName());
}

void TQDBParam::Assign(const TPersistent* source) {
  if (auto* param = dynamic_cast<const TQDBParam*>(source)) {
    TQDBParam* target = Ref();
    // Written field by field instead of through SetValue, which would work out the bound flag from
    // the value; here the source's own flag is copied. A null source leaves an empty Variant
    // whatever it held.
    target->dataType_ = param->DataType();
    target->data_ = param->IsNull() ? Variant() : param->Value();
    target->null_ = param->IsNull();
    target->bound_ = param->Bound();
    SetName(param->Name());
  } else if (auto* other = dynamic_cast<const TParam*>(source)) {
    TQDBParam* target = Ref();
    target->dataType_ = other->DataType();
    const Variant& value = other->Value();
    const bool null = other->IsNull();
    // A byte array with content becomes a string of its bytes, the form in which this class holds
    // binary data.
    target->data_ = null                                         ? Variant()
                    : value.IsArray() && value.ArrayLength() > 0 ? BytesAsString(value)
                                                                 : value;
    target->null_ = null;
    target->bound_ = other->Bound();
    SetName(other->Name());
  } else if (auto* field = dynamic_cast<const TField*>(source)) {
    AssignField(field);
  } else if (auto* lines = dynamic_cast<const TStringList*>(source)) {
    SetAsMemo(lines->Text());
  } else {
    TCollectionItem::Assign(source);
  }
}

void TQDBParam::AssignTo(TPersistent* dest) const {
  if (auto* field = dynamic_cast<TField*>(dest)) {
    field->SetValue(Value());
  } else if (auto* param = dynamic_cast<TParam*>(dest)) {
    TCollection* collection = param->Collection();
    // Groups the property changes into one update of the destination's collection; a TParam
    // outside any collection has none to notify.
    if (collection) collection->BeginUpdate();
    param->SetDataType(DataType());
    if (IsNull())
      param->Clear();
    else
      param->SetValue(Value());
    param->SetBound(Bound());
    param->SetName(Name());
    if (collection) collection->EndUpdate();
  } else {
    TCollectionItem::AssignTo(dest);
  }
}

void TQDBParam::LoadFromFile(const std::string& fileName, TFieldType blobType) {
  // Opened before the parameter is touched, so an exception from opening the file leaves its type
  // and value as they were.
  TFileStream stream(fileName, TFileMode::fmOpenRead);
  LoadFromStream(stream, blobType);
}

void TQDBParam::SaveToFile(const std::string& fileName) const {
  TFileStream stream(fileName, TFileMode::fmCreate);
  SaveToStream(stream);
}

void TQDBParam::LoadFromStream(TStream& stream, TFieldType blobType) {
  // The type is set first because that clears the value. The whole stream is then read from its
  // start, wherever it stood, and the bytes are kept as a string without conversion.
  SetDataType(blobType);
  stream.SetPosition(0);
  const std::vector<uint8_t> bytes = stream.ReadAll();
  SetValue(Variant(std::string(bytes.begin(), bytes.end())));
}

void TQDBParam::SaveToStream(TStream& stream) const {
  // A null parameter gives an empty text, so no bytes are written for it.
  const std::string text = AsString();
  stream.SetPosition(0);
  stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

TQDBParams::TQDBParams(TComponent* owner) : TCollection(owner), ownerComponent_(owner) {}

std::unique_ptr<TCollectionItem> TQDBParams::CreateItem() {
  return std::make_unique<TQDBParam>();
}

void TQDBParams::Update(TCollectionItem*) {
  // Uses Item, not Items: Items would call Ref and fill the caches again while they are being
  // cleared.
  for (int i = 0; i < Count(); ++i) static_cast<TQDBParam*>(Item(i))->ref_ = nullptr;
}

// Answers the shared entry, not always the one at this position: with "ID", "Qty" and "ID",
// Items(2) is the object at position 0. Code that needs each entry itself calls Item.
TQDBParam* TQDBParams::Items(int index) const {
  return static_cast<TQDBParam*>(Item(index))->Ref();
}

TQDBParam* TQDBParams::CreateParam(TFieldType type, const std::string& name) {
  auto* param = static_cast<TQDBParam*>(Add());
  // Named before it is typed, because SetDataType acts through Ref. If the name already exists,
  // the first entry of that name gets the new type and loses its value.
  param->SetName(name);
  param->SetDataType(type);
  return param;
}

TQDBParam* TQDBParams::FindParam(const std::string& name) const {
  for (int i = 0; i < Count(); ++i) {
    // Must use Item: Items calls Ref, which calls this search again and would recurse without end.
    auto* param = static_cast<TQDBParam*>(Item(i));
    if (SameText(param->Name(), name)) return param;
  }
  return nullptr;
}

TQDBParam* TQDBParams::ParamByName(const std::string& name) const {
  TQDBParam* param = FindParam(name);
  if (!param) DatabaseError(FormatText(dbmsg::kParameterNotFound, name.c_str()), ownerComponent_);
  return param;
}

// One name gives the plain value; "A;B" gives an array of two values in the order of the names. An
// unknown name raises through ParamByName.
Variant TQDBParams::ParamValues(const std::string& names) const {
  if (names.find(';') == std::string::npos) return ParamByName(names)->Value();
  std::vector<Variant> values;
  for (const std::string& name : SplitList(names, ';')) values.push_back(ParamByName(name)->Value());
  return VarArrayOf(std::move(values));
}

void TQDBParams::SetParamValues(const std::string& names, const Variant& values) {
  if (names.find(';') == std::string::npos) {
    ParamByName(names)->SetValue(values);
    return;
  }
  std::vector<TQDBParam*> params;
  // Finds each name before setting a value, so an unknown one raises while the parameters are
  // still unchanged. The values must hold an element for each name, in the same order.
  for (const std::string& name : SplitList(names, ';')) params.push_back(ParamByName(name));
  for (size_t i = 0; i < params.size(); ++i) params[i]->SetValue(values[i]);
}

void TQDBParams::AssignValues(const TQDBParams& source) {
  for (int i = 0; i < source.Count(); ++i) {
    auto* param = static_cast<TQDBParam*>(source.Item(i));
    // Names without a counterpart here are skipped. Assign also copies the name, so the target
    // takes over the source's letter case.
    if (TQDBParam* target = FindParam(param->Name())) target->Assign(param);
  }
}

void TQDBParams::AssignValues(const TParams& source) {
  for (int i = 0; i < source.Count(); ++i)
    if (TQDBParam* target = FindParam(source.Items(i)->Name())) target->Assign(source.Items(i));
}

// Compares position by position, so the same parameters in another order are unequal. Names must
// match in letter case too, unlike in FindParam. Variant types are compared before the values, and
// two empty values count as equal without calling ==.
bool TQDBParams::IsEqual(const TQDBParams& other) const {
  if (Count() != other.Count()) return false;
  for (int i = 0; i < Count(); ++i) {
    auto* a = static_cast<const TQDBParam*>(Item(i));
    auto* b = static_cast<const TQDBParam*>(other.Item(i));
    const Variant& x = a->Value();
    const Variant& y = b->Value();
    if (x.Type() != y.Type() || !(x.IsEmpty() || x == y) || a->Name() != b->Name() ||
        a->DataType() != b->DataType() || a->IsNull() != b->IsNull() || a->Bound() != b->Bound())
      return false;
  }
  return true;
}

}  // namespace qdb
