/*
 * Keeps a running total, a waiting operator and the digits being typed, and combines them as keys
 * arrive. Buttons feed Press, which edits the typed text or calls Apply; Apply folds the displayed
 * number into the total and shows it. Since Result reads the displayed number, a waiting operation
 * counts only after Apply.
 */
#include "platform/ui/calculator.h"

#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>

#include "platform/rtl/format_settings.h"
#include "platform/rtl/number_text.h"

TCalculator::TCalculator(QWidget* parent, double start)
    : QDialog(parent, Qt::Popup), display_(new QLineEdit(this)) {
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(2, 2, 2, 2);
  grid->setSpacing(2);
  display_->setReadOnly(true);
  display_->setAlignment(Qt::AlignRight);
  grid->addWidget(display_, 0, 0, 1, 4);
  const char* keys[] = {"7", "8", "9", "/", "4", "5", "6", "*", "1", "2", "3", "-",
                        "0", ",", "=", "+", "C"};
  int index = 0;
  for (const char* key : keys) {
    auto* button = new QPushButton(key, this);
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedSize(32, 26);
    // Four keys to a row below the display: "C", at index 16, lands in row 5, column 0, and OK
    // fills the other three columns of that row.
    grid->addWidget(button, 1 + index / 4, index % 4);
    connect(button, &QPushButton::clicked, this, [this, key] { Press(key); });
    ++index;
  }
  auto* ok = new QPushButton("OK", this);
  grid->addWidget(ok, 1 + index / 4, 1, 1, 3);
  connect(ok, &QPushButton::clicked, this, [this] {
    // Finishes a waiting operation first, so 5 + 3 and OK gives 8, not 3.
    Apply();
    accept();
  });
  Show(start);
}

void TCalculator::Show(double value) {
  display_value_ = value;
  display_->setText(QString::fromStdString(FloatToStr(value)));
}

void TCalculator::Apply() {
  // With no operator waiting, the displayed number becomes the first operand, which also lets a
  // calculation go on from the start value or a previous result.
  if (pending_ == '\0') {
    accumulator_ = display_value_;
  } else {
    switch (pending_) {
      case '+': accumulator_ += display_value_; break;
      case '-': accumulator_ -= display_value_; break;
      case '*': accumulator_ *= display_value_; break;
      case '/':
        // A division by zero leaves the first operand: the calculator never shows infinity.
        if (display_value_ != 0) accumulator_ /= display_value_;
        break;
    }
  }
  pending_ = '\0';
  typed_.clear();
  Show(accumulator_);
}

void TCalculator::Press(const std::string& key) {
  if (key == "C") {
    typed_.clear();
    accumulator_ = 0;
    pending_ = '\0';
    Show(0);
  } else if (key == "=") {
    Apply();
  } else if (key == "+" || key == "-" || key == "*" || key == "/") {
    // A second operator with no digits between replaces the first without calculating. Otherwise
    // the waiting one is applied now: 5 + 3 * 4 = gives 8, then 32.
    if (!typed_.empty() || pending_ == '\0') Apply();
    pending_ = key[0];
  } else if (key == "," || (key.size() == 1 && key[0] >= '0' && key[0] <= '9')) {
    // A number takes one comma; a second is ignored.
    if (key == "," && typed_.find(',') != std::string::npos) return;
    typed_ += key;
    // The typed text in the program's number format.
    std::string text = typed_ == "," ? "0" : typed_;
    for (char& c : text)
      if (c == ',') c = FormatSettings().DecimalSeparator;
    double value = 0;
    TryStrToFloat(text, value);
    display_value_ = value;
    display_->setText(QString::fromStdString(typed_));
  }
}
