/*
 * Converts between typed text and a double on top of a text edit that may be bound to a field.
 * Parse reads the text, EditText writes the plain form for typing, and ShownText applies the
 * display format. Buttons, arrow keys, wheel and calculator all end in ChangeValue, where
 * BeginChange can refuse the change. value_ is read only while unbound; a bound edit takes its
 * number from the text or the field.
 */
#include "platform/ui/number_edits.h"

#include <QKeyEvent>
#include <QToolButton>
#include <QWheelEvent>
#include <cmath>

#include "platform/data/field.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/number_text.h"
#include "platform/ui/calculator.h"

TNumberEdit::TNumberEdit(QWidget* parent) : TDBEdit(parent) {
  setAlignment(Qt::AlignRight);
  // Only what can make a number gets in; the text is read when it is stored.
  connect(this, &QLineEdit::textEdited, this, [this](const QString& text) {
    QString kept;
    const QChar separator = QChar(FormatSettings().DecimalSeparator);
    for (QChar c : text)
      if (c.isDigit() || c == '-' || (decimals_ > 0 && c == separator)) kept += c;
    if (kept != text) {
      // The cursor moves back by the number of characters dropped: "1a2" with the cursor at 2
      // becomes "12" with it at 1.
      const int position = cursorPosition() - static_cast<int>(text.size() - kept.size());
      setText(kept);
      setCursorPosition(position < 0 ? 0 : position);
    }
  });
}

// Without decimals halves round away from zero, so 2.5 gives "3"; with two, the format is "0.00".
QString TNumberEdit::EditText(double value) const {
  if (decimals_ == 0) return QString::number(static_cast<long long>(std::llround(value)));
  std::string text = FormatFloat("0." + std::string(decimals_, '0'), value);
  return QString::fromStdString(text);
}

QString TNumberEdit::ShownText(double value) const {
  if (display_format_.empty()) return EditText(value);
  return QString::fromStdString(FormatFloat(display_format_, value));
}

double TNumberEdit::Parse(const QString& text, bool& ok) const {
  ok = true;
  const std::string typed = text.trimmed().toStdString();
  if (typed.empty()) return 0;
  double value = 0;
  ok = TryStrToFloat(typed, value);
  return value;
}

double TNumberEdit::Value() const {
  bool ok = false;
  // Text written with a display format may hold grouping that does not read back as the number, so
  // it is parsed only with the focus or without a format. Otherwise the field or value_ answers,
  // and a Null field counts as 0.
  if (hasFocus() || display_format_.empty()) {
    const double typed = Parse(text(), ok);
    if (ok) return typed;
  }
  if (Bound()) return Field() != nullptr && !Field()->IsNull() ? Field()->AsFloat() : 0;
  return value_;
}

void TNumberEdit::SetValue(double value) {
  value_ = value;
  setText(hasFocus() ? EditText(value) : ShownText(value));
}

void TNumberEdit::ChangeValue(double value) {
  if (!BeginChange()) return;
  value_ = value;
  setText(EditText(value));
  Changed();
}

QString TNumberEdit::FieldText(TField& field, bool editing) const {
  if (field.IsNull()) return {};
  return editing ? EditText(field.AsFloat()) : ShownText(field.AsFloat());
}

void TNumberEdit::StoreText(TField& field, const QString& text) {
  // Tested before Parse, which reads a blank as a valid 0 and would store that instead of Null.
  if (text.trimmed().isEmpty()) {
    field.Clear();
    return;
  }
  bool ok = false;
  const double value = Parse(text, ok);
  if (!ok) throw EConvertError("'" + text.toStdString() + "' não é um número válido.");
  if (decimals_ == 0)
    field.SetAsLargeInt(std::llround(value));
  else
    field.SetAsFloat(value);
}

void TNumberEdit::focusInEvent(QFocusEvent* event) {
  TDBEdit::focusInEvent(event);
  if (!Bound()) setText(EditText(value_));
}

void TNumberEdit::focusOutEvent(QFocusEvent* event) {
  if (!Bound()) {
    bool ok = false;
    const double typed = Parse(text(), ok);
    // An unreadable text such as "1-2" leaves value_ alone, and the last good number is shown
    // again below.
    if (ok) value_ = Accepted(typed);
  }
  TDBEdit::focusOutEvent(event);
  if (!Bound()) setText(ShownText(value_));
}

TDBSpinEdit::TDBSpinEdit(QWidget* parent)
    : TNumberEdit(parent), up_(new QToolButton(this)), down_(new QToolButton(this)) {
  up_->setArrowType(Qt::UpArrow);
  down_->setArrowType(Qt::DownArrow);
  for (QToolButton* button : {up_, down_}) {
    // The focus stays in the edit while a button is clicked, so a step starts from the text being
    // typed.
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoRepeat(true);
  }
  connect(up_, &QToolButton::clicked, this, [this] { StepBy(1); });
  connect(down_, &QToolButton::clicked, this, [this] { StepBy(-1); });
  setTextMargins(0, 0, 16, 0);
}

void TDBSpinEdit::resizeEvent(QResizeEvent* event) {
  TNumberEdit::resizeEvent(event);
  // At a height of 22 each button gets 10 pixels, the upper from y 1 and the lower from y 11.
  const int half = (height() - 2) / 2;
  up_->setGeometry(width() - 15, 1, 14, half);
  down_->setGeometry(width() - 15, 1 + half, 14, half);
}

double TDBSpinEdit::Clamped(double value) const {
  // Both limits at 0 mean no range. With 1 and 10, a value of 12 becomes 10.
  if (min_ == 0 && max_ == 0) return value;
  if (value < min_) return min_;
  if (value > max_) return max_;
  return value;
}

void TDBSpinEdit::StepBy(int steps) {
  // From 9 with an increment of 5 and a maximum of 10, one step up gives 14, cut to 10.
  ChangeValue(Clamped(Value() + steps * increment_));
}

bool TDBSpinEdit::CanExit() {
  bool ok = false;
  const double typed = Parse(text(), ok);
  // The number is brought into range before the base class runs its exit check. A blank is left
  // alone so that it does not turn into the minimum.
  if (ok && !text().trimmed().isEmpty() && Clamped(typed) != typed) ChangeValue(Clamped(typed));
  return TNumberEdit::CanExit();
}

void TDBSpinEdit::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
    StepBy(event->key() == Qt::Key_Up ? 1 : -1);
    event->accept();
    return;
  }
  TNumberEdit::keyPressEvent(event);
}

void TDBSpinEdit::wheelEvent(QWheelEvent* event) {
  // Without the focus the wheel changes nothing, yet the event is still accepted so that it does
  // not go on to the parent.
  if (hasFocus()) StepBy(event->angleDelta().y() > 0 ? 1 : -1);
  event->accept();
}

TDBCalcEdit::TDBCalcEdit(QWidget* parent) : TNumberEdit(parent), button_(new QToolButton(this)) {
  // Decimals above 0 also let the decimal separator through the typing filter.
  SetDecimals(2);
  button_->setText("…");
  button_->setFocusPolicy(Qt::NoFocus);
  setTextMargins(0, 0, 20, 0);
  connect(button_, &QToolButton::clicked, this, [this] { DropDown(); });
}

void TDBCalcEdit::SetShowButton(bool value) {
  show_button_ = value;
  button_->setVisible(value);
  setTextMargins(0, 0, value ? 20 : 0, 0);
}

void TDBCalcEdit::resizeEvent(QResizeEvent* event) {
  TNumberEdit::resizeEvent(event);
  PlaceEditButton(*this, *button_);
}

void TDBCalcEdit::DropDown() {
  TCalculator calculator(this, Value());
  calculator.move(mapToGlobal(QPoint(0, height())));
  // Cancelling leaves the edit untouched; an accepted result can still be refused by BeginChange.
  if (calculator.exec() == QDialog::Accepted) ChangeValue(calculator.Result());
}
