// Join ordering before rows are read, and the join paragraph of the plan.
#include <algorithm>

#include "engine/base/sql_type_text.h"
#include "engine/cursor/data_cursor.h"
#include "engine/expr/expression_tree.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_plan.h"

namespace qdb {

namespace {

// Whether `level` serves the joins at least as well as `before`.
bool NotWorse(TOptimizeLevel before, TOptimizeLevel level) {
  return level >= before;
}

std::string TableText(const TSourceTable& table) {
  return table.TableName() + " table (" + table.AliasName() + ")";
}

}  // namespace

TOptimizeLevel TDataQuery::GetJoinOptimizeLevel() {
  TOptimizeLevel level = olFull;
  for (auto& table : SourceTables)
    for (auto& join : table->Joins) {
      if (!join->JoinTokens) continue;
      TExpTokenPtr prepared =
          join->BuildNextJoinFilter(*join->JoinTokens, this, CurrentRecordFieldValue, LocaleID);
      join->JoinOptimizeLevel =
          prepared ? join->TargetTable->DataCursor->GetExpressionOptimizeLevel(*prepared, false)
                   : olNone;
      level = TDataCursor::EvaluateAndOptimizeLevels(level, join->JoinOptimizeLevel);
    }
  return level;
}

bool TDataQuery::JoinConditionsValid() const {
  for (const auto& table : SourceTables)
    for (const auto& join : table->Joins) {
      if (!join->JoinTokens) continue;
      // The outer table and every column the condition reads come before the target.
      if (table->JoinOrder >= join->TargetTable->JoinOrder ||
          !JoinTokensAvailable(*join->JoinTokens, join->TargetTable->JoinOrder))
        return false;
    }
  return true;
}

int64_t TDataQuery::DriverCost(const TSourceTable& table) const {
  return table.DataCursor->RecordCount();
}

TSourceTable* TDataQuery::CanReorderJoins() const {
  if (NoJoinOptimize || SourceTables.empty()) return nullptr;
  for (const auto& table : SourceTables)
    if (table->JoinScanTokens) return nullptr;
  TSourceTable* driver = SourceTables.front().get();
  TSourceTable* candidate = nullptr;
  int64_t fewest = 0;
  for (const auto& entry : SourceTables) {
    TSourceTable* table = entry.get();
    TSourceTable* parent = JoinParent(*table, jtInner);
    if (parent == nullptr || IsOuterJoinTarget(jtLeftOuter, *parent)) continue;
    if (std::find(TriedDrivers.begin(), TriedDrivers.end(), table) != TriedDrivers.end())
      continue;
    if (QueryType != skSelect && (table == driver || JoinRoot(*table) == driver)) continue;
    const int64_t count = DriverCost(*table);
    if (candidate == nullptr || count < fewest) {
      candidate = table;
      fewest = count;
    }
  }
  if (candidate == nullptr || candidate == driver || fewest >= DriverCost(*driver))
    return nullptr;
  return candidate;
}

void TDataQuery::OptimizeJoins() {
  const TOptimizeLevel before = GetJoinOptimizeLevel();
  const bool plan = PlanWanted();
  if (plan) {
    AddPlanLine("Join Ordering");
    AddPlanLine("-------------");
    AddPlanLine();
    AddPlanLine(BuildJoinPlanText());
    AddPlanLine();
    if (!NoJoinOptimize) {
      AddPlanLine("Optimizer will attempt to re-order the joins to a more optimal order");
      AddPlanLine(
          "Use the NOJOINOPTIMIZE clause at the end of the SQL statement to force the optimizer "
          "to leave the joins in their declared order");
      AddPlanLine();
    }
  }
  TriedDrivers.clear();
  bool tried = false;
  bool changed = false;
  for (size_t attempt = 0; attempt < SourceTables.size() && !changed; ++attempt) {
    TSourceTable* candidate = CanReorderJoins();
    if (candidate == nullptr) break;
    tried = true;
    TSourceTable* driver = SourceTables.front().get();
    RerootJoinTree(*candidate, jtInner);
    NumberJoinOrders();
    TriedDrivers.push_back(candidate);
    if (NotWorse(before, GetJoinOptimizeLevel()) && JoinConditionsValid()) {
      changed = true;
    } else {
      RerootJoinTree(*driver, jtInner);
      NumberJoinOrders();
    }
  }
  if (!plan) return;
  if (changed) {
    AddPlanLine("Optimized Join Ordering");
    AddPlanLine("-----------------------");
    AddPlanLine();
    AddPlanLine(BuildJoinPlanText());
  } else if (!tried && NoJoinOptimize) {
    AddPlanLine(
        "The joins have not been attempted to be optimized due to the inclusion of the "
        "NOJOINOPTIMIZE clause");
  } else {
    AddPlanLine("The joins are already in optimal order and cannot be optimized any further");
  }
  AddPlanLine();
}

std::string TDataQuery::BuildJoinPlanText() const {
  if (SourceTables.empty()) return {};
  std::string text = "The driver table is the " + TableText(*SourceTables.front());
  for (const auto& table : SourceTables)
    for (const auto& join : table->Joins) {
      const TSourceTable& target = *join->TargetTable;
      const std::string start = "The " + TableText(*table) + " is joined to the " + TableText(target);
      std::string sentence;
      if (join->JoinType == jtNone) {
        sentence = start + " with a CARTESIAN JOIN";
      } else if (join->JoinTokens || target.JoinScanTokens) {
        std::string condition = ExpressionToText(join->JoinTokens.get());
        if (target.JoinScanTokens) {
          if (!condition.empty()) condition += " AND ";
          condition += ExpressionToText(target.JoinScanTokens.get());
        }
        sentence = start + " with the " + JoinTypeToStr(join->JoinType) + " expression:\r\n\r\n" +
                   condition;
      } else {
        continue;
      }
      text += "\r\n\r\n" + sentence;
    }
  return text;
}

}  // namespace qdb
