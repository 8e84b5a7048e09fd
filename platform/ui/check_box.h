// TDBCheckBox: a check box bound to a Boolean field (checked is True, unchecked False, a Null
// field shows unchecked), or to a text field with ValueChecked and ValueUnchecked texts. A click
// puts the dataset into edit mode and writes the field at once; a field that cannot be modified
// refuses the click.
#pragma once

#include <QCheckBox>
#include <string>

#include "platform/ui/control_events.h"
#include "platform/ui/data_control.h"

class TDBCheckBox : public QCheckBox, public TControlEvents, public TDataControl {
 public:
  explicit TDBCheckBox(QWidget* parent = nullptr);

  bool Checked() const { return isChecked(); }
  void SetChecked(bool value) { setChecked(value); }
  void SetValueChecked(const std::string& text) { value_checked_ = text; }
  void SetValueUnchecked(const std::string& text) { value_unchecked_ = text; }

 protected:
  void nextCheckState() override;

 private:
  void ShowField();

  std::string value_checked_ = "S";
  std::string value_unchecked_ = "N";
};
