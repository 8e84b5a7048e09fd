// TDBComboBox: a combo box whose text is the text of a field, with a fixed list of items to
// choose from; a drop-down list (csDropDownList) takes only its items, a drop-down
// (csDropDown) also a typed text. Choosing or typing puts the dataset into edit mode; the text
// is written when the focus leaves (a choice from the list at once).
#pragma once

#include <QComboBox>
#include <string>
#include <vector>

#include "platform/ui/control_events.h"
#include "platform/ui/data_control.h"

enum TComboBoxStyle { csDropDown, csDropDownList };

class TDBComboBox : public QComboBox, public TControlEvents, public TDataControl {
 public:
  explicit TDBComboBox(QWidget* parent = nullptr, TComboBoxStyle style = csDropDownList);

  void SetItems(const std::vector<std::string>& items);
  std::string Text() const { return currentText().toStdString(); }
  void SetText(const std::string& text);
  bool DroppedDown() const { return dropped_down_; }

  bool CanExit() override;
  void RefuseExit() override { ReportCommitError(); }
  bool WantsEnter() const override { return dropped_down_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showPopup() override;
  void hidePopup() override;

 private:
  void ShowField();
  bool showing_ = false;
  bool dropped_down_ = false;
};
