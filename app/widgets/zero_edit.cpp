/*
 * Binds a zero-padded digit edit to a dataset field through link_, whose callbacks drive it: a
 * change of data or active state runs DataChanged, and a change of editing state toggles
 * read-only. zero_length_ serves the padding in both directions and the maximum text length, so
 * DataChanged settles it before it shows the field.
 */
#include "app/widgets/zero_edit.h"

#include <QApplication>
#include <QKeyEvent>

#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/data/fields_numeric.h"

// "42" with length 6 gives 000042, "1234567" with length 5 gives 34567, and an empty text gives
// just zeros.
QString ZeroFill(const QString& text, int length) {
  if (length <= 0) return {};
  if (text.size() > length) return text.right(length);
  return QString(length - text.size(), QChar('0')) + text;
}

TVqDBZeroEdit::TVqDBZeroEdit(QWidget* parent) : TDBEdit(parent) {
  link_.OnDataChange = [this] { DataChanged(); };
  link_.OnActiveChange = [this] { DataChanged(); };
  link_.OnEditingChange = [this] { setReadOnly(!link_.Editing()); };
  setReadOnly(true);
  SetMaxLength(zero_length_);
}

void TVqDBZeroEdit::SetZeroLength(uint8_t value) {
  if (value == zero_length_) return;
  zero_length_ = value;
  DataChanged();
}

QString TVqDBZeroEdit::FieldText(TField& field, bool) const {
  return ZeroFill(QString::fromStdString(field.Text()), zero_length_);
}

void TVqDBZeroEdit::StoreText(TField& field, const QString& text) {
  field.SetText(ZeroFill(text, zero_length_).toStdString());
}

void TVqDBZeroEdit::DataChanged() {
  if (TField* field = Field()) {
    const bool numeric = dynamic_cast<TNumericField*>(field) != nullptr;
    setAlignment((numeric ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    // The length is held in a uint8_t, hence the limit of 255. A string field of size 8 makes it 8
    // before the padding below uses it.
    if (field->DataType() == ftString && field->Size() != zero_length_ && field->Size() > 0 &&
        field->Size() <= 255)
      zero_length_ = static_cast<uint8_t>(field->Size());
  }
  // Setting the length again would drop the selection the user is typing over.
  if (MaxLength() != zero_length_) SetMaxLength(zero_length_);
  if (Field() == nullptr)
    setText({});
  else
    ShowField();
  // Not while editing, where the next digit would replace what was just typed.
  if (hasFocus() && !link_.Editing()) selectAll();
}

bool TVqDBZeroEdit::CanExit() {
  if (!TDBEdit::CanExit()) return false;
  // What was typed shows padded as it now stands in the record.
  ShowField();
  return true;
}

void TVqDBZeroEdit::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && Bound()) {
    link_.Reset();
    selectAll();
    event->accept();
    return;
  }
  const QString typed = event->text();
  // Backspace and similar keys carry no printable text, so they go on to the base edit, as do keys
  // held with Ctrl or Alt.
  const bool character = !typed.isEmpty() && typed.at(0).isPrint() &&
                         !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
  if (character && !(typed.at(0) >= QChar('0') && typed.at(0) <= QChar('9'))) {
    QApplication::beep();
    event->accept();
    return;
  }
  TDBEdit::keyPressEvent(event);
}

void TVqDBZeroEdit::mousePressEvent(QMouseEvent* event) {
  const bool focused = hasFocus();
  TDBEdit::mousePressEvent(event);
  if (!focused) selectAll();
}
