// TForm387: the return receipt ("Recibo de Devolução do Empréstimo"): the returned lines of one
// loan with their due and return dates and the fine still owed on each (qMulta: the fine while it
// is unpaid, else 0), the total, and the librarian's signature line. The reader's barcode, name
// and class stand in the page header. With no fine per day configured no fine text prints.
#pragma once

#include "app/reports/receipt_screen.h"

class TForm387 : public TReceiptScreen {
 public:
  explicit TForm387(QWidget* parent = nullptr);

  TReportBarcode* ppBarCodeAcervo = nullptr;
  TReportBarcode* ppBarCodeLeitor = nullptr;

  bool Validacao() override;
  std::string Titulo() const override;
  void ReportBeforeRun(TReport& report) override;
  // The page header shows or hides the fine texts; the run starts with them already right, as
  // the first detail may be placed before the first header's handler runs.
  void HeaderBeforePrint() override;
  void FormClose(TCloseAction& action) override;

 private:
  // The fine labels, values and total visible only with a fine per day above 0.
  void ShowFines();
};
