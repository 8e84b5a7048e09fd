/*
 * Gives report screens their common window, page layout and course of work. A click on preview or
 * print first runs Validacao, which a screen can build on Load or Fetch to fill ClientDS1 and bind
 * the report to it. Visualiza or Imprime then calls Generate, which prepares ppReport1 into
 * document_, and passes that document to the screen output. The configuration table is reopened at
 * the first activation and closed with the screen. Derived screens change the behaviour by
 * overriding the virtual methods that the buttons, window events and report bands call.
 */
#include "app/reports/form960_report_base.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <exception>
#include <filesystem>

#include "app/core/data_module.h"
#include "app/core/form000_main_window.h"
#include "app/core/message_buttons.h"
#include "app/reports/report_elements.h"
#include "app/reports/report_screen_output.h"
#include "components/qdb_query.h"
#include "components/qdb_table.h"
#include "platform/data/client_dataset.h"
#include "platform/data/data_source.h"
#include "platform/data/provider.h"
#include "platform/report/report_shapes.h"
#include "platform/report/spreadsheet_export.h"
#include "platform/rtl/component.h"
#include "platform/rtl/exceptions.h"
#include "platform/ui/date_edit.h"
#include "platform/ui/enter_as_tab.h"
#include "platform/ui/error_log.h"
#include "platform/ui/scroll_box.h"

namespace {

// The options' area asks for the room its options need (a plain scroll area asks for a few
// dozen lines at most), so the screen opens showing them all where the screen is large enough.
class TOptionsArea : public TScrollBox {
 public:
  using TScrollBox::TScrollBox;
  // The frame takes its width on both sides, so a frame of 1 pixel adds 2 to the width and height
  // of the options. Without a widget the scroll area's own hint is used.
  QSize sizeHint() const override {
    const int f = 2 * frameWidth();
    return widget() != nullptr ? widget()->sizeHint() + QSize(f, f) : QScrollArea::sizeHint();
  }
};

QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption) {
  auto* button = new QPushButton(QString::fromUtf8(caption), parent);
  button->setObjectName(name);
  button->setMinimumHeight(36);
  return button;
}

}  // namespace

// Builds the window first, then the data chain, the report and last the event connections.
// components_ owns the datasets, the provider and the data source, while Qt's parent links own the
// widgets.
TForm960::TForm960(QWidget* parent) : TForm(parent), components_(std::make_unique<TComponent>()) {
  setWindowFlag(Qt::Dialog, true);
  SetPosition(poMainFormCenter);
  SetKeyPreview(true);
  resize(520, 300);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  ScrollBox = new TOptionsArea(this);
  ScrollBox->setObjectName("ScrollBox");
  ScrollBox->setWidgetResizable(true);
  Filtros = new QWidget(ScrollBox);
  Filtros->setObjectName("Panel2");
  FiltrosLayout = new QVBoxLayout(Filtros);
  FiltrosLayout->setContentsMargins(12, 10, 12, 10);
  ScrollBox->setWidget(Filtros);
  // The stretch of 1 gives the options whatever height the fixed 60-pixel button bar leaves.
  column->addWidget(ScrollBox, 1);

  Panel1 = new QWidget(this);
  Panel1->setObjectName("Panel1");
  Panel1->setFixedHeight(60);
  auto* bar = new QHBoxLayout(Panel1);
  bar->setContentsMargins(10, 10, 10, 10);
  BotaoVisualiza = MakeButton(Panel1, "BotaoVisualiza", "Visualizar");
  BotaoImprime = MakeButton(Panel1, "BotaoImprime", "Imprimir");
  BotaoExcel = MakeButton(Panel1, "BotaoExcel", "Excel");
  BotaoExcel->setToolTip(QString::fromUtf8("Grava relatório em um arquivo no formato do Excel"));
  // The export starts hidden; a screen that offers it has to show the button itself.
  BotaoExcel->setVisible(false);
  BotaoFechar = MakeButton(Panel1, "BotaoFechar", "Fechar");
  BotaoFechar->setToolTip("Fechar");
  bar->addWidget(BotaoVisualiza);
  bar->addWidget(BotaoImprime);
  bar->addWidget(BotaoExcel);
  bar->addStretch(1);
  bar->addWidget(BotaoFechar);
  column->addWidget(Panel1);
  JvEnterAsTab1 = std::make_unique<TEnterAsTab>(*this);

  ClientDS1 = new TClientDataSet(components_.get());
  DSprovider1 = new TDataSetProvider(components_.get());
  DSprovider1->SetUpdateMode(upWhereKeyOnly);
  // ClientDS1 gets its rows through the provider, and Load points the provider at the query. A
  // screen that builds its list by hand must detach the provider first.
  ClientDS1->SetProvider(DSprovider1);
  DataSource1 = new TDataSource(components_.get());
  DataSource1->SetDataSet(ClientDS1);

  // The common page and bands.
  ppReport1.Page() = TPageSetup{};
  // The full-width rules and the footer text are 186 mm wide as well, and the date and page number
  // end there too (126 + 60); change them together.
  ppReport1.Page().column_width = 186;
  // The report's hooks call the virtual methods when the event comes, not during construction, so
  // a derived screen's override runs even though it is set up here.
  ppReport1.BeforeRun = [this](TReport& report) { ReportBeforeRun(report); };
  TReportBand& header = ppReport1.PageHeader();
  header.SetHeight(25.1);
  header.Add<TReportLine>("ppLinhaTopo", TMmRect{0, 0, 186, 0.6}, TLineWeight::kThick);
  ppCliente = AddLabel(header, "ppCliente", {0, 1.2, 120, 4}, "", 9);
  ppSistema = AddLabel(header, "ppSistema", {0, 5.0, 120, 4}, "", 9);
  ppRelator = AddLabel(header, "ppRelator", {0, 8.8, 150, 4}, "", 9, true);
  ppData = header.Add<TReportSystemText>("ppData", TMmRect{126, 1.2, 60, 4.5},
                                         TSystemValue::kPrintDate);
  ppPagina = header.Add<TReportSystemText>("ppPagina", TMmRect{126, 5.4, 60, 4.5},
                                           TSystemValue::kPageNofM);
  for (TReportText* text : {static_cast<TReportText*>(ppData), static_cast<TReportText*>(ppPagina)}) {
    text->Font().size = 10;
    text->SetAlignment(TTextAlign::kRight);
    text->SetDisplayFormat("dd/mm/yyyy");
  }
  header.Add<TReportLine>("ppLinhaCabecalho", TMmRect{0, 13.4, 186, 0.6}, TLineWeight::kThick);
  header.BeforePrint = [this](TReportBand&) { HeaderBeforePrint(); };
  ppReport1.Detail().SetHeight(6.1);
  TReportBand& footer = ppReport1.PageFooter();
  footer.SetHeight(6.0);
  footer.Add<TReportLine>("ppLinhaRodape", TMmRect{0, 0.5, 186, 0.6}, TLineWeight::kThick);
  ppRodape = AddLabel(footer, "ppRodape", {0, 1.5, 186, 4}, "", 9);
  ppRodape->SetAlignment(TTextAlign::kCenter);
  // The footer text is taken from DM->vRodape at each page, so it need not be known when the
  // screen is built.
  footer.BeforePrint = [this](TReportBand&) { ppRodape->SetCaption(DM->vRodape); };
  ppReport1.Summary().SetHeight(0);

  connect(BotaoVisualiza, &QPushButton::clicked, this, [this] { BotaoVisualizaClick(); });
  connect(BotaoImprime, &QPushButton::clicked, this, [this] { BotaoImprimeClick(); });
  connect(BotaoExcel, &QPushButton::clicked, this, [this] { BotaoExcelClick(); });
  connect(BotaoFechar, &QPushButton::clicked, this, [this] { Close(); });
  OnActivate = [this] {
    // Activation comes back when a modal window over the screen (the preview) closes; the
    // opening runs once.
    if (activated_) return;
    // Set before FormActivate, so that a message box opened in there cannot start the opening a
    // second time when it closes and the screen is activated again.
    activated_ = true;
    FormActivate();
  };
  OnCloseQuery = [this](bool& can_close) { FormCloseQuery(can_close); };
  OnClose = [this](TCloseAction& action) { FormClose(action); };
  OnKeyDown = [this](int& key, Qt::KeyboardModifiers shift) { FormKeyDown(key, shift); };
}

TForm960::~TForm960() {
  // The report's data source dies with the components; unbind it first.
  ppReport1.SetDataSource(nullptr);
}

void TForm960::FormActivate() {
  try {
    // Closing first makes Open read the configuration afresh even if another screen left the table
    // open. On failure the user is told and the screen closes.
    DM->T03_Config->Close();
    DM->T03_Config->Open();
  } catch (const std::exception&) {
    DM->MyMessage("Não foi possível acessar os arquivos de dados. Tente novamente.", kBotaoOK,
                  mtError, this);
    PostClose();
  }
}

void TForm960::FormCloseQuery(bool& can_close) {
  // Takes the focus out of the field being edited before the screen goes. Screens that hide the
  // preview button skip this, since a hidden button cannot take the focus. Closing is never
  // refused here.
  if (BotaoVisualiza->isVisible()) FocusControl(BotaoVisualiza);
  can_close = true;
}

void TForm960::FormClose(TCloseAction& action) {
  (void)action;
  try {
    // A database error on closing the table is logged and does not keep the screen open.
    DM->T03_Config->Close();
  } catch (const EDatabaseError& error) {
    LogError("Report: closing the configuration table", error);
  }
}

void TForm960::FormKeyDown(int& key, Qt::KeyboardModifiers shift) {
  (void)shift;
  if (key == Qt::Key_Escape) {
    // Zero marks the key as handled, so Escape is not passed on after it closes the screen.
    key = 0;
    Close();
  }
}

// A4 in millimetres, set at the start of each run.
void TForm960::ReportBeforeRun(TReport& report) { report.SetPaperSize(210, 297); }

void TForm960::HeaderBeforePrint() {
  // ppRelator already holds the title here, because Generate sets it before preparing the report;
  // that is why the job name can be read before the caption is refreshed below.
  ppReport1.SetJobName(ppRelator->Caption());
  ppCliente->SetCaption(DM->vCliente);
  ppSistema->SetCaption(DM->vCabecalho);
  ppRelator->SetCaption(Titulo());
}

void TForm960::BotaoVisualizaClick() {
  if (Validacao()) Visualiza();
}

void TForm960::BotaoImprimeClick() {
  if (Validacao()) Imprime();
}

// Margin, print date and title are set anew each time, so a changed setting or a later day counts
// from the next preview or print. The result stays in document_, which both outputs read, so
// Generate has to come before either.
void TForm960::Generate() {
  ppReport1.SetTopMargin(DM->vMargemSuperior);
  ppReport1.SetPrintDate(ServiceToday());
  ppRelator->SetCaption(Titulo());
  ppReport1.SetJobName(Titulo());
  document_ = ppReport1.Prepare();
}

void TForm960::Visualiza() {
  Generate();
  TPreviewOptions options;
  // The preview takes the main window's position and size when vCheckRelat is set and that window
  // exists; otherwise the options keep their defaults.
  if (DM->vCheckRelat && Form000) options.geometry = Form000->geometry();
  ReportScreenOutput().Preview(document_, options);
}

void TForm960::Imprime() {
  try {
    Generate();
    ReportScreenOutput().Print(document_);
  } catch (...) {
    // The screen closes after a failed print as well as after a good one; the exception is passed
    // on so that the caller can still report it. A refused Validacao does not get this far and
    // leaves the screen open.
    PostClose();
    throw;
  }
  PostClose();
}

void TForm960::BotaoExcelClick() {
  TFileChoice choice;
  choice.title = "Gravar em formato XLS";
  choice.filter = "*.xls|*.xls";
  const std::optional<std::string> name = MessageService().SaveFileName(choice);
  // No name means the dialog was cancelled.
  if (!name) return;
  try {
    std::error_code error;
    // The name may come without its extension, so "lista" is refused if either "lista" or
    // "lista.xls" exists. The error_code form returns false instead of throwing when a path cannot
    // be examined.
    if (std::filesystem::exists(*name, error) || std::filesystem::exists(*name + ".xls", error)) {
      DM->MyMessage("Já existe um arquivo com este nome. Operação cancelada.", kBotaoOK,
                    mtInformation, this);
      return;
    }
    TDataSetSpreadsheetExport export_;
    // The export takes the rows ClientDS1 holds at this moment and loads nothing itself, so a
    // screen that shows the button must have filled the list beforehand.
    export_.SetDataSet(ClientDS1);
    export_.SetFileName(*name);
    export_.SetTitle(Titulo());
    export_.Execute();
    DM->MyMessage(
        "Arquivo gerado com sucesso.\rQuando for o caso, será necessário formatar as colunas\r"
        "numéricas que sejam data para o formato numérico de data.",
        kBotaoOK, mtInformation, this);
  } catch (const std::exception& error) {
    DM->MyMessage(
        std::string("Ocorreu um erro gerar ao gerar o relatório no excel.\r") + error.what(),
        kBotaoOK, mtError, this);
  }
}

// Loads the list from a statement and returns true if it has rows. The old index is dropped and
// the dataset closed before the provider gets the query, because an index of the previous list may
// not fit the new fields and Open fetches only from a closed state.
bool TForm960::Load(const TReportSql& sql, const std::string& not_found, QWidget* focus) {
  return Fetch(
      [&] {
        FillQuery(*DM->Query0, sql);
        ClientDS1->SetIndexName("");
        ClientDS1->Close();
        DSprovider1->SetDataSet(DM->Query0);
        ClientDS1->Open();
      },
      not_found, focus);
}

// Does the part of Load that does not depend on the source: a screen passes its own way of opening
// ClientDS1. Exceptions from open go to the caller.
bool TForm960::Fetch(const std::function<void()>& open, const std::string& not_found,
                     QWidget* focus) {
  {
    // The inner block ends the hourglass before the message below is shown, and also when open
    // throws.
    THourglass hourglass;
    open();
  }
  if (ClientDS1->IsEmpty()) {
    DM->MyMessage(not_found, kBotaoOK, mtError, this);
    FocusControl(focus ? focus : BotaoVisualiza);
    return false;
  }
  // The report is bound to the list only once there are rows; an empty result returns earlier with
  // the focus on the given widget, or on the preview button if none was given.
  ppReport1.SetDataSource(DataSource1);
  return true;
}

// Checks both dates in turn and reports the first problem found, putting the focus on the field to
// correct. Equal dates pass, so a period of one day is valid: 10/03 to 10/03 is accepted, 11/03 to
// 10/03 is not.
bool TForm960::PeriodoValido(TDBDateEdit* frData1, TDBDateEdit* frData2) {
  const char* message = nullptr;
  TDBDateEdit* focus = frData2;
  // The empty tests come first, so the comparison of dates runs only when both fields are filled.
  if (frData1->Text() == TDBDateEdit::kEmptyText) {
    message = "A data inicial precisa ser informada.";
    focus = frData1;
  } else if (frData2->Text() == TDBDateEdit::kEmptyText) {
    message = "A data final precisa ser informada.";
  } else if (frData1->Date() > frData2->Date()) {
    message = "A data final tem que ser posterior à inicial.";
  }
  if (!message) return true;
  DM->MyMessage(message, kBotaoOK, mtError, this);
  FocusControl(focus);
  return false;
}
