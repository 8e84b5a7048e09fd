/*
 * Ties a control to one named field by turning dataset events into callbacks and tracking whether
 * the control holds input not yet handed over. A new name, active state or layout leads to
 * UpdateField, which looks the field up again.
 */
#include "platform/data/field_data_link.h"

#include "platform/data/dataset.h"

void TFieldDataLink::SetFieldName(const std::string& name) {
  if (name == field_name_) return;
  field_name_ = name;
  UpdateField();
}

bool TFieldDataLink::CanModify() const {
  return !ReadOnly() && field_ != nullptr && field_->CanModify();
}

void TFieldDataLink::Reset() {
  modified_ = false;
  if (OnDataChange) OnDataChange();
}

void TFieldDataLink::UpdateField() {
  field_ = Active() && !field_name_.empty() ? DataSet()->FieldByName(field_name_) : nullptr;
  modified_ = false;
  if (OnDataChange) OnDataChange();
}

void TFieldDataLink::ActiveChanged() {
  // The field is resolved first, so OnActiveChange already sees the new Field().
  UpdateField();
  if (OnActiveChange) OnActiveChange();
}

void TFieldDataLink::EditingChanged() {
  if (OnEditingChange) OnEditingChange();
}

void TFieldDataLink::FocusControl(TField** field) {
  if (field == nullptr || *field == nullptr || *field != field_) return;
  *field = nullptr;
  if (OnFocusControl) OnFocusControl();
}

void TFieldDataLink::LayoutChanged() {
  UpdateField();
}

void TFieldDataLink::RecordChanged(TField* field) {
  // A null field stands for the whole record, so it concerns this link too.
  if (field != nullptr && field != field_) return;
  modified_ = false;
  if (OnDataChange) OnDataChange();
}

void TFieldDataLink::UpdateData() {
  if (!modified_) return;
  if (OnUpdateData) OnUpdateData();
  // Cleared only after the handler returns; if it throws, the input stays marked as modified.
  modified_ = false;
}
