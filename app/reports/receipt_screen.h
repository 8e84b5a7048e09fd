// TReceiptScreen: what the loan receipt (TForm385) and the return receipt (TForm387) share: the
// loan number `frNumero` (and the hidden loan line `frNumMovimento`, 0 for every line), the A5
// hint, the number check, the paper (216 x 148 mm when the configuration asks for A5 receipts)
// and the opening with a number: a screen that finds a number above 0 when it opens previews
// once and closes itself.
#pragma once

#include <string>

#include "app/reports/form960_report_base.h"

class TDBSpinEdit;
class TReportBarcode;
class QLabel;

class TReceiptScreen : public TForm960 {
 public:
  explicit TReceiptScreen(QWidget* parent = nullptr);

  TDBSpinEdit* frNumero = nullptr;
  TDBSpinEdit* frNumMovimento = nullptr;
  QLabel* Panel4 = nullptr;

  void FormActivate() override;
  void ReportBeforeRun(TReport& report) override;
  int32_t NumeroEmprestimo() const;

 protected:
  // The refusal of a zero loan number (message, focus on the number); true when a number is set.
  bool NumeroInformado();
  // A Code 128 barcode of six digits, 14 x 33.3 mm, Courier New 9 under the bars.
  static TReportBarcode* AddBarcode(TReportBand& band, const std::string& name, double left,
                                    double top);
  static constexpr const char* kNaoEncontrado = "Empréstimo não encontrado.";
};
