/*
 * Turns statement data into a loaded query that the caller still has to open.
 */
#include "app/reports/report_sql.h"

#include "components/qdb_params.h"
#include "components/qdb_query.h"
#include "platform/rtl/string_list.h"

void FillQuery(qdb::TQDBQuery& query, const TReportSql& sql) {
  query.Close();
  query.SQL().Clear();
  for (const std::string& line : sql.lines) query.SQL().Add(line);
  // Values come after the text, because the parameter names belong to the new statement. `kind`
  // decides which one member of the parameter is read.
  for (const TReportParam& param : sql.params) {
    qdb::TQDBParam* target = query.ParamByName(param.name);
    switch (param.kind) {
      case TReportParam::TKind::kInteger: target->SetAsInteger(param.integer); break;
      case TReportParam::TKind::kDate: target->SetAsDate(param.date); break;
      case TReportParam::TKind::kText: target->SetAsString(param.text); break;
      case TReportParam::TKind::kBoolean: target->SetAsBoolean(param.boolean); break;
    }
  }
}
