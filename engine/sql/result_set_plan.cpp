// The plan's "Result Set Generation" section: whether the result is live or canned, what its rows
// are, and the order they come in.
#include <string>

#include "engine/cursor/data_cursor.h"
#include "engine/expr/expression_tree.h"
#include "engine/sql/data_query.h"
#include "engine/storage/data_record.h"

namespace qdb {

namespace {

// How an index of the driver table orders the rows.
std::string DriverIndexSentence(const TDataQuery& query, uint8_t position) {
  const TSourceTable& driver = *query.MasterSourceTable();
  // Tested before the index lookup, since physical order is a position without an index definition
  // to name.
  if (position == kPhysicalOrderPos)
    return "Result set will be in physical record order for the table " + driver.TableName();
  if (position == 0)
    return "Result set will be ordered by the primary index for the table " + driver.TableName();
  const TIndexDefinition* index = driver.DataCursor->GetIndexDefinition(position);
  return "Result set will be ordered by the secondary index " +
         (index != nullptr ? index->IndexName : std::string()) + " for the table " +
         driver.TableName();
}

}  // namespace

// Needs the finished decisions on grouping, order and live or canned result, and an existing
// ResultTable wherever its index is read. It only adds plan lines and changes nothing in the
// result.
void TDataQuery::WriteResultSetGeneration() {
  if (!PlanWanted()) return;
  AddPlanLine("Result Set Generation");
  AddPlanLine("---------------------");
  AddPlanLine();
  if (InPlaceResult) {
    AddPlanLine("Result set will be live");
    AddPlanLine();
    AddPlanLine("Result set will consist of one or more rows");
    AddPlanLine();
    // A live result is read through the table's own cursor, so the order is whatever index that
    // cursor is on now; a canned one uses OrderIndexPos further down.
    AddPlanLine(DriverIndexSentence(*this, ResultTable->IndexPos()));
    AddPlanLine();
    return;
  }
  AddPlanLine("Result set will be canned");
  AddPlanLine();
  // Kept for two places: the description of the rows here, and the order reported below when no
  // ORDER BY applies.
  const bool severalGroups = GroupedResult && !SingleRowAggregates;
  if (GroupedResult && SingleRowAggregates) {
    AddPlanLine("Result set will consist of one grouped row");
    AddPlanLine();
  } else if (severalGroups) {
    AddPlanLine("Result set will consist of one or more grouped rows");
    AddPlanLine();
    AddPlanLine("Result set will be grouped by the following column(s) using a temporary index:");
    AddPlanLine();
    // FieldNum counts from 1, so 3 names ResultFields[2]; 0 or a number past the list is skipped,
    // not used as an index.
    for (const auto& item : GroupByFields)
      if (item->FieldNum >= 1 && item->FieldNum <= ResultFields.size())
        AddPlanLine(ResultFields[item->FieldNum - 1]->ResultName);
    AddPlanLine();
    if (HavingTokens) {
      AddPlanLine("The expression:");
      AddPlanLine();
      AddPlanLine(ExpressionToText(HavingTokens.get()));
      AddPlanLine();
      AddPlanLine(
          "will be applied to each grouped row in the result set after the result set is "
          "generated");
      AddPlanLine();
    }
  } else if (Distinct) {
    AddPlanLine("Result set will consist of one or more distinct rows");
    AddPlanLine();
    AddPlanLine(
        "Duplicate result set rows will be removed using a temporary index on all of the result "
        "set columns");
    AddPlanLine();
  } else {
    AddPlanLine("Result set will consist of one or more rows");
    AddPlanLine();
  }
  // The order comes from an index of the driver table here, so that index is named; otherwise the
  // columns are read from the result's own key.
  if (Ordered && OrderIsIndex) {
    AddPlanLine(DriverIndexSentence(*this, OrderIndexPos));
    AddPlanLine();
  } else if (Ordered) {
    AddPlanLine(std::string("Result set will be ordered by the following column(s) using a ") +
                (OrderByNoCase ? "case-insensitive" : "case-sensitive") + " temporary index:");
    AddPlanLine();
    // The primary index of the result carries the requested order, so its key fields are the sort
    // columns. Record ID and record hash may be part of that key but are no columns of the query:
    // a key of City descending plus the record ID prints just City DESC.
    if (const TIndexDefinition* primary = ResultTable->GetIndexDefinition(0)) {
      for (uint8_t k = 0; k < primary->KeyFieldCount; ++k) {
        const TFieldDefinition* field = ResultTable->GetPhysicalFieldDefinition(primary->KeyFields[k]);
        if (field == nullptr || primary->KeyFields[k] == kRecordIDFieldNum ||
            primary->KeyFields[k] == kRecordHashFieldNum)
          continue;
        AddPlanLine(field->FieldName + (primary->KeyDescendingFields[k] ? " DESC" : " ASC"));
      }
    }
    AddPlanLine();
  } else if (severalGroups) {
    AddPlanLine("Result set will be ordered by the temporary index created for the grouping");
    AddPlanLine();
  }
  // Reached for canned results only, as the live branch has returned. The wording is the same for
  // every operation; a chain made up of UNION ALL alone is merged without the temporary index,
  // which is why the text speaks of any distinct merging.
  if (!MergeQueries.empty()) {
    AddPlanLine(
        "Result set will be merged with another result set by the UNION, INTERSECT, or EXCEPT "
        "operations, and any distinct merging will use a temporary index");
    AddPlanLine();
  }
}

}  // namespace qdb
