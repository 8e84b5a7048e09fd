// A second process for the database tests. It opens the folder named by its argument as a
// database through the components, with the tests' short lock waits, then answers each command
// of stdin with one line on stdout:
//
//   start      StartTransaction: "ok"
//   commit     Commit with a forced flush: "ok"
//   lock T     Opens table T and holds the lock of its first record (an edit): "ok"
//   unlock     Gives the record lock back and closes the table: "ok"
//   value SQL  Opens the SELECT and answers the first field of its first row as text, "" when
//              the result is empty
//
// A failed command answers "error <engine code>", or "error" for a component error. End of input
// ends the process.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "components/qdb_database.h"
#include "components/qdb_engine.h"
#include "components/qdb_query.h"
#include "components/qdb_startup.h"
#include "engine/base/engine_error.h"
#include "engine/cursor/data_cursor.h"

using namespace qdb;

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  TQDBStartup startup;
  TQDBEngine& engine = *GetEngineComponent();
  engine.SetTableReadLockRetryCount(20);
  engine.SetTableWriteLockRetryCount(20);
  engine.SetTableTransLockRetryCount(20);
  TQDBDatabase database;
  database.SetDatabaseName("Helper");
  database.SetDirectory(argv[1]);
  database.Open();
  std::cout << "ready" << std::endl;
  TDataCursor* held = nullptr;
  std::string command;
  while (std::getline(std::cin, command)) {
    try {
      if (command == "start") database.StartTransaction();
      if (command == "commit") database.Commit(true);
      if (command.rfind("lock ", 0) == 0) {
        held = TDataCursor::Create(*database.Handle());
        held->SetTableName(command.substr(5));
        held->OpenCursor();
        std::vector<uint8_t> record(held->RecordSize());
        held->GetNextRecord(record.data());
        held->CheckError(held->GetCurrentRecord(record.data(), true), {});
      }
      if (command == "unlock" && held) {
        held->CancelRecord();
        held->CloseCursor(true);
        database.Handle()->FreeDataCursor(held);
        held = nullptr;
      }
      if (command.rfind("value ", 0) == 0) {
        TQDBQuery query;
        query.SetDatabaseName("Helper");
        query.SetSQLText(command.substr(6));
        query.Open();
        std::cout << (query.IsEmpty() ? std::string() : query.Fields()[0]->AsString()) << std::endl;
        continue;
      }
      std::cout << "ok" << std::endl;
    } catch (const EQDBEngineError& e) {
      std::cout << "error " << e.ErrorCode() << std::endl;
    } catch (const std::exception&) {
      std::cout << "error" << std::endl;
    }
  }
  return 0;
}
