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
  // A target whose rows depend on the rows of the joins before it may have none for their
  // next combination and some for a later one: those are stepped until it has.
  for (;;) {
    if (!StepJoins(pos - 1, forward, joinAt)) return false;
    // The joins before this one stand on new rows, which this join's condition may read: its
    // filter is set again before the target restarts, unless the condition reads no table but
    // its outer one, whose row has not moved.
    if (!join.ReadsOuterTableOnly()) join.BuildJoinFilter();
    if (join.StartTarget(forward ? TJoinReadStart::First : TJoinReadStart::Last)) return true;
  }
}

// Whether the rows `joinAt(pos)` gives depend on the rows the joins before it stand on: a
// condition of its nest (its own, those of the joins below it, the conditions its tables' rows
// are read with) reads a table of theirs.
template <typename JoinAt>
bool NestReadsEarlier(int32_t pos, const JoinAt& joinAt) {
  std::vector<const TSourceTable*> earlier;
  for (int32_t i = 0; i < pos; ++i) joinAt(i).CollectNest(earlier);
  return joinAt(pos).NestReads(earlier);
}

// Initialises the joins in turn: all of them (`untilFailure` false) or up to the first that
// fails; true when every one succeeded. A join that finds no row for the first combination of
// the joins before it, and whose rows depend on theirs, is tried for their later ones.
template <typename JoinAt, typename ReadsEarlier>
bool StartJoins(int32_t count, bool forward, bool untilFailure, const JoinAt& joinAt,
                const ReadsEarlier& readsEarlier) {
  const TJoinReadStart start = forward ? TJoinReadStart::First : TJoinReadStart::Last;
  bool all = true;
  for (int32_t pos = 0; pos < count; ++pos) {
    TJoin& join = joinAt(pos);
    if (join.InitializeJoin(start)) continue;
    if (all && pos > 0 && readsEarlier(pos)) {
      bool found = false;
      while (!found && StepJoins(pos - 1, forward, joinAt)) found = join.InitializeJoin(start);
      if (found) continue;
    }
    all = false;
    if (untilFailure) break;
  }
  return all;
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
      if (join->Clause > Clause || (join->JoinType == jtNone && join->Clause == 0))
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
  const auto afterAt = [&after](int32_t pos) -> TJoin& { return *after[static_cast<size_t>(pos)]; };
  if (!StartJoins(static_cast<int32_t>(after.size()), forward, true, afterAt,
                  [&afterAt](int32_t pos) { return NestReadsEarlier(pos, afterAt); }))
    return false;
  nullRowJoins_ = std::move(after);
  nullRow_ = true;
  return true;
}

bool TSourceTable::InitializeJoins(bool untilFailure, bool forward) {
  // A backward walk starts each target on its last row, so that stepping back from it meets
  // all of the target's rows.
  const auto joinAt = [this](int32_t pos) -> TJoin& { return *Joins[static_cast<size_t>(pos)]; };
  return StartJoins(static_cast<int32_t>(Joins.size()), forward, untilFailure, joinAt,
                    [&](int32_t pos) {
                      return Joins[static_cast<size_t>(pos)]->ReadsEarlierJoins(
                          [&] { return NestReadsEarlier(pos, joinAt); });
                    });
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

uint32_t TJoin::WalkNumber() const {
  return SourceTable.DataQuery->Walks;
}

bool TSourceTable::EdgeRecordRead(bool forward) {
  // A walk starts at its driver: what a join worked out for the last one is worked out again.
  if (this == DataQuery->MasterSourceTable()) ++DataQuery->Walks;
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
