// TRuleQuery: a query of a rule's own on the rules' database. A rule builds each statement as a
// value (TReportSql, app/reports/report_sql.h) and runs it here, so it never depends on what
// another rule or a screen left on a shared query, and nothing it leaves open disturbs them.
#pragma once

#include <cstdint>
#include <memory>

#include "app/reports/report_sql.h"

namespace qdb {
class TQDBDatabase;
class TQDBQuery;
}  // namespace qdb

class TRuleQuery {
 public:
  explicit TRuleQuery(qdb::TQDBDatabase& database);
  ~TRuleQuery();
  TRuleQuery(TRuleQuery&& other) noexcept;
  TRuleQuery& operator=(TRuleQuery&& other) noexcept;

  // Closes what was open, takes the statement and opens its result.
  qdb::TQDBQuery& Open(const TReportSql& sql);
  // Closes what was open, takes the statement and runs it; answers the rows it changed.
  int32_t Exec(const TReportSql& sql);

 private:
  qdb::TQDBQuery& Take(const TReportSql& sql);

  qdb::TQDBDatabase* database_;
  std::unique_ptr<qdb::TQDBQuery> query_;
};
