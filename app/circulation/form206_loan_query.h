// TForm206 "Consulta dos Emprést.": the loans of a period with their item lines, to look at
// only (loan_line_listing.h); its action button is hidden and Del in the list does nothing.
#pragma once

#include "app/circulation/loan_line_listing.h"

class TForm206 : public TLoanListing {
 public:
  explicit TForm206(QWidget* parent = nullptr);

  void DBGrid1KeyDown(int& key, Qt::KeyboardModifiers shift) override;
};
