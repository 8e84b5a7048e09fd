/*
 * Gives the receipt screens their number field, their paper size and their barcode. A caller may
 * set frNumero before the screen opens, and activation then goes straight to the preview and
 * closes. Otherwise the screen waits for the user, and NumeroInformado is there for derived
 * screens to refuse a zero.
 */
#include "app/reports/receipt_screen.h"

#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

#include "app/core/data_module.h"
#include "app/core/message_buttons.h"
#include "platform/report/report_barcode.h"
#include "platform/ui/number_edits.h"

TReceiptScreen::TReceiptScreen(QWidget* parent) : TForm960(parent) {
  resize(440, 188);
  auto* group = new QGroupBox(QString::fromUtf8(" Informe o número do empréstimo "), Filtros);
  auto* inside = new QVBoxLayout(group);
  frNumero = new TDBSpinEdit(group);
  frNumero->setObjectName("frNumero");
  frNumero->SetMinValue(0);
  frNumero->SetMaxValue(999999);
  frNumero->SetMaxLength(6);
  inside->addWidget(frNumero);
  frNumMovimento = new TDBSpinEdit(group);
  frNumMovimento->setObjectName("frNumMovimento");
  frNumMovimento->SetMinValue(0);
  frNumMovimento->SetMaxValue(999999);
  // Never shown by this class, so its value comes from code and not from the user.
  frNumMovimento->setVisible(false);
  FiltrosLayout->addWidget(group);
  Panel4 = new QLabel(
      QString::fromUtf8(
          "Também é possível o uso de folha A5. Veja na janela de Config. do Sistema."),
      Filtros);
  Panel4->setObjectName("Panel4");
  Panel4->setWordWrap(true);
  Panel4->setStyleSheet("color: blue; font-weight: bold;");
  FiltrosLayout->addWidget(Panel4);
  FiltrosLayout->addStretch(1);
  ppData->SetVisible(false);
  FocusControl(frNumero);
}

int32_t TReceiptScreen::NumeroEmprestimo() const {
  // The field is limited to 0 to 999999, which fits an int32_t without loss.
  return static_cast<int32_t>(frNumero->Value());
}

void TReceiptScreen::FormActivate() {
  TForm960::FormActivate();
  FocusControl(frNumero);
  // The base activation comes first, so the screen is ready before the preview starts. Closing is
  // requested after the preview call, and with 0 the screen simply stays open.
  if (NumeroEmprestimo() > 0) {
    BotaoVisualizaClick();
    PostClose();
  }
}

void TReceiptScreen::ReportBeforeRun(TReport& report) {
  // Sizes are width by height in millimetres: the smaller sheet is wider than tall, the other is
  // upright A4.
  if (DM->vReciboA5)
    report.SetPaperSize(216, 148);
  else
    report.SetPaperSize(210, 297);
}

bool TReceiptScreen::NumeroInformado() {
  if (NumeroEmprestimo() != 0) return true;
  DM->MyMessage("O número do empréstimo precisa ser informado.", kBotaoOK, mtError, this);
  FocusControl(frNumero);
  return false;
}

TReportBarcode* TReceiptScreen::AddBarcode(TReportBand& band, const std::string& name,
                                           double left, double top) {
  auto* barcode = band.Add<TReportBarcode>(name, TMmRect{left, top, 33.3, 14});
  barcode->Style().symbology = 20;
  barcode->Style().module_mm = 0.254;
  barcode->Style().text_font = TReportFont{"Courier New", 9};
  return barcode;
}
