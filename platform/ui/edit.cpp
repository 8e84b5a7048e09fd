#include "platform/ui/edit.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QProxyStyle>
#include <algorithm>
#include <vector>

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

void TEdit::mousePressEvent(QMouseEvent* event) {
  QLineEdit::mousePressEvent(event);
  if (inputMask().isEmpty() || event->button() != Qt::LeftButton ||
      (event->modifiers() & Qt::ShiftModifier) || hasSelectedText())
    return;
  const TMaskedClick click = MaskedClick(inputMask(), displayText(), cursorPosition());
  if (click.typing != cursorPosition()) setCursorPosition(click.typing);
  click_ = click;
}

void TEdit::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta: break;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
      if (click_ && !hasSelectedText() && cursorPosition() == click_->typing)
        setCursorPosition(click_->deleting);
      [[fallthrough]];
    default: click_.reset();
  }
  QLineEdit::keyPressEvent(event);
}

void TEdit::focusOutEvent(QFocusEvent* event) {
  click_.reset();
  QLineEdit::focusOutEvent(event);
}

int MaskedClickPosition(const QString& mask, const QString& shown, int clicked) {
  return MaskedClick(mask, shown, clicked).typing;
}

TMaskedClick MaskedClick(const QString& mask, const QString& shown, int clicked) {
  const qsizetype end = mask.lastIndexOf(';');
  const QString format = end < 0 ? mask : mask.left(end);
  const QChar blank = end >= 0 && end + 1 < mask.size() ? mask[end + 1] : QChar(' ');
  static const QString kInput = "AaNnXx90Dd#HhBb";
  // Whether each shown position takes input.
  std::vector<bool> input;
  for (qsizetype i = 0; i < format.size(); ++i) {
    const QChar c = format[i];
    if (c == '<' || c == '>' || c == '!') continue;
    if (c == '\\' && i + 1 < format.size()) {
      ++i;
      input.push_back(false);
      continue;
    }
    input.push_back(kInput.contains(c));
  }
  const int size = static_cast<int>(std::min<qsizetype>(input.size(), shown.size()));
  const auto filled = [&](int i) { return shown[i] != blank; };
  int first = -1, after_last = -1;
  for (int i = 0; i < size; ++i) {
    if (!input[i]) continue;
    if (first < 0) first = i;
    if (filled(i)) after_last = i + 1;
  }
  if (first < 0) {
    const int at = std::clamp(clicked, 0, static_cast<int>(shown.size()));
    return {at, at};
  }
  // Past what was typed, typing goes on after it (from the first input position when nothing
  // was typed); Backspace and Delete act there too.
  const int deleting = std::clamp(clicked, 0, after_last < 0 ? first : after_last);
  int at = deleting;
  // Typing at a literal writes the next input position.
  while (at < size && !input[at]) ++at;
  // With no input position left after it (a filled text clicked at its end), typing would be
  // lost: it starts over at the first.
  if (at >= size) return {first, deleting};
  // In a group of input positions between two literals, typing starts at its first blank when
  // the click went past it, and at the group's start when the group is filled: a filled day, month
  // or year clicked anywhere is typed anew whole.
  int start = at;
  while (start > 0 && input[start - 1]) --start;
  for (int i = start; i < size && input[i]; ++i)
    if (!filled(i)) return {std::min(at, i), deleting};
  return {start, deleting};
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
    if (shown != text()) {
      // A masked text reads without its blanks: the one shown again (an empty date as the
      // first key puts the dataset into edit mode, say) keeps the caret and the selection
      // where the user is typing, or the key would land past the mask.
      const QString before = displayText();
      const int at = cursorPosition(), from = selectionStart(), length = selectionLength();
      setText(shown);
      if (displayText() == before) {
        if (from >= 0)
          setSelection(from, length);
        else
          setCursorPosition(at);
      }
    }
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
