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

#include "components/qdb_database.h"
#include "components/qdb_query.h"
#include "components/qdb_session.h"
#include "components/qdb_startup.h"

using namespace qdb;

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  TQDBStartup startup;
  TQDBSession session;
  session.SetSessionName("Cliente");
  session.SetSessionType(stRemote);
  session.SetRemoteAddress("127.0.0.1");
  session.SetRemotePort(std::stoi(argv[1]));
  session.SetRemoteUser(argv[2]);
  session.SetRemotePassword(argv[3]);
  session.SetRemoteEncryptionPassword(argv[4]);
  session.Open();
  TQDBDatabase library(&session);
  library.SetSessionName("Cliente");
  library.SetDatabaseName("Acervo");
  library.SetRemoteDatabase("Biblioteca");
  library.Open();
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
