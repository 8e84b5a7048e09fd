/*
 * Holds the client datasets behind an item's authors, its topics and the topics matching a filter.
 * Each has its own chain of query, provider, dataset and data source, built once by MakeList and
 * reused for every item. The opening methods differ only in the SQL and the item number they give
 * to Abre, which reports failure as false and leaves the message to its caller.
 */
#include "app/registers/collection_side_lists.h"

#include <exception>

#include "app/core/data_module.h"
#include "app/registers/collection_search.h"
#include "components/qdb_database.h"
#include "components/qdb_query.h"
#include "platform/data/client_dataset.h"
#include "platform/data/data_source.h"
#include "platform/data/params.h"
#include "platform/data/provider.h"
#include "platform/rtl/component.h"
#include "platform/rtl/exceptions.h"
#include "platform/ui/error_log.h"

namespace {

// Number -1 is meant to match no item, so the list opens empty but with the same columns as an
// existing item's author list.
constexpr const char* kAutoresNovoItem =
    "Select T05_Autor, T05_NumAutor, T10_NumAutor, T10_Sequencia From T10_AUAC, T05_AUTO          "
    "Where T05_Exclusao is null         and T10_NumAutor  = T05_NumAutor and T10_NumAcervo = -1  "
    "             Order By T05_Autor ";
constexpr const char* kIndiceNovoItem =
    "Select * from T12_INDC Where T12_NumAcervo = -1     Order By T12_Pagina    ";

TClientDataSet* MakeList(TComponent* owner, const char* number, TDataSource*& source) {
  auto* query = new qdb::TQDBQuery(owner);
  query->SetName(std::string("Query") + number);
  auto* provider = new TDataSetProvider(owner);
  provider->SetName(std::string("DSprovider") + number);
  provider->SetDataSet(query);
  // Lets the SQL set on the client dataset replace the query's own text, which Abre depends on.
  provider->SetOptions({poAllowCommandText});
  auto* list = new TClientDataSet(owner);
  list->SetName(std::string("ClientDS") + number);
  list->SetProvider(provider);
  source = new TDataSource(owner);
  source->SetName(std::string("DataSource") + number);
  source->SetDataSet(list);
  return list;
}

}  // namespace

TItemSideLists::TItemSideLists() : components_(std::make_unique<TComponent>()) {
  ClientDS2 = MakeList(components_.get(), "2", DataSource2);
  ClientDS3 = MakeList(components_.get(), "3", DataSource3);
  ClientDS33 = MakeList(components_.get(), "33", DataSource33);
}

// Runs before components_ is released, so the lists are closed while their providers and queries
// still exist.
TItemSideLists::~TItemSideLists() {
  Fecha();
}

void TItemSideLists::Fecha() {
  for (TClientDataSet* list : {ClientDS2, ClientDS3, ClientDS33}) {
    // Each list has its own try, so one that fails to close does not leave the others open.
    try {
      list->Close();
    } catch (const std::exception& error) {
      // Also run from the destructor, where nothing may leave.
      LogError("Item side lists: closing", error);
    }
  }
}

// `numero` may be null for a text without a parameter. Whatever the list held before is dropped,
// even when the new text fails to open.
bool TItemSideLists::Abre(TClientDataSet& list, const std::string& sql, const int32_t* numero) {
  try {
    list.Close();
    // The cast holds because MakeList gives every provider a TQDBQuery.
    auto* query = static_cast<qdb::TQDBQuery*>(list.Provider()->DataSet());
    query->Close();
    if (DM != nullptr) {
      query->SetSessionName(DM->Database1->SessionName());
      query->SetDatabaseName(DM->Database1->DatabaseName());
    }
    list.SetCommandText(sql);
    // The parameters are rebuilt on each opening, so no earlier item's number remains.
    list.Params().Clear();
    if (numero != nullptr) list.Params().CreateParam(ftInteger, "pNumAcervo")->SetAsInteger(*numero);
    list.Open();
    return true;
  } catch (const std::exception&) {
    try {
      list.Close();
    } catch (const EDatabaseError&) {
      // The caller's false answers the failure; the close only tidies.
    }
    return false;
  }
}

// Stops at the first failure and sets `erro` only then; ClientDS33 is not opened here.
bool TItemSideLists::AbreVazias(std::string& erro) {
  if (!Abre(*ClientDS2, kAutoresNovoItem, nullptr)) {
    erro = kErroLeituraAutores;
    return false;
  }
  if (!Abre(*ClientDS3, kIndiceNovoItem, nullptr)) {
    erro = kErroLeituraIndice;
    return false;
  }
  return true;
}

bool TItemSideLists::AbreAutores(int32_t numero) {
  return Abre(*ClientDS2, kSqlAutoresDoItem, &numero);
}

bool TItemSideLists::AbreIndice(int32_t numero) {
  return Abre(*ClientDS3, kSqlIndiceDoItem, &numero);
}

bool TItemSideLists::AbreIndiceFiltrado(int32_t numero, const std::string& filtro) {
  // The filter becomes a quoted literal within the text, so d'ouro is searched as '%d''ouro%';
  // only the item number is a parameter.
  return Abre(*ClientDS33, SqlIndiceFiltrado(filtro), &numero);
}
