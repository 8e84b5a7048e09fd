// A second process for the session, lock-file and transaction tests. It opens a session on the
// folder named by its argument, with the tests' short lock waits, then reads one command a line
// from stdin and answers each with one line on stdout:
//
//   add T             the table's lock-file ID: "id <n>"
//   read T            read lock, the table's LastAutoIncID, unlock: "value <v> changed <0|1>"
//   write T V         write lock, LastAutoIncID := V, flush, unlock: "ok"
//   append T          write lock, a new record, flush, unlock: "ok"
//   count T           read lock, the record count, unlock: "count <n> changed <0|1>"
//   readlock T        holds the table's read lock: "ok"
//   readunlock T      "ok"
//   writelock T       holds the table's write lock, outside a transaction: "ok"
//   writeunlock T     "ok"
//   lockrecord T N    holds record N's lock: "ok"
//   start [T ...]     a transaction, restricted to the tables named: "ok"
//   commit / rollback "ok"
//
// A failed command answers "error <engine code>" (helper_commands.h). End of input ends the
// process.
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_file.h"
#include "engine/storage/data_session.h"
#include "engine/storage/data_table.h"
#include "tests/engine/storage/helper_commands.h"
#include "tests/engine/storage/test_table_writes.h"

using namespace qdb;

namespace {

class THelper {
 public:
  explicit THelper(const std::string& folder)
      : directory_(storage_testing::OpenHelperDirectory(folder)) {}

  std::string Run(const std::string& line) {
    std::istringstream words(line);
    std::string command;
    std::string name;
    words >> command >> name;
    if (command == "add")
      return "id " + std::to_string(directory_->Locks()->AddDataTable(name)->TableID());
    if (command == "start") {
      std::vector<std::string> tables;
      for (std::string table = name; !table.empty(); table.clear(), words >> table)
        tables.push_back(table);
      directory_->StartTransaction(tables);
      return "ok";
    }
    if (command == "commit") {
      directory_->CommitTransaction({.ForceFlush = true, .ReleaseLocks = true});
      return "ok";
    }
    if (command == "rollback") {
      directory_->RollbackTransaction();
      return "ok";
    }
    TDataTable* table = Table(name);
    if (command == "read") {
      const bool changed = table->ReadLockTable() == TTableChange::Changed;
      const int32_t value = table->DataFile()->GetLastAutoIncID();
      table->ReadUnlockTable();
      return "value " + std::to_string(value) + " changed " + (changed ? "1" : "0");
    }
    if (command == "count") {
      const bool changed = table->ReadLockTable() == TTableChange::Changed;
      const int32_t count = table->RecordCount();
      table->ReadUnlockTable();
      return "count " + std::to_string(count) + " changed " + (changed ? "1" : "0");
    }
    if (command == "write") {
      int32_t value = 0;
      words >> value;
      storage_testing::WriteAutoIncValue(*table, value);
      return "ok";
    }
    if (command == "append") {
      storage_testing::AppendRecord(*table);
      return "ok";
    }
    if (command == "readlock") {
      table->ReadLockTable();
      return "ok";
    }
    if (command == "readunlock") {
      table->ReadUnlockTable();
      return "ok";
    }
    if (command == "writelock") {
      table->WriteLockTable();
      return "ok";
    }
    if (command == "writeunlock") {
      table->WriteUnlockTable();
      return "ok";
    }
    if (command == "lockrecord") {
      int32_t record = 0;
      words >> record;
      table->LockRecord(record);
      return "ok";
    }
    return "unknown";
  }

 private:
  TDataTable* Table(const std::string& name) {
    auto found = tables_.find(name);
    if (found != tables_.end()) return found->second;
    TDataTable* table = directory_->OpenDataTable(name, name);
    tables_[name] = table;
    return table;
  }

  TDataDirectory* directory_ = nullptr;
  std::map<std::string, TDataTable*> tables_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  THelper helper(argv[1]);
  return storage_testing::AnswerCommands([&](const std::string& line) { return helper.Run(line); });
}
