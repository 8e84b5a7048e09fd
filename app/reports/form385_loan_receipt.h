// TForm385: the loan receipt ("Recibo de Empréstimo"): the items of one loan (or of one renewed
// line) with their due dates and item barcodes, and the reader's signature line with the reader
// barcode. Its rows are read through TDM.QueryR, which the report reads directly.
#pragma once

#include "app/reports/receipt_screen.h"

class TForm385 : public TReceiptScreen {
 public:
  explicit TForm385(QWidget* parent = nullptr);

  TReportBarcode* ppBarCodeAcervo = nullptr;
  TReportBarcode* ppBarCodeLeitor = nullptr;

  bool Validacao() override;
  std::string Titulo() const override;
  void FormClose(TCloseAction& action) override;
};
