// TForm236 "Consulta Devoluções": the loans with lines returned within a period (both days
// included), once per loan and return date, newest return first, with every live line of the
// chosen loan beneath, returned or not. The filter takes a reader's number, or part of the name
// as stored (quotes doubled); an empty filter lists every reader. To look at only: no action.
#pragma once

#include "app/circulation/loan_line_listing.h"

// The master statement for the period and the filter as typed.
std::string SQLDevolucoesDoPeriodo(TDateTime inicio, TDateTime fim, const std::string& filtro);

class TForm236 : public TLoanListing {
 public:
  explicit TForm236(QWidget* parent = nullptr);

  void DBGrid1KeyDown(int& key, Qt::KeyboardModifiers shift) override;

 protected:
  std::string SQLMestre() const override;
};
