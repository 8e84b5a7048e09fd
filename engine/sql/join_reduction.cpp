// Reducing a join's condition to what its filter answers: single-table parts of an inner join
// move to WHERE, parts that mix tables or that no index of a left outer target serves become the
// target's scan conditions.
#include <set>

#include "engine/cursor/data_cursor.h"
#include "engine/expr/expression_tree.h"
#include "engine/expr/filter_preparation.h"
#include "engine/sql/data_query.h"
#include "engine/sql/join_tokens.h"
#include "engine/sql/source_join.h"
#include "engine/sql/source_table.h"

namespace qdb {

namespace {

// Deeper parts of a condition stay in the join, which answers them in any case.
constexpr int kMaxReductionDepth = 256;

using TTableSet = std::set<const TExpressionDataSource*>;

bool IsAndOr(const TExpToken& token) {
  return token.TokenType == etBINARY &&
         (token.TokenOperator == eoAND || token.TokenOperator == eoOR);
}

template <typename TVisit>
void ForEachChild(const TExpToken& token, TVisit visit) {
  if (token.Left() != nullptr) visit(*token.Left());
  if (token.Right() != nullptr) visit(*token.Right());
  for (int32_t i = 0; i < token.ArgumentCount(); ++i)
    if (token.GetArgumentExpToken(i) != nullptr) visit(*token.GetArgumentExpToken(i));
}

// What a subtree refers to, and whether it is single-table: no operator but a comparison
// combines operands of different tables, and no nested SELECT.
struct TTableUse {
  TTableSet tables;
  bool singleTable = true;
};

TTableUse TablesOf(const TExpToken& token, const TDataQuery& query) {
  TTableUse use;
  if (token.TokenOperator == eoSUBEXISTS || token.TokenOperator == eoNOTSUBEXISTS)
    use.singleTable = false;
  if (token.TokenType == etFIELD) {
    if (token.SourceObject != nullptr && token.SourceObject != &query &&
        token.SourceObject->AsSubSelect() != nullptr)
      use.singleTable = false;
    else if (token.DataSource != nullptr)
      use.tables.insert(token.DataSource);
    return use;
  }
  ForEachChild(token, [&](const TExpToken& child) {
    TTableUse inner = TablesOf(child, query);
    if (!inner.singleTable) use.singleTable = false;
    if (!IsComparisonToken(token) && !use.tables.empty() && !inner.tables.empty() &&
        use.tables != inner.tables)
      use.singleTable = false;
    use.tables.insert(inner.tables.begin(), inner.tables.end());
  });
  return use;
}

// Whether a comparison between columns of different tables stands anywhere in the subtree.
bool ComparesTables(const TExpToken& token, const TDataQuery& query) {
  if (IsComparisonToken(token) && HasFieldReference(token.Left()) &&
      HasFieldReference(token.Right())) {
    const TTableSet left = TablesOf(*token.Left(), query).tables;
    const TTableSet right = TablesOf(*token.Right(), query).tables;
    if (left != right || left.size() > 1) return true;
  }
  bool found = false;
  ForEachChild(token,
               [&](const TExpToken& child) { found = found || ComparesTables(child, query); });
  return found;
}

class TJoinReduction {
 public:
  explicit TJoinReduction(TJoin& join) : join_(join), query_(*join.SourceTable.DataQuery) {}

  // True when the node in `slot` was moved elsewhere (the slot is then empty).
  bool Reduce(TExpTokenPtr& slot, bool hasParent, bool underOr, int depth) {
    TExpToken& token = *slot;
    // Moving one operand of an OR elsewhere would turn the OR into an AND.
    if (underOr || depth > kMaxReductionDepth) return false;
    // A part reading a table below the target is tested as that table's rows are read, once
    // every table it reads stands on its row; an AND is looked into.
    if (TSourceTable* below = query_.LastTableReadBelow(token, join_)) {
      if (!(token.TokenType == etBINARY && token.TokenOperator == eoAND)) {
        slot->UpperExpToken = nullptr;
        below->AddJoinScanTokens(std::move(slot));
        return true;
      }
      return ReduceSides(slot, false, depth);
    }
    // The parts of an inner join on an outer join's NULL side belong to that side's rows: only
    // an inner join whose rows are the statement's may give its parts to WHERE.
    const bool inner = join_.JoinType == jtInner && !NullSide();
    const bool leftOuter =
        join_.JoinType == jtLeftOuter || (join_.JoinType == jtInner && NullSide());
    if (token.TokenType == etUNARY && token.TokenOperator == eoNOT) {
      if (!TablesOf(token, query_).singleTable) return ToScan(slot);
      if (inner) return ToWhere(slot);
      if (leftOuter) return ScanWhenUnserved(slot, hasParent, underOr);
      // Its operand alone would lose the NOT.
      return false;
    }
    if (IsComparisonToken(token)) {
      const bool leftColumns = HasFieldReference(token.Left());
      const bool rightColumns = HasFieldReference(token.Right());
      if (leftColumns && rightColumns) {
        const bool mixed = TablesOf(*token.Left(), query_).tables.size() > 1 ||
                           TablesOf(*token.Right(), query_).tables.size() > 1;
        return mixed ? ToScan(slot) : false;
      }
      if (!leftColumns && !rightColumns) return false;
      if (!leftColumns) FlipComparison(token);
      return SingleTablePart(slot, hasParent, underOr);
    }
    if (IsAndOr(token)) {
      const bool isOr = token.TokenOperator == eoOR;
      const TTableUse use = TablesOf(token, query_);
      if (isOr && !use.singleTable) return ToScan(slot);
      if (!ComparesTables(token, query_)) {
        if (inner) return underOr ? false : ToWhere(slot);
        if (leftOuter) return ScanWhenUnserved(slot, hasParent, underOr);
      }
      return ReduceSides(slot, underOr || isOr, depth);
    }
    if (token.TokenType == etEXTBINARY || token.TokenType == etFUNC)
      return SingleTablePart(slot, hasParent, underOr);
    return false;
  }

 private:
  // Reduces both sides of an AND or OR; the node gives way to the side left, or goes with both.
  bool ReduceSides(TExpTokenPtr& slot, bool below, int depth) {
    TExpToken& token = *slot;
    const bool leftGone = Reduce(token.LeftExpToken, true, below, depth + 1);
    const bool rightGone = Reduce(token.RightExpToken, true, below, depth + 1);
    if (leftGone && rightGone) {
      slot.reset();
      return true;
    }
    if (leftGone || rightGone) {
      TExpTokenPtr kept = std::move(leftGone ? token.RightExpToken : token.LeftExpToken);
      kept->UpperExpToken = token.UpperExpToken;
      slot = std::move(kept);
    }
    return false;
  }

  bool NullSide() const { return query_.IsOuterJoinTarget(jtLeftOuter, *join_.TargetTable); }

  // A part on one table: to WHERE in an inner join, to the scan in a left outer one when no
  // index serves it; a part that is not single-table is scanned.
  bool SingleTablePart(TExpTokenPtr& slot, bool hasParent, bool underOr) {
    if (!TablesOf(*slot, query_).singleTable) return ToScan(slot);
    if (join_.JoinType == jtInner && !NullSide()) return underOr ? false : ToWhere(slot);
    if (join_.JoinType == jtLeftOuter || join_.JoinType == jtInner)
      return ScanWhenUnserved(slot, hasParent, underOr);
    return false;
  }

  bool ScanWhenUnserved(TExpTokenPtr& slot, bool hasParent, bool underOr) {
    if (underOr || hasParent || Optimizable(*slot)) return false;
    return ToScan(slot);
  }

  bool Optimizable(TExpToken& token) {
    TExpTokenPtr prepared = join_.BuildNextJoinFilter(
        token, &query_, TDataQuery::CurrentRecordFieldValue, query_.LocaleID);
    return prepared != nullptr &&
           join_.TargetTable->DataCursor->GetExpressionOptimizeLevel(*prepared, false) != olNone;
  }

  bool ToWhere(TExpTokenPtr& slot) {
    slot->UpperExpToken = nullptr;
    AppendAndExpression(query_.WhereTokens, std::move(slot));
    query_.HasWhere = true;
    return true;
  }

  bool ToScan(TExpTokenPtr& slot) {
    slot->UpperExpToken = nullptr;
    join_.TargetTable->AddJoinScanTokens(std::move(slot));
    return true;
  }

  TJoin& join_;
  TDataQuery& query_;
};

}  // namespace

void TJoin::ReduceJoinExpression() {
  if (!JoinTokens) return;
  TJoinReduction(*this).Reduce(JoinTokens, false, false, 0);
}

void TSourceTable::ReduceJoins() {
  for (const auto& join : Joins)
    if (join->JoinTokens) join->ReduceJoinExpression();
}

}  // namespace qdb
