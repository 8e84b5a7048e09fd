// A client process of the killed-client tests: logs in to a qdbsrv as the given user, opens
// "Biblioteca" and starts a transaction there, answers "ready", then serves commands from its
// input, one a line:
//   long   answers "sending", then sends one request of many megabytes
//   backup backs up every table of "Privado" through the server; its first progress event
//          answers "progress" and never returns
//   hold   opens a cursor on "Livros", locks the table, appends a row, locks record 2, answers
//          "held" and the record's number
//   scan   answers "reading", then reads "Livros" by large record blocks over and over,
//          answering "read" once the first block has come
//   append answers "appending", then appends a row to "Livros" through the cursor of "hold"
// With a fifth argument "shared" it starts no transaction and serves, through an engine cursor
// on "Livros" opened at once, the commands of a second client beside the test's own:
//   count      refreshes, answers "count" and the table's record count
//   lock N     locks logical record N, answers "ok" (and unlocks it) or "error <code>"
//   locktable  locks the table, answers "ok" (and unlocks it) or "error <code>"
//   sem N      answers "true" when semaphore N could be locked (and unlocks it), else "false"
// It never ends by itself while its input stays open; the test kills it.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/remote_table_cursor.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "tests/server/client_login_support.h"

namespace {

// Runs one command and answers "ok", or "error" and the engine's code.
std::string Outcome(const std::function<void()>& action) {
  try {
    action();
  } catch (const qdb::EQDBEngineError& error) {
    return "error " + std::to_string(error.ErrorCode());
  }
  return "ok";
}

int ServeSecondClient(qdb::TDataDirectory& library) {
  using namespace qdb;
  TDataCursor* cursor = TDataCursor::Create(library);
  cursor->SetTableName("Livros");
  cursor->OpenCursor();
  std::vector<uint8_t> record(cursor->RecordSize(), 0);
  std::cout << "ready" << std::endl;
  std::string command;
  while (std::getline(std::cin, command)) {
    const size_t space = command.find(' ');
    const std::string verb = command.substr(0, space);
    const int32_t number = space == std::string::npos ? 0 : std::stoi(command.substr(space + 1));
    if (verb == "count") {
      cursor->Refresh();
      std::cout << "count " << cursor->TotalRecordCount() << std::endl;
    } else if (verb == "lock") {
      std::cout << Outcome([&] {
        cursor->SetToRecordNumber(number);
        cursor->GetCurrentRecord(record.data(), false);
        const uint16_t code = cursor->GetCurrentRecord(record.data(), true);
        if (code != 0) cursor->CheckError(code, {});
        cursor->UnlockRecord(cursor->PhysicalRecordNumber());
      }) << std::endl;
    } else if (verb == "locktable") {
      std::cout << Outcome([&] {
        cursor->LockTable();
        cursor->UnlockTable();
      }) << std::endl;
    } else if (verb == "sem") {
      const bool locked = cursor->LockSemaphore(number);
      if (locked) cursor->UnlockSemaphore(number);
      std::cout << (locked ? "true" : "false") << std::endl;
    }
  }
  library.FreeDataCursor(cursor);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace qdb;
  if (argc != 5 && argc != 6) return 2;
  const bool shared = argc == 6 && std::string(argv[5]) == "shared";
  try {
    TDataSession session(&server_testing::StartClientEngine());
    server_testing::LogInFromArguments(session, argv);
    TDataDirectory* library = session.OpenDataDirectory("Biblioteca", "", false, true);
    if (shared) return ServeSecondClient(*library);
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
        for (bool first = true;; first = false) {
          cursor->SetToBegin();
          int32_t count = kRows;
          cursor->ReadNextRecordBlock(count, rows.data(), bookmarks.data());
          if (first) std::cout << "read" << std::endl;
        }
      }
      if (command == "append" && cursor != nullptr) {
        std::cout << "appending" << std::endl;
        std::vector<uint8_t> record(cursor->RecordSize(), 0);
        cursor->AppendRecord(record.data());
        std::cout << "appended" << std::endl;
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
