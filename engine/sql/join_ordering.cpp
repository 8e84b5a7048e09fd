// Join ordering before rows are read, and the join paragraph of the plan.
#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "engine/base/field_definition.h"
#include "engine/base/sql_type_text.h"
#include "engine/cursor/data_cursor.h"
#include "engine/expr/expression_tree.h"
#include "engine/sql/data_query.h"
#include "engine/sql/join_tokens.h"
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
  // Every table a join's condition reads, or its target's rows are read with, is walked before
  // the target (or is the target).
  const std::vector<const TSourceTable*> order = WalkOrder();
  if (order.size() != SourceTables.size()) return false;
  auto place = [&](const TSourceTable* table) {
    return static_cast<size_t>(std::find(order.begin(), order.end(), table) - order.begin());
  };
  auto readBefore = [&](const TExpToken* condition, const TSourceTable& target) {
    const size_t limit = place(&target);
    // A column of an enclosing query is a value this query reads as given.
    return !FindColumnToken(condition, [&](const TExpToken& token) {
      const TSourceTable* table = ColumnTable(&token);
      return table != nullptr && place(table) > limit;
    });
  };
  for (const TSourceTable* table : order) {
    if (!readBefore(table->JoinScanTokens.get(), *table) ||
        !readBefore(table->RunScanTokens.get(), *table))
      return false;
    for (const auto& join : table->Joins)
      if (!readBefore(join->JoinTokens.get(), *join->TargetTable)) return false;
  }
  return true;
}

namespace {

// How the rows of `table` are found for each row of `other` through the join's equalities:
// by a unique index of one column (one row), by some index (the rows of one key), through a hash
// of its records made once a run (the rows of one key, after one read of the table), or by none.
enum class TLinkReach : uint8_t { None, Hash, Keys, OneKey };

// Whether a SELECT's join reads `table` through a hash of its records by the joined column
// (TJoin::HashTarget): the condition is one equality of a stored column of `table` with one of
// `other` of the same type and size whose equal values are equal bytes, and no index serves it.
bool HashReaches(const TJoin& join, const TSourceTable& table, const TSourceTable& other) {
  const TExpToken* token = join.JoinTokens.get();
  if (join.SourceTable.DataQuery->QueryType != skSelect || token == nullptr ||
      !IsComparisonToken(*token) || token->TokenOperator != eoEQ || table.DataCursor->IsRemote() ||
      table.DataCursor->RangeInEffect())
    return false;
  const TExpToken* left = token->Left();
  const TExpToken* right = token->Right();
  if (left == nullptr || right == nullptr || left->TokenType != etFIELD ||
      right->TokenType != etFIELD)
    return false;
  const TExpToken* own = left->DataSource == &table ? left : right;
  const TExpToken* far = own == left ? right : left;
  if (own->DataSource != &table || far->DataSource != &other || other.DataCursor == nullptr)
    return false;
  const auto stored = [](const TSourceTable& source, const TExpToken& column) {
    const uint16_t number =
        column.FieldNumber != 0 ? column.FieldNumber : source.FindField(column.FieldName);
    const TFieldDefinition* field =
        number != 0 ? source.DataCursor->GetPhysicalFieldDefinition(number) : nullptr;
    return field == nullptr || field->FieldNum == kRecordIDFieldNum ||
                   field->FieldNum == kRecordHashFieldNum || field->ExpressionField ||
                   !ValuesAreTheirBytes(field->DataType)
               ? nullptr
               : field;
  };
  const TFieldDefinition* ownField = stored(table, *own);
  const TFieldDefinition* farField = stored(other, *far);
  return ownField != nullptr && farField != nullptr &&
         ownField->DataType == farField->DataType && ownField->DataSize == farField->DataSize;
}

TLinkReach LinkReach(const TJoin& join, const TSourceTable& table, const TSourceTable& other) {
  TLinkReach best = TLinkReach::None;
  const bool oneKey = FindAndTerm(join.JoinTokens.get(), [&](const TExpToken& token) {
    if (!IsComparisonToken(token) || token.TokenOperator != eoEQ) return false;
    const TExpToken* left = token.Left();
    const TExpToken* right = token.Right();
    if (left == nullptr || right == nullptr || left->TokenType != etFIELD ||
        right->TokenType != etFIELD)
      return false;
    const TExpToken* own = left->DataSource == &table ? left : right;
    const TExpToken* far = own == left ? right : left;
    if (own->DataSource != &table || far->DataSource != &other) return false;
    // A verified column holds the field number its values are read by.
    const uint16_t field =
        own->FieldNumber != 0 ? own->FieldNumber : table.FindField(own->FieldName);
    if (field == 0) return false;
    switch (table.DataCursor->FieldIndexing(field)) {
      case TFieldIndexing::OneKey:
        return true;
      case TFieldIndexing::Keys:
        best = TLinkReach::Keys;
        break;
      case TFieldIndexing::None:
        break;
    }
    return false;
  });
  if (oneKey) return TLinkReach::OneKey;
  if (best == TLinkReach::None && HashReaches(join, table, other)) return TLinkReach::Hash;
  return best;
}

double VisibleRows(const TSourceTable& table) {
  return std::max(1.0, static_cast<double>(table.DataCursor->RecordCount()));
}

double TotalRows(const TSourceTable& table) {
  return std::max(1.0, static_cast<double>(table.DataCursor->TotalRecordCount()));
}

}  // namespace

int64_t TDataQuery::DriverCost(const TSourceTable& table) const {
  // The rows every table of the tree reads when `table` drives: its rows visible through its
  // filters (the WHERE conditions an index serves, counted from the keys in their ranges),
  // then for each table joined from one already read, the outer rows times the rows a join
  // reads for one outer row: one through a unique index of the column, the share of one key
  // through another index (its rows over the outer table's) or through a hash of the table made
  // once (its rows read once besides), the whole table through none or a cartesian link. A
  // probe of an index costs TJoin::kProbeRows besides for each outer row; where a hash could
  // serve the equality too, the join costs the cheaper of the two, as the walk takes the hash
  // once its probes have cost as much (TJoin::ProbesWorthAHash). The rows passed on are those
  // reads thinned by the table's own filters.
  struct TReached {
    const TSourceTable* table;
    double rows;
  };
  std::vector<TReached> pending{{&table, VisibleRows(table)}};
  std::vector<const TSourceTable*> seen{&table};
  double cost = pending.front().rows;
  while (!pending.empty()) {
    const TReached from = pending.back();
    pending.pop_back();
    for (const auto& source : SourceTables)
      for (const auto& join : source->Joins) {
        const TSourceTable* next = nullptr;
        if (source.get() == from.table)
          next = join->TargetTable;
        else if (join->TargetTable == from.table)
          next = source.get();
        if (next == nullptr || std::find(seen.begin(), seen.end(), next) != seen.end()) continue;
        seen.push_back(next);
        const double total = TotalRows(*next);
        const double share = VisibleRows(*next) / total;
        double read = total;
        double passed = VisibleRows(*next);
        double costOfReads = -1;
        if (join->JoinTokens) {
          const TLinkReach reach = LinkReach(*join, *next, *from.table);
          switch (reach) {
            case TLinkReach::OneKey:
              read = 1;
              break;
            case TLinkReach::Keys:
            case TLinkReach::Hash:
              read = std::max(1.0, total / TotalRows(*from.table));
              break;
            case TLinkReach::None:
              break;
          }
          // The hash: one pass over the table, then a look-up and the reads for each outer row.
          const double hashed = total + from.rows * (1 + read);
          if (reach == TLinkReach::Hash)
            costOfReads = hashed;
          else if (reach != TLinkReach::None)
            costOfReads = from.rows * (TJoin::kProbeRows + read);
          if (reach != TLinkReach::None && reach != TLinkReach::Hash &&
              HashReaches(*join, *next, *from.table))
            costOfReads = std::min(costOfReads, hashed);
          passed = std::max(1.0, read * share);
        }
        cost += costOfReads >= 0 ? costOfReads : from.rows * read;
        pending.push_back({next, from.rows * passed});
      }
  }
  return static_cast<int64_t>(std::min(cost, 9.0e18));
}

std::vector<std::pair<const TSourceTable*, double>> TDataQuery::RowsJoinsGive(
    const std::vector<std::pair<const TSourceTable*, double>>& ownRows) const {
  std::vector<std::pair<const TSourceTable*, double>> fewest = ownRows;
  auto entry = [&](const TSourceTable* table) -> double& {
    return std::find_if(fewest.begin(), fewest.end(),
                        [table](const auto& known) { return known.first == table; })
        ->second;
  };
  // The target of an outer join may give its NULL row: it neither drives nor passes rows on.
  auto inner = [&](const TSourceTable& table) { return !IsOuterJoinTarget(jtLeftOuter, table); };
  for (const auto& [source, rows] : ownRows) {
    if (!inner(*source)) continue;
    struct TReached {
      const TSourceTable* table;
      double rows;
    };
    std::vector<TReached> pending{{source, rows}};
    std::vector<const TSourceTable*> seen{source};
    while (!pending.empty()) {
      const TReached from = pending.back();
      pending.pop_back();
      for (const auto& table : SourceTables)
        for (const auto& join : table->Joins) {
          if (join->JoinType != jtInner || !join->JoinTokens) continue;
          const TSourceTable* next = table.get() == from.table         ? join->TargetTable
                                     : join->TargetTable == from.table ? table.get()
                                                                       : nullptr;
          if (next == nullptr || !inner(*next) ||
              std::find(seen.begin(), seen.end(), next) != seen.end())
            continue;
          double reached = from.rows;
          switch (LinkReach(*join, *next, *from.table)) {
            case TLinkReach::OneKey:
              break;
            case TLinkReach::Keys:
              reached *= std::max(1.0, TotalRows(*next) / TotalRows(*from.table));
              break;
            case TLinkReach::Hash:
            case TLinkReach::None:
              continue;
          }
          seen.push_back(next);
          double& known = entry(next);
          known = std::min(known, reached);
          pending.push_back({next, reached});
        }
    }
  }
  return fewest;
}

bool TDataQuery::ReachedThroughInnerLinks(const TSourceTable& table) const {
  const TSourceTable* current = &table;
  // A tree has fewer links than tables; the bound only guards a malformed one.
  for (size_t steps = 0; steps <= SourceTables.size(); ++steps) {
    const TSourceTable* parent = JoinParent(*current, jtInner);
    if (parent == nullptr) parent = JoinParent(*current, jtNone);
    if (parent == nullptr) return current == SourceTables.front().get();
    current = parent;
  }
  return false;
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
    // In a SELECT the top of a tree hung by a cartesian link may drive too, where it joins a
    // table by a condition: a pair joined through an index on its second table, below a table
    // joined to nothing.
    const bool joinsByCondition =
        std::any_of(table->Joins.begin(), table->Joins.end(),
                    [](const auto& join) { return join->JoinType != jtNone; });
    if (parent == nullptr && QueryType == skSelect && joinsByCondition)
      parent = JoinParent(*table, jtNone);
    if (parent == nullptr || IsOuterJoinTarget(jtLeftOuter, *parent) ||
        !ReachedThroughInnerLinks(*table))
      continue;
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
  if (PutCartesianLinksLast()) changed = true;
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

bool TDataQuery::PutCartesianLinksLast() {
  if (NoJoinOptimize || QueryType != skSelect || SourceTables.empty()) return false;
  for (const auto& table : SourceTables) {
    if (table->JoinScanTokens) return false;
    for (const auto& join : table->Joins)
      if (join->JoinType != jtInner && join->JoinType != jtNone) return false;
  }
  const auto linked = [](const std::unique_ptr<TJoin>& join) { return join->JoinType != jtNone; };
  bool moves = false;
  for (const auto& table : SourceTables)
    moves = moves || !std::is_partitioned(table->Joins.begin(), table->Joins.end(), linked);
  if (!moves) return false;
  // As they stand, to be put back where a condition would then read a table read after it.
  std::vector<std::vector<const TJoin*>> joinsBefore;
  std::vector<const TSourceTable*> listBefore;
  for (const auto& table : SourceTables) {
    listBefore.push_back(table.get());
    joinsBefore.emplace_back();
    for (const auto& join : table->Joins) joinsBefore.back().push_back(join.get());
  }
  for (const auto& table : SourceTables)
    std::stable_partition(table->Joins.begin(), table->Joins.end(), linked);
  ListInWalkOrder();
  if (JoinConditionsValid()) return true;
  const auto placeIn = [](const auto& order, const auto* item) {
    return std::find(order.begin(), order.end(), item) - order.begin();
  };
  std::stable_sort(SourceTables.begin(), SourceTables.end(), [&](const auto& a, const auto& b) {
    return placeIn(listBefore, a.get()) < placeIn(listBefore, b.get());
  });
  for (size_t i = 0; i < SourceTables.size(); ++i)
    std::stable_sort(SourceTables[i]->Joins.begin(), SourceTables[i]->Joins.end(),
                     [&](const auto& a, const auto& b) {
                       return placeIn(joinsBefore[i], a.get()) < placeIn(joinsBefore[i], b.get());
                     });
  NumberJoinOrders();
  return false;
}

void TDataQuery::ListInWalkOrder() {
  // The walk nests each table's joins in their order, a target's own joins inside its join:
  // the tables come as a depth-first walk of the tree from the driver meets them.
  std::vector<std::unique_ptr<TSourceTable>> ordered;
  ordered.reserve(SourceTables.size());
  const auto take = [&](const TSourceTable* wanted) {
    for (auto& entry : SourceTables)
      if (entry.get() == wanted) ordered.push_back(std::move(entry));
  };
  std::vector<const TSourceTable*> pending{SourceTables.front().get()};
  // A tree is met one table a step; the bound only guards a malformed one.
  for (size_t steps = 0; !pending.empty() && steps < SourceTables.size(); ++steps) {
    const TSourceTable* table = pending.back();
    pending.pop_back();
    take(table);
    for (auto join = table->Joins.rbegin(); join != table->Joins.rend(); ++join)
      pending.push_back((*join)->TargetTable);
  }
  // A table the tree does not reach keeps its place after the others.
  for (auto& entry : SourceTables)
    if (entry) ordered.push_back(std::move(entry));
  SourceTables = std::move(ordered);
  NumberJoinOrders();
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
