// TForm210 "Inclusão dos Empr. p/ Tombo": a loan whose items are typed by accession number
// (loan_by_number.h); the item field is T09_TOMBO, and each list row keeps the accession number
// typed in MEM_Tombo beside the item number it stands for.
#pragma once

#include "app/circulation/loan_by_number.h"

class TForm210 : public TLoanByNumber {
 public:
  explicit TForm210(QWidget* parent = nullptr);

  TDBSpinEdit* T09_TOMBO = nullptr;
  void T09_TOMBOExit() { ItemExit(); }
};
