#include "components/qdb_params.h"

#include <utility>

#include "platform/data/db_errors.h"
#include "platform/data/params.h"
#include "platform/rtl/component.h"
#include "platform/rtl/string_utils.h"

namespace qdb {

namespace {

// The platform's derivation, except that a byte array stays untyped here.
TFieldType TypeOfVariant(const Variant& value) {
  return value.Type() == VarType::ByteArray ? ftUnknown : TParam::TypeForValue(value);
}

}  // namespace

TQDBParam* TQDBParam::Ref() {
  return const_cast<TQDBParam*>(std::as_const(*this).Ref());
}

const TQDBParam* TQDBParam::Ref() const {
  if (ref_) return ref_;
  auto* params = dynamic_cast<const TQDBParams*>(Collection());
  const TQDBParam* found = params && !name_.empty() ? params->FindParam(name_) : nullptr;
  ref_ = const_cast<TQDBParam*>(found ? found : this);
  return ref_;
}

void TQDBParam::SetName(const std::string& value) {
  if (value == name_) return;
  name_ = value;
  Changed(false);
}

TFieldType TQDBParam::DataType() const {
  return Ref()->dataType_;
}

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

void TQDBParam::SetValue(const Variant& value) {
  TQDBParam* target = Ref();
  target->bound_ = !value.IsEmpty();
  target->null_ = value.IsClear();
  if (target->dataType_ == ftUnknown) target->dataType_ = TypeOfVariant(value);
  target->data_ = value;
}

void TQDBParam::SetTyped(TFieldType type, const Variant& value) {
  TQDBParam* target = Ref();
  if (target->dataType_ != type) target->dataType_ = type;
  SetValue(value);
}

std::string TQDBParam::AsString() const {
  if (IsNull()) return {};
  if (DataType() == ftBoolean) return Value().AsBoolean() ? "True" : "False";
  return Value().AsString();
}

int32_t TQDBParam::AsInteger() const {
  return IsNull() ? 0 : Value().AsInteger();
}

int64_t TQDBParam::AsLargeInt() const {
  return IsNull() ? 0 : Value().AsInt64();
}

double TQDBParam::AsFloat() const {
  return IsNull() ? 0 : Value().AsDouble();
}

bool TQDBParam::AsBoolean() const {
  return IsNull() ? false : Value().AsBoolean();
}

TDateTime TQDBParam::AsDateTime() const {
  return IsNull() ? 0 : Value().AsDateTime();
}

void TQDBParam::Assign(const TPersistent* source) {
  if (auto* param = dynamic_cast<const TQDBParam*>(source)) {
    TQDBParam* target = Ref();
    target->dataType_ = param->DataType();
    target->data_ = param->IsNull() ? Variant() : param->Value();
    target->null_ = param->IsNull();
    target->bound_ = param->Bound();
    SetName(param->Name());
    return;
  }
  TCollectionItem::Assign(source);
}

TQDBParams::TQDBParams(TComponent* owner) : TCollection(owner), ownerComponent_(owner) {}

std::unique_ptr<TCollectionItem> TQDBParams::CreateItem() {
  return std::make_unique<TQDBParam>();
}

void TQDBParams::Update(TCollectionItem*) {
  for (int i = 0; i < Count(); ++i) static_cast<TQDBParam*>(Item(i))->ref_ = nullptr;
}

TQDBParam* TQDBParams::Items(int index) const {
  return static_cast<TQDBParam*>(Item(index))->Ref();
}

TQDBParam* TQDBParams::CreateParam(TFieldType type, const std::string& name) {
  auto* param = static_cast<TQDBParam*>(Add());
  param->SetName(name);
  param->SetDataType(type);
  return param;
}

TQDBParam* TQDBParams::FindParam(const std::string& name) const {
  for (int i = 0; i < Count(); ++i) {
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

}  // namespace qdb
