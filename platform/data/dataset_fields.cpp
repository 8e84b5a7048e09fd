// TDataSet: fields — definitions, making and binding fields, access by name, calculated and
// lookup fields, and field access in the temporary states.
#include <algorithm>
#include <array>
#include <vector>

#include "platform/data/dataset.h"
#include "platform/data/db_errors.h"
#include "platform/rtl/string_utils.h"

// Ties field objects to the columns of the dataset and moves values between them and record
// buffers. BindFields gives each field either a column number or a place in the calculated area
// behind the record. From then on the dataset's state decides which buffer a field reads, through
// GetActiveRecordBuffer, and whether it may be written, through CheckFieldWrite. Temporary states
// switch both for the length of a scope.
void TDataSet::InitFieldDefs() {
  if (IsCursorOpen()) {
    InternalInitFieldDefs();
    return;
  }
  // The cursor is opened just to learn the definitions and is closed again on success and failure
  // alike.
  OpenCursor(true);
  try {
    InternalInitFieldDefs();
  } catch (...) {
    CloseCursor();
    throw;
  }
  CloseCursor();
}

void TDataSet::CreateFields() {
  for (int i = 0; i < field_defs_->Count(); ++i) {
    TFieldDef* def = field_defs_->Items(i);
    if (def->DataType() == ftUnknown || def->Attributes().Contains(faHiddenCol)) continue;
    def->CreateField(this);
  }
  // Records that the fields were made from the definitions; DestroyFields resets it.
  default_fields_ = true;
}

void TDataSet::DestroyFields() {
  // A copy is walked because each removal changes fields_ during the loop.
  const std::vector<TField*> fields(fields_.begin(), fields_.end());
  for (TField* field : fields) {
    field->dataset_ = nullptr;
    fields_.Remove(field);
    delete field;
  }
  default_fields_ = false;
}

namespace {

// Groups types that may stand in for each other when a field is bound: an ftInteger field fits an
// ftAutoInc column, both 2, but not an ftFloat one, which is 3. Types without a group get 100 plus
// their own number, so they match only themselves and cannot collide with groups 1 to 4.
int TypeFamily(TFieldType type) {
  switch (type) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftGuid:
      return 1;
    case ftInteger:
    case ftAutoInc:
      return 2;
    case ftFloat:
    case ftCurrency:
      return 3;
    default:
      return IsBlobType(type) ? 4 : 100 + type;
  }
}

bool SizedByDefinition(TFieldType type) {
  return TypeFamily(type) == 1 || type == ftBytes || type == ftVarBytes;
}

}  // namespace

void TDataSet::BindFields(bool binding) {
  // The calculated area is laid out afresh on each call; after unbinding its size is zero.
  calc_fields_size_ = 0;
  for (TField* field : fields_) {
    if (!binding) {
      if (field->FieldKind() == fkData || field->FieldKind() == fkInternalCalc)
        field->field_no_ = 0;
      continue;
    }
    const TFieldKind kind = field->FieldKind();
    TFieldDef* def = nullptr;
    if (kind == fkData || kind == fkInternalCalc) {
      const int index = field_defs_->IndexOf(field->FieldName());
      // A data field must have a column. An internally calculated field without one is no error
      // and gets a place in the calculated area further down.
      if (index >= 0)
        def = field_defs_->Items(index);
      else if (kind == fkData)
        DatabaseError(FormatText(dbmsg::kFieldNotFound, field->DisplayName().c_str()), this);
    }
    if (def != nullptr) {
      if (TypeFamily(field->DataType()) != TypeFamily(def->DataType()))
        DatabaseError(FormatText(dbmsg::kFieldTypeMismatch, field->DisplayName().c_str(),
                                 FieldTypeName(field->DataType()), FieldTypeName(def->DataType())),
                      this);
      // The dataset copies DataSize bytes for a field; a size other than the column's would
      // read or write past the value.
      if (SizedByDefinition(def->DataType()) && field->Size() != def->Size())
        DatabaseError(FormatText(dbmsg::kFieldSizeMismatch, field->DisplayName().c_str(),
                                 def->Size(), field->Size()),
                      this);
      field->field_no_ = def->FieldNo();
      continue;
    }
    if (kind == fkLookup) {
      // A lookup field needs another dataset, key fields on both sides and a result field. A
      // dataset cannot look up in itself.
      if (field->LookupDataSet() == nullptr || field->LookupDataSet() == this ||
          field->KeyFields().empty() || field->LookupKeyFields().empty() ||
          field->LookupResultField().empty())
        DatabaseError(FormatText(dbmsg::kLookupInfoError, field->DisplayName().c_str()), this);
    }
    if (kind == fkAggregate) {
      field->field_no_ = 0;
      continue;
    }
    // Calculated, lookup and internally calculated fields without a column: a flag byte and
    // the native value in the buffer's calculated area.
    field->field_no_ = -1;
    // Places follow one another in field order: data sizes 4 and 8 give offsets 0 and 5 and a
    // total of 14, counting one flag byte each.
    field->offset_ = calc_fields_size_;
    calc_fields_size_ += field->DataSize() + 1;
  }
}

TField* TDataSet::FieldByName(const std::string& name) const {
  return fields_.FieldByName(name);
}

void TDataSet::GetFieldList(std::vector<TField*>& list, const std::string& names) const {
  list.clear();
  for (const std::string& name : SplitList(names, ';')) list.push_back(FieldByName(name));
}

// One name gives the plain value; several names separated by semicolons give an array in the order
// of the names.
Variant TDataSet::FieldValues(const std::string& names) const {
  if (names.find(';') == std::string::npos) return FieldByName(std::string(Trim(names)))->Value();
  std::vector<TField*> fields;
  GetFieldList(fields, names);
  std::vector<Variant> values;
  for (TField* field : fields) values.push_back(field->Value());
  return VarArrayOf(std::move(values));
}

void TDataSet::SetFieldValues(const std::string& names, const Variant& values) {
  if (names.find(';') == std::string::npos) {
    FieldByName(std::string(Trim(names)))->SetValue(values);
    return;
  }
  std::vector<TField*> fields;
  GetFieldList(fields, names);
  // The array must hold a value for each name, in the same order.
  for (size_t i = 0; i < fields.size(); ++i) fields[i]->SetValue(values[i]);
}

void TDataSet::CalculateFields(TRecordBuffer buffer) {
  // While this object lives, field access goes to the given buffer, not to the active record.
  TempState calculating(*this, dsCalcFields, buffer);
  ClearCalcFields(buffer);
  // Lookups are filled before the event runs, so its handlers can use the looked-up values.
  for (TField* field : fields_)
    if (field->FieldKind() == fkLookup) CalculateLookup(field);
  DoOnCalcFields();
}

void TDataSet::CalculateLookup(TField* field) {
  TDataSet* source = field->LookupDataSet();
  if (source == nullptr || !source->Active()) return;
  const Variant keys = FieldValues(field->KeyFields());
  if (keys.IsNull()) return;
  // One null part is enough to skip the search. The calculated area was cleared beforehand, so the
  // field simply stays empty.
  for (size_t i = 0; i < keys.ArrayLength(); ++i)
    if (keys[i].IsNull()) return;
  const Variant value = source->Lookup(field->LookupKeyFields(), keys, field->LookupResultField());
  if (!value.IsClear()) field->SetValue(value);
}

void TDataSet::CheckFieldWrite(TField* field) {
  switch (state_) {
    case dsEdit:
    case dsInsert:
    case dsSetKey:
    case dsCalcFields:
    case dsFilter:
    case dsNewValue:
    case dsInternalCalc:
      break;
    default:
      DatabaseError(dbmsg::kNotEditing, this);
  }
  if (field->FieldNo() <= 0) return;  // calculated values are written in any of those states
  // While calculating, only fields without a column may be written; the stored values of the
  // record are read-only then.
  if (state_ == dsCalcFields) DatabaseError(dbmsg::kNotEditing, this);
  // Read-only protects stored values, so search keys and filter values may still be set on such a
  // field.
  if (field->ReadOnly() && state_ != dsSetKey && state_ != dsFilter)
    DatabaseError(FormatText(dbmsg::kFieldReadOnly, field->DisplayName().c_str()), this);
}

// Returns the buffer that field access works on in the present state, or null when there is no
// record to read.
TRecordBuffer TDataSet::GetActiveRecordBuffer() {
  switch (state_) {
    case dsBrowse:
    case dsBlockRead:
    case dsNewValue:  // an empty dataset has only the spare buffer, which holds no record
      return IsEmpty() ? nullptr : ActiveBuffer();
    case dsEdit:
    case dsInsert:
      // No test for emptiness: Insert and Append have put the new record into the window before
      // this state is set.
      return ActiveBuffer();
    case dsCalcFields:
      return calc_buffer_;
    case dsFilter:
      return filter_buffer_;
    default:
      return nullptr;
  }
}

bool TDataSet::GetFieldData(int field_no, void* buffer) {
  TField* field = FieldByNumber(field_no);
  return field != nullptr && GetFieldData(field, buffer);
}

bool TDataSet::GetFieldText(TField* field, std::string& value) {
  // One byte beyond the native form, so that the text ends in a zero however it was read; on
  // the stack unless the field is long, and the value then copied at its own length.
  const size_t size = static_cast<size_t>(field->DataSize()) + 1;
  std::array<char, 512> small;
  std::vector<char> large;
  char* buffer = small.data();
  // A data size of 511 needs 512 bytes and still fits on the stack; 512 needs 513 and goes to the
  // heap.
  if (size > small.size()) {
    large.assign(size, '\0');
    buffer = large.data();
  } else {
    std::fill_n(buffer, size, '\0');
  }
  if (!GetFieldData(field, buffer)) {
    value.clear();
    return false;
  }
  // Copies up to the first zero byte, so unused space after a shorter text is left out.
  value.assign(buffer);
  return true;
}

// Reads the field as it appears in another state. The temporary state ends with the scope, also
// when reading raises an error.
Variant TDataSet::GetStateFieldValue(TDataSetState state, TField* field) {
  TempState reading(*this, state);
  return field->Value();
}

void TDataSet::SetStateFieldValue(TDataSetState state, TField* field, const Variant& value) {
  TempState writing(*this, state);
  field->SetValue(value);
}

std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  (void)field;
  (void)mode;
  return nullptr;
}

int TDataSet::GetBlobFieldData(int field_no, std::vector<uint8_t>& buffer) {
  TField* field = FieldByNumber(field_no);
  std::unique_ptr<TStream> stream = field ? CreateBlobStream(field, bmRead) : nullptr;
  // Returns 0 for an unknown field number or when no stream is available, and leaves the caller's
  // buffer as it was.
  if (!stream) return 0;
  // Rewinds first, so the whole value is read wherever the stream was positioned on creation.
  stream->SetPosition(0);
  buffer = stream->ReadAll();
  return static_cast<int>(buffer.size());
}
