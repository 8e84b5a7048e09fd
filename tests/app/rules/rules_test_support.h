// What the rules' tests share, with no widget kit and no data module: a scratch folder holding the
// program's sixteen tables (made as the first start makes them), a database on it, and a
// TRulesData of the tests' own with "today" fixed at 15/03/2024 that records the log lines and the
// lookup-cache flags the rules set.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/table_bootstrap.h"
#include "app/registers/rules_data.h"
#include "components/qdb_database.h"
#include "components/qdb_engine.h"
#include "components/qdb_query.h"
#include "components/qdb_startup.h"
#include "components/qdb_table.h"
#include "platform/data/field.h"
#include "platform/rtl/date_time.h"
#include "tests/engine/storage/storage_test_support.h"

namespace rules_testing {

inline TDateTime TestToday() { return EncodeDate(2024, 3, 15); }

class TTestRulesData : public TRulesData {
 public:
  explicit TTestRulesData(qdb::TQDBDatabase& database) : database_(database) {}

  qdb::TQDBDatabase& RulesDatabase() override { return database_; }
  TDateTime RulesToday() override { return TestToday(); }
  qdb::TQDBTable& RulesConfiguration() override {
    if (!config_.Active()) {
      config_.SetDatabaseName(database_.DatabaseName());
      config_.SetTableName("T03_CONF");
    }
    return config_;
  }
  bool RulesOverdueWarning() override { return overdueWarning; }
  TClientDataSet* RulesItemCache() override { return nullptr; }
  void RulesLog(const std::string& text) override { logged.push_back(text); }
  void RulesFlagChanged(const std::string& option) override { flags.push_back(option); }

  bool overdueWarning = true;
  std::vector<std::string> logged;
  std::vector<std::string> flags;

 private:
  qdb::TQDBDatabase& database_;
  qdb::TQDBTable config_;
};

class RulesTest : public ::testing::Test {
 protected:
  RulesTest() {
    qdb::TQDBEngine& engine = *qdb::GetEngineComponent();
    engine.SetTableReadLockRetryCount(20);
    engine.SetTableWriteLockRetryCount(20);
    engine.SetTableTransLockRetryCount(20);
    database_.SetDatabaseName("Rules");
    database_.SetDirectory(folder_.Path());
    database_.Open();
    CriaTabelasIniciais(database_);
    Exec("Update T03_CONF Set T03_LimiteItensEmpr = 3");
    Exec("Insert Into T08_TIPO (T08_TipoItem, T08_QtdDias) Values ('LIVRO', 7)");
  }
  ~RulesTest() override {
    if (database_.InTransaction()) database_.Rollback();
  }

  void Exec(const std::string& sql) {
    qdb::TQDBQuery query;
    query.SetDatabaseName("Rules");
    query.SetSQLText(sql);
    query.ExecSQL();
  }
  // The first column of the first row of a SELECT, as a number.
  int Number(const std::string& sql) {
    qdb::TQDBQuery query;
    query.SetDatabaseName("Rules");
    query.SetSQLText(sql);
    query.Open();
    return query.Fields()[0]->AsInteger();
  }

  qdb::TQDBStartup startup_;
  qdb::TScratchFolder folder_;
  qdb::TQDBDatabase database_;
  TTestRulesData data_{database_};
};

}  // namespace rules_testing
