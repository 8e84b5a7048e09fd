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

#include "components/qdb_database.h"
#include "components/qdb_session.h"
#include "components/qdb_startup.h"
#include "components/qdb_table.h"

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
  library.SetDatabaseName("Acervo");
  library.SetRemoteDatabase("Biblioteca");
  library.Open();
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
