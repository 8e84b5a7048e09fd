// TForm960: the base of every report screen. It holds what the screens share: the button bar
// (preview, print, the hidden spreadsheet export, close), the scroll area where a screen puts its
// filters, the data chain ClientDS1 <- DSprovider1 (TDM.Query0 by default) with DataSource1, and
// the report ppReport1 with the common page (A4, margins 12/15/12/12 mm, one 186 mm column), the
// common page header (library, program, the report's title, print date, "Página n de m"), an
// empty detail, the footer text of the configuration and an empty summary.
//
// A screen derives from it, adds its filters and bands, and overrides Validacao: the check and
// the load that run before every preview and print. Validacao answers True once the rows are
// loaded and the report is bound to them; False once the user has been told why not. Load does
// the common load (the statement into TDM.Query0, ClientDS1 opened, the not-found message).
//
// Generated documents go to ReportScreenOutput() (report_screen_output.h). The print date is the
// message service's "today". The screen is modal: the main window's action or a circulation
// screen shows it and frees it when it closes.
#pragma once

#include <functional>
#include <memory>
#include <string>


#include "app/reports/report_sql.h"
#include "platform/report/report.h"
#include "platform/report/report_text.h"
#include "platform/ui/form.h"
#include "platform/ui/hourglass.h"

class QPushButton;
class QScrollArea;
class QVBoxLayout;
class TClientDataSet;
class TComponent;
class TDataSetProvider;
class TDataSource;
class TDataSet;
class TDBDateEdit;
class TEnterAsTab;

class TForm960 : public TForm {
 public:
  explicit TForm960(QWidget* parent = nullptr);
  ~TForm960() override;

  QWidget* Panel1 = nullptr;
  QPushButton* BotaoVisualiza = nullptr;
  QPushButton* BotaoImprime = nullptr;
  QPushButton* BotaoExcel = nullptr;
  QPushButton* BotaoFechar = nullptr;
  QScrollArea* ScrollBox = nullptr;
  QWidget* Filtros = nullptr;             // the scroll area's page
  QVBoxLayout* FiltrosLayout = nullptr;  // where a screen adds its filter controls
  std::unique_ptr<TEnterAsTab> JvEnterAsTab1;
  TClientDataSet* ClientDS1 = nullptr;
  TDataSetProvider* DSprovider1 = nullptr;
  TDataSource* DataSource1 = nullptr;

  TReport ppReport1;
  TReportText* ppCliente = nullptr;
  TReportText* ppSistema = nullptr;
  TReportText* ppRelator = nullptr;
  TReportSystemText* ppData = nullptr;
  TReportSystemText* ppPagina = nullptr;
  TReportText* ppRodape = nullptr;

  // The screen's check and load; the base has nothing to check.
  virtual bool Validacao() { return true; }
  // The report's title, set into ppRelator before each page header.
  virtual std::string Titulo() const { return {}; }

  // The buttons: the screen's preview and print run Validacao first, then the base step.
  virtual void BotaoVisualizaClick();
  virtual void BotaoImprimeClick();
  void BotaoExcelClick();
  // Top margin from the configuration, generate, show.
  void Visualiza();
  // Top margin from the configuration, generate, print; the screen closes whatever the outcome.
  void Imprime();

  // Opening: the configuration table opened (failure: message, close requested).
  virtual void FormActivate();
  void FormCloseQuery(bool& can_close);
  virtual void FormClose(TCloseAction& action);
  void FormKeyDown(int& key, Qt::KeyboardModifiers shift);
  // Before each generation: the paper (A4 portrait in the base).
  virtual void ReportBeforeRun(TReport& report);
  // Before each page header: document name, library and program names, then the title.
  virtual void HeaderBeforePrint();

  // The common load: the statement into TDM.Query0 under the hourglass, ClientDS1 fetched
  // through DSprovider1; no row shows `not_found` (OK, error), focuses `focus` (the preview
  // button when null) and answers False; else binds the report to DataSource1.
  bool Load(const TReportSql& sql, const std::string& not_found, QWidget* focus = nullptr);
  // The same for a screen that opens ClientDS1 its own way: `open` runs under the hourglass.
  bool Fetch(const std::function<void()>& open, const std::string& not_found,
             QWidget* focus = nullptr);
  // The period check of the screens with two date edits.
  bool PeriodoValido(TDBDateEdit* frData1, TDBDateEdit* frData2);

  // The last document generated (kept for the screens' tests).
  const TReportDocument& Documento() const { return document_; }

 protected:
  // The band heights a screen changes: the header's (25.1 mm in the base).
  TReportBand& Header() { return ppReport1.PageHeader(); }
  TReportBand& Detail() { return ppReport1.Detail(); }
  TReportBand& Summary() { return ppReport1.Summary(); }
  // Generates the document with the configured top margin and the service's date.
  void Generate();

 private:
  std::unique_ptr<TComponent> components_;
  TReportDocument document_;
  bool activated_ = false;
};
