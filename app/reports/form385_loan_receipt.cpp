/*
 * Prints a loan receipt from the rows of the shared DM->QueryR. Validacao fills and opens that
 * query and, once it has rows, ties it to the report through DataSource1; the band handlers then
 * read the current row for the barcodes. FormClose undoes the ties and closes the query.
 */
#include "app/reports/form385_loan_receipt.h"

#include <QPushButton>

#include "app/core/data_module.h"
#include "app/core/message_buttons.h"
#include "app/core/shared_routines.h"
#include "app/reports/receipt_sql.h"
#include "app/reports/report_elements.h"
#include "components/qdb_query.h"
#include "platform/data/data_source.h"
#include "platform/report/report_barcode.h"
#include "platform/ui/number_edits.h"

TForm385::TForm385(QWidget* parent) : TReceiptScreen(parent) {
  setWindowTitle(QString::fromUtf8("Recibo de Empréstimo"));
  Header().SetHeight(15.9);
  AddField(Header(), "T13_Data", {126, 9.6, 60, 4.5}, 10, TTextAlign::kRight, "dd/mm/yyyy");

  TReportBand& detail = Detail();
  detail.SetHeight(16.4);
  AddLabel(detail, "ppLabelTitulo", {0, 1.5, 30, 4.5}, "Título .....:");
  AddField(detail, "T09_Titulo", {30, 1.5, 115, 4.5});
  AddLabel(detail, "ppLabelPrevisao", {0, 7, 30, 4.5}, "Devolver até:");
  AddField(detail, "T11_Previsao", {30, 7, 30, 4.5}, 10, TTextAlign::kLeft, "dd/mm/yyyy");
  ppBarCodeAcervo = AddBarcode(detail, "ppBarCodeAcervo", 150, 1);
  detail.Add<TReportLine>("ppLinhaItem", TMmRect{0, 15.8, 186, 0.2});
  // The barcode has no data field: it is given the six-digit item number anew for each row.
  detail.BeforePrint = [this](TReportBand&) {
    ppBarCodeAcervo->SetData(SixDigits(*DataSource1->DataSet(), "T11_NumAcervo"));
  };

  TReportBand& summary = Summary();
  summary.SetHeight(28.3);
  summary.Add<TReportLine>("ppLinhaAssinatura", TMmRect{25, 14, 100, 0.2});
  AddField(summary, "T04_Leitor", {25, 15, 100, 4.5}, 10, TTextAlign::kCenter);
  AddField(summary, "T16_Turma", {25, 19.5, 100, 4.5}, 10, TTextAlign::kCenter);
  ppBarCodeLeitor = AddBarcode(summary, "ppBarCodeLeitor", 150, 8);
  // Takes the reader from whichever row is current at the end, which is enough because a loan has
  // one reader.
  summary.BeforePrint = [this](TReportBand&) {
    ppBarCodeLeitor->SetData(SixDigits(*DataSource1->DataSet(), "T04_NumLeitor"));
  };
}

std::string TForm385::Titulo() const {
  return "Recibo de Empréstimo " + StrZero(6, 0, NumeroEmprestimo());
}

// Returns true only with an open query that has rows, already bound to the report. A missing
// number or an empty result returns false before the binding is reached.
bool TForm385::Validacao() {
  if (!NumeroInformado()) return false;
  FillQuery(*DM->QueryR,
            LoanReceiptSql(NumeroEmprestimo(), static_cast<int32_t>(frNumMovimento->Value())));
  DM->QueryR->Open();
  DM->QueryR->First();
  if (DM->QueryR->IsEmpty()) {
    DM->MyMessage(kNaoEncontrado, kBotaoOK, mtError, this);
    FocusControl(BotaoVisualiza);
    return false;
  }
  DataSource1->SetDataSet(DM->QueryR);
  ppReport1.SetDataSource(DataSource1);
  return true;
}

// The report and the data source let go of QueryR before it closes, so neither is left attached to
// a closed query. QueryR belongs to the data module and is not freed here.
void TForm385::FormClose(TCloseAction& action) {
  TForm960::FormClose(action);
  ppReport1.SetDataSource(nullptr);
  DataSource1->SetDataSet(nullptr);
  DM->QueryR->Close();
}
