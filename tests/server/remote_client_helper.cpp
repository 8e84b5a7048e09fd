// A client process of the killed-client tests: logs in to a qdbsrv as the given user, opens
// "Biblioteca" and starts a transaction there, answers "ready", then serves commands from its
// input, one a line:
//   long   answers "sending", then sends one request of many megabytes
//   backup backs up every table of "Privado" through the server; its first progress event
//          answers "progress" and never returns
//   hold   opens a cursor on "Livros", locks the table, appends a row, locks record 2, answers
//          "held" and the record's number
//   scan   answers "reading", then reads "Livros" by large record blocks over and over
// It never ends by itself while its input stays open; the test kills it.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/remote_table_cursor.h"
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
    std::unique_ptr<TRemoteTableCursor> cursor;
    std::string command;
    while (std::getline(std::cin, command)) {
      if (command == "hold") {
        cursor = std::make_unique<TRemoteTableCursor>(*library);
        cursor->OpenCursor("Livros");
        cursor->LockTable();
        std::vector<uint8_t> record(cursor->RecordSize(), 0);
        // A row of the helper's own: a blank code (assigned), the name "DoCliente".
        const TFieldDefinition& name = cursor->Info().Fields.at(1);
        record[name.Offset] = 1;
        std::memcpy(record.data() + name.Offset + 1, "DoCliente", 9);
        cursor->AppendRecord(record.data());
        cursor->SetToRecordNumber(2);
        cursor->GetCurrentRecord(record.data(), false);
        cursor->GetCurrentRecord(record.data(), true);
        std::cout << "held " << cursor->Link().Position().PhysicalRecordNumber << std::endl;
      }
      if (command == "scan" && cursor != nullptr) {
        std::cout << "reading" << std::endl;
        constexpr int32_t kRows = 100000;
        std::vector<uint8_t> rows(static_cast<size_t>(kRows) * cursor->RecordSize());
        std::vector<uint8_t> bookmarks(static_cast<size_t>(kRows) * kMaxBookmarkSize);
        for (;;) {
          cursor->SetToBegin();
          int32_t count = kRows;
          cursor->ReadNextRecordBlock(count, rows.data(), bookmarks.data());
        }
      }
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
