/*
 * Validates CPF numbers and keeps the focus on an edit whose number is wrong. SetAssociate puts
 * Exited in place of the edit's OnExit and keeps the former handler, which then runs only for a
 * valid text and is put back on detaching. A handler assigned to the edit in between would be
 * lost.
 */
#include "app/components/check_cpf.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <string_view>
#include <vector>

#include "platform/ui/edit.h"

namespace {

constexpr int kDigits = 11;
constexpr std::string_view kSeparators = " -./_";

// The check digit over `digits`, weighted 1, 2, 3, ... from the first.
int CheckDigit(const std::vector<int>& digits) {
  int sum = 0;
  for (size_t i = 0; i < digits.size(); ++i) sum += static_cast<int>(i + 1) * digits[i];
  // A remainder of 10 becomes 0: the digits 123456789 sum to 285, 285 % 11 is 10, so the check
  // digit is 0.
  return sum % 11 % 10;
}

}  // namespace

bool TVqCheckCPF::IsValid(std::string_view text) {
  std::vector<int> digits;
  for (char c : text) {
    if (c >= '0' && c <= '9')
      digits.push_back(c - '0');
    else if (kSeparators.find(c) == std::string_view::npos)
      return false;
  }
  // A blank text, or one of separators only, is valid, so the field may be left empty.
  if (digits.empty()) return true;
  if (digits.size() != kDigits) return false;
  // Repeated digits would pass the arithmetic: nine ones sum to 45, and 45 % 11 is 1 again.
  if (std::all_of(digits.begin(), digits.end(), [&](int d) { return d == digits[0]; }))
    return false;
  const int first = CheckDigit({digits.begin(), digits.begin() + 9});
  // The second digit drops the first of the nine and appends the first check digit: 234567890 sums
  // to 240, giving 9, so 12345678909 is valid.
  std::vector<int> second_base(digits.begin() + 1, digits.begin() + 9);
  second_base.push_back(first);
  return first == digits[9] && CheckDigit(second_base) == digits[10];
}

TVqCheckCPF::~TVqCheckCPF() {
  SetAssociate(nullptr);
}

void TVqCheckCPF::SetCPF(const std::string& value) {
  if (value == cpf_) return;
  cpf_ = value;
  valid_ = IsValid(cpf_);
}

void TVqCheckCPF::SetAssociate(TEdit* edit) {
  if (edit == associate_) return;
  if (associate_ != nullptr) {
    QObject::disconnect(destroyed_);
    associate_->OnExit = std::move(saved_exit_);
  }
  saved_exit_ = nullptr;
  associate_ = edit;
  if (edit == nullptr) return;
  saved_exit_ = std::move(edit->OnExit);
  edit->OnExit = [this] { Exited(); };
  // An edit that is being destroyed is only forgotten; its OnExit must not be touched any more.
  destroyed_ = QObject::connect(edit, &QObject::destroyed, [this] {
    associate_ = nullptr;
    saved_exit_ = nullptr;
  });
}

void TVqCheckCPF::Exited() {
  if (IsValid(associate_->Text())) {
    if (saved_exit_) saved_exit_();
    return;
  }
  if (OnError)
    OnError(this);
  else
    QApplication::beep();
  // The focus is on its way to the next control; it comes back once that move is done.
  QPointer<TEdit> edit(associate_);
  QTimer::singleShot(0, edit, [edit] {
    edit->selectAll();
    edit->setFocus(Qt::OtherFocusReason);
  });
}
