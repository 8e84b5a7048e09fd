// A second process for the database tests. It opens the folder named by its argument as a
// database through the components, with the tests' short lock waits, then answers each command
// of stdin with one line on stdout:
//
//   start      StartTransaction: "ok"
//   commit     Commit with a forced flush: "ok"
//
// A failed command answers "error <engine code>", or "error" for a component error. End of input
// ends the process.
#include <iostream>
#include <string>

#include "components/qdb_database.h"
#include "components/qdb_engine.h"
#include "components/qdb_startup.h"
#include "engine/base/engine_error.h"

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
  std::string command;
  while (std::getline(std::cin, command)) {
    try {
      if (command == "start") database.StartTransaction();
      if (command == "commit") database.Commit(true);
      std::cout << "ok" << std::endl;
    } catch (const EQDBEngineError& e) {
      std::cout << "error " << e.ErrorCode() << std::endl;
    } catch (const std::exception&) {
      std::cout << "error" << std::endl;
    }
  }
  return 0;
}
