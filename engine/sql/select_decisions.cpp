// What preparation decides about a SELECT: whether its result can be the driver table's own
// cursor, whether it is one aggregate row, whether an index or the record count answers it, and
// whether an index of the driver table gives its ORDER BY.
#include "engine/cursor/data_cursor.h"
#include "engine/sql/data_query.h"

namespace qdb {

namespace {

// Positions 0 .. IndexCount() of the driver's cursor with their definitions.
template <typename TVisit>
bool FindIndex(const TDataCursor& cursor, TVisit matches, uint8_t& position) {
  const uint8_t count = cursor.IndexCount();
  for (uint8_t pos = 0; pos <= count && pos < TDataQuery::kTextIndexSlot; ++pos) {
    const TIndexDefinition* index = cursor.GetIndexDefinition(pos);
    if (index != nullptr && index->KeyFieldCount > 0 && matches(*index)) {
      position = pos;
      return true;
    }
  }
  return false;
}

}  // namespace

bool TDataQuery::IsSingleRowResult() const {
  return HasAggregateColumns && !HasNonAggregateColumns;
}

bool TDataQuery::IsSimpleFunctionResult() {
  if (!SubQueries.empty() || SourceTables.size() != 1 || ResultFields.size() != 1) return false;
  const TResultField& column = *ResultFields.front();
  if (column.CountAll) return true;
  if ((column.CalculationType != rcMin && column.CalculationType != rcMax) || column.IsExpression ||
      column.FieldNum == 0)
    return false;
  const TDataCursor& cursor = *SourceTables.front()->DataCursor;
  // A case-insensitive index does not order texts by their own bytes.
  return FindIndex(
      cursor,
      [&column](const TIndexDefinition& index) {
        return index.KeyFields[0] == column.FieldNum && !index.KeyCaseInsensitive;
      },
      SingleAggregateIndexPos);
}

void TDataQuery::MatchOrderByIndex() {
  OrderIsIndex = false;
  OrderIndexPos = 0;
  OrderHasExpressions = false;
  if (OrderByFields.empty() || SourceTables.empty()) return;
  const TSourceTable* driver = MasterSourceTable();
  TIndexDefinition wanted;
  wanted.KeyCaseInsensitive = OrderByNoCase;
  for (const auto& item : OrderByFields) {
    if (item->FieldNum == 0 || item->FieldNum > ResultFields.size()) return;
    const TResultField& column = *ResultFields[item->FieldNum - 1];
    if (column.SourceTable != driver) return;
    if (column.IsExpression || column.CalculationType != rcNone) {
      OrderHasExpressions = true;
      return;
    }
    if (wanted.KeyFieldCount >= kMaxKeyFields) return;
    wanted.KeyFields[wanted.KeyFieldCount] = column.FieldNum;
    wanted.KeyDescendingFields[wanted.KeyFieldCount] = item->Descending;
    wanted.KeyDescending = wanted.KeyDescending || item->Descending;
    ++wanted.KeyFieldCount;
  }
  if (!MergeQueries.empty()) return;
  // The automatic order of an IN sub-query may be read either way.
  const bool anyDirection = SubSelectType == stSubSelect && AutoOrdered;
  const TDataCursor& cursor = *driver->DataCursor;
  OrderIsIndex = FindIndex(
      cursor,
      [&](const TIndexDefinition& index) {
        return cursor.CompareIndexDefinitions(
            wanted, index, {.PartialFieldsMatch = true, .DescendingFieldsMatch = !anyDirection});
      },
      OrderIndexPos);
}

bool TDataQuery::CanBeLive() const {
  if (!WantLiveResult || !ResultTableName.empty() || Distinct || Joined || GroupedResult ||
      HasHaving)
    return false;
  if (Ordered && (!OrderIsIndex || OrderHasExpressions)) return false;
  if (HasBlobExpressions || TopRows >= 0 || !MergeQueries.empty() || !SubQueries.empty())
    return false;
  switch (SubSelectType) {
    case stNone:
      return true;
    case stSubSelect: {
      if (HasExpressions) return false;
      // An IN (SELECT ...) reading the table its UPDATE or DELETE changes would see the rows
      // change under the statement: it reads a copy taken before.
      for (const TDataQuery* outer = ParentQuery; outer != nullptr; outer = outer->ParentQuery) {
        if (outer->QueryType != skUpdate && outer->QueryType != skDelete) continue;
        const TSourceTable* target = outer->MasterSourceTable();
        if (target != nullptr && IsTargetAmongSources(*target)) return false;
      }
      return true;
    }
    case stInsertSelect: {
      // Reading the insert's own target live would read the rows being inserted.
      const TSourceTable* target =
          ParentQuery != nullptr ? ParentQuery->MasterSourceTable() : nullptr;
      return target == nullptr || !IsTargetAmongSources(*target);
    }
  }
  return false;
}

}  // namespace qdb
