// The maintenance tools' tests: the program's DM connected to a bootstrapped program folder,
// rows written by SQL, and every table read back as text to compare whole tables.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/core/terminate_request.h"
#include "tests/app/core/app_core_test_support.h"

namespace app_testing {

class MaintenanceTest : public AppCoreTest {
 protected:
  MaintenanceTest() {
    dm_ = std::make_unique<TDM>();
    DM = dm_.get();
    DM->ConectaBancoDados(Folder());
  }
  ~MaintenanceTest() override {
    DM = nullptr;
    dm_.reset();
    ClearTerminateRequest();
  }

  void Run(const std::string& sql) { Exec(*DM->Database1, sql); }
  std::vector<std::string> Values(const std::string& sql) { return Column(*DM->Database1, sql); }

  // Every row of every application table, each row its fields as text joined by "|" ("<null>"
  // for a null), in the order the table gives them.
  std::map<std::string, std::vector<std::string>> AllRows() {
    std::map<std::string, std::vector<std::string>> rows;
    for (const schema::TSchemaTable& table : schema::ApplicationTables()) {
      qdb::TQDBQuery query;
      query.SetSessionName(DM->Database1->SessionName());
      query.SetDatabaseName(DM->Database1->DatabaseName());
      query.SetSQLText("Select * From " + table.Name);
      query.Open();
      std::vector<std::string>& lines = rows[table.Name];
      for (query.First(); !query.Eof(); query.Next()) {
        std::string line;
        for (int i = 0; i < query.Fields().Count(); ++i)
          line += (query.Fields()[i]->IsNull() ? "<null>" : query.Fields()[i]->AsString()) + "|";
        lines.push_back(line);
      }
    }
    return rows;
  }

  static bool Exists(const std::string& path) { return std::filesystem::exists(path); }

  std::unique_ptr<TDM> dm_;
};

}  // namespace app_testing
