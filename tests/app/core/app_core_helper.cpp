// A second process for the application core's tests: another workstation on the same program
// folder. It connects a data module of its own to the folder named by its argument, with the
// tests' short lock waits, says "ready", then answers each command of stdin with one line:
//
//   exec SQL          runs the statement on Query0: "ok"
//   flag OPTION 0|1   AtualizaFlagBancoDados: "ok"
//   start | commit | rollback   the transaction of Database1: "ok"
//   lock T            opens table T and holds the lock of its first record: "ok"
//   unlock            gives the record lock back and closes the table: "ok"
//   value SQL         the first field of the first row of the SELECT as text, "" when empty
//
// A failed command answers "error <engine code>", or "error" for another failure. End of input
// ends the process.
#include <iostream>
#include <memory>
#include <string>

#include "app/core/data_module.h"
#include "components/qdb_database.h"
#include "components/qdb_engine.h"
#include "components/qdb_query.h"
#include "components/qdb_startup.h"
#include "components/qdb_table.h"
#include "engine/base/engine_error.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  qdb::TQDBStartup startup;
  qdb::TQDBEngine& engine = *qdb::GetEngineComponent();
  engine.SetTableReadLockRetryCount(20);
  engine.SetTableWriteLockRetryCount(20);
  engine.SetTableTransLockRetryCount(20);
  TDM dm;
  dm.ConectaBancoDados(argv[1]);
  std::cout << "ready" << std::endl;
  std::unique_ptr<qdb::TQDBTable> held;
  std::string command;
  while (std::getline(std::cin, command)) {
    try {
      if (command.rfind("exec ", 0) == 0) {
        dm.Query0->Close();
        dm.Query0->SetSQLText(command.substr(5));
        dm.Query0->ExecSQL();
      } else if (command.rfind("flag ", 0) == 0) {
        const size_t space = command.rfind(' ');
        dm.AtualizaFlagBancoDados(command.substr(5, space - 5), command.substr(space + 1) == "1");
      } else if (command == "start") {
        dm.Database1->StartTransaction();
      } else if (command == "commit") {
        dm.Database1->Commit(true);
      } else if (command == "rollback") {
        dm.Database1->Rollback();
      } else if (command.rfind("lock ", 0) == 0) {
        held = std::make_unique<qdb::TQDBTable>();
        held->SetSessionName(dm.Database1->SessionName());
        held->SetDatabaseName("Database1");
        held->SetTableName(command.substr(5));
        held->Open();
        held->Edit();
      } else if (command == "unlock" && held) {
        held->Cancel();
        held.reset();
      } else if (command.rfind("value ", 0) == 0) {
        dm.Query0->Close();
        dm.Query0->SetSQLText(command.substr(6));
        dm.Query0->Open();
        std::cout << (dm.Query0->IsEmpty() ? std::string() : dm.Query0->Fields()[0]->AsString())
                  << std::endl;
        dm.Query0->Close();
        continue;
      }
      std::cout << "ok" << std::endl;
    } catch (const qdb::EQDBEngineError& e) {
      std::cout << "error " << e.ErrorCode() << std::endl;
    } catch (const std::exception&) {
      std::cout << "error" << std::endl;
    }
  }
  return 0;
}
