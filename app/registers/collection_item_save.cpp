/*
 * Writes one collection item and its author and topic links, the links through the data module's
 * shared query. AplicaItem must come first, then UltimoNumeroAcervo for a new row, since its
 * result is the number GravaLigacoes puts into the links. Nothing here starts, commits or rolls
 * back a transaction, so the caller holds one open around the whole sequence.
 */
#include "app/registers/collection_item_save.h"

#include <algorithm>
#include <stdexcept>

#include "app/core/data_module.h"
#include "app/core/shared_routines.h"
#include "components/qdb_database.h"
#include "components/qdb_query.h"
#include "platform/data/client_dataset.h"
#include "platform/data/field.h"
#include "platform/rtl/integer_text.h"
#include "platform/rtl/string_utils.h"

namespace {

// Hands out the one shared query, closed and with empty SQL. A second call discards the statement
// and result of the first, so read a result before calling again.
qdb::TQDBQuery& Query0() {
  qdb::TQDBQuery& query = *DM->Query0;
  query.Close();
  query.SetSessionName(DM->Database1->SessionName());
  query.SQL().Clear();
  return query;
}

}  // namespace

void AplicaItem(TClientDataSet& itens, TItemPendente pendente) {
  const int antes = itens.ChangeCount();
  // The count is tested first because front() needs a non-empty change list.
  const bool umaInclusao =
      antes == 1 && itens.Changes().front().kind == ukInsert;
  // An inclusion needs exactly one pending insert; an alteration accepts 0 or 1 changes, and 2
  // raise before anything is applied.
  if (pendente == TItemPendente::Inclusao ? !umaInclusao : antes > 1)
    throw std::runtime_error("O item do acervo não está pronto para ser gravado.");
  if (itens.ApplyUpdates(0) != 0 || itens.ChangeCount() != 0)
    throw std::runtime_error("O item do acervo não foi gravado.");
}

int32_t UltimoNumeroAcervo() {
  qdb::TQDBQuery& query = Query0();
  query.SQL().Add("Select LastAutoInc( 'T09_ACER' ) as qUltimoNumero from T09_ACER ");
  // The select would repeat the same number for every row of the table, so one row is enough.
  query.SQL().Add("Top 1");
  query.Open();
  const int32_t numero = query.FieldByName("qUltimoNumero")->AsInteger();
  query.Close();
  return numero;
}

void GravaLigacoes(int32_t numero, TClientDataSet& autores, TClientDataSet& topicos,
                   bool apagaAntes) {
  // The old links go first, so an author taken off the list loses its row and a kept one is not
  // written twice.
  if (apagaAntes) {
    qdb::TQDBQuery& query = Query0();
    query.SQL().Add("Delete From T10_AUAC ");
    query.SQL().Add("Where ");
    query.SQL().Add("T10_NumAcervo = :P0  ");
    query.ParamByName("P0")->SetAsInteger(numero);
    query.ExecSQL();
  }
  // First() rewinds the list, so the same list can be written again for another item.
  for (autores.First(); !autores.Eof(); autores.Next()) {
    qdb::TQDBQuery& query = Query0();
    query.SQL().Add("Insert into T10_AuAc ");
    query.SQL().Add("( T10_NumAcervo, ");
    query.SQL().Add("  T10_NumAutor  )");
    query.SQL().Add("Values           ");
    query.SQL().Add("(:T10_NumAcervo , ");
    query.SQL().Add(" :T10_NumAutor   )");
    query.ParamByName("T10_NumAcervo")->SetAsInteger(numero);
    query.ParamByName("T10_NumAutor")->SetAsInteger(
        autores.FieldByName("T10_NumAutor")->AsInteger());
    query.ExecSQL();
  }
  if (apagaAntes) {
    qdb::TQDBQuery& query = Query0();
    query.SQL().Add("Delete From T12_INDC ");
    query.SQL().Add("Where ");
    query.SQL().Add("T12_NumAcervo = :P0  ");
    query.ParamByName("P0")->SetAsInteger(numero);
    query.ExecSQL();
  }
  for (topicos.First(); !topicos.Eof(); topicos.Next()) {
    const std::string topico = topicos.FieldByName("T12_Indice")->AsString();
    if (AllTrim(topico).empty()) continue;
    int32_t pagina = 0;
    // "12" is written as page 12, while "xii" or an empty text becomes 0.
    if (!TryStrToInt(topicos.FieldByName("T12_Pagina")->AsString(), pagina)) pagina = 0;
    qdb::TQDBQuery& query = Query0();
    query.SQL().Add("Insert into T12_INDC ");
    query.SQL().Add("( T12_NumAcervo,  T12_Indice,  T12_Pagina )");
    query.SQL().Add("Values ");
    query.SQL().Add("(:T12_NumAcervo , :T12_Indice, :T12_Pagina ) ");
    query.ParamByName("T12_NumAcervo")->SetAsInteger(numero);
    query.ParamByName("T12_Indice")->SetAsString(topico);
    query.ParamByName("T12_Pagina")->SetAsInteger(pagina);
    query.ExecSQL();
  }
}

void JuntaNumero(std::string& lista, int32_t numero) {
  // Adding 5 to an empty list gives "5"; adding 6 then gives "5, 6".
  if (!lista.empty()) lista += ", ";
  lista += std::to_string(numero);
}

void CopiaItem(TDataSet& modelo, TDataSet& item) {
  // Fields are paired by position, so both datasets must list their columns in the same order.
  const int count = std::min(modelo.FieldCount(), item.FieldCount());
  for (int i = 0; i < count; ++i) {
    TField* de = modelo.Fields()[i];
    TField* para = item.Fields()[i];
    if (UpperCase(para->FieldName()) == "T09_NUMACERVO") continue;
    if (de->IsNull())
      para->Clear();
    else
      para->SetAsVariant(de->AsVariant());
  }
}
