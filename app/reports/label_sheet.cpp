/*
 * Runs the add, check, preview or print, and close cycle that the label-sheet screens share. Each
 * add runs the member's Statement through DM->Query0 and puts its rows into ClientDS1, which
 * collects labels over several adds. Validacao then inserts the blank labels and attaches the
 * report to the list, so it has to run before Visualiza or Imprime, and CloseList undoes both
 * afterwards. The sheet's geometry serves three times: for the page setup, for counting the blanks
 * and for limiting the top margin.
 */
#include "app/reports/label_sheet.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/core/data_module.h"
#include "app/core/message_buttons.h"
#include "app/core/shared_routines.h"
#include "components/qdb_query.h"
#include "platform/data/client_dataset.h"
#include "platform/data/field.h"
#include "platform/data/provider.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/number_edits.h"
#include "platform/ui/ui_errors.h"

int PrimeiraEtiqueta(int linha, int coluna, int rows_per_column) {
  int n = 0;
  if (linha > 1) n = linha;
  if (coluna > 1) n = (coluna - 1) * rows_per_column + linha;
  return n;
}

int EtiquetasEmBranco(int primeira) { return primeira > 1 ? primeira - 1 : 0; }

double MargemSuperiorDaFolha(double configured, const TSheetGeometry& sheet, double paper_height) {
  // With 13 rows of 21.2 mm and a bottom margin of 10 mm on paper 297 mm high, this is 297 - 10 -
  // 275.6 = 11.4 mm: a configured 15 becomes 11.4, while 8 stays 8.
  const double lowest = paper_height - sheet.bottom - sheet.rows * sheet.label_height;
  return std::min(configured, lowest);
}

TLabelSheet::TLabelSheet(const std::string& caption, std::string job, const TSheetGeometry& sheet,
                         TRangeOf of, std::string empty_list, QWidget* parent)
    : TForm960(parent),
      sheet_(sheet),
      of_(of),
      job_(std::move(job)),
      empty_list_(std::move(empty_list)) {
  setWindowTitle(QString::fromStdString(caption));
  resize(560, 520);
  range = AddRangeControls(*this, Filtros, FiltrosLayout,
                           of == TRangeOf::kItems ? " Informe os itens do acervo "
                                                  : " Informe os leitores ",
                           of);
  connect(range.BotaoAdiciona, &QPushButton::clicked, this,
          [this] { FireEvent([this] { BotaoAdicionaClick(); }); });

  TPageSetup& page = ppReport1.Page();
  page.margin_left = sheet.left;
  page.margin_right = sheet.right;
  page.margin_top = sheet.top;
  page.margin_bottom = sheet.bottom;
  page.columns = sheet.columns;
  page.column_width = sheet.column_width;
  ppReport1.PageHeader().SetVisible(false);
  ppReport1.PageFooter().SetVisible(false);
  Detail().SetHeight(sheet.label_height);
}

void TLabelSheet::ReportBeforeRun(TReport& report) {
  // The base call comes first because the limit is worked out from the page height and top margin
  // it leaves in the report.
  TForm960::ReportBeforeRun(report);
  TPageSetup& page = report.Page();
  page.margin_top = MargemSuperiorDaFolha(page.margin_top, sheet_, page.height);
}

// A member must call this before Validacao can run, which reads frLinha and frColuna without a
// null check. Both start at 1, which means no blank labels.
void TLabelSheet::AddPositionGroup() {
  auto* group = new QGroupBox(" Posição Inicial da Etiqueta ", Filtros);
  auto* column = new QVBoxLayout(group);
  auto* row = new QHBoxLayout();
  row->addWidget(new QLabel("Linha", group));
  frLinha = AddNumberEdit(group, row, "frLinha", 2, sheet_.rows);
  row->addWidget(new QLabel("Coluna", group));
  frColuna = AddNumberEdit(group, row, "frColuna", 1, sheet_.columns);
  for (TDBSpinEdit* edit : {frLinha, frColuna}) {
    edit->SetDisplayFormat("");
    edit->SetMinValue(1);
    edit->SetValue(1);
  }
  row->addStretch(1);
  column->addLayout(row);
  column->addWidget(new QLabel(QString::fromUtf8(sheet_.stock), group));
  FiltrosLayout->addWidget(group);
}

void TLabelSheet::AddGrid(std::vector<TColumn> columns) {
  DBGrid1 = AddListGrid(Filtros, FiltrosLayout, DataSource1, std::move(columns));
}

void TLabelSheet::BotaoAdicionaClick() {
  if (!AddAllowed()) return;
  {
    THourglass hourglass;
    FillQuery(*DM->Query0, Statement());
    const std::string padded = PaddedField();
    // The number is read from the source row, not from the target: an appended row gets no
    // T09_NumAcervo of its own, as the item members do not list it in CopiedFields.
    auto pad = [&](TDataSet& source) {
      ClientDS1->FieldByName(padded)->SetAsString(
          StrZero(6, 0, source.FieldByName("T09_NumAcervo")->AsInteger()));
    };
    // The first add takes its rows and its field layout from the provider. Later adds append to
    // the open list, so each add's rows follow the earlier ones and a range added twice gives its
    // labels twice.
    if (!ClientDS1->Active()) {
      ClientDS1->SetIndexName("");
      DSprovider1->SetDataSet(DM->Query0);
      ClientDS1->Open();
      if (!padded.empty())
        for (ClientDS1->First(); !ClientDS1->Eof(); ClientDS1->Next()) {
          ClientDS1->Edit();
          pad(*ClientDS1);
          ClientDS1->Post();
        }
    } else {
      qdb::TQDBQuery& query = *DM->Query0;
      query.Open();
      for (query.First(); !query.Eof(); query.Next()) {
        ClientDS1->Append();
        if (!padded.empty()) pad(query);
        for (const std::string& name : CopiedFields())
          ClientDS1->FieldByName(name)->SetAsString(query.FieldByName(name)->AsString());
        ClientDS1->Post();
      }
      query.Close();
    }
  }
  AfterAdd();
}

void TLabelSheet::AfterAdd() {
  range.Clear();
  FocusControl(range.frNumInicial);
}

bool TLabelSheet::Validacao() {
  if (!ClientDS1->Active() || ClientDS1->IsEmpty()) {
    DM->MyMessage(empty_list_, kBotaoOK, mtError, this);
    FocusControl(BotaoVisualiza);
    return false;
  }
  const int blanks = EtiquetasEmBranco(PrimeiraEtiqueta(
      static_cast<int>(frLinha->Value()), static_cast<int>(frColuna->Value()), sheet_.rows));
  ClientDS1->First();
  // Each Insert goes in front of the current row, which is the first row or the blank just posted,
  // so the blanks gather ahead of the first real label.
  for (int i = 0; i < blanks; ++i) {
    ClientDS1->Insert();
    ClientDS1->Post();
  }
  ppReport1.SetDataSource(DataSource1);
  return true;
}

void TLabelSheet::CloseList() {
  ppReport1.SetDataSource(nullptr);
  ClientDS1->Close();
}

void TLabelSheet::BotaoVisualizaClick() {
  if (Validacao()) Visualiza();
  CloseList();
}

void TLabelSheet::BotaoImprimeClick() {
  if (Validacao()) {
    // A failed print must also close the list before the error goes on. Left open, it would keep
    // its blank rows, and the next run would insert the blanks again.
    try {
      Imprime();
    } catch (...) {
      CloseList();
      throw;
    }
  }
  CloseList();
}
