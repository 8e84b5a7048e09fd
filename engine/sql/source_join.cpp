/*
 * Keeps a join's condition and answers which tables it, and the joins below its target, touch.
 * Conditions are token trees and joins form a graph through each table's Joins; both are walked
 * with explicit stacks, and null operands are skipped when popped. Flipping the condition is
 * counted, and the answer about outer columns is cached against the filter and the condition it
 * was worked out for.
 */
#include "engine/sql/source_join.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "engine/base/locale_compare.h"
#include "engine/expr/expression_tree.h"
#include "engine/expr/filter_preparation.h"
#include "engine/sql/join_tokens.h"
#include "engine/sql/source_table.h"

namespace qdb {

namespace {

bool IsLogical(const TExpToken& token) {
  return token.TokenOperator == eoNOT || token.TokenOperator == eoAND ||
         token.TokenOperator == eoOR;
}

// Whether the side's first column belongs to the table: resolved to it, or named by its alias
// before resolution.
bool SideReads(TExpToken* side, const TSourceTable& table) {
  const TExpToken* column = FirstFieldToken(side);
  if (column == nullptr) return false;
  // Once a column is resolved its DataSource decides alone; the alias is compared only before
  // that.
  if (column->DataSource != nullptr) return column->DataSource == &table;
  return SameAnsiText(column->SourceAlias, table.AliasName());
}

// The comparisons reached through NOT, AND and OR, without recursion: conditions can be long
// chains.
bool ComparesTable(TExpToken* condition, const TSourceTable& table) {
  std::vector<TExpToken*> pending{condition};
  while (!pending.empty()) {
    TExpToken* token = pending.back();
    pending.pop_back();
    if (token == nullptr) continue;
    // A comparison ends the descent: only its two sides are asked, and any other operator that is
    // not logical is ignored.
    if (IsComparisonToken(*token)) {
      if (SideReads(token->Left(), table) || SideReads(token->Right(), table)) return true;
    } else if (IsLogical(*token)) {
      pending.push_back(token->Left());
      pending.push_back(token->Right());
    }
  }
  return false;
}

}  // namespace

TJoin::TJoin(TSourceTable& owner, TJoinType joinType, TExpTokenPtr nextJoinToken,
             TSourceTable& targetTable)
    : SourceTable(owner),
      JoinType(joinType),
      TargetTable(&targetTable),
      JoinTokens(std::move(nextJoinToken)) {}

void TJoin::AddJoinTokens(TJoinType joinType, TExpTokenPtr nextJoinToken) {
  if (!nextJoinToken) return;
  JoinType = joinType;
  AppendAndExpression(JoinTokens, std::move(nextJoinToken));
}

void TJoin::FlipJoinTokens() {
  // The count lets a filter tree kept from the condition be recognised as prepared for the old
  // orientation.
  ++flips_;
  std::vector<TExpToken*> pending{JoinTokens.get()};
  while (!pending.empty()) {
    TExpToken* token = pending.back();
    pending.pop_back();
    if (token == nullptr) continue;
    if (IsComparisonToken(*token)) {
      FlipComparison(*token);
    } else {
      pending.push_back(token->Left());
      pending.push_back(token->Right());
    }
  }
}

bool TJoin::ReadsOuterTableOnly() const {
  if (JoinFilterHandle == 0) return false;
  // Both the filter handle and the condition's root must be unchanged for the cached answer to
  // hold.
  if (outerOnlyFilter_ == JoinFilterHandle && outerOnlyTokens_ == JoinTokens.get())
    return outerOnly_;
  outerOnlyFilter_ = JoinFilterHandle;
  outerOnlyTokens_ = JoinTokens.get();
  // Stored before the walk, so that the early return below leaves a cached false behind.
  outerOnly_ = false;
  std::vector<const TExpToken*> pending{JoinTokens.get()};
  while (!pending.empty()) {
    const TExpToken* token = pending.back();
    pending.pop_back();
    if (token == nullptr) continue;
    if (token->TokenType == etFIELD) {
      // A column not yet resolved to a table also fails this test.
      if (token->DataSource != &SourceTable && token->DataSource != TargetTable) return false;
      continue;
    }
    pending.push_back(token->Left());
    pending.push_back(token->Right());
    for (int32_t i = 0; i < token->ArgumentCount(); ++i)
      pending.push_back(token->GetArgumentExpToken(i));
  }
  outerOnly_ = true;
  return true;
}

void TJoin::CollectNest(std::vector<const TSourceTable*>& tables) const {
  std::vector<const TSourceTable*> pending{TargetTable};
  while (!pending.empty()) {
    const TSourceTable* table = pending.back();
    pending.pop_back();
    // Each table is taken once, which also ends the walk if joins lead back to a table. One the
    // caller had already listed is skipped together with its joins.
    if (std::find(tables.begin(), tables.end(), table) != tables.end()) continue;
    tables.push_back(table);
    for (const auto& below : table->Joins) pending.push_back(below->TargetTable);
  }
}

bool TJoin::NestReads(const std::vector<const TSourceTable*>& tables) const {
  if (tables.empty()) return false;
  auto reads = [&](const TExpToken* condition) {
    return FindColumnToken(condition, [&](const TExpToken& token) {
      return std::find(tables.begin(), tables.end(), token.DataSource) != tables.end();
    });
  };
  if (reads(JoinTokens.get())) return true;
  // The nest starts empty, so the target and its joins are included even when the caller's tables
  // contain them.
  std::vector<const TSourceTable*> nest;
  CollectNest(nest);
  for (const TSourceTable* table : nest) {
    if (reads(table->JoinScanTokens.get()) || reads(table->RunScanTokens.get())) return true;
    for (const auto& below : table->Joins)
      if (reads(below->JoinTokens.get())) return true;
  }
  return false;
}

bool TJoin::DependsUpon(const TSourceTable& parentTable) const {
  // The joins below this one, each looked at once.
  std::vector<const TJoin*> pending{this};
  // Starting with this join marked keeps a chain of joins that returns here from looping.
  std::unordered_set<const TJoin*> seen{this};
  while (!pending.empty()) {
    const TJoin* join = pending.back();
    pending.pop_back();
    if (ComparesTable(join->JoinTokens.get(), parentTable)) return true;
    for (const auto& below : join->TargetTable->Joins)
      if (seen.insert(below.get()).second) pending.push_back(below.get());
  }
  return false;
}

}  // namespace qdb
