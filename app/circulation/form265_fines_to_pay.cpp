/*
 * Lists unpaid fines for a reader filter and takes payment of the row under the cursor.
 * BotaoFiltrarClick goes through ListaMultas, which opens ClientDS1 with the SQL built from
 * frFiltro, to MostraLista, which shows either the grid or a notice. BotaoOKClick then asks the
 * user to confirm and calls EfetuaPagamento, which refreshes the same dataset. The steps share
 * ClientDS1 and the visibility of DBGrid1, so OK does nothing until a filter has listed something.
 */
#include "app/circulation/form265_fines_to_pay.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>

#include "app/circulation/fine_list.h"
#include "app/circulation/loan_checker.h"
#include "app/core/data_module.h"
#include "app/core/program_rules.h"
#include "app/core/message_buttons.h"
#include "app/registers/list_criteria.h"
#include "app/registers/list_sorting.h"
#include "app/registers/register_list_base.h"
#include "components/qdb_database.h"
#include "components/qdb_query.h"
#include "platform/data/client_dataset.h"
#include "platform/data/data_source.h"
#include "platform/data/field.h"
#include "platform/data/provider.h"
#include "platform/rtl/component.h"
#include "platform/rtl/exceptions.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/edit.h"
#include "platform/ui/enter_as_tab.h"
#include "platform/ui/error_log.h"

TForm265::TForm265(QWidget* parent) : TForm(parent), components_(std::make_unique<TComponent>()) {
  setWindowTitle(QString::fromUtf8("Gerenciamento das Multas a Pagar"));
  setWindowFlag(Qt::Dialog, true);
  setWindowFlag(Qt::WindowMinMaxButtonsHint, false);
  SetPosition(poScreenCenter);
  SetKeyPreview(true);
  enter_as_tab_ = std::make_unique<TEnterAsTab>(*this);

  Query1 = new qdb::TQDBQuery(components_.get());
  Query1->SetName("Query1");
  // The form can be built without a data module; the query then keeps its default session and
  // database names.
  if (DM != nullptr) {
    Query1->SetSessionName(DM->Database1->SessionName());
    Query1->SetDatabaseName(DM->Database1->DatabaseName());
  }
  DSprovider1 = new TDataSetProvider(components_.get());
  DSprovider1->SetName("DSprovider1");
  DSprovider1->SetDataSet(Query1);
  DSprovider1->SetOptions({poAutoRefresh, poAllowCommandText});
  DSprovider1->SetUpdateMode(upWhereKeyOnly);
  ClientDS1 = new TClientDataSet(components_.get());
  ClientDS1->SetName("ClientDS1");
  ClientDS1->SetProvider(DSprovider1);
  DataSource1 = new TDataSource(components_.get());
  DataSource1->SetName("DataSource1");
  DataSource1->SetDataSet(ClientDS1);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(10, 8, 10, 8);
  auto* filtro = new QFrame(this);
  filtro->setObjectName("Panel6");
  auto* linhaFiltro = new QVBoxLayout(filtro);
  linhaFiltro->addWidget(
      new QLabel(QString::fromUtf8("Filtro: Informe o nome ou o número do leitor a ser consultado"),
                 filtro));
  auto* edicao = new QHBoxLayout;
  frFiltro = new TEdit(filtro);
  frFiltro->setObjectName("frFiltro");
  frFiltro->SetCharCase(ecUpperCase);
  frFiltro->SetMaxLength(60);
  frFiltro->setMinimumWidth(360);
  BotaoFiltrar = new QPushButton("Filtrar", filtro);
  BotaoFiltrar->setObjectName("BotaoFiltrar");
  BotaoFiltrar->setToolTip("Filtrar");
  edicao->addWidget(frFiltro);
  edicao->addWidget(BotaoFiltrar);
  edicao->addStretch(1);
  linhaFiltro->addLayout(edicao);
  column->addWidget(filtro);

  frAviso = new QLabel(this);
  frAviso->setObjectName("frAviso");
  frAviso->setAlignment(Qt::AlignCenter);
  column->addWidget(frAviso);
  DBGrid1 = new TDBGrid(this);
  DBGrid1->setObjectName("DBGrid1");
  DBGrid1->SetReadOnly(true);
  DBGrid1->SetRowSelect(true);
  DBGrid1->SetStripeColor(ColorFromBgr(kGridStripe));
  ColunasMultas(*DBGrid1, TMultas::APagar);
  // BotaoOKClick reads this hidden state as nothing listed yet, because the OK button itself is
  // not hidden at the start.
  DBGrid1->setVisible(false);
  column->addWidget(DBGrid1, 1);

  auto* barra = new QHBoxLayout;
  BotaoOK = new QPushButton("OK", this);
  BotaoOK->setObjectName("BotaoOK");
  BotaoOK->setToolTip(QString::fromUtf8("Efetiva o pagamento da multa."));
  BotaoCancela = new QPushButton("Fechar", this);
  BotaoCancela->setObjectName("BotaoCancela");
  barra->addWidget(BotaoOK);
  barra->addStretch(1);
  barra->addWidget(BotaoCancela);
  column->addLayout(barra);
  resize(860, 560);

  QObject::connect(BotaoFiltrar, &QPushButton::clicked, this, [this] { BotaoFiltrarClick(); });
  QObject::connect(BotaoOK, &QPushButton::clicked, this, [this] { BotaoOKClick(); });
  QObject::connect(BotaoCancela, &QPushButton::clicked, this, [this] { BotaoCancelaClick(); });
  // Zeroing the key swallows Ctrl+Delete, the usual grid shortcut for deleting a row.
  DBGrid1->OnKeyDown = [](int& key, Qt::KeyboardModifiers shift) {
    if (key == Qt::Key_Delete && shift == Qt::ControlModifier) key = 0;
  };
  DBGrid1->OnTitleClick = [this](const TColumn& coluna) {
    if (ClientDS1->Active()) OrdenaPelaColuna(*ClientDS1, ClientDS1->FindField(coluna.field_name));
  };
  OnKeyDown = [this](int& key, Qt::KeyboardModifiers shift) { FormKeyDown(key, shift); };
  OnClose = [this](TCloseAction& action) { FormClose(action); };
  // The criteria object runs this when the list no longer fits the filter. OK is hidden too, so
  // that no payment can be started from a closed list.
  criterios_ = std::make_unique<TListCriteria>(*frFiltro, *BotaoFiltrar, [this] {
    FechaLista(*ClientDS1, *DBGrid1, "TForm265");
    BotaoOK->setVisible(false);
    frAviso->setText("");
  });
  setFocusProxy(BotaoOK);
}

// The grid is a child widget, deleted by the base class after the members are gone, while
// DataSource1 belongs to components_. Detaching it first keeps the grid from pointing at a
// destroyed data source.
TForm265::~TForm265() {
  DBGrid1->SetDataSource(nullptr);
  try {
    ClientDS1->Close();
  } catch (const std::exception& error) {
    // Nothing may leave a destructor; the failure is only logged.
    LogError("TForm265: closing the list", error);
  }
  // Both were built on references to the form or its filter controls, so they go while those still
  // exist.
  criterios_.reset();
  enter_as_tab_.reset();
}

void TForm265::Foca(QWidget* control) {
  FocusControl(control);
}

// The criteria object sees the key first, and a key it handles goes no further. Esc is zeroed
// before closing so that it counts as consumed.
void TForm265::FormKeyDown(int& key, Qt::KeyboardModifiers shift) {
  if (criterios_->EnterKey(key, shift)) return;
  if (key == Qt::Key_Escape) {
    key = 0;
    Close();
  }
}

void TForm265::FormClose(TCloseAction&) {
  if (DM != nullptr) DM->Query0->Close();
}

void TForm265::BotaoCancelaClick() {
  Close();
}

void TForm265::BotaoFiltrarClick() {
  ListaMultas();
}

// Made is called after a successful open, so a failed read does not mark the filter as the one
// behind the list.
void TForm265::ListaMultas() {
  frAviso->setVisible(true);
  if (!DM->AbreTabela(ClientDS1, SQLMultas(TMultas::APagar, frFiltro->Text()), false)) {
    DM->MyMessage(kErroLeitura, kBotaoOK, mtError, this);
    return;
  }
  criterios_->Made();
  MostraLista();
}

// Needs ClientDS1 freshly opened. An empty result sends the focus back to the filter for another
// try; otherwise the grid is shown before it gets the focus, since a hidden widget cannot hold it.
void TForm265::MostraLista() {
  RotulosMultas(*ClientDS1);
  DBGrid1->SetDataSource(DataSource1);
  if (ClientDS1->IsEmpty()) {
    BotaoOK->setVisible(false);
    DBGrid1->setVisible(false);
    frAviso->setText(kSemInformacoes);
    Foca(frFiltro);
    return;
  }
  frAviso->setText("");
  DBGrid1->setVisible(true);
  BotaoOK->setVisible(true);
  Foca(DBGrid1);
}

// The dialog closes when the payment succeeded and the refreshed list came back empty; with other
// fines left it stays open for the next one.
void TForm265::BotaoOKClick() {
  if (DBGrid1->isHidden()) return;
  if (!HaRegistroEscolhido(*ClientDS1)) {
    DM->MyMessage("Não há multa selecionada para ser paga.", kBotaoOK, mtError, this);
    Foca(frFiltro);
    return;
  }
  if (ClientDS1->IsEmpty()) {
    ListaMultas();
    return;
  }
  if (DM->MyMessage("Confirma o pagamento da multa?", kBotaoYesNo, mtConfirmation, this) != mrYes)
    return;
  if (EfetuaPagamento() && ClientDS1->IsEmpty()) Close();
}

bool TForm265::EfetuaPagamento() {
  TContrT13_MOVM regras(ProgramRules());
  const bool pagou =
      regras.PagarMulta(ClientDS1->FieldByName("T13_NumEmprestimo")->AsInteger(),
                        ClientDS1->FieldByName("T11_NumAcervo")->AsInteger());
  if (pagou) {
    // The payment is already committed here, so a failed refresh is logged and success is still
    // reported. The paid row can then remain in the list, which keeps the dialog open.
    try {
      ClientDS1->Refresh();
    } catch (const EDatabaseError& error) {
      LogError("TForm265: refreshing the list", error);
    }
    DM->MyMessage(regras.MSG_Mensagem, kBotaoOK, mtInformation, this);
  } else {
    DM->MyMessage(regras.MSG_Mensagem, kBotaoOK, mtError, this);
  }
  Foca(frFiltro);
  return pagou;
}
