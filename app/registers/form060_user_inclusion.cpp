/*
 * Enters new users one after another on a list that is opened empty, and switches the password
 * request at program start. FormActivate loads the check box, opens the list and appends a blank
 * row. BotaoOKClick validates the typed values, posts the row and calls Grava, which applies it
 * and leaves the new number in DM->vConsulta, where TForm052 looks for it. After a success, a
 * failure or a confirmed cancel, NovoRegistro puts the form back into insert state, which the next
 * save requires.
 */
#include "app/registers/form060_user_inclusion.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <exception>
#include <stdexcept>

#include "app/core/data_module.h"
#include "app/core/message_buttons.h"
#include "app/core/screen_registry.h"
#include "app/core/shared_routines.h"
#include "app/core/user_edits.h"
#include "app/core/write_failure_message.h"
#include "app/registers/form052_access_denials.h"
#include "app/registers/user_fields.h"
#include "components/qdb_database.h"
#include "components/qdb_query.h"
#include "components/qdb_table.h"
#include "components/transaction_guard.h"
#include "platform/data/client_dataset.h"
#include "platform/data/db_errors.h"
#include "platform/data/field.h"
#include "platform/rtl/exceptions.h"
#include "platform/ui/edit.h"
#include "platform/ui/error_log.h"
#include "platform/ui/number_edits.h"
#include "platform/ui/page_control.h"

namespace {

// The condition on -1 is there to match no user: the dataset gets its columns but no rows, ready
// for an append.
constexpr const char* kListaVazia =
    "Select * From T01_USUA   Where T01_Exclusao is Null and T01_NumUsuario = -1 ";

// Closes the configuration table on every way out of the load.
struct TConfigAberta {
  qdb::TQDBTable& table;
  ~TConfigAberta() {
    try {
      table.Close();
    } catch (const std::exception& error) {
      // Nothing may leave a destructor; the failure is only logged.
      LogError("TForm060: closing the configuration table", error);
    }
  }
};

}  // namespace

TForm060::TForm060(QWidget* parent) : TForm940(parent) {
  setWindowTitle(QString::fromUtf8("Inclusão de Usuários"));
  PageControl1->setTabText(PageControl1->indexOf(TabSheet2),
                           QString::fromUtf8("INCLUSÃO DE USUÁRIOS"));
  QGridLayout& grid = *GroupLayout();
  T01_SENHA =
      PreparaCamposUsuario(*GroupBox1, grid, DataSource1, *Label1, *frNome, *frNumero, LabelSenha);
  LabelAviso = new QLabel(QString::fromUtf8("Não esqueça de criar um usuário/senha."), GroupBox1);
  LabelAviso->setObjectName("LabelAviso");
  CheckBox1 =
      new QCheckBox(QString::fromUtf8(" Exibir tela de senha ao entrar no sistema"), GroupBox1);
  CheckBox1->setObjectName("CheckBox1");
  grid.setRowMinimumHeight(4, 12);
  grid.addWidget(LabelAviso, 5, 0, 1, 2);
  grid.addWidget(CheckBox1, 6, 0, 1, 2);

  DSprovider1->OnUpdateError = [this](TDataSetProvider* sender, TDataSet* delta,
                                      EUpdateError& error, TUpdateKind kind,
                                      TResolverResponse& response) {
    DSprovider1UpdateError(sender, delta, error, kind, response);
  };
  // Any change of the box, the load's included: the handler tells them apart.
  QObject::connect(CheckBox1, &QCheckBox::toggled, this, [this] { CheckBox1Click(); });
}

// Throwing makes a refused row end the save: the message reaches the catch in BotaoOKClick, which
// shows it to the user.
void TForm060::DSprovider1UpdateError(TDataSetProvider*, TDataSet*, EUpdateError& e, TUpdateKind,
                                      TResolverResponse&) {
  throw std::runtime_error(e.what());
}

void TForm060::FormActivate() {
  if (!DM->vProgramaAberto) return;
  TForm940::FormActivate();
  {
    qdb::TQDBTable& config = *DM->T03_Config;
    // While this table is open, CheckBox1Click takes a change of the box for part of the load and
    // writes nothing. setChecked must therefore run before the block ends, and the block must end
    // before the user can click, or real changes would be ignored.
    TConfigAberta fecha{config};
    config.Close();
    config.Open();
    CheckBox1->setChecked(config.FieldByName("T03_PedeSenha")->AsBoolean());
  }
  // The list is already open when the form is activated again, for instance on return from another
  // window. The row being typed is kept and only the focus is set.
  if (ClientDS1->Active()) {
    Foca(frNome);
    return;
  }
  vCampoChave = "T01_NumUsuario";
  if (!DM->AbreTabela(ClientDS1, kListaVazia, true)) {
    DM->MyMessage(kErroLeitura, kBotaoOK, mtError, this);
    return;
  }
  NovoRegistro();
}

void TForm060::CheckBox1Click() {
  if (DM == nullptr || DM->T03_Config->Active()) return;
  const bool marcado = CheckBox1->isChecked();
  try {
    qdb::TTransactionGuard transaction(*DM->Database1);
    qdb::TQDBQuery& query = *DM->Query0;
    // There is no Where, so the setting is written to every row of T03_CONF.
    SetQueryLines(query, {"Update T03_CONF      ", "Set   ", "T03_PedeSenha = :P00 "});
    query.ParamByName("P00")->SetAsBoolean(marcado);
    query.ExecSQL();
    transaction.Commit();
  } catch (const std::exception& error) {
    DM->MyMessage(MensagemDeGravacao(error, kErroGravacao), kBotaoOK, mtError, this);
    return;
  }
  DM->MyMessage(marcado ? "Você ativou o acesso ao sistema através de senha.\rNão esqueça de criar "
                          "um usuário/senha para poder \racessar o sistema quando for acessá-lo "
                          "da próxima vez."
                        : "Você desativou o acesso ao sistema através de senha.",
                kBotaoOK, mtInformation, this);
}

// Empty arguments are not assigned, so a blank row keeps the field values that Append gives it.
// Non-empty ones restore what was typed before a failed save.
void TForm060::NovoRegistro(const std::string& nome, const std::string& senha) {
  ClientDS1->Append();
  if (!nome.empty()) ClientDS1->FieldByName("T01_Usuario")->SetAsString(nome);
  if (!senha.empty()) ClientDS1->FieldByName("T01_Senha")->SetAsString(senha);
  Foca(frNome);
}

void TForm060::BotaoCancelaClick() {
  if (ClientDS1->Active() && ConfirmaCancelamento()) NovoRegistro();
}

// The conditions run from left to right: nothing is applied unless exactly one change is pending,
// no error is tolerated, and no change may remain afterwards. Any exception leaves before the
// commit, and the guard then rolls back.
void TForm060::Grava() {
  qdb::TQDBDatabase& database = *DM->Database1;
  qdb::TTransactionGuard transaction(database);
  // Exactly the one new row is written, or the save fails: the number read afterwards is then
  // surely this row's.
  if (ClientDS1->ChangeCount() != 1 || ClientDS1->ApplyUpdates(0) != 0 ||
      ClientDS1->ChangeCount() != 0)
    throw std::runtime_error("O usuário não foi gravado.");
  Query0->Close();
  // Puts the query in the database's own session, so the number is read within the transaction
  // that inserted the row. The query is closed before the session is changed.
  Query0->SetSessionName(database.SessionName());
  SetQueryLines(*Query0,
                {"Select LastAutoInc( 'T01_USUA' ) as qUltimoNumero from T01_USUA ", "Top 1"});
  Query0->Open();
  DM->vConsulta = Query0->FieldByName("qUltimoNumero")->AsInteger();
  Query0->Close();
  transaction.Commit();
}

void TForm060::BotaoOKClick() {
  if (!ClientDS1->Active() || ClientDS1->State() != dsInsert) return;
  // Copies are taken now because a failed save drops the row, and NovoRegistro needs them to fill
  // the next one.
  const std::string nome = frNome->Text();
  const std::string senha = T01_SENHA->Text();
  try {
    // TForm062 passes the edited user's number where this call passes 0, as the new row has no
    // number yet.
    if (!ValidaUsuario(*this, *Query0, nome, senha, 0, frNome, T01_SENHA)) return;
  } catch (const std::exception&) {
    DM->MyMessage(kErroLeitura, kBotaoOK, mtError, this);
    return;
  }
  try {
    ClientDS1->Post();
    Grava();
  } catch (const std::exception& error) {
    // Grava's transaction is rolled back by now.
    try {
      // Cancel drops a row whose post failed, and CancelUpdates drops one that was posted but not
      // applied. If such a row stayed, the next try would have two pending changes and Grava would
      // refuse it.
      ClientDS1->Cancel();
      ClientDS1->CancelUpdates();
    } catch (const std::exception& cancel) {
      LogError("The user's pending row was not dropped", cancel);
    }
    try {
      Query0->Close();
    } catch (const std::exception& close) {
      LogError("The number's query did not close", close);
    }
    DM->MyMessage(
        std::string("Ocorreu um erro na gravação dos dados. \rMensagem de erro original: ") +
            error.what(),
        kBotaoOK, mtError, this);
    NovoRegistro(nome, senha);
    return;
  }
  try {
    // The user is already committed here, so a failed refresh is only logged and the success is
    // still told.
    ClientDS1->Refresh();
  } catch (const EDatabaseError& error) {
    LogError("TForm060: refreshing the list", error);
  }
  if (DM->MyMessage(
          "Inclusão efetuada com sucesso.\rDeseja marcar as opções que o usuário NÃO poderá "
          "acessar ?",
          kBotaoYesNo, mtConfirmation, this) == mrYes)
    ShowModalAndFree(CreateForm<TForm052>());
  NovoRegistro();
}
