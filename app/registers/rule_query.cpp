/*
 * Runs a rule's statement on a query object that no one else uses: Take closes it, points it at
 * the database's present session and fills it, then Open or Exec starts it.
 */
#include "app/registers/rule_query.h"

#include "components/qdb_database.h"
#include "components/qdb_query.h"

TRuleQuery::TRuleQuery(qdb::TQDBDatabase& database)
    : database_(&database), query_(std::make_unique<qdb::TQDBQuery>()) {}

// Defaulted here, where TQDBQuery is a complete type; the header only declares it, and unique_ptr
// could not delete it there.
TRuleQuery::~TRuleQuery() = default;
TRuleQuery::TRuleQuery(TRuleQuery&& other) noexcept = default;
TRuleQuery& TRuleQuery::operator=(TRuleQuery&& other) noexcept = default;

qdb::TQDBQuery& TRuleQuery::Take(const TReportSql& sql) {
  // The session is the database's as it is now: a module names its session once connected.
  query_->Close();
  query_->SetSessionName(database_->SessionName());
  query_->SetDatabaseName(database_->DatabaseName());
  FillQuery(*query_, sql);
  return *query_;
}

// The answer is the query held here, so its rows last until the next Open or Exec on this object.
qdb::TQDBQuery& TRuleQuery::Open(const TReportSql& sql) {
  Take(sql).Open();
  return *query_;
}

int32_t TRuleQuery::Exec(const TReportSql& sql) {
  Take(sql).ExecSQL();
  return query_->RowsAffected();
}
