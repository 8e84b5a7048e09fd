/*
 * Enters collection items, each with its linked side lists, and can save the same item several
 * times in one go. NovoItem prepares a row in ClientDS1 and empty side lists; BotaoOKClick posts
 * the row, keeps a copy in ClientDS11 and runs one transaction for each copy wanted. That copy of
 * the row feeds every further pass and also puts the typed item back after a failure. The side
 * lists stay loaded during all passes, so each saved item receives the same links.
 */
#include "app/registers/form160_collection_inclusion.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <exception>
#include <stdexcept>

#include "app/core/data_module.h"
#include "app/core/message_buttons.h"
#include "app/registers/collection_item_save.h"
#include "components/qdb_database.h"
#include "components/transaction_guard.h"
#include "platform/data/client_dataset.h"
#include "platform/data/db_errors.h"
#include "platform/data/field.h"
#include "platform/data/provider.h"
#include "platform/rtl/exceptions.h"
#include "platform/ui/date_edit.h"
#include "platform/ui/edit.h"
#include "platform/ui/error_log.h"
#include "platform/ui/image_box.h"
#include "platform/ui/lookup_combo.h"
#include "platform/ui/number_edits.h"
#include "platform/ui/page_control.h"

TForm160::TForm160(QWidget* parent)
    : TForm940(parent),
      Listas(std::make_unique<TItemSideLists>()),
      ClientDS11(std::make_unique<TClientDataSet>()) {
  setWindowTitle(QString::fromUtf8("Inclusão do Acervo"));
  PageControl1->setTabText(PageControl1->indexOf(TabSheet2), "");
  Campos = std::make_unique<TCollectionFields>(*this, *GroupBox1, *frNome, *Label1, *DataSource1,
                                               *Listas, TCollectionScreen::Inclusion);
  frNumero->SetDataField("T09_NumAcervo");
  // A failed row of the apply becomes an exception carrying the engine's message.
  DSprovider1->OnUpdateError = [](TDataSetProvider*, TDataSet*, EUpdateError& error, TUpdateKind,
                                  TResolverResponse&) { throw std::runtime_error(error.what()); };
}

TForm160::~TForm160() {
  // The form can be destroyed without having been closed, so the side lists are closed here as
  // well as in FormClose.
  Listas->Fecha();
}

void TForm160::FormActivate() {
  if (!DM->vProgramaAberto) return;
  TForm940::FormActivate();
  Campos->PreencheCombos("Inclusão", true);
  Campos->MostraLocal();
  // The combos above are refilled at each activation, but an open list means an item is already
  // being typed, so it is kept.
  if (ClientDS1->Active()) {
    Foca(frNome);
    return;
  }
  vCampoChave = "T09_NumAcervo";
  if (!DM->AbreTabela(ClientDS1,
                      "Select * From T09_ACER   Where T09_Exclusao is Null and T09_NumAcervo = -1 ",
                      true)) {
    DM->MyMessage(kErroLeitura, kBotaoOK, mtError, this);
    BotaoOK->setEnabled(false);
    return;
  }
  BotaoOK->setEnabled(true);
  NovoItem();
}

void TForm160::FormClose(TCloseAction& action) {
  TForm940::FormClose(action);
  Listas->Fecha();
}

void TForm160::NovoItem() {
  ClientDS1->Append();
  Foca(frNome);
  ClientDS1->FieldByName("T09_Emprestado")->SetAsBoolean(false);
  ClientDS1->FieldByName("T09_NaoEmprestar")->SetAsBoolean(false);
  ClientDS1->FieldByName("T09_Tombo")->SetAsInteger(0);
  ClientDS1->FieldByName("T09_Paginas")->SetAsInteger(0);
  Campos->LimpaReplicar();
  ClientDS1->FieldByName("T09_Aquisicao")->SetAsDateTime(MessageService().Today());
  ClientDS1->FieldByName("T09_NumIdioma")->SetAsInteger(1);
  Campos->T05_NUMAUTOR->SetKeyValue(Variant(-1));
  Campos->PageControl2->SetActivePage(Campos->TabDados);
  Campos->Image1->Clear();
  std::string erro;
  // The side lists start again empty so that the last item's links do not pass to the new one; a
  // failure is shown, and the new row stays.
  if (!Listas->AbreVazias(erro)) DM->MyMessage(erro, kBotaoOK, mtError, this);
}

void TForm160::BotaoOKClick() {
  if (!ClientDS1->Active() || ClientDS1->State() != dsInsert) return;
  if (!Campos->ValidaItem(0)) return;
  try {
    ClientDS1->Post();
    // The copy is taken after Post, so it holds the row as a pending insert, ready to be applied
    // again.
    ClientDS11->SetData(ClientDS1->Data());
  } catch (const std::exception&) {
    // Nothing is written for a row the list refused.
    try {
      // A refused Post leaves the row in insert state, to be corrected. The browse state means
      // that Post succeeded and the copy failed, so the posted row is dropped and NovoItem below
      // starts another.
      if (ClientDS1->State() == dsBrowse) ClientDS1->CancelUpdates();
    } catch (const EDatabaseError& error) {
      LogError("TForm160: cancelling the refused row", error);
    }
    DM->MyMessage(kErroGravacao, kBotaoOK, mtError, this);
    if (ClientDS1->State() != dsInsert) NovoItem();
    Foca(frNome);
    return;
  }
  qdb::TQDBDatabase& database = *DM->Database1;
  // A count below 1 still saves one item: 0 gives one pass, 3 gives three.
  const int passes = Campos->vReplicar < 1 ? 1 : Campos->vReplicar;
  std::string numeros;
  int32_t numero = 0;
  for (int pass = 1; pass <= passes; ++pass) {
    try {
      // Each pass has a transaction of its own. If the third of five fails, the first two items
      // stay in the database and the last two are not tried.
      qdb::TTransactionGuard transaction(database);
      AplicaItem(*ClientDS1, TItemPendente::Inclusao);
      // The number is read before the links are written, because they are stored under it, and
      // inside the transaction, so that a failure in either undoes the item too.
      numero = UltimoNumeroAcervo();
      JuntaNumero(numeros, numero);
      GravaLigacoes(numero, *Listas->ClientDS2, *Listas->ClientDS3, false);
      transaction.Commit();
      // The apply has used up the pending insert, so the copy brings it back for the next pass.
      // With three passes this happens after the first and the second; after the last it would
      // leave an unwanted pending row.
      if (pass < passes) ClientDS1->SetData(ClientDS11->Data());
    } catch (const std::exception& error) {
      try {
        ClientDS1->CancelUpdates();
      } catch (const std::exception& cancel) {
        LogError("The item's pending rows were not dropped", cancel);
      }
      DM->MyMessage(std::string(kErroGravacaoOriginal) + error.what(), kBotaoOK, mtError, this);
      // The item typed stays on screen, new again, to be corrected or cancelled.
      try {
        // CancelUpdates has dropped the row, so it is rebuilt from the copy. NovoItem is not used
        // here, as it would empty the side lists and lose the typed links.
        ClientDS11->First();
        ClientDS1->Append();
        CopiaItem(*ClientDS11, *ClientDS1);
      } catch (const std::exception&) {
      }
      Foca(frNome);
      return;
    }
  }
  DM->MyMessage(passes == 1 ? "Inclusão efetuada com sucesso.\rEste item do acervo recebeu o "
                              "número: " +
                                  std::to_string(numero)
                            : "Inclusão efetuada com sucesso.\rEstes itens do acervo receberam "
                              "os números: \r" +
                                  numeros,
                kBotaoOK, mtInformation, this);
  DM->AtualizaFlagBancoDados("AtualizaAcervo", true);
  try {
    // All items are committed by now, so a failed refresh is only logged.
    ClientDS1->Refresh();
  } catch (const EDatabaseError& error) {
    LogError("TForm160: refreshing the list", error);
  }
  NovoItem();
}

void TForm160::BotaoCancelaClick() {
  if (!ClientDS1->Active()) return;
  // Any answer but Yes keeps the typed item.
  if (DM->MyMessage("Confirma o cancelamento da inclusão ?", kBotaoYesNo, mtConfirmation, this) !=
      mrYes) {
    Foca(frNome);
    return;
  }
  // Cancel ends the insert still being typed, and CancelUpdates then drops rows already posted but
  // not applied; only after both does NovoItem append a fresh row.
  ClientDS1->Cancel();
  try {
    ClientDS1->CancelUpdates();
  } catch (const EDatabaseError& error) {
    LogError("TForm160: cancelling the pending rows", error);
  }
  NovoItem();
}
