// The filter of a single-table SELECT's one equality kept between runs: a point lookup run again
// with a new value puts the value into the filter it made the first time. A canned result's
// driver probes the filter's keys; a live result, the table's own cursor, shows the filter, whose
// bitmap is built again for the new value.
#include "engine/base/field_definition.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/filter.h"
#include "engine/expr/expression_tree.h"
#include "engine/expr/filter_preparation.h"
#include "engine/sql/data_query.h"
#include "engine/sql/kept_constant.h"

namespace qdb {

namespace {

// The filter's tree as it must stay for a new value to be written into it.
TExpToken* KeptConstant(const TFilter& filter) {
  return filter.Rewritten() ? nullptr : ComparedConstant(filter.FilterTokens(), true);
}

}  // namespace

void TDataQuery::KeepDriverProbe(TSourceTable& table, int32_t handle, const TExpToken& condition) {
  keptProbe_ = {};
  // The whole WHERE is the one condition: nothing else of WHERE is placed by the passes skipped.
  if (&condition != WhereTokens.get() || condition.TokenType != etBINARY ||
      condition.TokenOperator != eoEQ || condition.Left() == nullptr ||
      condition.Left()->TokenType != etFIELD || condition.Right() == nullptr ||
      HasFieldReference(condition.Right()))
    return;
  const TFilter& filter = table.DataCursor->FindFilter(handle);
  if (KeptConstant(filter) == nullptr) return;
  keptProbe_ = {&table, &filter, handle, &condition, InPlaceResult};
}

bool TDataQuery::KeptProbeStands() const {
  const TSourceTable* table = keptProbe_.Table;
  if (table == nullptr || SourceTables.size() != 1 || SourceTables.front().get() != table ||
      table->DataCursor == nullptr || !table->DataCursor->IsOpen())
    return false;
  const auto& filters = table->DataCursor->Filters();
  // A canned result's probe reads the filter without activating it; a live result shows it.
  return filters.size() == 1 && filters.front().get() == keptProbe_.Filter &&
         keptProbe_.Filter->IsActive() == keptProbe_.Live && keptProbe_.Live == InPlaceResult;
}

void TDataQuery::DropKeptProbe() {
  // A live result is the caller's cursor: it keeps its place as a drop at the run's reset does.
  if (KeptProbeStands())
    keptProbe_.Table->DataCursor->DropFilter(keptProbe_.Handle, keptProbe_.Live);
  keptProbe_ = {};
}

bool TDataQuery::ReuseKeptProbe() {
  if (keptProbe_.Table == nullptr) return false;
  if (PlanWanted() || !KeptProbeStands() || WhereTokens.get() != keptProbe_.Condition) {
    DropKeptProbe();
    return false;
  }
  TExpToken* constant = KeptConstant(*keptProbe_.Filter);
  if (constant == nullptr) {
    DropKeptProbe();
    return false;
  }
  // The value folded as the filter's preparation folds it: to the column's type where it is
  // exactly representable.
  if (!keptValue_) keptValue_ = std::make_unique<TExpToken>();
  TExpToken& value = *keptValue_;
  value.TokenType = etCONST;
  TExpToken& condition = *WhereTokens;
  EvaluateIntoConstant(value, *condition.Left(), *condition.Right(), nullptr, this,
                       CurrentRecordFieldValue, LocaleID);
  if (!SameConstantKind(value, *constant)) {
    DropKeptProbe();
    return false;
  }
  constant->CopyValue(value);
  const TExpToken& tokens = *keptProbe_.Filter->FilterTokens();
  WhereCost += static_cast<uint64_t>(tokens.OptimizeCost);
  WhereCostComputed = true;
  IndexServedConditions.clear();
  TDataCursor& cursor = *keptProbe_.Table->DataCursor;
  if (keptProbe_.Live) {
    // The bitmap of the last value's records cleared and the new value's set; the caller's
    // current record sought again in the new visible set, as the activation of a new filter did.
    cursor.ResetFilter(keptProbe_.Handle, nullptr, this, CurrentRecordFieldValue, LocaleID, true);
  } else {
    keptProbe_.Table->DriverProbeFilter = keptProbe_.Handle;
  }
  return true;
}

}  // namespace qdb
