// What the application core's tests share: the components started for each test with short lock
// waits, a scratch program folder, the scripted message service with a fixed "today", data
// modules connected to the folder, tables of any layout made from definitions, and SQL helpers.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/core/data_module.h"
#include "app/core/program_folder.h"
#include "app/core/table_bootstrap.h"
#include "app/schema/application_tables.h"
#include "components/qdb_database.h"
#include "components/qdb_engine.h"
#include "components/qdb_query.h"
#include "components/qdb_startup.h"
#include "components/qdb_table.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/scripted_message_service.h"
#include "tests/app/core/workstation_process.h"
#include "tests/engine/storage/storage_test_support.h"

namespace app_testing {

// The fixed "today" of the tests: 15/03/2024.
inline TDateTime TestToday() {
  return EncodeDate(2024, 3, 15);
}

class AppCoreTest : public ::testing::Test {
 protected:
  AppCoreTest() {
    qdb::TQDBEngine& engine = *qdb::GetEngineComponent();
    engine.SetTableReadLockRetryCount(20);
    engine.SetTableWriteLockRetryCount(20);
    engine.SetTableTransLockRetryCount(20);
    auto scripted = std::make_unique<TScriptedMessageService>();
    scripted->SetNow(TestToday() + 0.5);
    service = scripted.get();
    previous_ = SetMessageService(std::move(scripted));
    SetProgramFolder(Folder());
  }
  ~AppCoreTest() override {
    EXPECT_TRUE(service->Unexpected().empty())
        << "unanswered dialog: " << service->Unexpected().front();
    modules_.clear();
    SetMessageService(std::move(previous_));
  }

  const std::string& Folder() const { return folder_.Path(); }

  // A data module connected to the program folder (the bootstrap runs in an empty one).
  TDM& Module() {
    auto module = std::make_unique<TDM>();
    module->ConectaBancoDados(Folder());
    modules_.push_back(std::move(module));
    return *modules_.back();
  }

  // Makes a table of the given layout in the database.
  static void MakeTable(qdb::TQDBDatabase& database, const schema::TSchemaTable& definition) {
    qdb::TQDBTable table;
    table.SetSessionName(database.SessionName());
    table.SetDatabaseName(database.DatabaseName());
    table.SetTableName(definition.Name);
    DefineTable(table, definition);
    table.CreateTable();
  }

  // Runs a statement on the database.
  static void Exec(qdb::TQDBDatabase& database, const std::string& sql) {
    qdb::TQDBQuery query;
    query.SetSessionName(database.SessionName());
    query.SetDatabaseName(database.DatabaseName());
    query.SetSQLText(sql);
    query.ExecSQL();
  }

  // The first column of every row of a SELECT, as text ("" for a null).
  static std::vector<std::string> Column(qdb::TQDBDatabase& database, const std::string& sql) {
    qdb::TQDBQuery query;
    query.SetSessionName(database.SessionName());
    query.SetDatabaseName(database.DatabaseName());
    query.SetSQLText(sql);
    query.Open();
    std::vector<std::string> values;
    for (query.First(); !query.Eof(); query.Next())
      values.push_back(query.Fields()[0]->IsNull() ? std::string() : query.Fields()[0]->AsString());
    return values;
  }

  // The table's field count and index names (the primary one as "").
  static int FieldCount(qdb::TQDBDatabase& database, const std::string& table) {
    qdb::TQDBTable component;
    component.SetSessionName(database.SessionName());
    component.SetDatabaseName(database.DatabaseName());
    component.SetTableName(table);
    component.FieldDefs().Update();
    return component.FieldDefs().Count();
  }

  TScriptedMessageService* service;

 private:
  qdb::TQDBStartup startup_;
  qdb::TScratchFolder folder_;
  std::unique_ptr<TMessageService> previous_;
  std::vector<std::unique_ptr<TDM>> modules_;
};

// Another workstation: the helper program with a data module of its own on the folder.
class TWorkstation : public TWorkstationProcess {
 public:
  explicit TWorkstation(const std::string& folder)
      : TWorkstationProcess(APP_CORE_HELPER_PATH, folder) {}
};

}  // namespace app_testing
