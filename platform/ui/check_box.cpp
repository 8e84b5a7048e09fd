/*
 * Carries a check mark between a field and the box: link events redraw it, and a user's click
 * begins an edit, toggles, marks the change and commits in that order.
 */
#include "platform/ui/check_box.h"

#include "platform/data/field.h"

TDBCheckBox::TDBCheckBox(QWidget* parent) : QCheckBox(parent) {
  link_.OnDataChange = [this] { ShowField(); };
  link_.OnActiveChange = [this] { ShowField(); };
  link_.OnUpdateData = [this] {
    TField* field = Field();
    if (field == nullptr) return;
    if (field->DataType() == ftBoolean)
      field->SetAsBoolean(isChecked());
    else
      field->SetText(isChecked() ? value_checked_ : value_unchecked_);
  };
  link_.OnFocusControl = [this] { setFocus(Qt::OtherFocusReason); };
}

void TDBCheckBox::ShowField() {
  if (!Bound()) return;
  TField* field = Field();
  bool checked = false;
  if (field != nullptr && !field->IsNull())
    checked = field->DataType() == ftBoolean ? field->AsBoolean()
                                             : field->AsString() == value_checked_;
  // Setting the state from code does not pass through nextCheckState, so showing a field never
  // starts an edit.
  setChecked(checked);
}

void TDBCheckBox::nextCheckState() {
  if (!BeginChange()) return;
  QCheckBox::nextCheckState();
  Changed();
  if (!Commit()) ReportCommitError();
}
