// TDBDateEdit: a date typed as dd/mm/yyyy in a fixed mask, with a button that drops down a
// calendar (Portuguese names, weekends highlighted, a title of the screen's choice). The empty
// mask, whose text is exactly "  /  /    ", is a Null date both ways: a Null field shows it and
// it stores Null. A text that is not a date is refused when the focus leaves for another control
// of the form: the user is told and the focus stays. Bound to a date field or used alone.
#pragma once

#include <QString>

#include "platform/rtl/date_time.h"
#include "platform/ui/edit.h"

class QToolButton;

class TDBDateEdit : public TDBEdit {
 public:
  // The text of an empty date.
  static constexpr const char* kEmptyText = "  /  /    ";

  explicit TDBDateEdit(QWidget* parent = nullptr);

  // The whole mask, blanks included ("  /  /    " when empty).
  std::string Text() const { return displayText().toStdString(); }
  bool IsNull() const;
  // Whether the text is empty or a real date.
  bool IsValid() const;
  // The date shown; 0 when empty or not a date.
  TDateTime Date() const;
  void SetDate(TDateTime value);
  void Clear();

  const std::string& CalendarTitle() const { return calendar_title_; }
  void SetCalendarTitle(const std::string& title) { calendar_title_ = title; }
  bool WeekendsHighlighted() const { return weekends_; }
  void SetWeekendsHighlighted(bool value) { weekends_ = value; }
  // Drops the calendar down; a date chosen there goes into the edit as if typed.
  void DropDown();

  bool CanExit() override;
  void RefuseExit() override;

  // "dd/mm/yyyy" read strictly: two-digit day and month, four-digit year, a real date.
  static bool ParseDate(const QString& text, TDateTime& value);

 protected:
  QString FieldText(TField& field, bool editing) const override;
  void StoreText(TField& field, const QString& text) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void SetShownDate(TDateTime value);

  QToolButton* button_;
  std::string calendar_title_ = "Selecione uma data";
  bool weekends_ = true;
  bool date_refused_ = false;
};
