/*
 * Prints a return receipt with the reader in the page header, a block per returned item and a
 * total of the fines. Validacao loads the rows through the base class's Load, and the detail
 * handler feeds both barcodes from the current row. ShowFines is called at the start of the run
 * and again for page headers, so the fine texts follow the configured fine per day.
 */
#include "app/reports/form387_return_receipt.h"

#include "app/core/data_module.h"
#include "app/core/shared_routines.h"
#include "app/reports/receipt_sql.h"
#include "app/reports/report_elements.h"
#include "components/qdb_query.h"
#include "platform/data/data_source.h"
#include "platform/report/report_barcode.h"

namespace {
// These must match the names given to the elements in the constructor, since ShowFines finds them
// by name.
constexpr const char* kFineNames[] = {"ppLabelMulta", "qMulta", "ppLabelTotalMulta", "ppTotalMulta"};
}

TForm387::TForm387(QWidget* parent) : TReceiptScreen(parent) {
  setWindowTitle(QString::fromUtf8("Recibo de Devolução do Empréstimo"));
  TReportBand& header = Header();
  header.SetHeight(29.6);
  AddField(header, "T13_Data", {126, 9.6, 60, 4.5}, 10, TTextAlign::kRight, "dd/mm/yyyy");
  // One loan has one reader: the barcode takes its value from the rows and is drawn once the
  // run is over, so every page shows it.
  ppBarCodeLeitor = AddBarcode(header, "ppBarCodeLeitor", 0, 14.5);
  ppBarCodeLeitor->SetLate(true);
  AddField(header, "T04_Leitor", {38, 17, 140, 4.5});
  AddField(header, "T16_Turma", {38, 22, 140, 4.5});
  header.Add<TReportLine>("ppLinhaLeitor", TMmRect{0, 29.0, 186, 0.6}, TLineWeight::kThick);

  TReportBand& detail = Detail();
  detail.SetHeight(16.4);
  AddLabel(detail, "ppLabelTitulo", {0, 1, 30, 4.5}, "Título .....:");
  AddField(detail, "T09_Titulo", {30, 1, 115, 4.5});
  AddLabel(detail, "ppLabelPrevisao", {0, 5.5, 30, 4.5}, "Devolver até:");
  AddField(detail, "T11_Previsao", {30, 5.5, 30, 4.5}, 10, TTextAlign::kLeft, "dd/mm/yyyy");
  AddLabel(detail, "ppLabelDevolucao", {0, 10, 30, 4.5}, "Devolvido em:");
  AddField(detail, "T11_Devolucao", {30, 10, 30, 4.5}, 10, TTextAlign::kLeft, "dd/mm/yyyy");
  AddLabel(detail, "ppLabelMulta", {66, 10, 42, 4.5}, "Multa por atraso:");
  AddField(detail, "qMulta", {108, 10, 30, 4.5}, 10, TTextAlign::kRight, "#,##0.00");
  ppBarCodeAcervo = AddBarcode(detail, "ppBarCodeAcervo", 150, 1);
  detail.Add<TReportLine>("ppLinhaItem", TMmRect{0, 15.8, 186, 0.2});
  // The header's barcode is set here too, as this is where a row is at hand. Repeating it per row
  // is harmless: the reader number is the same in all the rows of the loan.
  detail.BeforePrint = [this](TReportBand&) {
    TDataSet& row = *DataSource1->DataSet();
    ppBarCodeAcervo->SetData(SixDigits(row, "T11_NumAcervo"));
    ppBarCodeLeitor->SetData(SixDigits(row, "T04_NumLeitor"));
  };

  TReportBand& summary = Summary();
  summary.SetHeight(28.3);
  AddLabel(summary, "ppLabelTotalMulta", {66, 2, 42, 4.5}, "Total da Multa:");
  // Adds up qMulta, the same field the detail prints, so the total agrees with the lines above it.
  auto* total = summary.Add<TReportCalc>("ppTotalMulta", TMmRect{108, 2, 30, 4.5}, TCalcKind::kSum);
  total->SetDataField("qMulta");
  total->SetDisplayFormat("#,##0.00");
  total->SetAlignment(TTextAlign::kRight);
  total->Font().size = 10;
  summary.Add<TReportLine>("ppLinhaAssinatura", TMmRect{43, 19, 100, 0.2});
  auto* signature = AddLabel(summary, "ppResponsavel", {43, 20, 100, 4.5},
                             "Responsável pela Biblioteca");
  signature->SetAlignment(TTextAlign::kCenter);
}

std::string TForm387::Titulo() const {
  return "Recibo de Devolução do Empréstimo " + StrZero(6, 0, NumeroEmprestimo());
}

void TForm387::ReportBeforeRun(TReport& report) {
  TReceiptScreen::ReportBeforeRun(report);
  ShowFines();
}

// Calls TForm960's handler by name for the common header, then applies the fine setting again.
void TForm387::HeaderBeforePrint() {
  TForm960::HeaderBeforePrint();
  ShowFines();
}

// Searches the detail band first and the summary second. A fine per day of 0 hides all four
// elements, while 0.50 shows them; the setting is read at each call and not kept.
void TForm387::ShowFines() {
  const bool fines = DM->vMultaDia > 0;
  for (const char* name : kFineNames) {
    TReportElement* element = Detail().Find(name);
    if (!element) element = Summary().Find(name);
    // There is no test for null, so a name in the list has to exist in one of the two bands.
    element->SetVisible(fines);
  }
}

// Without a loan number nothing is loaded; otherwise the result of Load decides whether the report
// may run.
bool TForm387::Validacao() {
  if (!NumeroInformado()) return false;
  return Load(ReturnReceiptSql(NumeroEmprestimo()), kNaoEncontrado);
}

// The base class closes the form's side first, then the data module's shared Query0 is released
// for its other users.
void TForm387::FormClose(TCloseAction& action) {
  TForm960::FormClose(action);
  DM->Query0->Close();
}
