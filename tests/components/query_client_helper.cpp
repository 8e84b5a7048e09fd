// A client process of the killed-client test of remote queries; the test ends it with SIGKILL.
//
//   query_client_helper PORT USER PASSWORD TRAFFIC_PASSWORD
//     logs in on the main port, opens "Biblioteca", opens a canned SELECT on "Livros" (its result
//     a table on the server) and answers "ready", then runs an UPDATE of every row of "Livros";
//     the update's first progress event answers "progress" and never returns.
#include <chrono>
#include <iostream>
#include <string>
#include <thread>

#include "components/qdb_query.h"
#include "components/qdb_session.h"
#include "components/qdb_startup.h"
#include "tests/components/remote_session_support.h"

using namespace qdb;
using namespace qdb::components_testing;

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  TQDBStartup startup;
  TQDBSession session;
  OpenRemoteSession(session, "Cliente", std::stoi(argv[1]), argv[2], argv[3], argv[4]);
  TQDBDatabase library(&session);
  OpenRemoteDatabase(library, "Acervo");
  TQDBQuery result;
  result.SetSessionName("Cliente");
  result.SetDatabaseName("Acervo");
  result.SetSQLText("SELECT codigo, titulo FROM Livros WHERE ano > 1900 ORDER BY titulo");
  result.Open();
  TQDBQuery update;
  update.SetSessionName("Cliente");
  update.SetDatabaseName("Acervo");
  update.SetSQLText("UPDATE Livros SET titulo = 'Perdido', ano = 0");
  update.OnQueryProgress = [](TQDBQuery*, int, bool&) {
    std::cout << "progress" << std::endl;
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  };
  std::cout << "ready" << std::endl;
  update.ExecSQL();
  return 0;
}
