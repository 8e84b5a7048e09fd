// The join walk over a nest of source tables: each table reads its own rows with skips, and each
// join re-sets its filter on the target for the outer rows and restarts the target.
#include "engine/sql/data_query.h"
#include "engine/sql/source_join.h"
#include "engine/sql/source_table.h"

namespace qdb {

bool TSourceTable::InitializeJoins(bool untilFailure, bool forward) {
  // A backward walk starts each target on its last row, so that stepping back from it meets
  // all of the target's rows.
  const TJoinReadStart start = forward ? TJoinReadStart::First : TJoinReadStart::Last;
  bool all = true;
  for (const auto& join : Joins) {
    if (join->InitializeJoin(start)) continue;
    all = false;
    if (untilFailure) break;
  }
  return all;
}

bool TSourceTable::SeekJoinedRow(bool forward, bool initializeAll) {
  while (!AtEdge(forward)) {
    if (InitializeJoins(!initializeAll, forward)) return true;
    if (forward)
      NextRecord();
    else
      PriorRecord();
  }
  return false;
}

bool TSourceTable::EdgeRecordRead(bool forward) {
  if (forward)
    FirstRecord();
  else
    LastRecord();
  if (AtEdge(forward)) {
    // The targets below are set for the cleared buffer too. The first table's reading ends the
    // walk forwards, so its targets need not be.
    if (!Joins.empty() && (!forward || this != DataQuery->MasterSourceTable()))
      InitializeJoins(false, forward);
    return false;
  }
  if (Joins.empty()) return true;
  return SeekJoinedRow(forward, true);
}

bool TSourceTable::FirstRecordRead(TJoinType) {
  return EdgeRecordRead(true);
}

bool TSourceTable::LastRecordRead(TJoinType) {
  return EdgeRecordRead(false);
}

bool TSourceTable::StepRecordRead(bool forward) {
  if (Joins.empty()) {
    if (forward)
      NextRecord();
    else
      PriorRecord();
    return !AtEdge(forward);
  }
  if (PriorJoinRead(static_cast<int32_t>(Joins.size()) - 1, forward)) return true;
  if (forward)
    NextRecord();
  else
    PriorRecord();
  return SeekJoinedRow(forward, false);
}

bool TSourceTable::NextRecordRead() {
  return StepRecordRead(true);
}

bool TSourceTable::PriorRecordRead() {
  return StepRecordRead(false);
}

bool TSourceTable::PriorJoinRead(int32_t joinPos, bool forward) {
  if (joinPos < 0) return false;
  TJoin& join = *Joins[static_cast<size_t>(joinPos)];
  TSourceTable& target = *join.TargetTable;
  if (forward ? target.NextRecordRead() : target.PriorRecordRead()) return true;
  if (!PriorJoinRead(joinPos - 1, forward)) return false;
  // The joins before this one stand on new rows, which this join's condition may read: its
  // filter is set again before the target restarts, unless the condition reads no table but
  // this one, whose row has not moved.
  if (!join.ReadsOuterTableOnly()) join.BuildJoinFilter();
  const bool found =
      forward ? target.FirstRecordRead(join.JoinType) : target.LastRecordRead(join.JoinType);
  return found || join.JoinType == jtLeftOuter;
}

bool TSourceTable::PriorJoinReadNext(int32_t joinPos) {
  return PriorJoinRead(joinPos, true);
}

bool TSourceTable::PriorJoinReadPrior(int32_t joinPos) {
  return PriorJoinRead(joinPos, false);
}

bool TSourceTable::RefreshRecordRead() {
  RefreshRecord();
  if (EndOfTable) {
    InitializeJoins(false, true);
    return false;
  }
  if (Joins.empty()) return true;
  return SeekJoinedRow(true, false);
}

}  // namespace qdb
