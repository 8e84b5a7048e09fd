/*
 * Keeps a dataset's fields as plain pointers in the order they joined and searches them linearly.
 * TField drives it: SetDataSet checks the name here before calling Remove and Add, and the
 * destructor calls Remove. Both report the change to the dataset as an event.
 */
#include "platform/data/fields.h"

#include <algorithm>

#include "platform/data/dataset.h"
#include "platform/data/db_errors.h"
#include "platform/rtl/string_utils.h"

TField* TFields::Fields(int index) const {
  if (index < 0 || index >= Count()) throw EListError("Field index out of range");
  return list_[index];
}

int TFields::IndexOf(const TField* field) const {
  const auto it = std::find(list_.begin(), list_.end(), field);
  return it == list_.end() ? -1 : static_cast<int>(it - list_.begin());
}

TField* TFields::FindField(const std::string& name) const {
  for (TField* field : list_)
    if (SameText(field->FieldName(), name)) return field;
  return nullptr;
}

TField* TFields::FieldByName(const std::string& name) const {
  TField* field = FindField(name);
  if (field == nullptr) DatabaseError(FormatText(dbmsg::kFieldNotFound, name.c_str()), dataset_);
  return field;
}

TField* TFields::FieldByNumber(int field_no) const {
  // Fields start with number 0, so several may share it; the first match in list order is
  // returned.
  for (TField* field : list_)
    if (field->FieldNo() == field_no) return field;
  return nullptr;
}

void TFields::GetFieldNames(TStringList& list) const {
  list.BeginUpdate();
  list.Clear();
  for (TField* field : list_) list.Add(field->FieldName());
  list.EndUpdate();
}

void TFields::CheckFieldName(const std::string& name) const {
  // Fields without a name may stand side by side in one dataset.
  if (name.empty()) return;
  if (FindField(name) != nullptr)
    DatabaseError(FormatText(dbmsg::kDuplicateFieldName, name.c_str()), dataset_);
}

void TFields::Add(TField* field) {
  // Nothing is checked here; the caller must have run CheckFieldName first.
  list_.push_back(field);
  if (dataset_ != nullptr) dataset_->DataEvent(deFieldListChange);
}

void TFields::Remove(TField* field) {
  const auto it = std::find(list_.begin(), list_.end(), field);
  // Removing a field that is not listed does nothing and sends no event.
  if (it == list_.end()) return;
  list_.erase(it);
  // A dataset under destruction may be losing the fields it owns and should no longer react to
  // list changes.
  if (dataset_ != nullptr && !dataset_->Destroying()) dataset_->DataEvent(deFieldListChange);
}
