// A SELECT run as far as the join and WHERE code goes: the source tables reset, the WHERE
// conditions distributed in their two passes around the join ordering, and the joined rows
// walked with the per-row conditions, each row as text ("1/ana/-", "-" for NULL) of its tables'
// columns in their text order.
#pragma once

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/field_definition.h"
#include "engine/cursor/data_cursor.h"
#include "engine/sql/data_query.h"
#include "engine/sql/probe_memo.h"

namespace qdb::sql_testing {

inline std::string CellText(const TSourceTable& table, uint16_t field) {
  const TDataCursor& cursor = *table.DataCursor;
  const TFieldDefinition& definition = cursor.GetFieldDefinition(field);
  if (definition.DataType == kTypeString) {
    std::vector<char> text(definition.DataSize + 1, 0);
    return cursor.GetField(field, table.CurRecordBuffer.data(), text.data()) ? "-"
                                                                            : std::string(text.data());
  }
  if (definition.DataType == kTypeFloat) {
    double value = 0;
    if (cursor.GetField(field, table.CurRecordBuffer.data(), &value)) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
  }
  int32_t value = 0;
  return cursor.GetField(field, table.CurRecordBuffer.data(), &value) ? "-" : std::to_string(value);
}

// Clears what an earlier run left on the tables, as every run starts.
inline void ResetRun(TDataQuery& query) {
  query.WhereCost = 0;
  query.WhereCostComputed = false;
  for (auto& table : query.SourceTables)
    for (auto& join : table->Joins) {
      if (join->JoinFilterHandle != 0)
        join->TargetTable->DataCursor->DropFilter(join->JoinFilterHandle);
      join->JoinFilterHandle = 0;
      join->ScanTokensGenerated = false;
      join->Probing = false;
      join->TargetTable->Probed = false;
    }
  for (auto& table : query.SourceTables) {
    table->DataCursor->DropFilter(0);
    table->ForgetProbe();
    table->EndOfTable = false;
    table->RunScanTokens.reset();
  }
  query.TempScanTokens.reset();
  query.HasTempScanExpressions = false;
}

// An inactive filter more on each join target leaves its rows as they were but keeps the join on
// its filter route.
inline void KeepJoinFilters(TDataQuery& query) {
  for (auto& table : query.SourceTables)
    for (auto& join : table->Joins) {
      TDataCursor& cursor = *join->TargetTable->DataCursor;
      TFilterSource source;
      source.Text = cursor.GetFieldDefinition(1).FieldName + " = " +
                    cursor.GetFieldDefinition(1).FieldName;
      cursor.AddFilter(std::move(source), {});
    }
}

// Whether every join target of the last run was probed.
inline bool EveryTargetProbed(const TDataQuery& query) {
  bool probed = true;
  for (const auto& table : query.SourceTables)
    for (const auto& join : table->Joins) probed = probed && join->TargetTable->Probed;
  return probed;
}

// A run up to its first row: the tables reset, WHERE distributed, the joins ordered.
inline void PrepareJoinedRun(TDataQuery& query) {
  ResetRun(query);
  query.WriteTablesInvolved();
  if (query.WhereTokens) {
    query.WriteWhereHeader();
    query.OptimizeWhere(true);
  }
  if (query.Joined && !query.OrderIsIndex) query.OptimizeJoins();
  if (query.WhereTokens) query.OptimizeWhere(false);
  query.WriteScanExpressionSection();
  query.WriteJoinExecutionSection();
}

// The rows of one run, in the order read; `beforeWalk` sees the query once the run is prepared.
inline std::vector<std::string> RunJoinedRows(
    TDataQuery& query, const std::function<void(TDataQuery&)>& beforeWalk = {}) {
  PrepareJoinedRun(query);
  if (beforeWalk) beforeWalk(query);
  std::vector<TSourceTable*> textOrder;
  for (auto& table : query.SourceTables) textOrder.push_back(table.get());
  std::stable_sort(textOrder.begin(), textOrder.end(), [](const TSourceTable* a, const TSourceTable* b) {
    return a->OutputOrder < b->OutputOrder;
  });
  std::vector<std::string> rows;
  TSourceTable& driver = *query.SourceTables.front();
  for (bool more = driver.FirstRecordRead(jtNone); more; more = driver.NextRecordRead()) {
    if (!query.EvaluateScanExpression() || !query.EvaluateTempScanExpression()) continue;
    std::string row;
    for (const TSourceTable* table : textOrder)
      for (uint16_t field = 1; field <= table->DataCursor->FieldCount(); ++field) {
        if (!row.empty()) row += '/';
        row += CellText(*table, field);
      }
    rows.push_back(row);
  }
  return rows;
}

// A prepared run's rows as the first cells of its first two tables, "driver/target", in the
// order read; `afterRow` sees the rows so far after each one, where a test changes the tables
// between two moves.
inline std::vector<std::string> WalkFirstCells(
    TDataQuery& query, const std::function<void(const std::vector<std::string>&)>& afterRow) {
  std::vector<std::string> rows;
  TSourceTable& driver = *query.SourceTables.front();
  TSourceTable& target = *query.SourceTables[1];
  for (bool more = driver.FirstRecordRead(jtNone); more; more = driver.NextRecordRead()) {
    rows.push_back(CellText(driver, 1) + "/" + CellText(target, 1));
    afterRow(rows);
  }
  return rows;
}

// The probe memo's bounds set while it lives (lowered, so that a few records reach a join
// hash's work file in several runs) and put back as they were at its end.
class TMemoBounds {
 public:
  TMemoBounds() = default;
  TMemoBounds(size_t values, size_t records) { Set(values, records); }
  ~TMemoBounds() { TProbeMemo::Bounds() = saved_; }
  TMemoBounds(const TMemoBounds&) = delete;
  TMemoBounds& operator=(const TMemoBounds&) = delete;
  void Set(size_t values, size_t records) {
    TProbeMemo::Bounds() = {.Values = values, .Records = records};
  }
  void Restore() { TProbeMemo::Bounds() = saved_; }

 private:
  TProbeMemo::TBounds saved_ = TProbeMemo::Bounds();
};

inline std::vector<std::string> Sorted(std::vector<std::string> rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

}  // namespace qdb::sql_testing
