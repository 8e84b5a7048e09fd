// TEdit: a one-line text edit with the options the screens set: a maximum length, forced upper
// or lower case (accented letters included) and a password character ("#" on the login and
// password screens). With an input mask, a click puts the caret where what is typed next lands
// (MaskedClickPosition): never past what was typed, nor past the last input position of a filled
// text, where it would be lost; a Backspace or Delete pressed next acts beside the click.
//
// TDBEdit: TEdit showing and editing one field. It shows the field's display text, and its
// editing text while it has the focus; the first key that would change the text puts the
// dataset into edit mode (and is refused when the field cannot be modified); Escape takes a
// change back; leaving the control writes the text into the field, and a text the field refuses
// keeps the focus in the control and is reported. The date, spin and calculator edits derive
// from it and change only how a value is shown and read.
#pragma once

#include <QLineEdit>
#include <QString>
#include <optional>

#include "platform/ui/control_events.h"
#include "platform/ui/data_control.h"

enum TEditCharCase { ecNormal, ecUpperCase, ecLowerCase };

// Where a click into a text shown through an input mask leaves the caret: for typing, and for a
// Backspace or Delete that comes first (beside the click, never past what was typed).
struct TMaskedClick {
  int typing;
  int deleting;
};
TMaskedClick MaskedClick(const QString& mask, const QString& shown, int clicked);

class TEdit : public QLineEdit, public TControlEvents {
 public:
  explicit TEdit(QWidget* parent = nullptr);

  int MaxLength() const { return max_length_; }
  // 0: no limit.
  void SetMaxLength(int value);
  TEditCharCase CharCase() const { return char_case_; }
  void SetCharCase(TEditCharCase value);
  // '\0' shows the text; any other character masks each character of it.
  char PasswordChar() const { return password_char_; }
  void SetPasswordChar(char value);

  std::string Text() const { return text().toStdString(); }
  void SetText(const std::string& value) { setText(QString::fromStdString(value)); }

 protected:
  QString Cased(const QString& text) const;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  int max_length_ = 0;
  // Where the last click into a masked text put the caret, until the next key.
  std::optional<TMaskedClick> click_;
  TEditCharCase char_case_ = ecNormal;
  char password_char_ = '\0';
};

// Where a click at position `clicked` of a text shown through an input mask puts the caret, so
// that what is typed next lands: never past the input position after the last one filled (the
// first input position when none is), never on a literal, and in a group of input positions
// between literals at its first blank, or at its start when it is filled; a filled text clicked
// past its last input position is typed anew from its first.
int MaskedClickPosition(const QString& mask, const QString& shown, int clicked);

// Lays a button inside the right end of an edit (the calendar, calculator and browse buttons).
void PlaceEditButton(QLineEdit& edit, QWidget& button);

class TDBEdit : public TEdit, public TDataControl {
 public:
  explicit TDBEdit(QWidget* parent = nullptr);

  bool CanExit() override;
  void RefuseExit() override;

 protected:
  // The text of the field's value: its editing form when `editing`, else its display form.
  virtual QString FieldText(TField& field, bool editing) const;
  // Puts the control's text into the field.
  virtual void StoreText(TField& field, const QString& text);
  // Shows the field's value again (or an empty text without a field).
  void ShowField();

  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  static bool ChangesText(QKeyEvent* event);
  bool showing_ = false;
};
