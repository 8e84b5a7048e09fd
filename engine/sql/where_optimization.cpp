// WHERE optimisation: each condition on one table becomes a filter on its cursor or a condition
// tested per row, with the plan's sentences; the plan's sections around it.
#include <algorithm>
#include <utility>
#include <vector>

#include "engine/base/sql_type_text.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/filter.h"
#include "engine/expr/expression_tree.h"
#include "engine/expr/expression_verifier.h"
#include "engine/expr/filter_preparation.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"

namespace qdb {

namespace {

std::string TableText(const TSourceTable& table) {
  return table.TableName() + " table (" + table.AliasName() + ")";
}

bool HasSubSelectTest(const TExpToken* token) {
  std::vector<const TExpToken*> pending{token};
  while (!pending.empty()) {
    const TExpToken* node = pending.back();
    pending.pop_back();
    if (node == nullptr) continue;
    if (node->TokenOperator == eoSUBIN || node->TokenOperator == eoNOTSUBIN) return true;
    pending.push_back(node->Left());
    pending.push_back(node->Right());
    for (int32_t i = 0; i < node->ArgumentCount(); ++i)
      pending.push_back(node->GetArgumentExpToken(i));
  }
  return false;
}

// Whether costs can weigh on how the cursor serves a condition: an AND may leave one side to be
// tested on the other side's records when that reads less.
bool HasAnd(const TExpToken* token) {
  std::vector<const TExpToken*> pending{token};
  while (!pending.empty()) {
    const TExpToken* node = pending.back();
    pending.pop_back();
    if (node == nullptr) continue;
    if (node->TokenType == etBINARY && node->TokenOperator == eoAND) return true;
    pending.push_back(node->Left());
    pending.push_back(node->Right());
    for (int32_t i = 0; i < node->ArgumentCount(); ++i)
      pending.push_back(node->GetArgumentExpToken(i));
  }
  return false;
}

}  // namespace

void TDataQuery::VerifyJoinExpression(TExpToken& condition) {
  TExpressionVerifier& verifier = QueryStatement->ExpressionVerifier();
  verifier.SetFieldCallback(this, VerifyConditionField);
  verifier.VerifyExpression(condition, true, true);
  verifier.CheckBooleanTypes(condition, false);
}

void TDataQuery::VerifyScanExpression() {
  if (ScanTokens) VerifyJoinExpression(*ScanTokens);
}

void TDataQuery::PrepareScanConditions() {
  scanCondition_.Prepare(ScanTokens.get());
  tempScanCondition_.Prepare(TempScanTokens.get());
}

bool TDataQuery::EvaluateScanExpression() {
  return scanCondition_.Holds(*this, ScanTokens.get());
}

bool TDataQuery::EvaluateTempScanExpression() {
  return tempScanCondition_.Holds(*this, TempScanTokens.get());
}

bool TDataQuery::ScanConditionsReadRecordOf(const TSourceTable& table) const {
  return scanCondition_.AnsweredFromRecordOf(ScanTokens.get(), table) &&
         tempScanCondition_.AnsweredFromRecordOf(TempScanTokens.get(), table);
}

void TDataQuery::WriteTablesInvolved() {
  for (auto& table : SourceTables) table->DataCursor->Refresh();
  if (!PlanWanted()) return;
  AddPlanLine("Tables Involved");
  AddPlanLine("---------------");
  AddPlanLine();
  for (const auto& table : SourceTables) {
    const TDataCursor& cursor = *table->DataCursor;
    AddPlanLine(table->TableName() + " (" + table->AliasName() + ") table opened " +
                (cursor.Exclusive() ? "exclusive" : "shared") + ", has " +
                std::to_string(cursor.TotalRecordCount()) + " rows");
  }
  AddPlanLine();
}

void TDataQuery::WriteWhereHeader() {
  if (!PlanWanted()) return;
  AddPlanLine("WHERE Clause Execution");
  AddPlanLine("----------------------");
  AddPlanLine();
  if (HasTextSearch(WhereTokens.get())) {
    AddPlanLine(
        "NOTE: Optimized TEXTSEARCH() conditions do not use statistics and will show zero (0) "
        "for any I/O costs");
    AddPlanLine();
  }
  if (HasNotOperator(WhereTokens.get())) {
    AddPlanLine(
        "NOTE: Using a NOT operator will force an optimized condition to be partially-optimized "
        "due to the need for an additional record scan to remove deleted records");
    AddPlanLine();
  }
}

void TDataQuery::WriteScanExpressionSection() {
  if (!PlanWanted() || !ScanTokens) return;
  AddPlanLine("Scan Expression Execution");
  AddPlanLine("-------------------------");
  AddPlanLine();
  AddPlanLine("The expression:");
  AddPlanLine();
  AddPlanLine(ExpressionToText(ScanTokens.get()));
  AddPlanLine();
  AddPlanLine(
      "is UN-OPTIMIZED and will be applied to each candidate row in the result set as the result "
      "set is generated");
  AddPlanLine();
}

void TDataQuery::WriteJoinExecutionSection() {
  if (!PlanWanted() || !Joined) return;
  AddPlanLine("Join Execution");
  AddPlanLine("--------------");
  AddPlanLine();
  if (JoinOptimizeCosts != 0) {
    AddPlanLine("Costs ARE being taken into account when executing this join");
    AddPlanLine(
        "Remove the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the "
        "optimizer to stop considering costs when optimizing this join");
  } else {
    AddPlanLine("Costs ARE NOT being taken into account when executing this join");
    AddPlanLine(
        "Use the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the optimizer "
        "to consider costs when optimizing this join");
  }
  AddPlanLine();
}

void TDataQuery::OptimizeWhere(bool firstPass) {
  // The first pass notes the conditions an index serves, the second skips them. A live result
  // has no first pass: it takes every condition as a filter.
  const bool skipServed = !firstPass && !IsLiveResult && !SingleAggregateFromIndex;
  if (!skipServed) IndexServedConditions.clear();
  if (!WhereTokens || SourceTables.empty()) return;
  TSourceTable& driver = *SourceTables.front();
  // The walk goes down the nodes that mix tables; a node on one table is one condition. The
  // names of every node it can meet come from one walk of WHERE, kept until WHERE is verified
  // again (a parameter of another kind): between runs and passes only the join order changes,
  // which leaves WHERE as it is.
  if (keptNamesFor_ != WhereTokens.get()) {
    keptConditionNames_ = GetConditionCorrelationNames(*WhereTokens);
    keptNamesFor_ = WhereTokens.get();
  }
  const auto& conditionNames = keptConditionNames_;
  TCorrelationNames found;
  // The conditions in the walk's order: each with its one table, nil for one tested per row.
  std::vector<std::pair<TExpToken*, TSourceTable*>> conditions;
  std::vector<TExpToken*> pending{WhereTokens.get()};
  while (!pending.empty()) {
    TExpToken* node = pending.back();
    pending.pop_back();
    const auto known = std::find_if(conditionNames.begin(), conditionNames.end(),
                                    [node](const auto& entry) { return entry.first == node; });
    if (known == conditionNames.end()) found = GetCorrelationNames(*node);
    const TCorrelationNames& names = known != conditionNames.end() ? known->second : found;
    const bool binary = node->TokenType == etUNARY || node->TokenType == etBINARY ||
                        node->TokenType == etCOMPARE;
    if (binary && names.Mixed && node->TokenOperator == eoAND) {
      pending.push_back(node->Right());
      pending.push_back(node->Left());
      continue;
    }
    if (node->TokenType == etEXTBINARY && names.Tables.size() > 1)
      QueryStatement->ExecuteError("Internal error: table filter error");
    if ((binary || node->TokenType == etEXTBINARY) && names.Tables.size() <= 1) {
      const auto& served = IndexServedConditions;
      if (!skipServed || std::find(served.begin(), served.end(), node) == served.end())
        conditions.emplace_back(node, names.Tables.empty() ? &driver : names.Tables.front());
      continue;
    }
    // A condition no single cursor can answer (none is left in WHERE after the joins were
    // built: a mixed NOT or OR, a comparison of two tables) is never dropped, nor split into
    // filters that would AND its parts: it is tested per row.
    if (!firstPass) conditions.emplace_back(node, nullptr);
  }
  if (firstPass) WeighAccessPaths(conditions);
  for (const auto& [node, table] : conditions)
    if (table != nullptr)
      OptimizeCondition(firstPass, *node, *table);
    else
      AddTempScanCondition(CopyExpression(node));
  if (!firstPass) IndexServedConditions.clear();
}

void TDataQuery::WeighAccessPaths(
    const std::vector<std::pair<TExpToken*, TSourceTable*>>& conditions) {
  conditionRows_.clear();
  joinedRows_.clear();
  // Only where the join order is chosen next can the driver be the selective side.
  if (!Joined || QueryType != skSelect || IsLiveResult || SingleAggregateFromIndex ||
      InPlaceResult || NoJoinOptimize || OrderIsIndex)
    return;
  // Rows read below an outer join may stand for its NULL row: its joins keep their filters.
  for (const auto& table : SourceTables)
    for (const auto& join : table->Joins)
      if (join->JoinType != jtInner && join->JoinType != jtNone) return;
  std::vector<std::pair<const TSourceTable*, double>> ownRows;
  for (const auto& table : SourceTables)
    ownRows.emplace_back(table.get(),
                         std::max(1.0, static_cast<double>(table->DataCursor->TotalRecordCount())));
  for (const auto& [condition, table] : conditions) {
    if (table == nullptr) continue;
    TDataCursor& cursor = *table->DataCursor;
    TExpToken* kept = KeptCondition(*condition, cursor);
    if (kept == nullptr && HasSubSelectTest(condition)) continue;
    TExpTokenPtr prepared = kept != nullptr ? nullptr : PrepareCondition(*condition);
    TExpToken* tree = kept != nullptr ? kept : prepared.get();
    if (tree == nullptr) continue;
    // With its figures: a served condition's keys are counted in its ranges, an unserved one
    // covers every record.
    const TOptimizeLevel level = cursor.GetExpressionOptimizeLevel(*tree, true);
    const int32_t covered = std::max(0, tree->OptimizeCount);
    conditionRows_.emplace_back(condition, covered);
    if (level == olNone) continue;
    for (auto& [own, rows] : ownRows)
      if (own == table) rows = std::min(rows, std::max(1.0, static_cast<double>(covered)));
  }
  joinedRows_ = RowsJoinsGive(ownRows);
}

double TDataQuery::JoinedRowsBelow(const TExpToken& condition, const TSourceTable& table,
                                   int32_t& covered) const {
  // A key walked costs less than a row read through the joins and tested: a condition is left
  // to the joined rows only when it covers this many times more.
  constexpr double kKeysPerJoinedRow = 8;
  const auto rows = std::find_if(conditionRows_.begin(), conditionRows_.end(),
                                 [&](const auto& entry) { return entry.first == &condition; });
  const auto reached = std::find_if(joinedRows_.begin(), joinedRows_.end(),
                                    [&](const auto& entry) { return entry.first == &table; });
  if (rows == conditionRows_.end() || reached == joinedRows_.end()) return -1;
  covered = rows->second;
  return covered > kKeysPerJoinedRow * reached->second ? reached->second : -1;
}

void TDataQuery::CostUncostedFilters() {
  for (const TUncostedFilter& entry : std::exchange(uncostedFilters_, {})) {
    const auto& filters = entry.Cursor->Filters();
    const bool standing = std::any_of(filters.begin(), filters.end(), [&](const auto& filter) {
      return filter.get() == entry.Filter;
    });
    TExpToken* tokens = standing ? entry.Filter->FilterTokens() : nullptr;
    if (tokens == nullptr) continue;
    // The level found again is the one the filter was made with: it never depends on the
    // figures, and a tree with an AND, whose serving could, was given them at once.
    entry.Cursor->GetExpressionOptimizeLevel(*tokens, true);
    WhereCost += static_cast<uint64_t>(tokens->OptimizeCost);
  }
}

bool TDataQuery::DriverProbes(const TSourceTable& table, int32_t filterHandle) const {
  // Only the plain row generation of a canned SELECT of one table reads its driver through
  // TSourceTable's record reads alone; the filter must be the cursor's one, without a range.
  if (QueryType != skSelect || InPlaceResult || IsLiveResult || Identity || Joined ||
      GroupedResult || Distinct || SubSelectType != stNone || MergeType != mtNone ||
      !MergeQueries.empty() || SourceTables.size() != 1 || SourceTables.front().get() != &table)
    return false;
  const TDataCursor& cursor = *table.DataCursor;
  if (cursor.Filters().size() != 1 || cursor.RangeInEffect()) return false;
  // One equality alone: the keys found are then the records the filter would show, so the
  // run's progress counts the same.
  const TFilter& filter = cursor.FindFilter(filterHandle);
  const TExpToken* tokens = filter.FilterTokens();
  return tokens != nullptr && tokens->TokenOperator == eoEQ && filter.ProbesAlone();
}

void TDataQuery::OptimizeCondition(bool firstPass, TExpToken& condition, TSourceTable& table) {
  TDataCursor& cursor = *table.DataCursor;
  const bool plan = PlanWanted();
  auto writeExpression = [&] {
    AddPlanLine("The expression:");
    AddPlanLine();
    AddPlanLine(ExpressionToText(&condition));
    AddPlanLine();
  };
  auto addFilter = [&](TExpTokenPtr prepared, TExpToken* kept, bool costsWanted) {
    TFilterSource source;
    if (prepared)
      source.OwnedTree = std::move(prepared);
    else
      source.LinkedTree = kept;
    TFilterOptions options;
    // The figures feed the plan and the weighing of a join's unserved condition (a remote
    // cursor's are the server's, taken now); otherwise they are only wanted where they can
    // change how an AND is served. A join's served filters are weighed when that happens.
    options.CalculateCosts = costsWanted || plan || (Joined && cursor.IsRemote()) ||
                             HasAnd(source.OwnedTree ? source.OwnedTree.get() : source.LinkedTree);
    return cursor.AddFilter(std::move(source), options);
  };
  auto acceptFilter = [&](int32_t handle) {
    const TFilter& filter = cursor.FindFilter(handle);
    const TExpToken* tokens = filter.FilterTokens();
    const int64_t cost = tokens != nullptr ? tokens->OptimizeCost : 0;
    if (filter.CalculateCosts() || !Joined)
      WhereCost += static_cast<uint64_t>(cost);
    else
      uncostedFilters_.push_back({&cursor, &filter});
    WhereCostComputed = true;
    if (plan) {
      writeExpression();
      AddPlanLine(std::string(filter.Rewritten() ? "has been rewritten and is " : "is ") +
                  OptimizeLevelToStr(filter.OptimizeLevel()) + ", covers " +
                  std::to_string(tokens != nullptr ? tokens->OptimizeCount : 0) +
                  " rows or index keys, costs " + std::to_string(cost) +
                  " bytes, and will be applied to the " + TableText(table) + " before any joins");
      AddPlanLine();
    }
    if (DriverProbes(table, handle)) {
      table.DriverProbeFilter = handle;
      KeepDriverProbe(table, handle, condition);
      return;
    }
    // A canned SELECT reads the table from its first or last row next (see ResetSourceTables).
    cursor.ActivateFilter(handle, QueryType != skSelect || InPlaceResult || IsLiveResult);
    if (QueryType == skSelect && InPlaceResult && !Joined && SourceTables.size() == 1)
      KeepDriverProbe(table, handle, condition);
  };
  auto toTempScan = [&](bool outerJoin, TOptimizeLevel level, double joinedRows = -1,
                        int32_t covered = 0) {
    // In a join a condition on one table is tested as that table's rows are read: tested on
    // the joined rows instead, it would let every combination of the other tables be built
    // first. Below an outer join it must see the joined row, NULLs included.
    const bool asRead = Joined && QueryType == skSelect && !IsOuterJoinTarget(jtLeftOuter, table) &&
                        HasFieldReference(&condition);
    // An IN (SELECT ...) on a table the driver joins to is asked as that table's rows are read
    // too, so that the joins below it are not made for a row it refuses; every row of the
    // table is read through that test, so the joined row need not ask it again. The driver's
    // asks it on the joined row, and with a plan wanted its section keeps its place after the
    // joins'.
    if (asRead &&
        (!HasSubSelectTest(&condition) || (!plan && &table != MasterSourceTable())))
      AppendAndExpression(table.RunScanTokens, CopyExpression(&condition));
    else
      AddTempScanCondition(CopyExpression(&condition));
    if (!plan) return;
    writeExpression();
    if (outerJoin)
      AddPlanLine(
          "will be applied to each candidate row in the result set as the result set is "
          "generated due to the " +
          TableText(table) + " being the target of an OUTER join");
    else if (joinedRows >= 0)
      AddPlanLine("is " + OptimizeLevelToStr(level) + ", covers " + std::to_string(covered) +
                  " rows or index keys, more than the " +
                  std::to_string(static_cast<int64_t>(joinedRows)) +
                  " rows the joins are estimated to reach the " + TableText(table) +
                  " with, and will be applied to each candidate row in it as the result set "
                  "is generated");
    else
      AddPlanLine("is " + OptimizeLevelToStr(level) +
                  " and will be applied to each candidate row in the " + TableText(table) +
                  " as the result set is generated");
    AddPlanLine();
  };

  // A condition kept from an earlier run holds no sub-select.
  TExpToken* kept = KeptCondition(condition, cursor);
  // IN (SELECT ...) takes its outer value from the source tables' current rows, which a filter
  // scanning the table's records does not make current: it is tested per row.
  if (kept == nullptr && HasSubSelectTest(&condition)) {
    if (!firstPass) toTempScan(Joined && IsOuterJoinTarget(jtLeftOuter, table), olNone);
    return;
  }
  TExpTokenPtr prepared = kept != nullptr ? nullptr : PrepareCondition(condition);
  if (TExpToken* keeping = KeepCondition(condition, prepared, cursor)) kept = keeping;
  if (!prepared && kept == nullptr) {
    // Nothing a filter takes: tested per row.
    if (!firstPass) toTempScan(false, olNone);
    return;
  }
  if (IsLiveResult || SingleAggregateFromIndex) {
    acceptFilter(addFilter(std::move(prepared), kept, false));
    return;
  }
  const TOptimizeLevel level =
      cursor.GetExpressionOptimizeLevel(kept != nullptr ? *kept : *prepared, false);
  // Between the passes only the join order is chosen, which leaves WHERE as it is: the
  // condition is still this node in the second, where it would have nothing left to do.
  if (firstPass && level != olNone) IndexServedConditions.push_back(&condition);
  const bool outerTarget = Joined && IsOuterJoinTarget(jtLeftOuter, table);
  // A cursor holds a limited number of filters, one of them kept for a join into the table:
  // beyond that a condition is tested per row, in the pass that would have placed it.
  if (static_cast<int32_t>(cursor.Filters().size()) >= TDataCursor::kMaxFilters - 1) {
    if (firstPass == (level != olNone)) toTempScan(outerTarget, level);
    return;
  }
  int32_t covered = 0;
  const double joinedRows = outerTarget ? -1 : JoinedRowsBelow(condition, table, covered);
  if (level != olNone) {
    if (!firstPass) return;
    if (outerTarget)
      toTempScan(true, level);
    else if (joinedRows >= 0)
      toTempScan(false, level, joinedRows, covered);
    else
      acceptFilter(addFilter(std::move(prepared), kept, false));
    return;
  }
  if (firstPass) return;
  if (!Joined) {
    toTempScan(false, level);
    return;
  }
  if (outerTarget) {
    toTempScan(true, level);
    return;
  }
  if (joinedRows >= 0) {
    toTempScan(false, level, joinedRows, covered);
    return;
  }
  const bool earlierFilters = WhereCostComputed;
  if (earlierFilters) CostUncostedFilters();
  const int32_t handle = addFilter(std::move(prepared), kept, true);
  const TExpToken* tokens = cursor.FindFilter(handle).FilterTokens();
  const uint64_t cost = tokens != nullptr ? static_cast<uint64_t>(tokens->OptimizeCost) : 0;
  if (earlierFilters && cost > WhereCost) {
    cursor.DropFilter(handle);
    toTempScan(false, level);
    return;
  }
  acceptFilter(handle);
}

}  // namespace qdb
