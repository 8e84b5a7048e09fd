// TQueryStatement::ExecuteStatement: one run of a prepared statement with the caller's values.
#include "engine/base/scan_stop.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/sql/remote_statement.h"
#include "engine/storage/data_engine.h"

namespace qdb {

bool TQueryStatement::ExecuteStatement(TDataCursor*& resultSet,
                                       const TStatementParameterValues& values, bool genPlan,
                                       std::string& planText) {
  GeneratePlan = genPlan;
  Plan.Clear();
  resultSet = nullptr;
  if (remote_) {
    remote_->Execute(resultSet, values, genPlan, planText);
    return true;
  }
  if (!values.Definitions.empty()) SetStatementParameters(values);
  abortWatch_.Start();
  // The scans of the source tables' records hear the watch too; not a live result's, whose
  // filter the caller reads as the result.
  const TScanStop scanStop(
      [this](int32_t records) { return !IsLiveResult && abortWatch_.Due(records); });
  const bool completed = AsEngineErrors([&] { return query_->ExecuteQuery(resultSet); });
  ExecutionTime = query_->ExecutionTime;
  RowsAffected = query_->RowsAffected;
  DataEngine().SQLTrigger(&DataSession(), &owner_, StatementType, sqlText_, ExecutionTime,
                          RowsAffected);
  planText = GeneratePlan ? Plan.Text() : std::string();
  return completed;
}

void TQueryStatement::SaveResultToTable(const std::string& newDataDirectoryName,
                                        const std::string& newTableName, bool sendProgress) {
  if (remote_) return remote_->SaveResultToTable(newDataDirectoryName, newTableName, sendProgress);
  if (query_) query_->SaveResultToTable(newDataDirectoryName, newTableName, false);
}

}  // namespace qdb
