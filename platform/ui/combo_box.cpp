/*
 * Keeps a combo box and a field's text in step. Field events show the text through SetText; a
 * user's choice begins an edit and commits at once, while typed text is only marked as changed and
 * waits for CanExit. The showing_ flag marks updates made by the code itself.
 */
#include "platform/ui/combo_box.h"

#include <QKeyEvent>
#include <QLineEdit>

#include "platform/data/field.h"

TDBComboBox::TDBComboBox(QWidget* parent, TComboBoxStyle style) : QComboBox(parent) {
  setEditable(style == csDropDown);
  link_.OnDataChange = [this] { ShowField(); };
  link_.OnActiveChange = [this] { ShowField(); };
  link_.OnUpdateData = [this] {
    if (Field() != nullptr) Field()->SetText(currentText().toStdString());
  };
  link_.OnFocusControl = [this] { setFocus(Qt::OtherFocusReason); };
  connect(this, &QComboBox::activated, this, [this](int index) {
    if (showing_) return;
    // Entering edit mode shows the field again: keep the choice across it.
    const std::string chosen = itemText(index).toStdString();
    if (!BeginChange()) {
      ShowField();
      return;
    }
    SetText(chosen);
    Changed();
    if (!Commit()) ReportCommitError();
  });
  // Only a drop-down has a line edit. Its textEdited signal comes from typing, not from
  // setEditText, so showing a field marks no change.
  if (lineEdit() != nullptr)
    connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString&) { Changed(); });
}

void TDBComboBox::SetItems(const std::vector<std::string>& items) {
  showing_ = true;
  // Clearing the items loses the text, so it is put back afterwards; an unbound box depends on
  // this, since ShowField leaves it alone.
  const QString text = currentText();
  clear();
  for (const std::string& item : items) addItem(QString::fromStdString(item));
  if (isEditable())
    setEditText(text);
  else
    setCurrentIndex(findText(text));
  showing_ = false;
  ShowField();
}

void TDBComboBox::SetText(const std::string& text) {
  showing_ = true;
  const QString value = QString::fromStdString(text);
  if (isEditable())
    setEditText(value);
  else
    setCurrentIndex(findText(value, Qt::MatchExactly));
  showing_ = false;
}

void TDBComboBox::ShowField() {
  if (!Bound()) return;
  SetText(Field() != nullptr ? Field()->Text() : std::string());
}

void TDBComboBox::keyPressEvent(QKeyEvent* event) {
  // Keys that would alter the value must first get the dataset into edit mode; if refused, they
  // are swallowed before the box changes.
  const bool changes = isEditable() ? !event->text().isEmpty() || event->key() == Qt::Key_Delete
                                    : event->key() == Qt::Key_Up || event->key() == Qt::Key_Down;
  if (changes && !BeginChange()) {
    event->accept();
    return;
  }
  QComboBox::keyPressEvent(event);
}

void TDBComboBox::showPopup() {
  // A bound field that cannot be modified keeps its list closed, and dropped_down_ stays false, so
  // Enter is not claimed for the list.
  if (Bound() && !link_.CanModify()) return;
  dropped_down_ = true;
  QComboBox::showPopup();
}

void TDBComboBox::hidePopup() {
  dropped_down_ = false;
  QComboBox::hidePopup();
}

bool TDBComboBox::CanExit() {
  return Commit();
}
