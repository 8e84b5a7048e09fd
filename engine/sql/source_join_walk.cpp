// The join walk over a nest of source tables: each table reads its own rows with skips, and each
// join re-sets its filter on the target for the outer rows and restarts the target.
#include <algorithm>
#include <vector>

#include "engine/sql/data_query.h"
#include "engine/sql/source_join.h"
#include "engine/sql/source_table.h"

namespace qdb {

namespace {

// The next (prior) combination of the targets of the joins up to `pos` (0-based), walked as
// nested loops with the last innermost; the joins after one that moved start their targets
// again.
template <typename JoinAt>
bool StepJoins(int32_t pos, bool forward, const JoinAt& joinAt) {
  if (pos < 0) return false;
  TJoin& join = joinAt(pos);
  if (join.StepTarget(forward)) return true;
  if (!StepJoins(pos - 1, forward, joinAt)) return false;
  // The joins before this one stand on new rows, which this join's condition may read: its
  // filter is set again before the target restarts, unless the condition reads no table but
  // its outer one, whose row has not moved.
  if (!join.ReadsOuterTableOnly()) join.BuildJoinFilter();
  return join.StartTarget(forward ? TJoinReadStart::First : TJoinReadStart::Last);
}

}  // namespace

bool TJoin::StartTarget(TJoinReadStart start) {
  nullRow_ = false;
  const bool forward = start == TJoinReadStart::First;
  if (forward ? TargetTable->FirstRecordRead(JoinType) : TargetTable->LastRecordRead(JoinType))
    return true;
  return JoinType == jtLeftOuter && ExtendWithNulls(forward);
}

bool TJoin::StepTarget(bool forward) {
  if (!nullRow_) return forward ? TargetTable->NextRecordRead() : TargetTable->PriorRecordRead();
  return StepJoins(static_cast<int32_t>(nullRowJoins_.size()) - 1, forward,
                   [this](int32_t pos) -> TJoin& { return *nullRowJoins_[static_cast<size_t>(pos)]; });
}

void TJoin::FindJoinsAfter(std::vector<TSourceTable*>& extended, std::vector<TJoin*>& after) const {
  auto visit = [&](auto& self, TSourceTable& table) -> void {
    extended.push_back(&table);
    for (const auto& join : table.Joins) {
      if (join->JoinType == jtNone || join->Clause > Clause)
        after.push_back(join.get());
      else
        self(self, *join->TargetTable);
    }
  };
  visit(visit, *TargetTable);
}

bool TJoin::ExtendWithNulls(bool forward) {
  TSourceTable& target = *TargetTable;
  if (target.Joins.empty()) return true;
  std::vector<TSourceTable*> extended;
  std::vector<TJoin*> after;
  FindJoinsAfter(extended, after);
  // The extended tables read again with the later joins set aside: a combination of their own
  // means the outer join matched, and only the later joins turned its rows away.
  bool matched = false;
  if (!after.empty()) {
    // Put back on every way out, an error of a read included.
    struct TSetAside {
      const std::vector<TJoin*>& joins;
      explicit TSetAside(const std::vector<TJoin*>& list) : joins(list) {
        for (TJoin* join : joins) ++join->SetAside;
      }
      ~TSetAside() {
        for (TJoin* join : joins) --join->SetAside;
      }
      TSetAside(const TSetAside&) = delete;
      TSetAside& operator=(const TSetAside&) = delete;
    } setAside(after);
    matched = forward ? target.FirstRecordRead(JoinType) : target.LastRecordRead(JoinType);
  }
  if (matched) return false;
  // One NULL row for all the extended tables, whatever rows their joins' targets were left on;
  // it is stepped through the later joins alone.
  for (TSourceTable* table : extended)
    std::fill(table->CurRecordBuffer.begin(), table->CurRecordBuffer.end(), uint8_t{0});
  const TJoinReadStart start = forward ? TJoinReadStart::First : TJoinReadStart::Last;
  for (TJoin* join : after)
    if (!join->InitializeJoin(start)) return false;
  nullRowJoins_ = std::move(after);
  nullRow_ = true;
  return true;
}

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
  return StepJoins(joinPos, forward,
                   [this](int32_t pos) -> TJoin& { return *Joins[static_cast<size_t>(pos)]; });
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
