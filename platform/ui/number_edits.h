// The number edits.
//
// TDBSpinEdit: a whole or decimal number with up and down buttons (and the Up and Down keys when
// the form lets them through): a cap on the digits typed (MaxLength), a range (MinValue and
// MaxValue, both 0 for none; a value outside is brought inside when the focus leaves), and a
// display format used while the control has no focus (",0" groups the thousands).
//
// TDBCalcEdit: a decimal number with a display format and, when ShowButton is on, a button that
// drops down a small calculator whose result goes into the edit.
//
// Both are bound to a numeric field or used alone; an empty text is 0 alone and Null bound.
#pragma once

#include <string>

#include "platform/ui/edit.h"

class QToolButton;

class TNumberEdit : public TDBEdit {
 public:
  explicit TNumberEdit(QWidget* parent = nullptr);

  double Value() const;
  void SetValue(double value);
  int Decimals() const { return decimals_; }
  void SetDecimals(int value) { decimals_ = value < 0 ? 0 : value; }
  const std::string& DisplayFormat() const { return display_format_; }
  void SetDisplayFormat(const std::string& format) { display_format_ = format; }

 protected:
  QString FieldText(TField& field, bool editing) const override;
  void StoreText(TField& field, const QString& text) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  // The value as the edit writes it while the user types (no grouping).
  QString EditText(double value) const;
  QString ShownText(double value) const;
  void ChangeValue(double value);
  // The value the edit keeps for a number typed (a spin edit brings it into its range).
  virtual double Accepted(double value) const { return value; }
  // The number typed; 0 for an empty text, nullopt-like `ok` false for a bad one.
  double Parse(const QString& text, bool& ok) const;

 private:
  int decimals_ = 0;
  std::string display_format_;
  double value_ = 0;  // unbound
};

class TDBSpinEdit : public TNumberEdit {
 public:
  explicit TDBSpinEdit(QWidget* parent = nullptr);

  double MinValue() const { return min_; }
  void SetMinValue(double value) { min_ = value; }
  double MaxValue() const { return max_; }
  void SetMaxValue(double value) { max_ = value; }
  double Increment() const { return increment_; }
  void SetIncrement(double value) { increment_ = value; }
  // The value brought into the range (unchanged without one).
  double Clamped(double value) const;
  void StepBy(int steps);

  bool CanExit() override;

 protected:
  double Accepted(double value) const override { return Clamped(value); }

  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  double min_ = 0, max_ = 0, increment_ = 1;
  QToolButton* up_;
  QToolButton* down_;
};

class TDBCalcEdit : public TNumberEdit {
 public:
  explicit TDBCalcEdit(QWidget* parent = nullptr);

  bool ShowButton() const { return show_button_; }
  void SetShowButton(bool value);
  // Drops the calculator down; its result goes into the edit as if typed.
  void DropDown();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  bool show_button_ = true;
  QToolButton* button_;
};
