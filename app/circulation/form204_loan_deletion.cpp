/*
 * Marks the chosen loan line as deleted and brings the lists and the cached item back in step. The
 * click handler asks for confirmation, notes the item and whether the line is open, and leaves the
 * writes to ExcluiLinha; the cache is touched after those have committed. The line goes out
 * through ClientDS2's updates, which depend on the flags set when Query2 opens, and the item
 * through a direct statement on the shared Query0.
 */
#include "app/circulation/form204_loan_deletion.h"

#include <exception>

#include "app/core/data_module.h"
#include "app/core/message_buttons.h"
#include "app/core/write_failure_message.h"
#include "components/qdb_database.h"
#include "components/qdb_query.h"
#include "components/transaction_guard.h"
#include "platform/data/client_dataset.h"
#include "platform/data/field.h"
#include "platform/rtl/string_utils.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/error_log.h"

namespace {

constexpr char kErroExclusao[] = "Ocorreu um erro na exclusão do registro. Tente novamente.";

}  // namespace

TForm204::TForm204(QWidget* parent)
    : TLoanListing(parent, "Exclusão dos Emprést.", " Período do empréstimo ",
                   "Selecione o título desejado e clique no botão \"Exclui\"") {}

void TForm204::Query2AfterOpen() {
  for (int i = 0; i < Query2->FieldCount(); ++i) {
    TField* field = Query2->Fields()[i];
    const std::string& name = field->FieldName();
    // SameText ignores case, so the match holds however the database spells the column. The T09_
    // fields belong to T09_ACER, and their empty flags keep them out of the update of the line.
    if (SameText(name, "T11_NumMovimento"))
      field->SetProviderFlags({pfInUpdate, pfInKey});
    else if (SameText(name, "T09_Titulo") || SameText(name, "T09_NumAcervo") ||
             SameText(name, "T09_Tombo"))
      field->SetProviderFlags({});
    else
      field->SetProviderFlags({pfInUpdate});
  }
}

void TForm204::BotaoExcluiClick() {
  TForm944::BotaoExcluiClick();
  if (!vExclui || DBGrid1->isHidden()) return;
  if (DM->MyMessage("Confirma a exclusão ?", kBotaoYesNo, mtConfirmation, this) == mrNo ||
      !ClientDS2->Active() || ClientDS2->IsEmpty()) {
    PosicionaRegistroDBgrid();
    return;
  }
  // Read while the detail still stands on the chosen line; both values are needed again after the
  // write.
  const int32_t numAcervo = ClientDS2->FieldByName("T09_NumAcervo")->AsInteger();
  const bool aberta = ClientDS2->FieldByName("T11_Devolucao")->IsNull();
  const bool naUltimaPosicao = ClientDS1->Eof();
  const bool umaLinha = ClientDS1->RecordCount() == 1;
  std::string erro;
  if (!ExcluiLinha(numAcervo, aberta, erro)) {
    // Drops the pending edit and reopens the detail so that the grid shows what is stored. A
    // failure here is ignored so that the message about the deletion itself still appears.
    try {
      ClientDS2->CancelUpdates();
      AbreDetalhe();
    } catch (const std::exception&) {
    }
    DM->MyMessage(erro, kBotaoOK, mtError, this);
    Foca(DBGrid1);
    return;
  }
  if (aberta) LiberaItemNoCache(numAcervo);
  // At the end of the master, or with a single loan in it, the row to return to may be gone, so
  // the filter is run again instead of repositioning.
  if (naUltimaPosicao || umaLinha) {
    BotaoFiltrarClick();
    return;
  }
  AtualizaListas();
  PosicionaRegistroDBgrid();
}

bool TForm204::ExcluiLinha(int32_t numAcervo, bool aberta, std::string& erro) {
  TFalhaDeGravacao falha(*ClientDS2);
  try {
    // Declared inside the try, so an exception or the early return destroys it without Commit and
    // the writes are rolled back.
    qdb::TTransactionGuard transaction(*DM->Database1);
    ClientDS2->Edit();
    ClientDS2->FieldByName("T11_Exclusao")->SetAsDateTime(ServiceToday());
    ClientDS2->Post();
    // Rejected rows come back as a count, not as an exception, so they need an exit of their own.
    if (ClientDS2->ApplyUpdates(0) > 0) {
      erro = falha.Mensagem(kErroExclusao);
      return false;
    }
    // A line already returned leaves its item alone: it may be out on a later loan.
    if (aberta) {
      qdb::TQDBQuery& query = *DM->Query0;
      query.Close();
      query.SQL().Clear();
      for (const char* line :
           {"Update T09_ACER ", "Set   ", "T09_Emprestado = False ", "Where ",
            "T09_NumAcervo  = :P0   "})
        query.SQL().Add(line);
      query.Params().Items(0)->SetAsInteger(numAcervo);
      query.ExecSQL();
    }
    transaction.Commit();
  } catch (const std::exception& error) {
    // A failure between Edit and Post leaves the dataset in edit state. A cancel that fails too is
    // logged, so that the first error is the one reported.
    try {
      if (ClientDS2->State() != dsBrowse) ClientDS2->Cancel();
    } catch (const std::exception& cancel) {
      LogError("The line's edit was not cancelled", cancel);
    }
    erro = MensagemDeGravacao(error, kErroExclusao);
    return false;
  }
  return true;
}

void TForm204::LiberaItemNoCache(int32_t numAcervo) {
  TClientDataSet* cache = DM->ClientDSlook3;
  if (cache == nullptr || !cache->Active()) return;
  const bool filtrado = cache->Filtered();
  try {
    // The filter may hide the lent item's row, so it is lifted for the search and put back at the
    // end, also after a failure. Errors stay inside this method because the tables are already
    // committed.
    cache->SetFiltered(false);
    if (cache->Locate("T09_NumAcervo", Variant(numAcervo), {})) {
      cache->Edit();
      cache->FieldByName("T09_Emprestado")->SetAsBoolean(false);
      cache->Post();
    }
  } catch (const std::exception&) {
    if (cache->State() != dsBrowse) cache->Cancel();
  }
  cache->SetFiltered(filtrado);
}
