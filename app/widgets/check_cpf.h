// TVqCheckCPF: checks a CPF, the Brazilian taxpayer number: eleven digits of which the last two
// are check digits. Spaces and the separators '-', '.', '/' and '_' may stand anywhere; a text
// with no digit at all passes (the field was left empty), any other character fails, and eleven
// equal digits fail although their check digits work out.
//
// With an associated edit, leaving the edit with an invalid number runs OnError (a beep without
// one), selects the edit's text and puts the focus back; a valid number runs the edit's own
// OnExit, which the check keeps aside while it is associated and gives back afterwards.
#pragma once

#include <QMetaObject>
#include <functional>
#include <string>
#include <string_view>

class TEdit;

class TVqCheckCPF {
 public:
  TVqCheckCPF() = default;
  ~TVqCheckCPF();
  TVqCheckCPF(const TVqCheckCPF&) = delete;
  TVqCheckCPF& operator=(const TVqCheckCPF&) = delete;

  static bool IsValid(std::string_view text);

  const std::string& CPF() const { return cpf_; }
  // A different number is kept and checked.
  void SetCPF(const std::string& value);
  bool Valid() const { return valid_; }
  // Whatever is assigned, the check of CPF is what Valid holds.
  void SetValid(bool) { valid_ = IsValid(cpf_); }

  TEdit* Associate() const { return associate_; }
  void SetAssociate(TEdit* edit);

  std::function<void(TVqCheckCPF* sender)> OnError;

 private:
  void Exited();

  std::string cpf_;
  bool valid_ = true;
  TEdit* associate_ = nullptr;
  std::function<void()> saved_exit_;
  QMetaObject::Connection destroyed_;
};
