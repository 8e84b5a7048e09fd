/*
 * Stores each parameter's value as a variant beside a separately kept type and bound flag, and
 * finds parameters by name in their collection. Values are kept as given, not converted to the
 * parameter's type; conversion happens when a typed reader asks for it. Functions taking a list of
 * names go through ParamByName, so an unknown name raises, while AssignValues uses FindParam and
 * passes over it.
 */
#include "platform/data/params.h"

#include "platform/data/db_errors.h"
#include "platform/data/field.h"
#include "platform/data/fields_string.h"
#include "platform/rtl/component.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/string_utils.h"

TFieldType TParam::TypeForValue(const Variant& value) {
  switch (value.Type()) {
    case VarType::ShortInt:
    case VarType::Byte:
    case VarType::SmallInt:
      return ftSmallint;
    case VarType::Integer:
    case VarType::LongWord:
      return ftInteger;
    case VarType::Double:
      return ftFloat;
    case VarType::Currency:
      return ftBCD;
    case VarType::Date:
      return ftDateTime;
    case VarType::String:
      return ftString;
    case VarType::Boolean:
      return ftBoolean;
    case VarType::Word:
      return ftWord;
    case VarType::Int64:
      return ftLargeint;
    case VarType::ByteArray:
      return ftBlob;
    default:
      // Leaves the type open, so a later value can still settle it in SetValue.
      return ftUnknown;
  }
}

void TParam::SetName(const std::string& name) {
  if (name == name_) return;
  name_ = name;
  Changed(false);
}

void TParam::SetDataType(TFieldType type) {
  // There is no test for an equal type: setting the current type again also empties the value. The
  // bound flag is left as it was.
  data_type_ = type;
  value_ = Variant();
  Changed(false);
}

void TParam::SetValue(const Variant& value) {
  // Null counts as a value and binds; only an unassigned variant unbinds.
  bound_ = !value.IsEmpty();
  // The type is settled once: 5 stored in a new parameter makes it ftInteger, and a text stored
  // later through SetValue leaves it ftInteger.
  if (data_type_ == ftUnknown) data_type_ = TypeForValue(value);
  value_ = value;
}

void TParam::SetTyped(TFieldType type, const Variant& value) {
  data_type_ = type;
  SetValue(value);
}

std::string TParam::AsString() const {
  if (IsNull()) return {};
  // Goes by the parameter's type, not the variant's, so a value of another kind in an ftBoolean
  // parameter also reads as "True" or "False".
  if (data_type_ == ftBoolean) return value_.AsBoolean() ? "True" : "False";
  return value_.AsString();
}

std::vector<uint8_t> TParam::AsBlob() const {
  return IsNull() ? std::vector<uint8_t>() : value_.AsBytes();
}
int32_t TParam::AsInteger() const {
  return IsNull() ? 0 : value_.AsInteger();
}
int64_t TParam::AsLargeInt() const {
  return IsNull() ? 0 : value_.AsInt64();
}
double TParam::AsFloat() const {
  return IsNull() ? 0 : value_.AsDouble();
}
Currency TParam::AsCurrency() const {
  return IsNull() ? Currency{} : value_.AsCurrency();
}
bool TParam::AsBoolean() const {
  return IsNull() ? false : value_.AsBoolean();
}
TDateTime TParam::AsDateTime() const {
  return IsNull() ? 0 : value_.AsDateTime();
}

void TParam::AssignFieldValue(const TField* field, const Variant& value) {
  if (field == nullptr) return;
  const auto* text = dynamic_cast<const TStringField*>(field);
  data_type_ = text != nullptr && text->FixedChar() ? ftFixedChar : field->DataType();
  // Unlike SetValue, this binds even when the value is unassigned: it is stored as Null, so an
  // empty field is passed on as a real null.
  value_ = value.IsClear() ? Variant::Null() : value;
  bound_ = true;
}

void TParam::AssignField(const TField* field) {
  if (field == nullptr) return;
  AssignFieldValue(field, field->Value());
  SetName(field->FieldName());
}

void TParam::Assign(const TPersistent* source) {
  if (const auto* other = dynamic_cast<const TParam*>(source)) {
    // Copied member by member, since SetValue would work out the bound flag anew instead of taking
    // the source's.
    data_type_ = other->data_type_;
    value_ = other->IsNull() ? Variant::Null() : other->value_;
    bound_ = other->bound_;
    param_type_ = other->param_type_;
    size_ = other->size_;
    SetName(other->name_);
  } else if (const auto* field = dynamic_cast<const TField*>(source)) {
    AssignField(field);
  } else if (const auto* lines = dynamic_cast<const TStringList*>(source)) {
    SetAsMemo(lines->Text());
  } else {
    TCollectionItem::Assign(source);
  }
}

void TParam::AssignTo(TPersistent* dest) const {
  if (auto* field = dynamic_cast<TField*>(dest))
    field->SetValue(value_);
  else
    TCollectionItem::AssignTo(dest);
}

TParam* TParams::CreateParam(TFieldType type, const std::string& name, TParamType param_type) {
  TParam* param = AddParameter();
  param->SetName(name);
  param->SetDataType(type);
  param->SetParamType(param_type);
  return param;
}

TParam* TParams::FindParam(const std::string& name) const {
  for (int i = 0; i < Count(); ++i)
    if (SameText(Items(i)->Name(), name)) return Items(i);
  return nullptr;
}

TParam* TParams::ParamByName(const std::string& name) const {
  TParam* param = FindParam(name);
  if (param == nullptr)
    DatabaseError(FormatText(dbmsg::kParameterNotFound, name.c_str()),
                  dynamic_cast<const TComponent*>(Owner()));
  return param;
}

void TParams::GetParamList(std::vector<TParam*>& list, const std::string& names) const {
  list.clear();
  // The names are resolved in list order; an unknown one raises and leaves the list holding those
  // found before it.
  for (const std::string& name : SplitList(names, ';')) list.push_back(ParamByName(name));
}

Variant TParams::ParamValues(const std::string& names) const {
  // A single name gives the bare value, not an array of one element; SetParamValues makes the same
  // distinction.
  if (names.find(';') == std::string::npos) return ParamByName(std::string(Trim(names)))->Value();
  std::vector<TParam*> params;
  GetParamList(params, names);
  std::vector<Variant> values;
  for (TParam* param : params) values.push_back(param->Value());
  return VarArrayOf(std::move(values));
}

void TParams::SetParamValues(const std::string& names, const Variant& values) {
  if (names.find(';') == std::string::npos) {
    ParamByName(std::string(Trim(names)))->SetValue(values);
    return;
  }
  std::vector<TParam*> params;
  // All names are resolved before the first value is stored, so an unknown name changes nothing.
  // `values` must hold at least one element per name; "A;B" reads elements 0 and 1.
  GetParamList(params, names);
  for (size_t i = 0; i < params.size(); ++i) params[i]->SetValue(values[i]);
}

void TParams::AssignValues(const TParams& source) {
  // When the source holds a name twice, both go to the same target and the later one wins. Assign
  // also brings over type, bound state and the source's spelling of the name.
  for (int i = 0; i < source.Count(); ++i)
    if (TParam* target = FindParam(source.Items(i)->Name())) target->Assign(source.Items(i));
}

bool TParams::IsEqual(const TParams& other) const {
  if (Count() != other.Count()) return false;
  for (int i = 0; i < Count(); ++i) {
    const TParam* a = Items(i);
    const TParam* b = other.Items(i);
    // Pairs are matched by position, and names must agree in case, unlike in FindParam. The
    // variant types are compared as well, so an integer 1 and a float 1.0 differ. Parameter type
    // and size do not count.
    if (a->Name() != b->Name() || a->DataType() != b->DataType() || a->IsNull() != b->IsNull() ||
        a->Bound() != b->Bound() || a->Value().Type() != b->Value().Type() ||
        !(a->Value() == b->Value()))
      return false;
  }
  return true;
}
