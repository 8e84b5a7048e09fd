// WHERE conditions of a canned join prepared for their filter once for the statement: each run's
// filter links the kept tree, whose comparisons with a parameter take the run's value first.
#include <algorithm>
#include <utility>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/expr/expression_tree.h"
#include "engine/expr/filter_preparation.h"
#include "engine/sql/data_query.h"
#include "engine/sql/kept_constant.h"
#include "engine/sql/query_statement.h"

namespace qdb {

namespace {

bool IsColumn(const TExpToken* token) {
  return token != nullptr && token->TokenType == etFIELD && token->ArgumentCount() == 0;
}

}  // namespace

TExpTokenPtr TDataQuery::PrepareCondition(TExpToken& condition) {
  ++ConditionsPrepared;
  return PrepareFilterExpression(condition, this, CurrentRecordFieldValue, LocaleID, false, false);
}

bool TDataQuery::IsPlaceholder(const TExpToken* token) const {
  const std::vector<TExpToken*>& parameters = QueryStatement->ConstantParameters();
  return token != nullptr && std::find(parameters.begin(), parameters.end(), token) != parameters.end();
}

bool TDataQuery::HoldsPlaceholder(const TExpToken& token) const {
  if (QueryStatement->ConstantParameters().empty()) return false;
  std::vector<const TExpToken*> pending{&token};
  while (!pending.empty()) {
    const TExpToken* node = pending.back();
    pending.pop_back();
    if (node == nullptr) continue;
    if (IsPlaceholder(node)) return true;
    pending.push_back(node->Left());
    pending.push_back(node->Right());
    for (int32_t i = 0; i < node->ArgumentCount(); ++i)
      pending.push_back(node->GetArgumentExpToken(i));
  }
  return false;
}

bool TDataQuery::KeepsCondition(const TExpToken& condition) const {
  // Parameters are placed by MatchPlaceholders.
  return PreparedTheSameEachRun(condition, true);
}

bool TDataQuery::MatchPlaceholders(const TExpToken& condition, TExpToken& prepared,
                                   std::vector<TKeptComparison>& comparisons) const {
  // The prepared tree is the condition's copy node for node, but for the parts without columns,
  // each folded into one constant: a parameter must be the right side of a comparison with a
  // column, whose prepared copy holds its folded value as a constant of a plain kind.
  std::vector<std::pair<const TExpToken*, TExpToken*>> pending{{&condition, &prepared}};
  while (!pending.empty()) {
    const auto [source, copy] = pending.back();
    pending.pop_back();
    if (!HoldsPlaceholder(*source)) continue;
    if (copy == nullptr) return false;
    if (source->TokenType == etBINARY && IsColumn(source->Left()) &&
        IsPlaceholder(source->Right())) {
      if (ComparedConstant(copy, false) == nullptr || copy->TokenOperator != source->TokenOperator)
        return false;
      comparisons.push_back({source, copy});
      continue;
    }
    const bool logical = (source->TokenType == etBINARY &&
                          (source->TokenOperator == eoAND || source->TokenOperator == eoOR)) ||
                         (source->TokenType == etUNARY && source->TokenOperator == eoNOT);
    if (!logical || copy->TokenType != source->TokenType ||
        copy->TokenOperator != source->TokenOperator)
      return false;
    pending.emplace_back(source->Left(), copy->Left());
    if (source->TokenType == etBINARY) pending.emplace_back(source->Right(), copy->Right());
  }
  return true;
}

bool TDataQuery::KeepsConditionsOn(const TDataCursor& cursor) const {
  // A plan shows how this run's filter was served and rewritten, as a fresh preparation does.
  return Joined && QueryType == skSelect && !InPlaceResult && !IsLiveResult &&
         SubSelectType == stNone && !cursor.IsRemote() && !PlanWanted();
}

TExpToken* TDataQuery::KeepCondition(const TExpToken& condition, TExpTokenPtr& prepared,
                                     const TDataCursor& cursor) {
  if (!prepared || !KeepsConditionsOn(cursor) || !KeepsCondition(condition)) return nullptr;
  TKeptCondition kept{&condition, nullptr, {}};
  if (!MatchPlaceholders(condition, *prepared, kept.Comparisons)) return nullptr;
  kept.Tree = std::move(prepared);
  keptConditions_.push_back(std::move(kept));
  return keptConditions_.back().Tree.get();
}

TExpToken* TDataQuery::KeptCondition(const TExpToken& condition, const TDataCursor& cursor) const {
  // A condition kept was found plain when it was kept, and WHERE stays as it is between runs.
  if (keptConditions_.empty() || !KeepsConditionsOn(cursor)) return nullptr;
  const auto kept = std::find_if(keptConditions_.begin(), keptConditions_.end(),
                                 [&](const auto& entry) { return entry.Condition == &condition; });
  return kept != keptConditions_.end() ? kept->Tree.get() : nullptr;
}

void TDataQuery::RelinkKeptConditions() {
  if (!keptValue_) keptValue_ = std::make_unique<TExpToken>();
  TExpToken& value = *keptValue_;
  // A value of another kind than the one a tree was prepared for could make another filter
  // (a NULL one no comparison at all): that condition is prepared afresh.
  std::erase_if(keptConditions_, [&](TKeptCondition& entry) {
    for (const TKeptComparison& comparison : entry.Comparisons) {
      TExpToken* constant = ComparedConstant(comparison.Prepared, false);
      if (constant == nullptr) return true;
      value.TokenType = etCONST;
      EvaluateIntoConstant(value, *comparison.Source->Left(), *comparison.Source->Right(), nullptr,
                           this, CurrentRecordFieldValue, LocaleID);
      if (!SameConstantKind(value, *constant)) return true;
      constant->CopyValue(value);
    }
    return false;
  });
}

}  // namespace qdb
