#include "app/reports/report_sql.h"

#include "components/qdb_params.h"
#include "components/qdb_query.h"
#include "platform/rtl/string_list.h"

void FillQuery(qdb::TQDBQuery& query, const TReportSql& sql) {
  query.Close();
  query.SQL().Clear();
  for (const std::string& line : sql.lines) query.SQL().Add(line);
  for (const TReportParam& param : sql.params) {
    qdb::TQDBParam* target = query.ParamByName(param.name);
    if (param.kind == TReportParam::TKind::kInteger)
      target->SetAsInteger(param.integer);
    else
      target->SetAsDate(param.date);
  }
}
