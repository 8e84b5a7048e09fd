#include "platform/ui/edit.h"

#include <QKeyEvent>
#include <QProxyStyle>

#include "platform/data/field.h"

namespace {

// Qt draws the password character its style says; this style says the edit's own.
class PasswordStyle : public QProxyStyle {
 public:
  explicit PasswordStyle(QChar mask) : mask_(mask) {}
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* data) const override {
    if (hint == SH_LineEdit_PasswordCharacter) return mask_.unicode();
    return QProxyStyle::styleHint(hint, option, widget, data);
  }

 private:
  QChar mask_;
};

}  // namespace

TEdit::TEdit(QWidget* parent) : QLineEdit(parent) {
  connect(this, &QLineEdit::textEdited, this, [this](const QString& text) {
    const QString cased = Cased(text);
    if (cased == text) return;
    const int position = cursorPosition();
    setText(cased);
    setCursorPosition(position);
  });
}

void TEdit::SetMaxLength(int value) {
  max_length_ = value < 0 ? 0 : value;
  setMaxLength(max_length_ == 0 ? 32767 : max_length_);
}

void TEdit::SetCharCase(TEditCharCase value) {
  char_case_ = value;
  setText(Cased(text()));
}

QString TEdit::Cased(const QString& text) const {
  switch (char_case_) {
    case ecUpperCase: return text.toUpper();
    case ecLowerCase: return text.toLower();
    case ecNormal: break;
  }
  return text;
}

void TEdit::SetPasswordChar(char value) {
  password_char_ = value;
  if (value == '\0') {
    setEchoMode(QLineEdit::Normal);
    setStyle(nullptr);
    return;
  }
  auto* style = new PasswordStyle(QChar(value));
  style->setParent(this);
  setStyle(style);
  setEchoMode(QLineEdit::Password);
}

void PlaceEditButton(QLineEdit& edit, QWidget& button) {
  const int side = edit.height() - 4;
  button.setGeometry(edit.width() - side - 2, 2, side, side);
}

TDBEdit::TDBEdit(QWidget* parent) : TEdit(parent) {
  link_.OnDataChange = [this] { ShowField(); };
  link_.OnActiveChange = [this] { ShowField(); };
  link_.OnUpdateData = [this] {
    if (Field() != nullptr) StoreText(*Field(), text());
  };
  link_.OnFocusControl = [this] { setFocus(Qt::OtherFocusReason); };
  connect(this, &QLineEdit::textEdited, this, [this](const QString&) {
    if (!showing_) Changed();
  });
}

QString TDBEdit::FieldText(TField& field, bool editing) const {
  return QString::fromStdString(editing ? field.Text() : field.DisplayText());
}

void TDBEdit::StoreText(TField& field, const QString& text) {
  field.SetText(text.toStdString());
}

void TDBEdit::ShowField() {
  if (!Bound()) return;
  showing_ = true;
  if (TField* field = Field()) {
    if (MaxLength() == 0 && field->DataType() == ftString && field->Size() > 0 &&
        maxLength() != field->Size())
      setMaxLength(field->Size());
    // The same text again would lose the selection the user is typing over.
    const QString shown = Cased(FieldText(*field, hasFocus()));
    if (shown != text()) setText(shown);
  } else {
    setText({});
  }
  showing_ = false;
}

bool TDBEdit::ChangesText(QKeyEvent* event) {
  if (event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut) ||
      event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo))
    return true;
  if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) return true;
  const QString typed = event->text();
  return !typed.isEmpty() && typed.at(0).isPrint() &&
         !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
}

void TDBEdit::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && Bound() && link_.IsModified()) {
    link_.Reset();
    selectAll();
    event->accept();
    return;
  }
  if (ChangesText(event) && !BeginChange()) {
    event->accept();
    return;
  }
  TEdit::keyPressEvent(event);
}

void TDBEdit::focusInEvent(QFocusEvent* event) {
  if (Bound() && !link_.IsModified()) ShowField();
  TEdit::focusInEvent(event);
}

void TDBEdit::focusOutEvent(QFocusEvent* event) {
  TEdit::focusOutEvent(event);
  if (Bound() && !link_.IsModified()) ShowField();
}

bool TDBEdit::CanExit() {
  return Commit();
}

void TDBEdit::RefuseExit() {
  ReportCommitError();
  selectAll();
}
