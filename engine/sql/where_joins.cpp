// WHERE conditions that join: comparisons between columns of two tables become inner joins where
// the join tree allows, and conditions over several tables that no join can answer are tested on
// each joined row (the scan expression).
#include <algorithm>
#include <vector>

#include "engine/base/locale_compare.h"
#include "engine/expr/expression_tree.h"
#include "engine/expr/filter_preparation.h"
#include "engine/sql/data_query.h"
#include "engine/sql/join_tokens.h"
#include "engine/sql/query_statement.h"

namespace qdb {

namespace {

bool IsSubSelectTest(const TExpToken& token) {
  return token.TokenOperator == eoSUBEXISTS || token.TokenOperator == eoNOTSUBEXISTS ||
         token.TokenOperator == eoSUBIN || token.TokenOperator == eoNOTSUBIN;
}

bool Contains(const std::vector<TSourceTable*>& tables, const TSourceTable* table) {
  return std::find(tables.begin(), tables.end(), table) != tables.end();
}

// Whether every table of `part` is among `whole`'s.
bool Includes(const std::vector<TSourceTable*>& whole, const std::vector<TSourceTable*>& part) {
  return std::all_of(part.begin(), part.end(),
                     [&](const TSourceTable* table) { return Contains(whole, table); });
}

}  // namespace

std::string TDataQuery::TCorrelationNames::Text() const {
  std::string text;
  for (const TSourceTable* table : Tables) {
    if (!text.empty()) text += ';';
    text += table->AliasName();
  }
  return text;
}

TDataQuery::TCorrelationNames TDataQuery::MergeCorrelationNames(TCorrelationNames left,
                                                                const TCorrelationNames& right) {
  left.Mixed = left.Mixed || right.Mixed;
  if (Includes(left.Tables, right.Tables)) return left;
  if (Includes(right.Tables, left.Tables)) {
    left.Tables = right.Tables;
    return left;
  }
  for (TSourceTable* table : right.Tables)
    if (!Contains(left.Tables, table)) left.Tables.push_back(table);
  left.Mixed = true;
  return left;
}

TDataQuery::TCorrelationNames TDataQuery::GetCorrelationNames(const TExpToken& token) const {
  return WalkCorrelationNames(token, nullptr);
}

std::vector<std::pair<const TExpToken*, TDataQuery::TCorrelationNames>>
TDataQuery::GetConditionCorrelationNames(const TExpToken& token) const {
  std::vector<std::pair<const TExpToken*, TCorrelationNames>> conditions;
  WalkCorrelationNames(token, &conditions);
  return conditions;
}

TDataQuery::TCorrelationNames TDataQuery::WalkCorrelationNames(
    const TExpToken& token,
    std::vector<std::pair<const TExpToken*, TCorrelationNames>>* conditions) const {
  // Post-order without recursion: long AND and OR chains are deep trees.
  // A node's parts are its left and right operands, then its arguments.
  struct TFrame {
    const TExpToken* token;
    int32_t parts = 0;
    int32_t next = 0;
    TCorrelationNames names;
  };
  auto frameOf = [&](const TExpToken* node) {
    TFrame frame{node, 0, 0, {}};
    if (node->TokenType == etFIELD) {
      if (TSourceTable* table = ColumnTable(node)) frame.names.Tables.push_back(table);
      return frame;
    }
    frame.parts = 2 + node->ArgumentCount();
    return frame;
  };
  auto partOf = [](const TExpToken& node, int32_t part) -> const TExpToken* {
    if (part == 0) return node.Left();
    if (part == 1) return node.Right();
    return node.GetArgumentExpToken(part - 2);
  };
  // The nodes a walk down the ANDs meets: the top and each operand of an AND.
  auto isAnd = [](const TExpToken& node) {
    return (node.TokenType == etUNARY || node.TokenType == etBINARY ||
            node.TokenType == etCOMPARE) &&
           node.TokenOperator == eoAND;
  };
  std::vector<TFrame> stack;
  stack.push_back(frameOf(&token));
  while (true) {
    TFrame& frame = stack.back();
    if (frame.next < frame.parts) {
      const TExpToken* part = partOf(*frame.token, frame.next++);
      if (part != nullptr) stack.push_back(frameOf(part));
      continue;
    }
    TCorrelationNames done = std::move(frame.names);
    if (IsSubSelectTest(*frame.token)) done.Mixed = true;
    const TExpToken* node = frame.token;
    stack.pop_back();
    if (conditions != nullptr && (stack.empty() || isAnd(*stack.back().token)))
      conditions->emplace_back(node, done);
    if (stack.empty()) return done;
    TFrame& parent = stack.back();
    if (IsComparisonToken(*parent.token)) {
      // Columns of two tables compared: a join, not a mix.
      parent.names.Mixed = parent.names.Mixed || done.Mixed;
      for (TSourceTable* table : done.Tables)
        if (!Contains(parent.names.Tables, table)) parent.names.Tables.push_back(table);
    } else {
      parent.names = MergeCorrelationNames(std::move(parent.names), done);
    }
  }
}

bool TDataQuery::SpansTables(const TExpToken& token) const {
  std::vector<const TExpToken*> pending{&token};
  while (!pending.empty()) {
    const TExpToken* node = pending.back();
    pending.pop_back();
    if (node == nullptr) continue;
    const TExpToken* left = nullptr;
    const TExpToken* right = nullptr;
    if (IsComparisonToken(*node)) {
      left = node->Left();
      right = node->Right();
    } else if (node->TokenType == etEXTBINARY && node->ArgumentCount() >= 2) {
      left = node->GetArgumentExpToken(0);
      right = node->GetArgumentExpToken(1);
    } else if (node->TokenOperator == eoNOT || node->TokenOperator == eoAND ||
               node->TokenOperator == eoOR) {
      pending.push_back(node->Left());
      pending.push_back(node->Right());
      continue;
    }
    if (left == nullptr || right == nullptr) continue;
    const TCorrelationNames leftNames = GetCorrelationNames(*left);
    const TCorrelationNames rightNames = GetCorrelationNames(*right);
    if (leftNames.Tables.empty() || rightNames.Tables.empty()) continue;
    if (leftNames.Tables != rightNames.Tables || leftNames.Tables.size() > 1) return true;
  }
  return false;
}

void TDataQuery::AddWhereCondition(TExpTokenPtr condition) {
  if (!condition) return;
  condition->UpperExpToken = nullptr;
  AppendAndExpression(WhereTokens, std::move(condition));
  HasWhere = true;
}

void TDataQuery::AddScanCondition(TExpTokenPtr condition) {
  if (!condition) return;
  condition->UpperExpToken = nullptr;
  AppendAndExpression(ScanTokens, std::move(condition));
  HasScanExpressions = true;
}

void TDataQuery::AddTempScanCondition(TExpTokenPtr condition) {
  if (!condition) return;
  condition->UpperExpToken = nullptr;
  AppendAndExpression(TempScanTokens, std::move(condition));
  HasTempScanExpressions = true;
}

namespace {

// One term of WHERE's AND chain, taken out (to a join or to the scan expression) or left.
class TWhereJoinExtraction {
 public:
  explicit TWhereJoinExtraction(TDataQuery& query) : query_(query) {}

  // True when the term left WHERE.
  bool Extract(TExpTokenPtr& slot) {
    TExpToken& token = *slot;
    if (token.TokenType == etUNARY && token.TokenOperator == eoNOT) {
      if (token.Left() == nullptr) return false;
      const auto names = query_.GetCorrelationNames(*token.Left());
      if (names.Tables.size() <= 1 && !query_.SpansTables(*token.Left())) return false;
      return ToScan(slot);
    }
    if (token.TokenType == etBINARY && token.TokenOperator == eoOR) {
      const auto names = query_.GetCorrelationNames(token);
      if (names.Tables.size() > 1 || (token.Left() && query_.SpansTables(*token.Left())) ||
          (token.Right() && query_.SpansTables(*token.Right())))
        return ToScan(slot);
      return false;
    }
    if (IsComparisonToken(token) && token.Left() != nullptr && token.Right() != nullptr) {
      const bool leftColumns = HasFieldReference(token.Left());
      const bool rightColumns = HasFieldReference(token.Right());
      if (leftColumns && rightColumns) return ExtractColumnComparison(slot);
      if (!leftColumns && !rightColumns) return false;
      if (!leftColumns) FlipComparison(token);
      const auto names = query_.GetCorrelationNames(*token.Left());
      return names.Tables.size() > 1 || names.Mixed ? ToScan(slot) : false;
    }
    if (token.TokenType == etEXTBINARY || token.TokenType == etFUNC) {
      if (query_.GetCorrelationNames(token).Tables.size() > 1) return ToScan(slot);
    }
    return false;
  }

 private:
  bool ToScan(TExpTokenPtr& slot) {
    query_.AddScanCondition(std::move(slot));
    return true;
  }

  bool ExtractColumnComparison(TExpTokenPtr& slot) {
    TExpToken& token = *slot;
    const auto leftNames = query_.GetCorrelationNames(*token.Left());
    const auto rightNames = query_.GetCorrelationNames(*token.Right());
    if (leftNames.Tables.size() > 1 || rightNames.Tables.size() > 1 || leftNames.Mixed ||
        rightNames.Mixed)
      return ToScan(slot);
    // A side whose columns belong to no table here (an enclosing query's) reads as a value.
    if (leftNames.Tables.empty() || rightNames.Tables.empty()) return false;
    TSourceTable* a = leftNames.Tables.front();
    TSourceTable* b = rightNames.Tables.front();
    if (a == b) return false;
    // A table an outer join may extend with NULLs: in a join the comparison would decide which
    // rows of that side match (a failing pair then NULL-extending the outer row), or would never
    // be asked of the NULL row; it filters the joined rows.
    if (query_.IsOuterJoinTarget(jtLeftOuter, *a) || query_.IsOuterJoinTarget(jtLeftOuter, *b))
      return ToScan(slot);
    auto flip = [&] {
      FlipComparison(token);
      std::swap(a, b);
    };
    if (b->JoinOrder < a->JoinOrder) flip();
    if (a->IsJoinedTo(jtInner, *b)) return AddCondition(slot, *a, *b);
    if (b->IsJoinedTo(jtInner, *a)) {
      flip();
      return AddCondition(slot, *a, *b);
    }
    // The root of `a`'s own tree would close a circle below `a`: the comparison filters the
    // joined rows.
    if (query_.JoinRoot(*a) == b) return ToScan(slot);
    if (query_.JoinParent(*b, jtInner) == nullptr) return AddCondition(slot, *a, *b);
    if (query_.JoinReachable(*a, *b)) return ToScan(slot);
    // The statement's own table must stay the driver of UPDATE and DELETE: their condition is
    // tested per row instead.
    if (query_.QueryType != skSelect) return ToScan(slot);
    if (query_.JoinParent(*a, jtInner) != nullptr) {
      // Two tables of one tree: the comparison would close a circle.
      if (query_.JoinRoot(*a) == query_.JoinRoot(*b)) return ToScan(slot);
      return LinkTrees(slot, *a, *b);
    }
    // A comparison that would not join either leaves the tree as it is.
    if (!Joinable(token, *token.Left()) || HoldsOuterJoin(*a)) return ToScan(slot);
    // `a`, the root of its own tree, goes below `b`, read after it. The cartesian links this
    // leaves dangling or circular are mended once every comparison is placed
    // (CheckJoinTargets).
    flip();
    b->JoinOrder = static_cast<uint16_t>(a->JoinOrder + 1);
    b->BumpJoinOrders();
    return AddCondition(slot, *a, *b);
  }

  // Two tables, each below another in trees of their own: one tree is turned round so that its
  // table becomes its root and goes below the other table, read after it. Left as a condition
  // tested on every row, the comparison would join the two trees only through the cartesian
  // product of their rows (each link of a long chain written out of order would multiply them).
  bool LinkTrees(TExpTokenPtr& slot, TSourceTable& a, TSourceTable& b) {
    TExpToken& token = *slot;
    TSourceTable* outer = &a;
    TSourceTable* target = &b;
    if (!Joinable(token, *token.Right()) || HoldsOuterJoin(*query_.JoinRoot(b)) ||
        !query_.RerootWhereJoins(b)) {
      if (!Joinable(token, *token.Left()) || HoldsOuterJoin(*query_.JoinRoot(a)) ||
          !query_.RerootWhereJoins(a))
        return ToScan(slot);
      FlipComparison(token);
      std::swap(outer, target);
    }
    target->JoinOrder = static_cast<uint16_t>(outer->JoinOrder + 1);
    const bool joined = AddCondition(slot, *outer, *target);
    target->BumpJoinOrders();
    return joined;
  }

  // Whether a LEFT OUTER join stands in the tree below `root`. Such a tree is not moved below
  // another table: the conditions of that table's joins reading the outer join's NULL side would
  // then be tested as part of the outer join's match.
  bool HoldsOuterJoin(const TSourceTable& root) const {
    std::vector<const TSourceTable*> pending{&root};
    // A tree has fewer links than tables; the bound only guards a malformed one.
    for (size_t steps = 0; !pending.empty() && steps <= query_.SourceTables.size(); ++steps) {
      const TSourceTable* table = pending.back();
      pending.pop_back();
      for (const auto& join : table->Joins) {
        if (join->JoinType == jtLeftOuter) return true;
        pending.push_back(join->TargetTable);
      }
    }
    return false;
  }

  // Whether a comparison side can stand as the target's side of a join condition: a side that
  // holds a constant inside an expression cannot, but for an equality, whose target is hashed by
  // the side's value (TJoin::NoteHashKey): tested on the joined rows instead, it would be asked
  // of every pair of the two tables' rows.
  static bool Joinable(const TExpToken& comparison, const TExpToken& side) {
    return side.TokenType == etCONST || !HasConstant(&side) ||
           comparison.TokenOperator == eoEQ;
  }

  bool AddCondition(TExpTokenPtr& slot, TSourceTable& outer, TSourceTable& target) {
    if (!Joinable(*slot, *slot->Right())) return ToScan(slot);
    slot->UpperExpToken = nullptr;
    const TJoin* link = outer.GetJoin(jtNone, target);
    outer.AddJoin(jtInner, std::move(slot), target);
    // ANDed to a clause's join, the comparison keeps that join's place; a comma's link it turns
    // into a join joins the comma's rows as WHERE does.
    if (TJoin* join = outer.GetJoin(jtInner, target);
        join != nullptr && (join->Clause == 0 || join == link))
      join->Clause = TJoin::kWhereClauseJoin;
    query_.Joined = true;
    return true;
  }

  TDataQuery& query_;
};

}  // namespace

void TDataQuery::ExtractWhereJoins() {
  if (!WhereTokens) return;
  // The AND chain's nodes and terms, in text order, without recursion.
  std::vector<TExpTokenPtr*> ands;
  std::vector<TExpTokenPtr*> terms;
  std::vector<TExpTokenPtr*> pending{&WhereTokens};
  while (!pending.empty()) {
    TExpTokenPtr* slot = pending.back();
    pending.pop_back();
    TExpToken* token = slot->get();
    if (token == nullptr) continue;
    if (token->TokenType == etBINARY && token->TokenOperator == eoAND) {
      ands.push_back(slot);
      pending.push_back(&token->RightExpToken);
      pending.push_back(&token->LeftExpToken);
    } else {
      terms.push_back(slot);
    }
  }
  TWhereJoinExtraction extraction(*this);
  for (TExpTokenPtr* slot : terms) extraction.Extract(*slot);
  // An AND left with one side becomes that side; with none it goes too. Inner nodes first.
  for (auto entry = ands.rbegin(); entry != ands.rend(); ++entry) {
    TExpTokenPtr& slot = **entry;
    TExpToken& node = *slot;
    if (node.LeftExpToken && node.RightExpToken) continue;
    TExpToken* upper = node.UpperExpToken;
    slot = node.LeftExpToken ? std::move(node.LeftExpToken) : std::move(node.RightExpToken);
    if (slot) slot->UpperExpToken = upper;
  }
  if (!WhereTokens) HasWhere = false;
}

}  // namespace qdb
