// A database server run by an engine component (etServer) with server procedures of its own, for
// the tests and the benchmarks; its command line and ready line are qdbsrv's (server_startup.h).
// The procedures it serves are published in the configuration when missing; granting them is the
// administrator's work.
//
//   Soma        A, B integers -> Resultado = A + B
//   TextoLongo  Tamanho -> Texto, a memo of Tamanho characters ("abc..z" over and over)
//   Progresso   Passos, Pausa (ms) -> Relatados: reports 0, 10, .. 100 % or until the client
//               aborts; Abortado tells which. A line "Progresso aborted after N" or
//               "Progresso completed" goes to standard output when it ends.
//   Falha       raises an error whose message is "Falha proposital: ação recusada"
//   Livro       Codigo -> Codigo, Nome of that row of "Livros" in "Biblioteca", found by key
//   Contar      Divisor -> Quantos, the rows of "Livros" whose Codigo the divisor divides
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "components/engine_wrappers.h"
#include "components/qdb_database.h"
#include "components/qdb_engine.h"
#include "components/qdb_session.h"
#include "components/qdb_table.h"
#include "engine/base/path_routines.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/string_list.h"
#include "server/qdbsrv/server_startup.h"

namespace {

using namespace qdb;

struct TProcedure {
  const char* Name;
  const char* Description;
};

constexpr TProcedure kProcedures[] = {
    {"Soma", "soma dois inteiros"},
    {"TextoLongo", "um memo do tamanho pedido"},
    {"Progresso", "relata o andamento até o cliente desistir"},
    {"Falha", "sempre falha"},
    {"Livro", "um livro pelo código"},
    {"Contar", "conta os livros cujo código o divisor divide"},
};

std::mutex outputLock;

void Say(const std::string& line) {
  std::lock_guard<std::mutex> lock(outputLock);
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// The "Livros" table of the calling client's "Biblioteca", the folder the server publishes under
// that name. The folder is opened on the client's engine session once and stays open with it
// (tables kept open), and the table component stays open on the folder's database wrapper, which
// the engine frees, with the table, before it closes the folder: later calls find both.
TQDBTable& Books(TQDBSession& session) {
  TDataSession& engineSession = *session.Handle();
  std::string path;
  engineSession.DoGetPath("Biblioteca", path);
  if (path.empty()) throw Exception("No database Biblioteca on this server");
  path = AddTrailingBackslash(path);
  // The session finds the folder when it is open already; one use of it is kept.
  TDataDirectory* directory = engineSession.OpenDataDirectory("Biblioteca", path, true, false);
  if (directory->UseCount() > 1) engineSession.CloseDataDirectory(directory);
  TQDBDatabase& database = DatabaseWrapper(session, *directory);
  if (auto* kept = dynamic_cast<TQDBTable*>(database.FindComponent("Livros"))) return *kept;
  auto* table = new TQDBTable(&database);
  table->SetName("Livros");
  table->SetSessionName(session.SessionName());
  table->SetDatabaseName(database.DatabaseName());
  table->SetTableName("Livros");
  table->Open();
  return *table;
}

void RunProcedure(TQDBSession& session, const std::string& name) {
  TQDBParams& params = session.RemoteParams();
  if (name == "Soma") {
    const int32_t sum = params.ParamByName("A")->AsInteger() + params.ParamByName("B")->AsInteger();
    params.Clear();
    params.CreateParam(ftInteger, "Resultado")->SetAsInteger(sum);
  } else if (name == "TextoLongo") {
    const int32_t size = params.ParamByName("Tamanho")->AsInteger();
    std::string text(static_cast<size_t>(size), ' ');
    for (int32_t i = 0; i < size; ++i) text[static_cast<size_t>(i)] = static_cast<char>('a' + i % 26);
    params.Clear();
    params.CreateParam(ftMemo, "Texto")->SetAsMemo(text);
  } else if (name == "Progresso") {
    const int32_t steps = params.ParamByName("Passos")->AsInteger();
    const int32_t pause = params.ParamByName("Pausa")->AsInteger();
    bool abort = false;
    int32_t reported = 0;
    for (int32_t step = 0; step <= steps && !abort; ++step) {
      session.SendProcedureProgress("passo " + std::to_string(step),
                                    static_cast<uint16_t>(step * 100 / (steps > 0 ? steps : 1)),
                                    abort);
      ++reported;
      if (!abort && pause > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pause));
    }
    Say(abort ? "Progresso aborted after " + std::to_string(reported) : "Progresso completed");
    params.Clear();
    params.CreateParam(ftInteger, "Relatados")->SetAsInteger(reported);
    params.CreateParam(ftBoolean, "Abortado")->SetAsBoolean(abort);
  } else if (name == "Falha") {
    throw Exception("Falha proposital: ação recusada");
  } else if (name == "Livro") {
    const int32_t code = params.ParamByName("Codigo")->AsInteger();
    TQDBTable& books = Books(session);
    params.Clear();
    if (!books.FindKey({Variant(code)})) return;
    params.CreateParam(ftInteger, "Codigo")->SetAsInteger(books.FieldByName("Codigo")->AsInteger());
    params.CreateParam(ftString, "Nome")->SetAsString(books.FieldByName("Nome")->AsString());
  } else if (name == "Contar") {
    const int32_t divisor = params.ParamByName("Divisor")->AsInteger();
    if (divisor <= 0) throw Exception("Divisor must be above 0");
    TQDBTable& books = Books(session);
    TField* code = books.FieldByName("Codigo");
    int32_t count = 0;
    for (books.First(); !books.Eof(); books.Next())
      if (code->AsInteger() % divisor == 0) ++count;
    params.Clear();
    params.CreateParam(ftInteger, "Quantos")->SetAsInteger(count);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::unique_ptr<TQDBEngine> engine;
  TServerHost host;
  host.Program = "procedure_host";
  host.Start = [&engine](const TDataServerOptions& options) -> TDataServer& {
    engine = std::make_unique<TQDBEngine>();
    engine->Instance().OnServerProcedure = [](TQDBEngineInstance*, TQDBSession* session,
                                              const std::string& name) {
      RunProcedure(*session, name);
    };
    TDataServer& server = StartServerEngine(GetDataEngine(), options, [&] {
      const TServerParams params = ServerParamsOf(options);
      engine->SetEngineType(etServer);
      engine->SetServerName(params.ServerName);
      engine->SetServerDescription(params.ServerDescription);
      engine->SetServerMainAddress(params.ServerMainAddress);
      engine->SetServerMainPort(params.ServerMainPort);
      engine->SetServerMainThreadCacheSize(params.ServerMainThreadCacheSize);
      engine->SetServerAdminAddress(params.ServerAdminAddress);
      engine->SetServerAdminPort(params.ServerAdminPort);
      engine->SetServerAdminThreadCacheSize(params.ServerAdminThreadCacheSize);
      engine->SetServerEncryptedOnly(params.ServerEncryptedOnly);
      engine->SetServerEncryptionPassword(params.ServerEncryptionPassword);
      engine->SetServerConfigFileName(params.ServerConfigFileName);
      engine->SetServerConfigPassword(params.ServerConfigPassword);
      engine->SetActive(true);
    });
    TStringList published;
    engine->GetServerProcedureNames(published);
    for (const TProcedure& procedure : kProcedures)
      if (published.IndexOf(procedure.Name) < 0)
        engine->AddServerProcedure(procedure.Name, procedure.Description);
    return server;
  };
  host.Stop = [&engine] { engine.reset(); };
  return RunServerHost(argc, argv, host);
}
