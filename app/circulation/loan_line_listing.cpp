/*
 * Lists the loans of a period in one grid and the items of the selected loan in a second one.
 * SQLNotasDoPeriodo builds the master statement from the dates and the filter, and ListaNotas
 * opens the master, then the detail, then shows both grids. After that, each scroll of ClientDS1
 * reopens ClientDS2 for the current loan number. Failures met while scrolling, refreshing or
 * closing are logged, whereas those of a requested listing are shown to the user.
 */
#include "app/circulation/loan_line_listing.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <exception>

#include "app/circulation/grid_columns.h"
#include "app/core/data_module.h"
#include "app/core/message_buttons.h"
#include "app/core/shared_routines.h"
#include "app/registers/reader_lists.h"
#include "components/qdb_database.h"
#include "components/qdb_query.h"
#include "platform/data/client_dataset.h"
#include "platform/data/data_source.h"
#include "platform/data/field.h"
#include "platform/data/provider.h"
#include "platform/rtl/component.h"
#include "platform/rtl/exceptions.h"
#include "platform/ui/date_edit.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/edit.h"
#include "platform/ui/error_log.h"

// The parameter is filled by AbreDetalhe with the loan number of the master's current row; its
// name there must match the one in this text.
const char* const kSQLItensDaNota =
    "Select T11_NumAcervo, T11_NumEmprestimo, T11_Previsao , T11_Devolucao, T11_NumMovimento,  "
    "      T11_Exclusao , T09_NumAcervo, T09_Titulo, T09_Tombo, T09_CDD, T09_Cutter From   "
    "T11_MOVI, T09_ACER Where T11_Exclusao     is null           and T11_NumAcervo     = "
    "T09_NumAcervo  and T11_NumEmprestimo = :T13_NumEmprestimo order by T09_Titulo              "
    "      ";

// The join with T11_MOVI yields one row per item, so without distinct a loan of three items would
// be listed three times. The join also leaves out loans that have no line with a null
// T11_Exclusao. Both dates are included in the period.
std::string SQLNotasDoPeriodo(TDateTime inicio, TDateTime fim, const std::string& filtro) {
  std::string sql =
      std::string(
          "Select distinct T13_NUMEMPRESTIMO, T13_Data, T04_NumLeitor, T04_Leitor From T13_MOVM, "
          "T04_LEIT, T11_MOVI Where T13_NumLeitor     = T04_NumLeitor     and T11_Exclusao     "
          "is Null              and T13_NumEmprestimo = T11_NumEmprestimo and T13_Data >= '") +
      FormataDataAMD("-", inicio) + "'" + " and " + "T13_Data <= " + "'" +
      FormataDataAMD("-", fim) + "'";
  if (!AllTrim(filtro).empty()) {
    const int32_t leitor = NumeroDoFiltro(filtro);
    // A filter that yields a number above 0 selects exactly that reader, so 12 does not bring up
    // reader 112. Other text is searched for anywhere in the name, and a blank filter adds no
    // condition.
    if (leitor > 0)
      sql += "and T04_NumLeitor = " + std::to_string(leitor);
    else
      sql += std::string("and Upper(T04_Leitor) like ") + "'" + "%" + LiteralSQL(filtro) + "%" +
             "'";
  }
  return sql + " order by T13_Data Desc, T13_NumEmprestimo Desc";
}

TLoanListing::TLoanListing(QWidget* parent, const std::string& caption,
                           const std::string& periodo, const std::string& tituloColuna)
    : TForm944(parent), detail_(std::make_unique<TComponent>()) {
  setWindowTitle(QString::fromStdString(caption));
  frFiltro->SetText("");
  Label6->setText(QString::fromUtf8("Filtro: Informe o nome ou o número do leitor "));

  GroupBox2 = new QGroupBox(QString::fromStdString(periodo), Panel6);
  GroupBox2->setObjectName("GroupBox2");
  // The caption sits on the filter panel's light colour whatever the style's text colour.
  GroupBox2->setStyleSheet("QGroupBox { color: black; }");
  auto* datas = new QHBoxLayout(GroupBox2);
  frData1 = new TDBDateEdit(GroupBox2);
  frData1->setObjectName("frData1");
  frData2 = new TDBDateEdit(GroupBox2);
  frData2->setObjectName("frData2");
  for (TDBDateEdit* data : {frData1, frData2}) data->setFixedWidth(130);
  datas->addWidget(frData1);
  datas->addWidget(new QLabel("a", GroupBox2));
  datas->addWidget(frData2);
  Panel6->layout()->addWidget(GroupBox2);
  // The cast relies on Panel6 having a horizontal layout; the one on TabSheet1 below relies on a
  // vertical layout in the same way. Changing either layout in the template breaks this
  // constructor.
  static_cast<QHBoxLayout*>(Panel6->layout())->addStretch(1);

  // The query, provider, client dataset and data source of the detail all belong to detail_ and
  // are released with it.
  Query2 = new qdb::TQDBQuery(detail_.get());
  Query2->SetName("Query2");
  if (DM != nullptr) {
    Query2->SetSessionName(DM->Database1->SessionName());
    Query2->SetDatabaseName(DM->Database1->DatabaseName());
  }
  DSprovider2 = new TDataSetProvider(detail_.get());
  DSprovider2->SetName("DSprovider2");
  DSprovider2->SetDataSet(Query2);
  DSprovider2->SetOptions({poAutoRefresh, poAllowCommandText});
  DSprovider2->SetUpdateMode(upWhereKeyOnly);
  ClientDS2 = new TClientDataSet(detail_.get());
  ClientDS2->SetName("ClientDS2");
  ClientDS2->SetProvider(DSprovider2);
  DataSource2 = new TDataSource(detail_.get());
  DataSource2->SetName("DataSource2");
  DataSource2->SetDataSet(ClientDS2);

  XDBGrid2 = new TDBGrid(TabSheet1);
  XDBGrid2->setObjectName("XDBGrid2");
  XDBGrid2->SetReadOnly(true);
  XDBGrid2->SetRowSelect(true);
  XDBGrid2->SetStripeColor(ColorFromBgr(kGridStripe));
  XDBGrid2->SetColumns({Coluna("T11_PREVISAO", "Previsão", 100),
                        Coluna("T09_TITULO", tituloColuna, 460),
                        Coluna("T09_NUMACERVO", "No.Livro", 80), Coluna("T09_TOMBO", "Tombo", 80),
                        Coluna("T09_CDD", "CDD", 90), Coluna("T09_CUTTER", "CUTTER", 90)});
  XDBGrid2->setVisible(false);
  auto* page = static_cast<QVBoxLayout*>(TabSheet1->layout());
  // Inserted at Panel1's own position, the item grid lands directly before it, and the stretch of
  // 1 lets it share the spare height.
  page->insertWidget(page->indexOf(Panel1), XDBGrid2, 1);

  DBGrid1->SetStretch(false);
  DBGrid1->SetColumns({Coluna("T13_NumEmprestimo", "No.Emprest.", 100),
                       Coluna("T13_Data", "Data", 100), Coluna("T04_Leitor", "Nome do Leitor", 520),
                       Coluna("T04_NumLeitor", "No.Leitor", 90)});

  // The handlers capture this object, so the destructor has to detach them before anything is
  // closed.
  ClientDS1->AfterScroll = [this](TDataSet*) { ClientDS1AfterScroll(); };
  CriterioDaLista(*frData1);
  CriterioDaLista(*frData2);
  Query2->AfterOpen = [this](TDataSet*) { Query2AfterOpen(); };
}

TLoanListing::~TLoanListing() {
  ClientDS1->AfterScroll = nullptr;
  Query2->AfterOpen = nullptr;
  // detail_ is a member and goes before the base class and its widgets, so the grid must let go of
  // DataSource2 while both still exist.
  XDBGrid2->SetDataSource(nullptr);
  try {
    ClientDS2->Close();
  } catch (const std::exception& error) {
    // Nothing may leave a destructor; the failure is only logged.
    LogError("Loan listing: closing the detail", error);
  }
}

void TLoanListing::FormActivate() {
  if (!DM->vProgramaAberto) return;
  // The session name is renewed only while the query is closed, so an open detail is not
  // disturbed.
  if (Query2 != nullptr && !Query2->Active())
    Query2->SetSessionName(DM->Database1->SessionName());
  // A list already on screen is reread with its dates and filter kept; the defaults below apply
  // only while no list is shown.
  if (DBGrid1->isVisible()) {
    AtualizaListas();
    return;
  }
  const TDateTime hoje = ServiceToday();
  // Today and the 14 days before it make 15 days: on the 20th the period runs from the 6th to the
  // 20th.
  frData1->SetDate(hoje - 14);
  frData2->SetDate(hoje);
  Foca(frFiltro);
}

void TLoanListing::FormClose(TCloseAction& action) {
  // A database error on closing is logged and not passed on, so that the template's own FormClose
  // still runs.
  try {
    ClientDS2->Close();
    ClientDS1->Close();
  } catch (const EDatabaseError& error) {
    LogError("Loan listing: closing the lists", error);
  }
  TForm944::FormClose(action);
}

void TLoanListing::BotaoFiltrarClick() {
  TForm944::BotaoFiltrarClick();
  ListaNotas();
}

int32_t TLoanListing::NotaAtual() {
  // 0 stands for no current loan, which lets AbreDetalhe run on an empty master as well.
  if (!ClientDS1->Active() || ClientDS1->IsEmpty()) return 0;
  return ClientDS1->FieldByName("T13_NumEmprestimo")->AsInteger();
}

void TLoanListing::AbreDetalhe() {
  // The dataset is closed before its statement and parameter change, and the old parameters are
  // cleared so that repeated calls do not pile them up. The index name is reset too, so the rows
  // come in the statement's title order.
  ClientDS2->Close();
  ClientDS2->SetIndexName("");
  ClientDS2->SetCommandText(kSQLItensDaNota);
  ClientDS2->Params().Clear();
  ClientDS2->Params().CreateParam(ftInteger, "T13_NumEmprestimo")->SetAsInteger(NotaAtual());
  ClientDS2->Open();
}

std::string TLoanListing::SQLMestre() const {
  return SQLNotasDoPeriodo(frData1->Date(), frData2->Date(), frFiltro->Text());
}

void TLoanListing::ListaNotas() {
  if (!AbreLista(SQLMestre(), "T11_NumMovimento")) return;
  try {
    // The detail is opened explicitly because ClientDS1AfterScroll does nothing while DBGrid1 is
    // still hidden, as it is before the first listing.
    AbreDetalhe();
  } catch (const std::exception&) {
    DM->MyMessage(kErroLeitura, kBotaoOK, mtError, this);
    return;
  }
  MostraLista();
}

void TLoanListing::MostraLista() {
  try {
    MostraGrade();
    XDBGrid2->SetDataSource(DataSource2);
    // The item grid follows the master grid: if MostraGrade left that one invisible, this one
    // stays invisible too.
    XDBGrid2->setVisible(DBGrid1->isVisible());
  } catch (const std::exception&) {
    DM->MyMessage("Ocorreu um erro na leitura dos dados da segunda tabela. Tente novamente.",
                  kBotaoOK, mtError, this);
  }
}

void TLoanListing::ListaEsvaziada() {
  XDBGrid2->setVisible(false);
  try {
    ClientDS2->Close();
  } catch (const EDatabaseError& error) {
    LogError("Loan listing: closing the detail of an emptied list", error);
  }
}

void TLoanListing::ClientDS1AfterScroll() {
  // isHidden tells only whether the grid itself was hidden, so a listing on a tab that is not in
  // front still follows its master.
  if (DBGrid1->isHidden()) return;
  try {
    AbreDetalhe();
  } catch (const EDatabaseError& error) {
    LogError("Loan listing: reading the detail", error);
    try {
      // Closing removes whatever the failed opening left, so the items shown cannot belong to a
      // loan other than the selected one.
      ClientDS2->Close();
    } catch (const EDatabaseError&) {
      // The detail's failure is logged above; its list is closed as far as it goes.
    }
  }
}

void TLoanListing::AtualizaListas() {
  try {
    ClientDS1->Refresh();
  } catch (const EDatabaseError& error) {
    LogError("Loan listing: refreshing the list", error);
  }
  // Called directly so that the items are reread even when the refresh failed or did not move the
  // current row.
  ClientDS1AfterScroll();
}
