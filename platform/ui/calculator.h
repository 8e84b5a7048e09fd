// TCalculator: the small calculator of TDBCalcEdit: digits, the decimal comma, the four
// operations applied left to right, "=", "C" (clear) and "OK" (take the result).
#pragma once

#include <QDialog>
#include <string>

class QLineEdit;

class TCalculator : public QDialog {
 public:
  TCalculator(QWidget* parent, double start);

  double Result() const { return display_value_; }
  // One key: "0".."9", ",", "+", "-", "*", "/", "=", "C".
  void Press(const std::string& key);

 private:
  void Show(double value);
  void Apply();

  QLineEdit* display_;
  std::string typed_;
  double display_value_ = 0;
  double accumulator_ = 0;
  char pending_ = '\0';
};
