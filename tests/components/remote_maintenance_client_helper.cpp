// A client process of the killed-client test of remote table maintenance; the test ends it with
// SIGKILL.
//
//   remote_maintenance_client_helper PORT USER PASSWORD TRAFFIC_PASSWORD
//     logs in on the main port, opens "Livros" of "Biblioteca" exclusively and adds a unique index
//     "UmPorAno" over "Ano", whose values repeat; its first data-lost question answers "asked"
//     and never returns.
#include <chrono>
#include <iostream>
#include <string>
#include <thread>

#include "components/qdb_session.h"
#include "components/qdb_startup.h"
#include "components/qdb_table.h"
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
  TQDBTable table;
  table.SetSessionName("Cliente");
  table.SetDatabaseName("Acervo");
  table.SetTableName("Livros");
  table.SetExclusive(true);
  table.Open();
  table.OnDataLost = [](TQDBDataSet*, TDataLossCause, const std::string&, bool&, bool&) {
    std::cout << "asked" << std::endl;
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  };
  table.AddIndex("UmPorAno", "Ano", TIndexOptions{ixUnique});
  std::cout << "not asked" << std::endl;
  return 0;
}
