/*
 * Loads an item's side lists and photo as the search list moves, then saves the edited item and
 * its optional copies in a series of passes. Scrolling reaches frNumeroChange through
 * ClientDS1AfterScroll, which compares the row's number with atual_. BotaoOKClick checks and posts
 * the row, takes a model of it into ClientDS11, and applies pass 1 as an alteration and later
 * passes as insertions. The save reuses ClientDS1 for the copies, so salvando_ must be set while
 * its rows are being replaced.
 */
#include "app/registers/form162_collection_alteration.h"

#include <QApplication>
#include <exception>
#include <optional>
#include <stdexcept>

#include "app/core/data_module.h"
#include "app/core/message_buttons.h"
#include "app/core/write_failure_message.h"
#include "app/registers/collection_item_save.h"
#include "components/qdb_database.h"
#include "components/qdb_query.h"
#include "components/transaction_guard.h"
#include "platform/data/client_dataset.h"
#include "platform/data/db_errors.h"
#include "platform/data/field.h"
#include "platform/data/provider.h"
#include "platform/rtl/exceptions.h"
#include "platform/ui/date_edit.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/edit.h"
#include "platform/ui/image_box.h"
#include "platform/ui/lookup_combo.h"
#include "platform/ui/error_log.h"
#include "platform/ui/number_edits.h"
#include "platform/ui/page_control.h"

namespace {

// An empty list with the search's columns, for the copies.
constexpr const char* kListaVazia =
    "Select T09.*, T07_Classificacao, T06_Editora, T08_TipoItem      From T09_ACER T09, T07_CLAS "
    "T07, T06_EDIT T06, T08_TIPO T08 Where T09_NumClassific = T07_NumClassific and "
    "T09_NumEditora   = T06_NumEditora   and T09_NumTipoItem  = T08_NumTipoItem  and "
    "T09_NumAcervo    = -1 ";

}  // namespace

TForm162::TForm162(QWidget* parent)
    : TForm942(parent),
      Listas(std::make_unique<TItemSideLists>()),
      ClientDS11(std::make_unique<TClientDataSet>()) {
  setWindowTitle(QString::fromUtf8("Alteração do Acervo"));
  Campos = std::make_unique<TCollectionFields>(*this, *GroupBox1, *frNome, *Label1, *DataSource1,
                                               *Listas, TCollectionScreen::Alteration);
  frNumero->SetDataField("T09_NumAcervo");
  Campos->ShowsPhotoNow = [this] { return SegundaPaginaAtiva(); };
  Pesquisa = std::make_unique<TCollectionSearch>(
      *this, *Listas, "Selecione o título e clique no botão \"Altera\"", nullptr);
  // On the list page the photo is only brought into the folder: the listed row is not put in
  // edit, so browsing never leaves a change behind.
  Pesquisa->MostraFotoItem = [this](const std::string& stored) {
    if (SegundaPaginaAtiva())
      Campos->UsaFoto(stored);
    else
      CopiaFotoAcervo(stored);
  };
  Pesquisa->EscondeFoto = [this] { Campos->Image1->setVisible(false); };
  // Turns a row's update error into an exception, so that AplicaItem fails inside BotaoOKClick's
  // try block and the pass is rolled back instead of going on to the authors and topics.
  DSprovider1->OnUpdateError = [](TDataSetProvider*, TDataSet*, EUpdateError& error, TUpdateKind,
                                  TResolverResponse&) { throw std::runtime_error(error.what()); };
}

TForm162::~TForm162() {
  // ClientDS1 is inherited and outlives this class's own members; with the handlers detached, a
  // late scroll or open cannot reach Listas or Pesquisa after they are destroyed.
  ClientDS1->AfterScroll = nullptr;
  ClientDS1->AfterOpen = nullptr;
  Listas->Fecha();
}

void TForm162::FormActivate() {
  if (!DM->vProgramaAberto) return;
  Campos->PreencheCombos("", true);
  TRegisterTemplate::FormActivate();
  Campos->MostraLocal();
  Pesquisa->MontaColunas();
  AtivaLista();
}

void TForm162::Query1AfterOpen() {
  TForm942::Query1AfterOpen();
  // These columns come from the joined tables. Without provider flags they stay out of the update
  // statements, which write to T09_ACER.
  for (const char* joined : {"T06_Editora", "T07_Classificacao", "T08_TipoItem"})
    if (TField* field = Query1->FindField(joined)) field->SetProviderFlags({});
}

void TForm162::BotaoFiltrarClick() {
  TForm942::BotaoFiltrarClick();
  // Forgetting the number lets a scroll during the new search load its item even when it is the
  // one shown before. Afterwards the current row's number is noted, so a later scroll event on
  // that row loads nothing again.
  atual_ = -1;
  Pesquisa->Filtra();
  if (ClientDS1->Active() && !ClientDS1->IsEmpty())
    atual_ = ClientDS1->FieldByName("T09_NumAcervo")->AsInteger();
}

void TForm162::ClientDS1AfterScroll() {
  TForm942::ClientDS1AfterScroll();
  // During a save the scrolls come from the copies being appended, not from the user choosing an
  // item.
  if (salvando_ || !ClientDS1->Active() || ClientDS1->IsEmpty()) return;
  TField* numero = ClientDS1->FindField("T09_NumAcervo");
  // A scroll event that stays on the same item is ignored: going from 12 to 15 loads item 15, a
  // second event on 15 does nothing.
  if (numero == nullptr || numero->IsNull() || numero->AsInteger() == atual_) return;
  atual_ = numero->AsInteger();
  frNumeroChange();
}

void TForm162::frNumeroChange() {
  if (salvando_) return;
  if (!ClientDS1->Active() || ClientDS1->IsEmpty() ||
      ClientDS1->FieldByName("T09_NumAcervo")->IsNull())
    return;
  Campos->LimpaReplicar();
  Pesquisa->CarregaItemAtual();
}

void TForm162::BotaoAlteraClick() {
  TForm942::BotaoAlteraClick();
  // The inherited handler may leave the list page showing; the photo is loaded just when the
  // detail page did open.
  if (!SegundaPaginaAtiva()) return;
  Campos->PageControl2->SetActivePage(Campos->TabDados);
  try {
    Campos->MostraFotoGravada(ClientDS1->FieldByName("T09_Foto")->AsString());
  } catch (const Exception&) {
    // A photo that will not load leaves the picture as it is, without a message.
  }
}

void TForm162::BotaoOKClick() {
  if (!ClientDS1->Active() || !SegundaPaginaAtiva()) return;
  // vReplicar counts the altered item too: 0 becomes 1, a plain alteration, while 3 means the
  // altered row and two copies.
  if (Campos->vReplicar == 0) Campos->vReplicar = 1;
  const int32_t numero = ClientDS1->FieldByName("T09_NumAcervo")->AsInteger();
  if (!Campos->ValidaItem(numero)) return;
  TField* baixa = ClientDS1->FieldByName("T09_Baixa");
  TField* aquisicao = ClientDS1->FieldByName("T09_Aquisicao");
  // The casts drop the time of day, so whole days are compared and equal days pass: 45000.75
  // against 45000.25 is 45000 against 45000, no error. An empty date, seen either as the blank
  // mask or as a null field, skips the check.
  if (Campos->T09_BAIXA->Text() != "  /  /    " && !baixa->IsNull() &&
      static_cast<int>(aquisicao->AsDateTime()) > static_cast<int>(baixa->AsDateTime())) {
    DM->MyMessage("A data baixa deve ser posterior à aquisição.", kBotaoOK, mtError, this);
    Campos->PageControl2->SetActivePage(Campos->TabDados);
    Foca(Campos->T09_BAIXA);
    return;
  }
  try {
    // An untouched row is still in browse state; it is put in edit so that Post also works when
    // just the authors or topics were changed.
    if (ClientDS1->State() == dsBrowse) ClientDS1->Edit();
    ClientDS1->Post();
  } catch (const std::exception& error) {
    DM->MyMessage(MensagemDeGravacao(error, kErroGravacao), kBotaoOK, mtError, this);
    return;
  }
  const int passes = Campos->vReplicar;
  qdb::TQDBDatabase& database = *DM->Database1;
  try {
    if (passes > 1) {
      // The model is taken before the first pass because the loop later replaces ClientDS1's rows
      // with an empty list. The whole list is copied, so the item has to be located again by its
      // number.
      ClientDS11->SetData(ClientDS1->Data());
      if (!ClientDS11->Locate("T09_NumAcervo", Variant(numero), {}))
        throw std::runtime_error("O item do acervo não foi encontrado.");
      ClientDS11->Edit();
      // The copies are new items, so a loan or reservation of the original must not pass to them.
      ClientDS11->FieldByName("T09_Emprestado")->SetAsBoolean(false);
      ClientDS11->FieldByName("T09_Reservado")->SetAsBoolean(false);
      ClientDS11->Post();
    }
  } catch (const std::exception& error) {
    DM->MyMessage(std::string(kErroGravacaoOriginal) + error.what(), kBotaoOK, mtError, this);
    return;
  }
  salvando_ = true;
  std::string novos;
  int32_t ultimo = 0;
  // The transaction of each pass; a copy's is started before the pass that writes it, while the
  // copied row is put in place.
  std::optional<qdb::TTransactionGuard> transaction;
  for (int pass = 1; pass <= passes; ++pass) {
    try {
      if (pass == 1) transaction.emplace(database);
      AplicaItem(*ClientDS1, pass == 1 ? TItemPendente::Alteracao : TItemPendente::Inclusao);
      int32_t item = numero;
      if (pass > 1) {
        // The copy's number is known once its row has been applied, and the authors and topics
        // need it as their key, hence the order inside the pass.
        item = ultimo = UltimoNumeroAcervo();
        JuntaNumero(novos, item);
      }
      GravaLigacoes(item, *Listas->ClientDS2, *Listas->ClientDS3, true);
      transaction->Commit();
      if (pass < passes) {
        // Prepares the next pass after this one is committed, so a failure from here on cannot
        // undo the item just written. With 3 passes this block runs after passes 1 and 2. The
        // empty list leaves the copy as the one pending row.
        if (!DM->AbreTabela(ClientDS1, kListaVazia, false))
          throw std::runtime_error(kErroLeitura);
        transaction.emplace(database);
        ClientDS1->Append();
        CopiaItem(*ClientDS11, *ClientDS1);
        ClientDS1->Post();
      }
    } catch (const std::exception& error) {
      salvando_ = false;
      // Has its own try so that a failure to drop the pending rows cannot skip the rollback and
      // the message below.
      try {
        ClientDS1->CancelUpdates();
      } catch (const std::exception& cancel) {
        LogError("The item's pending rows were not dropped", cancel);
      }
      // Destroying the uncommitted guard rolls the pass back; done before the message so that no
      // transaction stays open while the user reads it.
      transaction.reset();
      DM->MyMessage(std::string(kErroGravacaoOriginal) + error.what(), kBotaoOK, mtError, this);
      return;
    }
  }
  DM->AtualizaFlagBancoDados("AtualizaAcervo", true);
  // Two passes made one copy, told by ultimo; from three on, novos holds the list, so 4 passes
  // name three numbers.
  if (passes == 1)
    DM->MyMessage("Alteração efetuada com sucesso.", kBotaoOK, mtInformation, this);
  else if (passes == 2)
    DM->MyMessage("Cópia efetuada com sucesso.\rEste item do acervo recebeu o número: " +
                      std::to_string(ultimo),
                  kBotaoOK, mtInformation, this);
  else
    DM->MyMessage(
        "Inclusão efetuada com sucesso.\rEstes itens do acervo receberam os números: \r" + novos,
        kBotaoOK, mtInformation, this);
  salvando_ = false;
  Campos->LimpaReplicar();
  BotaoCancelaClick();
}
