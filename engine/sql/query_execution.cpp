// TDataQuery::ExecuteQuery: the nested and merged queries first, then this statement by its kind,
// timed; and the SELECT: reset for the run, then live (the driver's own cursor under a filter)
// or canned (the result table emptied and filled).
#include <string>

#include "engine/base/os_process.h"
#include "engine/cursor/data_cursor.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"

namespace qdb {

bool TDataQuery::ExecuteQuery(TDataCursor*& resultSet) {
  CheckRunRights();
  const uint32_t started = GetTicks();
  WritePlanHead();
  for (auto& query : SubQueries) {
    TDataCursor* nested = nullptr;
    if (!query->ExecuteQuery(nested)) return false;
  }
  for (auto& query : MergeQueries) {
    TDataCursor* merged = nullptr;
    if (!query->ExecuteQuery(merged)) return false;
  }
  resultSet = nullptr;
  switch (QueryType) {
    case skSelect:
      if (!ExecuteSelect(resultSet)) return false;
      break;
    case skInsert:
      if (SubQueries.empty())
        ExecuteInsertValues();
      else
        ExecuteInsertSelect();
      break;
    case skUpdate:
      ExecuteUpdate();
      break;
    case skDelete:
      ExecuteDelete();
      break;
    case skBackup:
    case skRestore:
    case skUnknown:
      break;
    default:
      ExecuteDefinitionStatement();
      break;
  }
  const uint32_t finished = GetTicks();
  ExecutionTime = finished != started ? TicksElapsed(started, finished) / 1000.0 : 0;
  WritePlanTail();
  return true;
}

void TDataQuery::ResetSourceTables() {
  WhereCost = 0;
  WhereCostComputed = false;
  uncostedFilters_.clear();
  // A canned SELECT reads every source table from its first or last row: where the current row
  // stands once the filters are gone need not be sought. A live result is the caller's cursor.
  const bool reposition = QueryType != skSelect || InPlaceResult || IsLiveResult;
  for (const auto& table : SourceTables) {
    for (const auto& join : table->Joins) {
      if (join->JoinFilterHandle != 0 && join->TargetTable->DataCursor != nullptr)
        join->TargetTable->DataCursor->DropFilter(join->JoinFilterHandle, reposition);
      join->JoinFilterHandle = 0;
      join->ScanTokensGenerated = false;
      join->Probing = false;
      join->TargetTable->Probed = false;
      join->TargetTable->ProbeCondition = nullptr;
      join->TargetTable->ListedImages.clear();
    }
  }
  // The driver's kept probe filter stays for the run to take up (ReuseKeptProbe).
  const bool keepProbe = KeptProbeStands();
  if (!keepProbe) keptProbe_ = {};
  for (const auto& table : SourceTables) {
    const bool kept = keepProbe && table.get() == keptProbe_.Table;
    if (table->DataCursor != nullptr && !kept) table->DataCursor->DropFilter(0, reposition);
    table->ForgetProbe();
    table->EndOfTable = false;
    table->RunScanTokens.reset();
  }
  SubSelectFilterHandle = 0;
  SubSelectProbes = false;
  SubSelectValuesMade = false;
  SubSelectRowsWritten = true;
  TempScanTokens.reset();
  sourceCopiesPrepared_ = false;
}

bool TDataQuery::ExecuteSelect(TDataCursor*& resultSet) {
  if (!Identity) {
    ResetSourceTables();
    // A parameter's value may have changed its type since the last run.
    if (!QueryStatement->ConstantParameters().empty() && !ParametersVerifyAlike()) {
      DropKeptProbe();
      verifiedParameterKinds_.clear();
      VerifyWhereExpression();
      VerifyScanExpression();
      VerifyJoins();
      verifiedParameterKinds_ = ParameterKinds();
    }
    if (!QueryStatement->ConstantParameters().empty()) RelinkKeptConditions();
    WriteTablesInvolved();
    RefreshExtraTables();
  }
  bool completed = true;
  if (InPlaceResult)
    ExecuteLiveSelect();
  else
    completed = ExecuteCannedSelect();
  // A canned result reads its joins no more: their hashes (a work file among them) go now.
  if (!InPlaceResult)
    for (const auto& table : SourceTables)
      for (const auto& join : table->Joins) join->DropHash();
  // An aborted result still shows the rows generated before the abort.
  RowsAffected = ResultTable->RecordCount();
  resultSet = ResultTable;
  if (completed) IsOpen = true;
  return completed;
}

std::vector<TDataQuery::TParameterKind> TDataQuery::ParameterKinds() const {
  std::vector<TParameterKind> kinds;
  for (const TExpToken* parameter : QueryStatement->ConstantParameters())
    kinds.push_back({parameter->DataType, parameter->SubType, parameter->DataDecimals,
                     parameter->DataSize(), parameter->IsNull});
  return kinds;
}

bool TDataQuery::ParametersVerifyAlike() const {
  const std::vector<TExpToken*>& parameters = QueryStatement->ConstantParameters();
  if (verifiedParameterKinds_.size() != parameters.size()) return false;
  for (size_t i = 0; i < parameters.size(); ++i) {
    const TExpToken* parameter = parameters[i];
    if (parameter->TokenType != etCONST || parameter->DataType == kTypeString ||
        parameter->DataType == kTypeBlob)
      return false;
    const TExpToken* comparison = parameter->UpperExpToken;
    if (comparison == nullptr ||
        (comparison->TokenType != etBINARY && comparison->TokenType != etCOMPARE) ||
        comparison->TokenOperator < eoEQ || comparison->TokenOperator > eoLE)
      return false;
    const TExpToken* other =
        comparison->Left() == parameter ? comparison->Right() : comparison->Left();
    if (other == nullptr || other->TokenType != etFIELD) return false;
    // Compared in place: a lookup asks this on every run.
    const TParameterKind kind{parameter->DataType, parameter->SubType, parameter->DataDecimals,
                              parameter->DataSize(), parameter->IsNull};
    if (kind != verifiedParameterKinds_[i]) return false;
  }
  return true;
}

void TDataQuery::RefreshExtraTables() {
  for (const auto& table : ExtraTables) {
    if (table->DataCursor == nullptr || !table->DataCursor->IsOpen())
      QueryStatement->ExecuteError("Illegal use of LASTAUTOINC() or IDENT_CURRENT() functions");
    table->DataCursor->Refresh();
  }
}

void TDataQuery::ExecuteLiveSelect() {
  WriteResultSetGeneration();
  if (!WhereTokens || ReuseKeptProbe()) return;
  // Every condition of a live result becomes a filter on the driver's own cursor, the result.
  WriteWhereHeader();
  OptimizeWhere(false);
}

bool TDataQuery::ExecuteCannedSelect() {
  WriteResultSetGeneration();
  TDataCursor& result = *ResultTable;
  // Dropping filters rebuilds the visible set and finds the current row again: work lost on a
  // table emptied next, so it is done only when the caller left filters on the last result.
  if (!result.Filters().empty()) result.DropFilter(0);
  result.EmptyTable();
  if (Distinct)
    result.SetIndexName("Distinct");
  else if (GroupedResult)
    result.SetIndexName(SingleRowAggregates ? "" : "GroupBy");
  else if (SubSelectType == stSubSelect || MergeType != mtNone)
    result.SetIndexPos(kPhysicalOrderPos);
  else
    result.SetIndexPos(0);
  // Conditions an index serves restrict the tables before the join order is chosen; the rest
  // are placed once it is.
  const bool whereKept = WhereTokens && ReuseKeptProbe();
  if (WhereTokens && !whereKept) {
    WriteWhereHeader();
    OptimizeWhere(true);
  }
  if (Joined && !OrderIsIndex) OptimizeJoins();
  if (WhereTokens && !whereKept) OptimizeWhere(false);
  WriteScanExpressionSection();
  WriteJoinExecutionSection();

  bool generated = true;
  if (Identity)
    generated = GenerateIdentityRow();
  else if (SingleRowAggregates)
    generated = GenerateSingleGroupedRow();
  else if (GroupedResult)
    generated = GenerateGroupedRows();
  else if (Distinct)
    generated = GenerateDistinctRows();
  else if (SubSelectValuesServe())
    generated = GenerateSubSelectValues();
  else
    generated = GenerateRows();
  if (generated) generated = MergeResults();
  // A stopped run's operand of a set operation or sub-select is never read: its result's visible
  // set, a pass over every row it holds, is not built.
  if (generated || (SubSelectType == stNone && MergeType == mtNone)) SettleResult();
  return generated;
}

void TDataQuery::SettleResult() {
  TDataCursor& result = *ResultTable;
  // The cursor's own writes made the rows: its stamps and visible set are brought up to them as a
  // forced refresh does, without seeking the current record, which SetToBegin sets next.
  if (result.IndexPos() != kTextIndexSlot) {
    result.SynchLastUpdateStamps();
    result.RefreshRangeAndFilters();
  }
  result.SetIndexPos(0);
  result.SetToBegin();
}

}  // namespace qdb
