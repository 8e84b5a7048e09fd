/*
 * Keeps a field and its dataset's field list in step, allows layout changes only while the dataset
 * is closed, and routes values between program and dataset. The typed accessors here raise an
 * access error, apart from assigning a clear Variant, so a field class works through those it
 * overrides. Reads end in GetData or GetTextData, which ask the dataset except while OnValidate
 * runs, when they answer with the pending value. Writes end in SetData; the dataset then uses
 * Validate and Change to run the program's events around the store.
 */
#include "platform/data/field.h"

#include <cstring>

#include "platform/data/dataset.h"
#include "platform/data/db_errors.h"
#include "platform/rtl/application_exception.h"

TField::TField(TComponent* owner) : TComponent(owner) {}

TField::TField(TComponent* owner, TFieldType type, int size)
    : TComponent(owner), data_type_(type), size_(size) {}

TField::~TField() {
  if (dataset_ != nullptr) {
    // An open dataset's links (controls, detail datasets) may hold this field; closing lets
    // them go of it, and the field list may change only while closed anyway.
    if (dataset_->Active()) {
      try {
        dataset_->Close();
      } catch (...) {
        HandleCurrentException();  // nothing may leave a destructor
      }
    }
    // Reached even when Close failed, so the dataset's list never keeps a pointer to the destroyed
    // field.
    dataset_->fields_.Remove(this);
    dataset_ = nullptr;
  }
}

void TField::SetDataSet(TDataSet* dataset) {
  if (dataset == dataset_) return;
  // Both datasets and the name are checked before either list changes, so a refusal leaves the
  // field joined where it was.
  if (dataset_ != nullptr) dataset_->CheckInactive();
  if (dataset != nullptr) {
    dataset->CheckInactive();
    dataset->fields_.CheckFieldName(field_name_);
  }
  if (dataset_ != nullptr) dataset_->fields_.Remove(this);
  dataset_ = dataset;
  if (dataset_ != nullptr) dataset_->fields_.Add(this);
}

void TField::SetFieldName(const std::string& name) {
  if (name == field_name_) return;
  // A field without a dataset takes any name; a clash is then found when SetDataSet joins it.
  if (dataset_ != nullptr) {
    dataset_->CheckInactive();
    dataset_->fields_.CheckFieldName(name);
  }
  field_name_ = name;
}

void TField::SetSize(int size) {
  CheckInactive();
  size_ = size;
}

int TField::Index() const {
  return dataset_ ? dataset_->fields_.IndexOf(this) : -1;
}

void TField::SetFieldKind(TFieldKind kind) {
  // Returning before the check lets the current kind be set again while the dataset is open.
  // SetSize has no such shortcut and refuses even an unchanged size.
  if (kind == field_kind_) return;
  CheckInactive();
  field_kind_ = kind;
}

void TField::SetVisible(bool value) {
  if (value == visible_) return;
  visible_ = value;
  if (dataset_ != nullptr) dataset_->DataEvent(deLayoutChange);
}

const std::string& TField::DisplayLabel() const {
  return display_label_.empty() ? field_name_ : display_label_;
}

void TField::SetDisplayLabel(const std::string& label) {
  // A label equal to the name is stored as empty, so the caption keeps following the name. With
  // name "QTY" and label "QTY" nothing is stored, and after a rename to "AMOUNT" DisplayLabel
  // returns "AMOUNT".
  display_label_ = label == field_name_ ? std::string() : label;
  if (dataset_ != nullptr) dataset_->DataEvent(deLayoutChange);
}

void TField::SetLookupDataSet(TDataSet* dataset) {
  if (dataset == lookup_dataset_) return;
  CheckInactive();
  // The lookup dataset is not owned and may be destroyed before this field. The free notification
  // brings its removal to Notification, which clears the pointer.
  if (lookup_dataset_ != nullptr) RemoveFreeNotification(lookup_dataset_);
  lookup_dataset_ = dataset;
  if (dataset != nullptr) FreeNotification(dataset);
}

void TField::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == TOperation::opRemove && component == lookup_dataset_) lookup_dataset_ = nullptr;
}

void TField::CheckInactive() const {
  if (dataset_ != nullptr) dataset_->CheckInactive();
}

void TField::AccessError(const char* type_name) const {
  DatabaseError(FormatText(dbmsg::kFieldAccessError, DisplayName().c_str(), type_name));
}

void TField::RangeError(const std::string& value, const std::string& min,
                        const std::string& max) const {
  DatabaseError(FormatText(dbmsg::kFieldRangeError, value.c_str(), DisplayName().c_str(),
                           min.c_str(), max.c_str()));
}

// The base accessors: only what every field can do. Field classes override the ones their
// type supports.
Variant TField::AsVariant() const {
  // AccessError never returns, so the accessors that follow need no return value after it.
  AccessError("Variant");
}
void TField::SetAsVariant(const Variant& value) {
  if (value.IsClear())
    Clear();
  else
    AccessError("Variant");
}
std::string TField::AsString() const {
  AccessError("String");
}
void TField::SetAsString(const std::string&) {
  AccessError("String");
}
int32_t TField::AsInteger() const {
  AccessError("Integer");
}
void TField::SetAsInteger(int32_t) {
  AccessError("Integer");
}
int64_t TField::AsLargeInt() const {
  AccessError("LargeInt");
}
void TField::SetAsLargeInt(int64_t) {
  AccessError("LargeInt");
}
double TField::AsFloat() const {
  AccessError("Float");
}
void TField::SetAsFloat(double) {
  AccessError("Float");
}
Currency TField::AsCurrency() const {
  AccessError("Currency");
}
void TField::SetAsCurrency(Currency) {
  AccessError("Currency");
}
bool TField::AsBoolean() const {
  AccessError("Boolean");
}
void TField::SetAsBoolean(bool) {
  AccessError("Boolean");
}
TDateTime TField::AsDateTime() const {
  AccessError("DateTime");
}
void TField::SetAsDateTime(TDateTime) {
  AccessError("DateTime");
}
std::vector<uint8_t> TField::AsBytes() const {
  AccessError("Bytes");
}
void TField::SetAsBytes(const std::vector<uint8_t>&) {
  AccessError("Bytes");
}

std::string TField::GetText(bool display_text) const {
  (void)display_text;
  return AsString();
}

std::string TField::Text() const {
  // The handler replaces GetText entirely. The text starts empty rather than with the field's
  // value, so a handler that leaves it alone produces empty text.
  if (OnGetText) {
    std::string text;
    OnGetText(const_cast<TField*>(this), text, false);
    return text;
  }
  return GetText(false);
}

void TField::SetText(const std::string& text) {
  if (OnSetText)
    OnSetText(this, text);
  else
    SetTextValue(text);
}

std::string TField::DisplayText() const {
  if (OnGetText) {
    std::string text;
    OnGetText(const_cast<TField*>(this), text, true);
    return text;
  }
  return GetText(true);
}

bool TField::IsNull() const {
  // A null buffer only asks whether a value exists, so no native size is needed. Inside OnValidate
  // the answer is about the pending value.
  return !GetData(nullptr);
}

TDataSet& TField::CheckedDataSet() const {
  if (dataset_ == nullptr)
    DatabaseError(FormatText(dbmsg::kFieldHasNoDataSet, DisplayName().c_str()));
  return *dataset_;
}

Variant TField::OldValue() const {
  return CheckedDataSet().GetStateFieldValue(dsOldValue, const_cast<TField*>(this));
}
Variant TField::NewValue() const {
  return CheckedDataSet().GetStateFieldValue(dsNewValue, const_cast<TField*>(this));
}
void TField::SetNewValue(const Variant& value) {
  CheckedDataSet().SetStateFieldValue(dsNewValue, this, value);
}
Variant TField::CurValue() const {
  return CheckedDataSet().GetStateFieldValue(dsCurValue, const_cast<TField*>(this));
}

bool TField::CanModify() const {
  if (read_only_ || dataset_ == nullptr) return false;
  // A calculated field, for example, gives false here even when it is not read-only and its
  // dataset can be modified.
  if (field_kind_ != fkData && field_kind_ != fkLookup && field_kind_ != fkInternalCalc)
    return false;
  return dataset_->CanModify();
}

bool TField::IsIndexField() const {
  return dataset_ != nullptr && dataset_->GetIsIndexField(const_cast<TField*>(this));
}

void TField::FocusControl() {
  if (dataset_ == nullptr) return;
  // The event carries the address of this local pointer so that a link can set it to nullptr when
  // it takes the focus; links asked later then find no match. The address is valid only until
  // DataEvent returns, so a receiver must not keep it.
  TField* field = this;
  dataset_->DataEvent(deFocusControl, reinterpret_cast<intptr_t>(&field));
}

void TField::Assign(const TPersistent* source) {
  if (source == nullptr) {
    Clear();
    return;
  }
  const auto* other = dynamic_cast<const TField*>(source);
  if (other == nullptr) {
    TComponent::Assign(source);
    return;
  }
  // Only the value is taken over; name, size and presentation stay as they are. It travels as a
  // Variant, so both field classes must support the Variant accessors.
  SetValue(other->Value());
}

bool TField::GetData(void* buffer) const {
  TDataSet& dataset = CheckedDataSet();
  // An OnValidate handler has to see the value about to be stored, not the one in the record, so
  // the dataset is not asked. When the pending value is null, the caller's buffer is left
  // untouched. Otherwise it must have room for DataSize() bytes.
  if (validating_) {
    if (validate_buffer_ == nullptr) return false;
    if (buffer != nullptr) std::memcpy(buffer, validate_buffer_, DataSize());
    return true;
  }
  return dataset.GetFieldData(const_cast<TField*>(this), buffer);
}

bool TField::GetTextData(std::string& value) const {
  TDataSet& dataset = CheckedDataSet();
  if (validating_) {
    if (validate_buffer_ == nullptr) {
      value.clear();
      return false;
    }
    const char* text = static_cast<const char*>(validate_buffer_);
    // Pending text may fill its buffer without a terminator, so the scan stops at DataSize(). With
    // a DataSize() of 21 and "ABC" followed by a zero byte, value gets 3 characters.
    value.assign(text, strnlen(text, static_cast<size_t>(DataSize())));
    return true;
  }
  return dataset.GetFieldText(const_cast<TField*>(this), value);
}

void TField::SetData(const void* buffer) {
  CheckedDataSet().SetFieldData(this, buffer);
}

void TField::Validate(const void* buffer) {
  if (!OnValidate) return;
  validating_ = true;
  // The buffer is not copied, so the caller must keep it alive until OnValidate returns.
  validate_buffer_ = buffer;
  try {
    OnValidate(this);
  } catch (...) {
    // A handler rejects a value by throwing. Without this reset, later reads would still be
    // answered from a buffer the caller may have released.
    validating_ = false;
    validate_buffer_ = nullptr;
    throw;
  }
  validating_ = false;
  validate_buffer_ = nullptr;
}

void TField::Change() {
  if (OnChange) OnChange(this);
}
