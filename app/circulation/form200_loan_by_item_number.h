// TForm200 "Inclusão dos Empr. p/ Número": a loan whose items are typed by item number
// (loan_by_number.h); the item field is T09_NUMACERVO.
#pragma once

#include "app/circulation/loan_by_number.h"

class TForm200 : public TLoanByNumber {
 public:
  explicit TForm200(QWidget* parent = nullptr);

  TDBSpinEdit* T09_NUMACERVO = nullptr;
  void T09_NUMACERVOExit() { ItemExit(); }
};
