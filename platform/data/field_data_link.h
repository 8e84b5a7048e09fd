// TFieldDataLink: the link of a control that shows and edits one field of the current record.
// The control learns of changes through the callbacks, marks its own edits with Modified() and
// gives its value back in OnUpdateData when the dataset asks (before posting).
#pragma once

#include <functional>
#include <string>

#include "platform/data/data_link.h"

class TFieldDataLink : public TDataLink {
 public:
  const std::string& FieldName() const { return field_name_; }
  void SetFieldName(const std::string& name);
  // The field named FieldName while the link is active (nullptr otherwise).
  TField* Field() const { return field_; }
  // Active, not read-only, and the field can be modified.
  bool CanModify() const;
  bool IsModified() const { return modified_; }
  // The control changed its value.
  void Modified() { modified_ = true; }
  // Drops the control's change and shows the field's value again.
  void Reset();

  std::function<void()> OnDataChange;     // show the field's value
  std::function<void()> OnEditingChange;  // Editing changed
  std::function<void()> OnUpdateData;     // put the control's value into Field
  std::function<void()> OnActiveChange;   // Active changed
  std::function<void()> OnFocusControl;   // the control should take the focus

 protected:
  void ActiveChanged() override;
  void EditingChanged() override;
  void FocusControl(TField** field) override;
  void LayoutChanged() override;
  void RecordChanged(TField* field) override;
  void UpdateData() override;

 private:
  void UpdateField();

  std::string field_name_;
  TField* field_ = nullptr;
  bool modified_ = false;
};
