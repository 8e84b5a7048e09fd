/*
 * Builds the data components the screens share, connects them to the database folder and keeps the
 * in-memory lookup lists that fill the combos. The constructor only creates and wires the
 * components; ConectaBancoDados has to run before a method that reads or writes tables. A combo
 * bind goes through PreencheDBlookupRX, which reads the flags in T03_CONF, reloads the matching
 * list if needed and then attaches it to the combo. List reloads, flag writes and reservation
 * checks all take turns on Query0, so each of them replaces the statement the previous one left
 * there. That sharing decides the order of the steps in ReloadCache.
 */
#include "app/core/data_module.h"

#include <QPointer>
#include <algorithm>
#include <utility>

#include "app/circulation/reservation_overlap.h"
#include "app/core/message_buttons.h"
#include "app/core/settings_file.h"
#include "app/core/table_bootstrap.h"
#include "components/qdb_database.h"
#include "components/qdb_engine.h"
#include "components/qdb_query.h"
#include "components/qdb_session.h"
#include "components/qdb_startup.h"
#include "components/qdb_table.h"
#include "components/transaction_guard.h"
#include "components/workstation_caches.h"
#include "platform/data/client_dataset.h"
#include "platform/data/data_source.h"
#include "platform/data/provider.h"
#include "platform/rtl/string_utils.h"
#include "platform/ui/form.h"
#include "platform/ui/hourglass.h"
#include "platform/ui/lookup_combo.h"
#include "platform/ui/error_log.h"

TDM* DM = nullptr;

namespace {

// The database component, T03_Config and the three queries all take this one constant, because a
// dataset finds its database by name within its session.
constexpr char kDatabaseName[] = "Database1";

// The owner frees the component, so the pointer returned is borrowed and must not be deleted by
// the caller.
template <typename T>
T* Make(TComponent* owner, const std::string& name) {
  T* component = new T(owner);
  component->SetName(name);
  return component;
}

}  // namespace

TDM::TDM(TComponent* owner) : TComponent(owner) {
  SetName("DM");
  // A rollback that fails while a save reports its own error is written to the program's log.
  qdb::SetTransactionLog([](const std::string& text) { LogLine(text); });
  // The workstation's caches (tables opened afterwards take them; an engine already started keeps
  // its own). The database does not keep its tables open: restoring a backup, the reorganisation and
  // the upgrade replace and restructure table files under it.
  qdb::TQDBEngine* engine = qdb::GetEngineComponent();
  if (engine != nullptr && !engine->Active()) qdb::ApplyWorkstationCaches(*engine);
  // The session is named automatically from the start ("Session1_1" for the first module of the
  // run), so that a second module of the process has a session of its own.
  Session1 = Make<qdb::TQDBSession>(this, "Session1");
  Session1->SetAutoSessionName(true);
  Session1->SetForceBufferFlush(true);
  // Read only after automatic naming is switched on. The database, the table and the queries below
  // all receive this same copy, which keeps them in one session.
  const std::string sessionName = Session1->SessionName();
  Database1 = Make<qdb::TQDBDatabase>(this, "Database1");
  Database1->SetSessionName(sessionName);
  Database1->SetDatabaseName(kDatabaseName);

  T03_Config = Make<qdb::TQDBTable>(this, "T03_Config");
  T03_Config->SetSessionName(sessionName);
  T03_Config->SetDatabaseName(kDatabaseName);
  T03_Config->SetTableName("T03_CONF");
  Query0 = Make<qdb::TQDBQuery>(this, "Query0");
  Query1 = Make<qdb::TQDBQuery>(this, "Query1");
  QueryR = Make<qdb::TQDBQuery>(this, "QueryR");
  for (qdb::TQDBQuery* query : {Query0, Query1, QueryR}) {
    query->SetSessionName(sessionName);
    query->SetDatabaseName(kDatabaseName);
  }
  QueryR->SetReadOnly(true);

  // The last argument is the read-only setting. The number only completes the component names: "2"
  // gives DSProviderLook2, ClientDSlook2 and DataSourceLook2.
  MakeCache(ClientDSlook2, DSProviderLook2, DataSourceLook2, "2", true);
  MakeCache(ClientDSlook3, DSProviderLook3, DataSourceLook3, "3", false);
  MakeCache(ClientDSlook4, DSProviderLook4, DataSourceLook4, "4", true);
  MakeCache(ClientDSlook5, DSProviderLook5, DataSourceLook5, "5", true);
  MakeCache(ClientDSlook6, DSProviderLook6, DataSourceLook6, "6", true);
  MakeCache(ClientDSlook8, DSProviderLook8, DataSourceLook8, "8", true);
  MakeCache(ClientDSlook9, DSProviderLook9, DataSourceLook9, "9", true);
  MakeCache(ClientDSlook77, DSProviderLook77, DataSourceLook77, "77", true);
  MakeCache(ClientDSlook78, DSProviderLook78, DataSourceLook78, "78", true);

  // poAllowCommandText lets the client dataset send its own SQL through the provider, which is
  // what AbreTabela does with SetCommandText.
  DSprovider_Temp = Make<TDataSetProvider>(this, "DSprovider_Temp");
  DSprovider_Temp->SetOptions({poAutoRefresh, poAllowCommandText});
  DSprovider_Temp->SetUpdateMode(upWhereKeyOnly);
  ClientDS_Temp = Make<TClientDataSet>(this, "ClientDS_Temp");
  ClientDS_Temp->SetProvider(DSprovider_Temp);

  vCliente = ReadProgramSettings().Cliente;
}

TDM::~TDM() {
  // Destroying a module that is not the global one must leave the global pointer alone.
  if (DM == this) DM = nullptr;
  // The datasets close before the database and the session they borrow go.
  DestroyComponents();
}

// Takes the member pointers by reference and fills them, chaining provider, cache and data source.
// The provider gets no dataset here; ReloadCache assigns Query0 just before the cache is opened.
void TDM::MakeCache(TClientDataSet*& cache, TDataSetProvider*& provider, TDataSource*& source,
                    const std::string& number, bool readOnly) {
  provider = Make<TDataSetProvider>(this, "DSProviderLook" + number);
  provider->SetUpdateMode(upWhereKeyOnly);
  cache = Make<TClientDataSet>(this, "ClientDSlook" + number);
  cache->SetProvider(provider);
  cache->SetReadOnly(readOnly);
  source = Make<TDataSource>(this, "DataSourceLook" + number);
  source->SetDataSet(cache);
}

// The order matters: the database closes before the session it runs in, the folders are set while
// each is closed, and the session opens before the database. The initial tables come last because
// creating them needs an open connection.
void TDM::ConectaBancoDados(const std::string& pasta) {
  Database1->Close();
  Database1->SetDirectory(pasta);
  Session1->Close();
  Session1->SetPrivateDir(pasta);
  Session1->SetAutoSessionName(true);
  Session1->Open();
  Database1->Open();
  CriaTabelasIniciais(*Database1);
}

int TDM::MyMessage(const std::string& vMsg, const std::string& vBotao, TMsgDlgType vIcone,
                   TForm* vForm) {
  // The owner's activation work (several screens reload their data on activation) must not run
  // when the dialog hands the activation back; its handler is put back on every path.
  class TDetachedActivation {
   public:
    // A null form is accepted: nothing is detached here and the destructor returns at once.
    explicit TDetachedActivation(TForm* form) : form_(form) {
      if (form_) kept_ = std::exchange(form_->OnActivate, nullptr);
    }
    // Runs when MyMessage is left, after the dialog has closed or thrown. A handler assigned to
    // the form while the dialog was up is overwritten by the kept one.
    ~TDetachedActivation() {
      if (form_.isNull()) return;
      form_->OnActivate = std::move(kept_);
      form_->SetAlphaBlend(false);
    }

   private:
    // The form can be destroyed while the dialog runs its event loop. QPointer then turns null,
    // where a plain pointer would dangle in the destructor.
    QPointer<TForm> form_;
    std::function<void()> kept_;
  } detached(vForm);

  const TMsgDlgButtons buttons =
      UpperCase(vBotao) == kBotaoOK ? TMsgDlgButtons{mbOK} : TMsgDlgButtons{mbYes, mbNo};
  // The service drops the keys typed for the window under the box as the box comes up; a box
  // held for later drops none.
  return MessageService().MessageDlg(vMsg, vIcone, buttons);
}

// The previous contents are given up before the new statement is tried, so after a False answer
// the old rows are no longer there. Failing to reach the bookmark does not change a True answer.
bool TDM::AbreTabela(TClientDataSet* vClientDS, const std::string& vSQL, bool vPosicionaPonteiro) {
  if (vClientDS == nullptr) return false;
  {
    // The inner block ends the hourglass on success and on failure alike, before the bookmark is
    // tried.
    THourglass hourglass;
    try {
      vClientDS->Close();
      // An index kept from the previous statement could name a column the new result lacks.
      vClientDS->SetIndexName("");
      vClientDS->SetCommandText(vSQL);
      vClientDS->Open();
    } catch (const std::exception&) {
      return false;
    }
  }
  // vPonteiroDM is not cleared here, so it serves later calls too until a screen changes it.
  if (vPosicionaPonteiro && !vPonteiroDM.empty()) {
    try {
      if (vClientDS->BookmarkValid(vPonteiroDM)) vClientDS->GotoBookmark(vPonteiroDM);
    } catch (const std::exception&) {
      // A stale bookmark leaves the list on its first row.
    }
  }
  return true;
}

namespace {

// The lookup-cache flags of T03_CONF, in the order ReadLookupFlags reads them, with the option
// name AtualizaFlagBancoDados takes and the SET line it writes.
struct TFlagColumn {
  const char* Option;
  const char* Column;
  const char* SetLine;
};
// The position of an entry is its TFlag value: kAcervo is 3, and both kFlags[3] and flags[3] stand
// for T03_AtualizaAcervo. A new flag must go at the same position in both lists, and the size 8
// must change here, in ReadLookupFlags and in PreencheDBlookupRX.
constexpr TFlagColumn kFlags[8] = {
    {"AtualizaAutor", "T03_AtualizaAutor", "T03_AtualizaAutor     = :P00 "},
    {"AtualizaTipoItem", "T03_AtualizaTipoItem", "T03_AtualizaTipoItem  = :P00 "},
    {"AtualizaIdioma", "T03_AtualizaIdioma", "T03_AtualizaIdioma    = :P00 "},
    {"AtualizaAcervo", "T03_AtualizaAcervo", "T03_AtualizaAcervo    = :P00 "},
    {"AtualizaLeitor", "T03_AtualizaLeitor", "T03_AtualizaLeitor    = :P00 "},
    {"AtualizaEditora", "T03_AtualizaEditora", "T03_AtualizaEditora   = :P00 "},
    {"AtualizaClassific", "T03_AtualizaClassific", "T03_AtualizaClassific = :P00 "},
    {"AtualizaTurma", "T03_AtualizaTurma", "T03_AtualizaTurma     = :P00 "},
};
// kNone is 8, one past the last valid index, so it must be ruled out before a flag is used to
// index either array.
enum TFlag { kAutor, kTipoItem, kIdioma, kAcervo, kLeitor, kEditora, kClassific, kTurma, kNone };

const std::vector<std::string> kAuthorsSql = {
    "Select T05_Autor, T05_NumAutor ", "  From T05_AUTO ", "Where ", "T05_Exclusao is Null ",
    "Order By T05_Autor   "};
// The join with T08_TIPO brings in the loan days of the item's type. An item whose type number has
// no row there does not appear, while a type marked as deleted still counts, since T08_Exclusao is
// not tested.
const std::vector<std::string> kItemsSql = {
    "Select T09_Emprestado, T09_Reservado,   ", "       T09_Titulo    , T09_SubTitulo,   ",
    "       T08_QtdDias   , T09_NaoEmprestar,", "       T09_Exemplar  , T09_Volume      ,",
    "       T09_Edicao    , T09_Local       ,", "       T09_AnoEdicao2, T09_NumAcervo   ,",
    "       T09_Baixa                        ", "  From T09_ACER, T08_TIPO          ",
    "Where ", "T09_Exclusao is Null          and  ", "T09_NumTipoItem = T08_NumTipoItem  ",
    "Order By T09_Titulo  "};
const std::vector<std::string> kPublishersSql = {
    "Select T06_Editora, T06_NumEditora ", "  From T06_EDIT ", "Where ",
    "T06_Exclusao is Null ", "Order By T06_Editora "};
const std::vector<std::string> kClassificationsSql = {
    "Select T07_Classificacao, T07_NumClassific", "  From T07_CLAS ", "Where ",
    "T07_Exclusao is Null       ", "Order By T07_Classificacao "};
const std::vector<std::string> kItemTypesSql = {
    "Select T08_TipoItem, T08_NumTipoItem", "  From T08_TIPO ", "Where ",
    "T08_Exclusao is Null  ", "Order By T08_TipoItem "};
const std::vector<std::string> kActiveReadersSql = {
    "Select T04_Leitor, T04_NumLeitor, T04_Desativado, T04_Foto From T04_LEIT ", "Where ",
    "T04_Exclusao is Null and ", "T04_Desativado = False   ", "Order By T04_Leitor      "};
const std::vector<std::string> kAllReadersSql = {
    "Select T04_Leitor, T04_NumLeitor, T04_Desativado, T04_Foto From T04_LEIT ", "Where ",
    "T04_Exclusao is Null ", "Order By T04_Leitor  "};
const std::vector<std::string> kLanguagesSql = {
    "Select T14_Idioma, T14_NumIdioma", "  From T14_IDIO ", "Where ", "T14_Exclusao is Null  ",
    "Order By T14_Idioma   "};
const std::vector<std::string> kClassesSql = {
    "Select T16_Turma, T16_NumTurma ", "  From T16_TURM ", "Where ", "T16_Exclusao is Null ",
    "Order By T16_Turma   "};

// What the collection's cache shows for each of its names.
constexpr char kLendableFilter[] =
    "T09_Baixa is Null and T09_Emprestado = False and T09_NaoEmprestar = False";
// A row is hidden only when it fails both tests. A written-off item with T09_NaoEmprestar False
// still shows, and T09_Emprestado plays no part.
constexpr char kReturnableFilter[] = "T09_Baixa is Null or T09_NaoEmprestar = False";

// Leaves the query closed with the new text in place; opening or executing it is up to the caller.
void SetSql(qdb::TQDBQuery& query, const std::vector<std::string>& lines) {
  query.Close();
  query.SQL().Clear();
  for (const std::string& line : lines) query.SQL().Add(line);
}

}  // namespace

// Describes one lookup list for the length of a bind. All its pointers are borrowed, from the
// module's components and from the constant statement lists above.
struct TDM::TLookupCache {
  TClientDataSet* Cache;
  TDataSetProvider* Provider;
  TDataSource* Source;
  const std::vector<std::string>* Sql;
  // Field names separated by semicolons, as in "T05_Autor;T05_NumAutor"; the combo receives the
  // text unchanged.
  const char* Display;
  const char* Key;
  int Flag;             // kNone: reloaded only when closed, no flag cleared
  bool KeepsFilter;     // the authors' cache leaves its filter as it is after a reload
};

void TDM::ReadLookupFlags(bool (&flags)[8]) {
  // Declared before the table is opened, so the table is closed again even if opening it or
  // finding a column throws.
  struct TClosed {
    qdb::TQDBTable* table;
    ~TClosed() { table->Close(); }
  } closed{T03_Config};
  T03_Config->Close();
  T03_Config->Open();
  for (int i = 0; i < 8; ++i) flags[i] = T03_Config->FieldByName(kFlags[i].Column)->AsBoolean();
}

// The flag is cleared last for two reasons. AtualizaFlagBancoDados replaces the statement in
// Query0, which the cache needs until it has loaded, and a load that throws leaves the flag set,
// so the next bind tries again. The provider stays attached to Query0 afterwards, so a cache
// reopened without going through here would meet whatever statement Query0 holds by then.
void TDM::ReloadCache(const TLookupCache& cache) {
  SetSql(*Query0, *cache.Sql);
  cache.Cache->Close();
  cache.Provider->SetDataSet(Query0);
  cache.Cache->Open();
  if (!cache.KeepsFilter) cache.Cache->SetFiltered(false);
  if (cache.Flag != kNone) AtualizaFlagBancoDados(kFlags[cache.Flag].Option, false);
}

void TDM::PreencheDBlookupRX(TDBLookupCombo* vDBlookup, const std::string& vTabela,
                             const std::string& vTipo) {
  bool flags[8];
  ReadLookupFlags(flags);

  // These three names share ClientDSlook3 and differ only in the filter set at the end.
  const bool items = vTabela == "T09_ACER" || vTabela == "MOV_EMPR" || vTabela == "MOV_DEVO";
  TLookupCache cache{};
  if (vTabela == "T05_AUTO")
    cache = {ClientDSlook2, DSProviderLook2, DataSourceLook2, &kAuthorsSql,
             "T05_Autor;T05_NumAutor", "T05_NumAutor", kAutor, true};
  else if (items)
    cache = {ClientDSlook3, DSProviderLook3, DataSourceLook3, &kItemsSql,
             "T09_Titulo;T09_NumAcervo", "T09_NumAcervo", kAcervo, false};
  else if (vTabela == "T06_EDIT")
    cache = {ClientDSlook4, DSProviderLook4, DataSourceLook4, &kPublishersSql, "T06_Editora",
             "T06_NumEditora", kEditora, false};
  else if (vTabela == "T07_CLAS")
    cache = {ClientDSlook5, DSProviderLook5, DataSourceLook5, &kClassificationsSql,
             "T07_Classificacao", "T07_NumClassific", kClassific, false};
  else if (vTabela == "T08_TIPO")
    cache = {ClientDSlook6, DSProviderLook6, DataSourceLook6, &kItemTypesSql, "T08_TipoItem",
             "T08_NumTipoItem", kTipoItem, false};
  else if (vTabela == "T04_LEIT" && vTipo == "Inclusão")
    cache = {ClientDSlook77, DSProviderLook77, DataSourceLook77, &kActiveReadersSql,
             "T04_Leitor;T04_NumLeitor", "T04_NumLeitor", kLeitor, false};
  else if (vTabela == "T04_LEIT")
    cache = {ClientDSlook78, DSProviderLook78, DataSourceLook78, &kAllReadersSql,
             "T04_Leitor;T04_NumLeitor", "T04_NumLeitor", kNone, false};
  else if (vTabela == "T14_IDIO")
    cache = {ClientDSlook8, DSProviderLook8, DataSourceLook8, &kLanguagesSql, "T14_Idioma",
             "T14_NumIdioma", kIdioma, false};
  else if (vTabela == "T16_TURM")
    cache = {ClientDSlook9, DSProviderLook9, DataSourceLook9, &kClassesSql, "T16_Turma",
             "T16_NumTurma", kTurma, false};
  else
    return;

  // An open items cache with T03_AtualizaAcervo False is used as it stands; with True it is
  // reloaded. The kNone test comes first because flags[8] would lie outside the array.
  if (!cache.Cache->Active() || (cache.Flag != kNone && flags[cache.Flag])) ReloadCache(cache);

  // With a null combo the cache is still refreshed and, for items, filtered.
  if (vDBlookup) {
    vDBlookup->SetLookupField(cache.Key);
    vDBlookup->SetLookupDisplay(cache.Display);
    vDBlookup->SetLookupSource(cache.Source);
  }
  if (items) {
    // Done at every bind, reloaded or not, because the filter of the previous bind is still on the
    // shared cache. The latest call therefore decides what every combo on ClientDSlook3 shows:
    // "T09_ACER" after "MOV_EMPR" brings the full list back.
    ClientDSlook3->SetFiltered(false);
    if (vTabela != "T09_ACER") {
      ClientDSlook3->SetFilterText(vTabela == "MOV_EMPR" ? kLendableFilter : kReturnableFilter);
      ClientDSlook3->SetFiltered(true);
    }
  }
}

// The guard undoes the transaction unless Commit is reached. For "AtualizaIdioma" and True the
// statement becomes "Update T03_CONF Set T03_AtualizaIdioma = :P00" with :P00 True. It needs no
// Where because the table holds a single configuration row.
void TDM::AtualizaFlagBancoDados(const std::string& vOpcao, bool vFlag) {
  try {
    qdb::TTransactionGuard transaction(*Database1);
    Query0->Close();
    Query0->SQL().Clear();
    Query0->SQL().Add("Update T03_CONF ");
    Query0->SQL().Add("Set ");
    // The option names are distinct, so at most one SET line is added and :P00 is the only
    // parameter, at index 0.
    for (const TFlagColumn& flag : kFlags)
      if (vOpcao == flag.Option) Query0->SQL().Add(flag.SetLine);
    Query0->Params().Items(0)->SetAsBoolean(vFlag);
    Query0->ExecSQL();
    transaction.Commit();
  } catch (const std::exception& error) {
    // The flag is a hint to reload a cache: a write that fails is given up without a word to
    // the user.
    LogError("The lookup-cache flag " + vOpcao + " was not written", error);
  }
}

// ReservasDoItem is given only the item, so leaving out the reader's own reservations falls to
// PeriodoLivre, which judges the rows of the open query.
bool TDM::ConsultaReserva(int32_t pNumAcervo, int32_t pNumLeitor, TDateTime vValidade1,
                          TDateTime vValidade2) {
  FillQuery(*Query0, ReservasDoItem(pNumAcervo));
  Query0->Open();
  return PeriodoLivre(*Query0, pNumLeitor, vValidade1, vValidade2);
}
