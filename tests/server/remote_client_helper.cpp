// A client process of the killed-client tests: logs in to a qdbsrv as the given user, opens
// "Biblioteca" and starts a transaction there, answers "ready", then serves commands from its
// input, one a line:
//   long   answers "sending", then sends one request of many megabytes
//   backup backs up every table of "Privado" through the server; its first progress event
//          answers "progress" and never returns
// It never ends by itself while its input stays open; the test kills it.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "engine/remote/socket_channel.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"

int main(int argc, char** argv) {
  using namespace qdb;
  if (argc != 5) return 2;
  try {
    TDataEngine& engine = GetDataEngine();
    engine.Initialize("qdb.lck");
    RegisterRemoteChannels(engine);
    TDataSession session(&engine);
    session.SetIsRemote(true);
    TRemoteSession& remote = session.Remote();
    remote.Port = std::stoi(argv[1]);
    remote.UserName = argv[2];
    remote.Password = argv[3];
    remote.SetEncryptPassword(argv[4]);
    remote.Login();
    TDataDirectory* library = session.OpenDataDirectory("Biblioteca", "", false, true);
    library->StartTransaction();
    std::cout << "ready" << std::endl;
    std::string command;
    while (std::getline(std::cin, command)) {
      if (command == "long") {
        std::cout << "sending" << std::endl;
        library->DataTableExists(std::string(64 << 20, 'x'), false, false);
        std::cout << "sent" << std::endl;
      } else if (command == "backup") {
        TDataDirectory* other = session.OpenDataDirectory("Privado", "", false, true);
        std::vector<std::string> tables;
        other->ListTableNames(tables);
        other->SetSteppedProgressCallback(nullptr, [](void*, const std::string&, uint16_t) {
          std::cout << "progress" << std::endl;
          for (;;) pause();
          return true;
        });
        other->Backup("copia.bkp", "", 0, tables);
        std::cout << "backed up" << std::endl;
      }
    }
  } catch (const std::exception& error) {
    std::cout << "error " << error.what() << std::endl;
    return 1;
  }
  return 0;
}
