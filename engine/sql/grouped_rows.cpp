// The rows of a grouped, aggregate or DISTINCT SELECT. Every candidate row is built as a plain
// row is; a grouped result folds it into the row of its group (held in memory, THeldGroups, and
// written once; with BLOB columns the row stored in the table, found through the result's
// "GroupBy" index), an aggregate list into its one row, and DISTINCT drops it when the result's
// "Distinct" index already holds its record hash. The caller's row limit counts result rows: a
// grouped result reads every candidate and is cut afterwards, as TOP cuts it.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "engine/base/digest_set.h"
#include "engine/base/md5_lanes.h"
#include "engine/cursor/append_run.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/record_fields.h"
#include "engine/expr/expression_evaluator.h"
#include "engine/expr/expression_tree.h"
#include "engine/sql/data_query.h"
#include "engine/sql/held_groups.h"
#include "engine/sql/query_statement.h"
#include "engine/sql/result_generation.h"

namespace qdb {

namespace {

// A new group is added with the result's filter refreshed, so that the next search sees it.
constexpr TDataCursor::TAppendOptions kGroupAppend{.RefreshFilter = true,
                                                   .SetRecordHash = true,
                                                   .SkipKeyChecks = true,
                                                   .SkipAutoInc = true,
                                                   .CopyRecordNo = false};

// The number of rows a finished result keeps: TOP and the caller's limit; a set operation's
// owner is cut once the results are merged.
int32_t ResultRowLimit(const TDataQuery& query) {
  return query.MergeQueries.empty() ? query.FinishedRowLimit() : -1;
}

// What follows the folding of every candidate: running sums, then averages, deviations and
// aggregate expressions (walking the grouping index, or the one row), then HAVING; finally the
// primary index and the cut. False when the run was asked to stop on the way.
bool FinishGroupedResult(TDataQuery& query) {
  TDataCursor& result = *query.ResultTable;
  std::vector<uint8_t> row(result.RecordSize(), 0);
  const bool grouped = !query.SingleRowAggregates;
  const bool aggregateExpressions =
      std::any_of(query.ResultFields.begin(), query.ResultFields.end(),
                  [](const auto& field) { return field->IsAggregateExpression; });
  if (query.HasRunningSums) {
    std::vector<uint8_t> running(result.RecordSize(), 0);
    result.InitRecord(running.data());
    result.SetIndexPos(0);
    result.SetToBegin();
    bool first = true;
    while (result.GetNextRecord(row.data()) == 0) {
      if (query.AbortDue()) return false;
      if (first) {
        query.InitRunningSums(row.data(), running.data());
        first = false;
        continue;
      }
      query.AddRunningSums(row.data(), running.data());
      result.ModifyRecord(row.data(), kValuesModify);
    }
  }
  if (aggregateExpressions || query.HasAverages || query.HasStdDevs) {
    if (grouped)
      result.SetIndexName("GroupBy");
    else
      result.SetIndexPos(0);
    result.SetToBegin();
    while (result.GetNextRecord(row.data()) == 0) {
      if (query.AbortDue()) return false;
      const TResultRowBlobs blobs(result, row.data(), query.HasBlobFields);
      query.FinishAverages(row.data());
      query.CalculateAggregateExpressions(row.data());
      result.ModifyRecord(row.data(), kValuesModify);
    }
  }
  if (query.HavingTokens) {
    result.SetToBegin();
    uint16_t status = result.GetNextRecord(row.data());
    while (status == 0) {
      if (query.AbortDue()) return false;
      if (query.EvaluateHaving(row.data())) {
        status = result.GetNextRecord(row.data());
        continue;
      }
      // The walk goes on from the row that is current after the delete.
      result.DeleteRecord(row.data(), true);
      status = result.GetCurrentRecord(row.data(), false);
    }
  }
  const int32_t limit = ResultRowLimit(query);
  if (limit >= 0)
    query.CutResultFromEnd(limit);
  else
    result.SetIndexPos(0);
  return true;
}

// MIN or MAX of one column from the index that leads with it: the first row, in the direction
// that meets the wanted end first, whose column is not NULL. COUNT(*) is the record count, which
// the WHERE filters already restrict.
void ReadSimpleFunction(TDataQuery& query, uint8_t* row) {
  TDataCursor& result = *query.ResultTable;
  TSourceTable& table = *query.MasterSourceTable();
  TDataCursor& cursor = *table.DataCursor;
  const TResultField& column = *query.ResultFields.front();
  result.InitRecord(row);
  if (column.CountAll) {
    const int32_t count = cursor.RecordCount();
    result.PutPhysicalField(column.ResultNum, row, &count, false);
    return;
  }
  cursor.SetIndexPos(query.SingleAggregateIndexPos);
  const TIndexDefinition* index = cursor.GetIndexDefinition(query.SingleAggregateIndexPos);
  const bool descending = index != nullptr && index->KeyDescendingFields[0];
  const bool forward = (column.CalculationType == rcMin) != descending;
  uint8_t* source = table.CurRecordBuffer.data();
  std::vector<uint8_t> value(kKeyBufferSize, 0);
  try {
    if (forward)
      cursor.SetToBegin();
    else
      cursor.SetToEnd();
    while ((forward ? cursor.GetNextRecord(source) : cursor.GetPriorRecord(source)) == 0) {
      // Past every NULL key: as many as the table's records.
      if (query.AbortDue()) break;
      if (cursor.GetPhysicalField(column.FieldNum, source, value.data())) continue;
      query.CopySourceFields(row);
      query.InitAggregateValues(row);
      break;
    }
  } catch (...) {
    cursor.SetIndexPos(kPhysicalOrderPos);
    throw;
  }
  cursor.SetIndexPos(kPhysicalOrderPos);
}

}  // namespace

bool TDataQuery::GenerateGroupedRows() {
  TDataCursor& result = *ResultTable;
  std::vector<uint8_t> row(result.RecordSize(), 0);
  bool completed = false;
  if (HasBlobFields) {
    std::vector<uint8_t> stored(result.RecordSize(), 0);
    completed = ReadCandidateRows(*this, row.data(), [&] {
      // One search per candidate: the group's stored row, or none yet.
      if (!result.ExactFind(row.data(), stored.data())) {
        result.AppendRecord(row.data(), kGroupAppend);
        return true;
      }
      const TResultRowBlobs blobs(result, stored.data(), HasBlobFields);
      MergeGroupValues(stored.data(), row.data());
      result.ModifyRecord(stored.data(), kValuesModify);
      return true;
    });
  } else {
    THeldGroups groups(result, GroupsHeldBytes);
    completed = ReadCandidateRows(*this, row.data(), [&] {
      if (uint8_t* held = groups.GroupOf(row.data())) MergeGroupValues(held, row.data());
      if (groups.Full()) groups.WriteOut();
      return true;
    });
    // An aborted run leaves the groups folded so far, as the table would hold them.
    groups.WriteOut();
  }
  return completed && FinishGroupedResult(*this);
}

bool TDataQuery::GenerateSingleGroupedRow() {
  TDataCursor& result = *ResultTable;
  std::vector<uint8_t> row(result.RecordSize(), 0);
  std::vector<uint8_t> stored(result.RecordSize(), 0);
  // A condition left to be tested per row is not in the record count nor the index.
  if (SingleAggregateFromIndex && !ScanTokens && !TempScanTokens) {
    ReadSimpleFunction(*this, row.data());
    // A stopped count or walk leaves no row.
    if (Aborted()) return false;
    {
      const TResultRowBlobs blobs(result, row.data(), HasBlobFields);
      result.AppendRecord(row.data(), kPlainAppend);
    }
    return FinishGroupedResult(*this) && !ReportProgress(100);
  }
  // COUNT(*) and nothing else: the rows are counted, none of them built and merged.
  if (!HasBlobFields && !HasExpressions && !Distinct && !ResultFields.empty() &&
      std::all_of(ResultFields.begin(), ResultFields.end(), [](const auto& column) {
        return column->CalculationType == rcCount && column->CountAll;
      })) {
    int32_t count = 0;
    uint8_t* const none = nullptr;
    const bool counted = ReadCandidateRows(*this, none, [&count] {
      // Wrapping past the largest INTEGER as the merged counts do.
      count = static_cast<int32_t>(static_cast<uint32_t>(count) + 1U);
      return true;
    });
    if (!counted) return false;
    // No row at all counts 0 likewise.
    result.InitRecord(row.data());
    for (const auto& column : ResultFields)
      result.PutPhysicalField(column->ResultNum, row.data(), &count, false);
    result.AppendRecord(row.data(), kGroupAppend);
    return FinishGroupedResult(*this);
  }
  bool any = false;
  const bool completed = ReadCandidateRows(*this, row.data(), [&] {
    if (!any) {
      if (HasBlobFields)
        result.AppendRecord(row.data(), kGroupAppend);
      else
        stored = row;
      any = true;
      return true;
    }
    if (!HasBlobFields) {
      // The one row is held here and written once, after the last candidate.
      MergeGroupValues(stored.data(), row.data());
      return true;
    }
    result.SetToBegin();
    if (result.GetNextRecord(stored.data()) != 0) return false;
    const TResultRowBlobs blobs(result, stored.data(), HasBlobFields);
    MergeGroupValues(stored.data(), row.data());
    result.ModifyRecord(stored.data(), kValuesModify);
    return true;
  });
  if (!completed) {
    // The row is appended only once every candidate is in it.
    result.EmptyTable();
    return false;
  }
  if (any && !HasBlobFields) result.AppendRecord(stored.data(), kGroupAppend);
  if (!any) {
    // No row at all: every count is 0, every other value NULL.
    result.InitRecord(row.data());
    const int32_t zero = 0;
    for (const auto& column : ResultFields)
      if (column->CalculationType == rcCount)
        result.PutPhysicalField(column->ResultNum, row.data(), &zero, false);
    // Appended so that the cursor sees it: the aggregate expressions are computed on it next.
    result.AppendRecord(row.data(), kGroupAppend);
  }
  return FinishGroupedResult(*this);
}

bool TDataQuery::GenerateDistinctRows() {
  TDataCursor& result = *ResultTable;
  std::vector<uint8_t> row(result.RecordSize(), 0);
  std::vector<uint8_t> scratch(result.RecordSize(), 0);
  TSourceTable* driver = MasterSourceTable();
  const TSuppressedRecordIDs suppressed(result,
                                        result.AutoPrimaryIndex() && SourceTables.size() == 1);
  // Only rows added count towards the limits, so that repeated rows do not use them up.
  int32_t added = 0;
  if (RowLimitReached(added) || (TopRows == 0 && MergeQueries.empty()))
    return !ReportProgress(100);
  // The result starts empty and, unless TOP keeps its rows by the ordering (and deletes the
  // row that falls out), only grows: the hashes of the rows added, held here, are then the ones
  // the "Distinct" index holds, and a candidate is matched without a descent.
  const bool topByOrder = !(TopRows < 0 || !MergeQueries.empty() || OrderIsIndex || !Ordered);
  TDigestSet hashes;
  std::optional<TAppendRun> run;
  if (!topByOrder) run.emplace(result);
  // A candidate with its hash put in; the driver's record ID it was read with, when the result
  // keeps them.
  const auto takeRow = [&](uint8_t* candidate, const TMD5Digest& hash, int32_t recordID) {
    if (topByOrder ? result.ExactFind(candidate, nullptr) : !hashes.Insert(hash))
      return true;
    if (result.SuppressRecordIDs() && driver != nullptr) PutRecordID(recordID, candidate);
    if (!topByOrder)
      // The row already carries the hash it was matched by; the cursor's count and place are
      // brought up to date once, after the last row.
      run->Append(candidate, false);
    else
      AddTopRow(candidate, scratch.data());
    ++added;
    return !RowLimitReached(added) &&
           !(TopRows >= 0 && MergeQueries.empty() && (!Ordered || OrderIsIndex) &&
             added >= TopRows);
  };
  const auto driverRecordID = [&] {
    return driver != nullptr ? GetRecordID(driver->CurRecordBuffer.data()) : 0;
  };
  // Candidates without BLOBs wait in groups of kMD5Lanes for their hashes, computed side by
  // side, and are then taken one by one in the order they were read; the first that meets a
  // limit ends the reading.
  const bool waitForHashes = !HasBlobFields;
  const size_t rowSize = row.size();
  std::vector<uint8_t> waiting(waitForHashes ? kMD5Lanes * rowSize : 0);
  int32_t waitingIDs[kMD5Lanes] = {};
  size_t waitingCount = 0;
  bool limitMet = false;
  const auto takeWaiting = [&] {
    const uint8_t* candidates[kMD5Lanes];
    for (size_t k = 0; k < waitingCount; ++k) candidates[k] = waiting.data() + k * rowSize;
    TMD5Digest digests[kMD5Lanes];
    result.CalcRecordHashes(candidates, waitingCount, digests);
    const size_t count = std::exchange(waitingCount, 0);
    for (size_t k = 0; k < count && !limitMet; ++k) {
      uint8_t* candidate = waiting.data() + k * rowSize;
      PutRecordHash(digests[k], candidate);
      limitMet = !takeRow(candidate, digests[k], waitingIDs[k]);
    }
    return !limitMet;
  };
  // A candidate that waits is built in its place among those waiting.
  uint8_t* nextRow = waitForHashes ? waiting.data() : row.data();
  const bool completed = ReadCandidateRows(*this, nextRow, [&] {
    if (!waitForHashes) {
      const TMD5Digest hash = result.CalcRecordHash(row.data());
      PutRecordHash(hash, row.data());
      return takeRow(row.data(), hash, driverRecordID());
    }
    waitingIDs[waitingCount++] = driverRecordID();
    const bool goOn = waitingCount < kMD5Lanes || takeWaiting();
    nextRow = waiting.data() + waitingCount * rowSize;
    return goOn;
  });
  if (waitingCount > 0 && !limitMet) takeWaiting();
  if (run) run->Finish();
  result.ForceRefresh();
  if (!completed) return false;
  if (TopRows >= 0 && MergeQueries.empty())
    CutResultFromEnd(TopRows);
  else
    result.SetIndexPos(0);
  return true;
}

}  // namespace qdb
