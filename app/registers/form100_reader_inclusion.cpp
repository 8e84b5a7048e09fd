/*
 * Enters one reader after another: FormActivate opens the reader list without rows, NovoRegistro
 * appends a row with its defaults, and BotaoOKClick checks it, saves it and calls NovoRegistro for
 * the next. ClientDS1 holds the typed row, while DM->Query0 serves only to read back the number
 * after the apply. A save moves the row in two steps, first into ClientDS1 with Post and then into
 * the database with ApplyUpdates, and each step has its own error path.
 */
#include "app/registers/form100_reader_inclusion.h"

#include <QPushButton>
#include <exception>
#include <stdexcept>

#include "app/core/data_module.h"
#include "app/core/message_buttons.h"
#include "app/core/shared_routines.h"
#include "app/core/write_failure_message.h"
#include "components/qdb_database.h"
#include "components/qdb_query.h"
#include "components/transaction_guard.h"
#include "platform/data/client_dataset.h"
#include "platform/data/db_errors.h"
#include "platform/data/field.h"
#include "platform/data/provider.h"
#include "platform/rtl/exceptions.h"
#include "platform/ui/edit.h"
#include "platform/ui/error_log.h"
#include "platform/ui/image_box.h"
#include "platform/ui/number_edits.h"
#include "platform/ui/page_control.h"

TForm100::TForm100(QWidget* parent) : TForm940(parent) {
  setWindowTitle(QString::fromUtf8("Inclusão dos Leitores"));
  PageControl1->setTabText(PageControl1->indexOf(TabSheet2), "");
  Campos = std::make_unique<TReaderFields>(*this, *GroupBox1, *frNome, *Label1, *DataSource1,
                                           TReaderScreen::Inclusion);
  frNumero->SetDataField("T04_NumLeitor");
  // A failed row of the apply becomes an exception carrying the engine's message, so the
  // transaction is rolled back with that text.
  DSprovider1->OnUpdateError = [](TDataSetProvider*, TDataSet*, EUpdateError& error, TUpdateKind,
                                  TResolverResponse&) { throw std::runtime_error(error.what()); };
  OnCreate = [this] { FormCreate(); };
}

void TForm100::FormCreate() {
  // Query0 is put on the session of Database1, the one that applies the row and reads its number;
  // without a data module there is nothing to bind.
  if (DM != nullptr) DM->Query0->SetSessionName(DM->Database1->SessionName());
}

void TForm100::FormActivate() {
  if (!DM->vProgramaAberto) return;
  TForm940::FormActivate();
  DM->PreencheDBlookupRX(Campos->T16_NUMTURMA, "T16_TURM", "");
  // A list that is already open belongs to an earlier activation, so the row being typed is kept
  // and only the focus is set.
  if (ClientDS1->Active()) {
    Foca(frNome);
    return;
  }
  vCampoChave = "T04_NumLeitor";
  // The key -1 is there to match no reader: the list opens with its columns but no rows, ready for
  // the Append in NovoRegistro.
  if (!DM->AbreTabela(ClientDS1,
                      "Select * From T04_LEIT   Where T04_Exclusao is Null and T04_NumLeitor = -1 ",
                      true)) {
    DM->MyMessage(kErroLeitura, kBotaoOK, mtError, this);
    BotaoOK->setEnabled(false);
    return;
  }
  BotaoOK->setEnabled(true);
  NovoRegistro();
}

void TForm100::NovoRegistro() {
  ClientDS1->Append();
  ClientDS1->FieldByName("T04_Desativado")->SetAsBoolean(false);
  ClientDS1->FieldByName("T04_DataCadastro")->SetAsDateTime(MessageService().Today());
  Campos->PageControl2->SetActivePage(Campos->TabDados);
  Campos->Image1->Clear();
  Foca(frNome);
}

void TForm100::BotaoOKClick() {
  if (!ClientDS1->Active() || ClientDS1->State() != dsInsert) return;
  // A new reader has no number yet, so 0 stands where the alteration screen passes the row's own
  // number.
  if (!Campos->ValidaLeitor(0)) return;
  try {
    // Post only places the row in ClientDS1's change log; a refusal here returns before a
    // transaction has begun.
    ClientDS1->Post();
  } catch (const std::exception& error) {
    DM->MyMessage(MensagemDeGravacao(error, kErroGravacao), kBotaoOK, mtError, this);
    Foca(frNome);
    return;
  }
  qdb::TQDBDatabase& database = *DM->Database1;
  std::string numero;
  try {
    qdb::TTransactionGuard transaction(database);
    // The tests run from left to right: a change log that does not hold exactly one row stops the
    // save before the apply, ApplyUpdates(0) tolerates no failed row, and a change left over
    // afterwards also counts as failure.
    if (ClientDS1->ChangeCount() != 1 || ClientDS1->ApplyUpdates(0) != 0 ||
        ClientDS1->ChangeCount() != 0)
      throw std::runtime_error("O leitor não foi gravado.");
    qdb::TQDBQuery& query = *DM->Query0;
    query.Close();
    query.SetSessionName(database.SessionName());
    query.SQL().Clear();
    query.SQL().Add("Select LastAutoInc( 'T04_LEIT' ) as qUltimoNumero from T04_LEIT ");
    // Without Top 1 the select would answer the same number once for each row of T04_LEIT.
    query.SQL().Add("Top 1");
    query.Open();
    numero = query.FieldByName("qUltimoNumero")->AsString();
    query.Close();
    transaction.Commit();
  } catch (const std::exception& error) {
    // The cancel has its own try so that its failure is logged and the message below still shows
    // the error that stopped the save.
    try {
      ClientDS1->CancelUpdates();
    } catch (const std::exception& cancel) {
      LogError("The reader's pending row was not dropped", cancel);
    }
    DM->MyMessage(
        std::string("Ocorreu um erro na gravação dos dados. \rMensagem de erro original: ") +
            error.what(),
        kBotaoOK, mtError, this);
    Foca(frNome);
    return;
  }
  DM->MyMessage("Inclusão efetuada com sucesso.\rEste leitor recebeu o número: " + numero, kBotaoOK,
                mtInformation, this);
  DM->AtualizaFlagBancoDados("AtualizaLeitor", true);
  // The reader is already committed here, so a failed refresh is logged and not reported as a
  // failed save.
  try {
    ClientDS1->Refresh();
  } catch (const EDatabaseError& error) {
    LogError("TForm100: refreshing the list", error);
  }
  NovoRegistro();
}

void TForm100::BotaoCancelaClick() {
  if (!ClientDS1->Active() || AllTrim(frNome->Text()).empty()) return;
  if (ConfirmaCancelamento()) NovoRegistro();
}
