#include "app/core/data_module.h"

#include "app/core/settings_file.h"
#include "app/core/table_bootstrap.h"
#include "components/qdb_database.h"
#include "components/qdb_query.h"
#include "components/qdb_session.h"
#include "components/qdb_table.h"
#include "platform/data/client_dataset.h"
#include "platform/data/data_source.h"
#include "platform/data/provider.h"
#include "platform/ui/form.h"
#include "platform/ui/lookup_combo.h"

TDM* DM = nullptr;

namespace {

constexpr char kDatabaseName[] = "Database1";
constexpr char kSessionName[] = "Session1_1";

template <typename T>
T* Make(TComponent* owner, const std::string& name) {
  T* component = new T(owner);
  component->SetName(name);
  return component;
}

}  // namespace

TDM::TDM(TComponent* owner) : TComponent(owner) {
  SetName("DM");
  Session1 = Make<qdb::TQDBSession>(this, "Session1");
  Session1->SetSessionName(kSessionName);
  Session1->SetForceBufferFlush(true);
  Database1 = Make<qdb::TQDBDatabase>(this, "Database1");
  Database1->SetSessionName(kSessionName);
  Database1->SetDatabaseName(kDatabaseName);

  T03_Config = Make<qdb::TQDBTable>(this, "T03_Config");
  T03_Config->SetSessionName(kSessionName);
  T03_Config->SetDatabaseName(kDatabaseName);
  T03_Config->SetTableName("T03_CONF");
  Query0 = Make<qdb::TQDBQuery>(this, "Query0");
  Query1 = Make<qdb::TQDBQuery>(this, "Query1");
  QueryR = Make<qdb::TQDBQuery>(this, "QueryR");
  for (qdb::TQDBQuery* query : {Query0, Query1, QueryR}) {
    query->SetSessionName(kSessionName);
    query->SetDatabaseName(kDatabaseName);
  }
  QueryR->SetReadOnly(true);

  MakeCache(ClientDSlook2, DSProviderLook2, DataSourceLook2, "2", true);
  MakeCache(ClientDSlook3, DSProviderLook3, DataSourceLook3, "3", false);
  MakeCache(ClientDSlook4, DSProviderLook4, DataSourceLook4, "4", true);
  MakeCache(ClientDSlook5, DSProviderLook5, DataSourceLook5, "5", true);
  MakeCache(ClientDSlook6, DSProviderLook6, DataSourceLook6, "6", true);
  MakeCache(ClientDSlook8, DSProviderLook8, DataSourceLook8, "8", true);
  MakeCache(ClientDSlook9, DSProviderLook9, DataSourceLook9, "9", true);
  MakeCache(ClientDSlook77, DSProviderLook77, DataSourceLook77, "77", true);
  MakeCache(ClientDSlook78, DSProviderLook78, DataSourceLook78, "78", true);

  DSprovider_Temp = Make<TDataSetProvider>(this, "DSprovider_Temp");
  DSprovider_Temp->SetOptions({poAutoRefresh, poAllowCommandText});
  DSprovider_Temp->SetUpdateMode(upWhereKeyOnly);
  ClientDS_Temp = Make<TClientDataSet>(this, "ClientDS_Temp");
  ClientDS_Temp->SetProvider(DSprovider_Temp);

  vCliente = ReadProgramSettings().Cliente;
}

TDM::~TDM() {
  if (DM == this) DM = nullptr;
  // The datasets close before the database and the session they borrow go.
  DestroyComponents();
}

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

void TDM::ConectaBancoDados(const std::string&) {}

int TDM::MyMessage(const std::string&, const std::string&, TMsgDlgType, TForm*) { return 0; }

bool TDM::AbreTabela(TClientDataSet*, const std::string&, bool) { return false; }

void TDM::PreencheDBlookupRX(TDBLookupCombo*, const std::string&, const std::string&) {}

void TDM::AtualizaFlagBancoDados(const std::string&, bool) {}

bool TDM::ConsultaReserva(int32_t, int32_t, TDateTime, TDateTime) { return true; }
