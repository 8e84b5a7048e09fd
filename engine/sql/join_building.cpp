// The join tree of a query: the cartesian chain, the JOIN clauses and their checks, RIGHT OUTER
// joins reversed by re-rooting, and the checks of the finished tree.
#include <algorithm>
#include <vector>

#include "engine/expr/expression_tree.h"
#include "engine/expr/expression_verifier.h"
#include "engine/expr/filter_preparation.h"
#include "engine/sql/data_query.h"
#include "engine/sql/join_tokens.h"
#include "engine/sql/query_statement.h"

namespace qdb {

namespace {

constexpr const char* kJoinOptimizationError = "Internal error: join optimization error";

bool IsLogicalOperator(const TExpToken& token) {
  return token.TokenOperator == eoAND || token.TokenOperator == eoOR;
}

// Of the tables besides `target` whose columns `condition` reads, the one read last (the highest
// join order); nil when none.
TSourceTable* LatestTableRead(const TDataQuery& query, const TExpToken& condition,
                              const TSourceTable& target) {
  TSourceTable* latest = nullptr;
  FindColumnToken(&condition, [&](const TExpToken& token) {
    TSourceTable* table = query.ColumnTable(&token);
    if (table != nullptr && table != &target &&
        (latest == nullptr || table->JoinOrder > latest->JoinOrder))
      latest = table;
    return false;
  });
  return latest;
}

// The first of `tables` whose columns `condition` reads; nil when it reads none of them.
const TSourceTable* FirstTableReadOf(const TDataQuery& query, const TExpToken& condition,
                                     const std::vector<const TSourceTable*>& tables) {
  const TSourceTable* found = nullptr;
  FindColumnToken(&condition, [&](const TExpToken& token) {
    const TSourceTable* table = query.ColumnTable(&token);
    if (std::find(tables.begin(), tables.end(), table) == tables.end()) return false;
    found = table;
    return true;
  });
  return found;
}

// Of `joins` from `placed` on, the first whose nest reads none of the others' nests; the size
// of `joins` when every one does (a circle).
size_t FirstFreeSibling(const std::vector<const TJoin*>& joins, size_t placed) {
  for (size_t candidate = placed; candidate < joins.size(); ++candidate) {
    std::vector<const TSourceTable*> others;
    for (size_t other = placed; other < joins.size(); ++other)
      if (other != candidate) joins[other]->CollectNest(others);
    if (!joins[candidate]->NestReads(others)) return candidate;
  }
  return joins.size();
}

std::vector<const TJoin*> JoinsOf(const TSourceTable& table) {
  std::vector<const TJoin*> joins;
  for (const auto& join : table.Joins) joins.push_back(join.get());
  return joins;
}

// Whether `table`'s joins from `placed` on can be put in an order where no join's nest reads
// the nest of one after it.
bool SiblingsOrderable(const TSourceTable& table, size_t placed) {
  std::vector<const TJoin*> joins = JoinsOf(table);
  for (; placed + 1 < joins.size(); ++placed) {
    const size_t candidate = FirstFreeSibling(joins, placed);
    if (candidate == joins.size()) return false;
    std::swap(joins[placed], joins[candidate]);
  }
  return true;
}

}  // namespace

TSourceTable* TDataQuery::ColumnTable(const TExpToken* column) const {
  if (column == nullptr || column->DataSource == nullptr) return nullptr;
  for (const auto& table : SourceTables)
    if (table.get() == column->DataSource) return table.get();
  return nullptr;
}

void TDataQuery::AddCartesianJoins() {
  for (size_t i = 0; i + 1 < SourceTables.size(); ++i) {
    TSourceTable& target = *SourceTables[i + 1];
    SourceTables[i]->AddJoin(jtNone, nullptr, target);
    if (TJoin* link = SourceTables[i]->GetJoin(jtNone, target)) link->Clause = target.OutputOrder;
  }
}

void TDataQuery::AddJoinClauseJoins() {
  TExpressionVerifier& verifier = QueryStatement->ExpressionVerifier();
  // The tables an earlier outer join may stand on a NULL row: the target of a LEFT OUTER join,
  // every table before a RIGHT OUTER join's target, and a table whose join reads one of them. A
  // RIGHT OUTER join is turned round to lead from its target, through the joins of the tables its
  // condition reads; reading one of those would turn an outer join on the way round as well, or
  // need its condition tested on a whole combination of that join's side, which the walk does
  // not do: such a condition is refused.
  std::vector<const TSourceTable*> nullSide;
  for (auto& clause : JoinExpressions) {
    if (!clause->JoinTokens) continue;
    TExpToken& condition = *clause->JoinTokens;
    TSourceTable& target = *clause->TargetTable;
    VerifyJoinExpression(condition);
    TSourceTable* outer = FindJoinSourceTable(condition, target);
    if (outer == nullptr)
      verifier.GeneralError(condition,
                            "JOIN clause expression for table " + target.AliasName() + " is invalid");
    if (outer->JoinOrder >= target.JoinOrder || !JoinTokensAvailable(condition, target.JoinOrder))
      verifier.GeneralError(condition, "Table correlation name " + outer->AliasName() +
                                           " in JOIN clause expression is invalid");
    // A condition that also reads a table joined after `outer` hangs below that table: the walk
    // reads the target again for each of that table's rows, where below `outer` a target with no
    // row for the first of them would drop the outer row before the others were tried.
    TSourceTable* latest = LatestTableRead(*this, condition, target);
    if (latest != nullptr && latest->JoinOrder > outer->JoinOrder) outer = latest;
    const TJoinType joinType = clause->JoinType;
    if (joinType == jtRightOuter) {
      if (const TSourceTable* read = FirstTableReadOf(*this, condition, nullSide))
        verifier.GeneralError(condition, "RIGHT OUTER JOIN clause expression for table " +
                                             target.AliasName() + " reads table " +
                                             read->AliasName() +
                                             ", which an earlier outer join extends with NULLs");
      for (const auto& table : SourceTables)
        if (table->JoinOrder < target.JoinOrder &&
            std::find(nullSide.begin(), nullSide.end(), table.get()) == nullSide.end())
          nullSide.push_back(table.get());
    } else if (joinType == jtLeftOuter || FirstTableReadOf(*this, condition, nullSide)) {
      nullSide.push_back(&target);
    }
    outer->AddJoin(joinType, std::move(clause->JoinTokens), target);
    if (TJoin* join = outer->GetJoin(joinType, target)) join->Clause = target.OutputOrder;
  }
  PlaceCommaLinks();
}

void TDataQuery::PlaceCommaLinks() {
  const auto conditionParent = [&](const TSourceTable& table) -> TSourceTable* {
    for (const TJoinType type : {jtInner, jtLeftOuter, jtRightOuter})
      if (TSourceTable* parent = JoinParent(table, type)) return parent;
    return nullptr;
  };
  for (auto& table : SourceTables)
    std::erase_if(table->Joins, [&](const auto& join) {
      return join->JoinType == jtNone && conditionParent(*join->TargetTable) != nullptr;
    });
  const bool outerJoins = std::any_of(JoinExpressions.begin(), JoinExpressions.end(),
                                      [](const auto& clause) {
                                        return clause->JoinType == jtLeftOuter ||
                                               clause->JoinType == jtRightOuter;
                                      });
  if (!outerJoins || SourceTables.empty()) return;
  // Every item before a comma stands in one tree, whose root, once the RIGHT OUTER joins are
  // turned round, is the target of the last of them before the comma, or else the first item:
  // the comma's link leads from there, never from inside an outer join's NULL side.
  const auto rootBefore = [&](int32_t place) {
    TSourceTable* root = SourceTables.front().get();
    int32_t rootPlace = 0;
    for (const auto& table : SourceTables)
      for (const auto& join : table->Joins)
        if (join->JoinType == jtRightOuter && join->Clause < place && join->Clause > rootPlace) {
          root = join->TargetTable;
          rootPlace = join->Clause;
        }
    return root;
  };
  for (auto& table : SourceTables)
    for (size_t i = 0; i < table->Joins.size();) {
      const TJoin& link = *table->Joins[i];
      TSourceTable* root = link.JoinType == jtNone ? rootBefore(link.Clause) : table.get();
      if (root == table.get()) {
        ++i;
        continue;
      }
      auto moved = std::make_unique<TJoin>(*root, jtNone, nullptr, *link.TargetTable);
      moved->Clause = link.Clause;
      root->Joins.push_back(std::move(moved));
      table->Joins.erase(table->Joins.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

TSourceTable* TDataQuery::FindJoinSourceTable(TExpToken& token, const TSourceTable& target) {
  return FindJoinSourceTable(token, target, 0);
}

TSourceTable* TDataQuery::FindJoinSourceTable(TExpToken& token, const TSourceTable& target,
                                              int depth) {
  auto other = [&](TSourceTable* table) { return table != nullptr && table != &target; };
  if (depth > kMaxJoinConditionDepth) return nullptr;
  if (token.TokenType == etBINARY && IsLogicalOperator(token)) {
    // A chain of AND and OR answers the table of highest join order among its terms, the
    // later term on a tie; the chain is walked without recursion.
    std::vector<TExpToken*> terms;
    std::vector<TExpToken*> pending{&token};
    while (!pending.empty()) {
      TExpToken* node = pending.back();
      pending.pop_back();
      if (node == nullptr) continue;
      if (node->TokenType == etBINARY && IsLogicalOperator(*node)) {
        pending.push_back(node->Right());
        pending.push_back(node->Left());
      } else {
        terms.push_back(node);
      }
    }
    TSourceTable* found = nullptr;
    for (TExpToken* term : terms) {
      TSourceTable* table = FindJoinSourceTable(*term, target, depth + 1);
      if (table != nullptr && (found == nullptr || table->JoinOrder >= found->JoinOrder))
        found = table;
    }
    return found;
  }
  if (IsComparisonToken(token)) {
    const bool leftColumns = HasFieldReference(token.Left());
    const bool rightColumns = HasFieldReference(token.Right());
    if (leftColumns && rightColumns) {
      TSourceTable* left = ColumnTable(FirstFieldToken(token.Left()));
      TSourceTable* right = ColumnTable(FirstFieldToken(token.Right()));
      if (other(left)) return left;
      if (!other(right)) return nullptr;
      if (left == &target) FlipComparison(token);
      return right;
    }
    if (leftColumns) return FindJoinSourceTable(*token.Left(), target, depth + 1);
    if (rightColumns) return FindJoinSourceTable(*token.Right(), target, depth + 1);
    return nullptr;
  }
  if (token.TokenType == etBINARY) return nullptr;
  if (token.TokenType == etUNARY)
    return token.Left() != nullptr ? FindJoinSourceTable(*token.Left(), target, depth + 1)
                                   : nullptr;
  if (token.TokenType == etEXTBINARY || token.TokenType == etFUNC) {
    TSourceTable* first = nullptr;
    TSourceTable* further = nullptr;
    for (int32_t i = 0; i < token.ArgumentCount(); ++i) {
      TExpToken* argument = token.GetArgumentExpToken(i);
      if (!HasFieldReference(argument)) continue;
      TSourceTable* table = ColumnTable(FirstFieldToken(argument));
      if (i == 0)
        first = table;
      else if (further == nullptr && other(table))
        further = table;
    }
    if (other(first)) return first;
    return further;
  }
  if (token.TokenType == etFIELD) {
    TSourceTable* table = ColumnTable(&token);
    return other(table) ? table : nullptr;
  }
  return nullptr;
}

bool TDataQuery::JoinTokensAvailable(const TExpToken& token, uint16_t joinOrder) const {
  std::vector<const TExpToken*> pending{&token};
  while (!pending.empty()) {
    const TExpToken* node = pending.back();
    pending.pop_back();
    if (node == nullptr) continue;
    switch (node->TokenType) {
      case etCONST:
        break;
      case etFIELD: {
        if (node->DataSource == nullptr) return false;
        // A column of an enclosing query is a value this query reads as given.
        const TSourceTable* table = ColumnTable(node);
        if (table != nullptr && table->JoinOrder > joinOrder) return false;
        break;
      }
      case etUNARY:
      case etBINARY:
      case etCOMPARE:
      case etEXTBINARY:
      case etFUNC:
        pending.push_back(node->Left());
        pending.push_back(node->Right());
        for (int32_t i = 0; i < node->ArgumentCount(); ++i)
          pending.push_back(node->GetArgumentExpToken(i));
        break;
      default:
        return false;
    }
  }
  return true;
}

TSourceTable* TDataQuery::JoinParent(const TSourceTable& table, TJoinType joinType) const {
  for (const auto& source : SourceTables)
    for (const auto& join : source->Joins)
      if (join->JoinType == joinType && join->TargetTable == &table) return source.get();
  return nullptr;
}

bool TDataQuery::IsOuterJoinTarget(TJoinType joinType, const TSourceTable& table) const {
  const TSourceTable* current = &table;
  // A LEFT OUTER join extends with NULLs the tables of its target's nest that an earlier item of
  // the FROM list brought, by a comma too (a turned RIGHT OUTER JOIN's `a, b RIGHT JOIN c`):
  // the latest place of the cartesian links met on the way up, above which an outer join's
  // NULL side holds the table. A link built otherwise has no place: what it leads to is after
  // every join.
  int32_t linkedAt = 0;
  // A tree has fewer links than tables; the bound only guards a malformed one.
  for (size_t steps = 0; current != nullptr && steps <= SourceTables.size(); ++steps) {
    if (const TSourceTable* outer = JoinParent(*current, joinType)) {
      const TJoin* join = outer->GetJoin(joinType, *current);
      if (joinType != jtLeftOuter || join->Clause > linkedAt) return true;
    }
    const TSourceTable* parent = JoinParent(*current, jtInner);
    if (parent == nullptr && joinType == jtLeftOuter) {
      // Past an outer join the table comes after, a later one may still extend it.
      parent = JoinParent(*current, jtLeftOuter);
      if (parent == nullptr) {
        parent = JoinParent(*current, jtNone);
        if (parent != nullptr) {
          const int32_t place = parent->GetJoin(jtNone, *current)->Clause;
          linkedAt = std::max(linkedAt, place == 0 ? TJoin::kWhereClauseJoin : place);
        }
      }
    }
    current = parent;
  }
  return false;
}

TSourceTable* TDataQuery::JoinRoot(TSourceTable& table) const {
  TSourceTable* current = &table;
  for (size_t steps = 0; steps <= SourceTables.size(); ++steps) {
    TSourceTable* parent = JoinParent(*current, jtInner);
    if (parent == nullptr) parent = JoinParent(*current, jtLeftOuter);
    if (parent == nullptr) parent = JoinParent(*current, jtRightOuter);
    if (parent == nullptr) break;
    current = parent;
  }
  return current;
}

bool TDataQuery::JoinReachable(const TSourceTable& from, const TSourceTable& to) const {
  std::vector<const TSourceTable*> pending{&from};
  std::vector<const TSourceTable*> seen{&from};
  while (!pending.empty()) {
    const TSourceTable* table = pending.back();
    pending.pop_back();
    for (const auto& join : table->Joins) {
      if (!join->JoinTokens) continue;
      if (join->TargetTable == &to) return true;
      if (std::find(seen.begin(), seen.end(), join->TargetTable) != seen.end()) continue;
      seen.push_back(join->TargetTable);
      pending.push_back(join->TargetTable);
    }
  }
  return false;
}

void TDataQuery::ResolveRightOuterJoins() {
  // Each pass turns one RIGHT OUTER join into a LEFT OUTER one.
  for (size_t pass = 0; pass <= SourceTables.size() * SourceTables.size(); ++pass) {
    TSourceTable* target = nullptr;
    for (const auto& table : SourceTables)
      if (IsOuterJoinTarget(jtRightOuter, *table)) {
        target = table.get();
        break;
      }
    if (target == nullptr) return;
    if (QueryType != skSelect && JoinRoot(*target) == MasterSourceTable())
      QueryStatement->ExpressionVerifier().GeneralError(
          target->Line, target->Column,
          target->TableName() + " table cannot be the target of a RIGHT OUTER JOIN");
    RerootJoinTree(*target, jtRightOuter);
    NumberJoinOrders();
  }
  QueryStatement->ExecuteError(kJoinOptimizationError);
}

bool TDataQuery::ReverseJoin(TSourceTable& parent, TSourceTable& table) {
  // A tree turned round while the WHERE comparisons are placed may still hold the cartesian
  // link of the FROM list beside the join with a condition.
  auto found = std::find_if(parent.Joins.begin(), parent.Joins.end(), [&](const auto& join) {
    return join->TargetTable == &table && join->JoinType != jtNone;
  });
  if (found == parent.Joins.end())
    found = std::find_if(parent.Joins.begin(), parent.Joins.end(),
                         [&](const auto& join) { return join->TargetTable == &table; });
  if (found == parent.Joins.end()) QueryStatement->ExecuteError(kJoinOptimizationError);
  const bool onlyJoin = parent.Joins.size() == 1;
  std::unique_ptr<TJoin> moved = std::move(*found);
  parent.Joins.erase(found);
  // The join now leads from `table` back to its old parent.
  auto reversed = std::make_unique<TJoin>(table, moved->JoinType == jtRightOuter ? jtLeftOuter
                                                                                  : moved->JoinType,
                                          std::move(moved->JoinTokens), parent);
  reversed->Clause = moved->Clause;
  moved.reset();
  reversed->FlipJoinTokens();
  const int32_t position = std::min<int32_t>(table.GetJoinPosition(*reversed),
                                             static_cast<int32_t>(table.Joins.size()));
  table.Joins.insert(table.Joins.begin() + position, std::move(reversed));
  return onlyJoin;
}

bool TDataQuery::RerootWhereJoins(TSourceTable& table) {
  if (IsOuterJoinTarget(jtLeftOuter, table) || IsOuterJoinTarget(jtRightOuter, table))
    return false;
  // `table`, its outer table, that one's, ... up to the root.
  std::vector<TSourceTable*> way{&table};
  for (TSourceTable* parent = JoinParent(table, jtInner); parent != nullptr;
       parent = JoinParent(*parent, jtInner)) {
    const TJoin* join = parent->GetJoin(jtInner, *way.back());
    if (way.size() > SourceTables.size() || join == nullptr ||
        join->Clause != TJoin::kWhereClauseJoin)
      return false;
    way.push_back(parent);
  }
  for (size_t i = way.size() - 1; i > 0; --i) ReverseJoin(*way[i], *way[i - 1]);
  return true;
}

void TDataQuery::RerootJoinTree(TSourceTable& table, TJoinType joinType) {
  RerootJoinTree(table, joinType, 0);
  OrderSiblingJoins();
}

void TDataQuery::OrderSiblingJoins() {
  // A join re-hung to break a circle may land among joins already ordered: they are ordered
  // again; the passes are bounded.
  bool rehung = true;
  for (size_t pass = 0; rehung && pass <= SourceTables.size(); ++pass) {
    rehung = false;
    for (auto& table : SourceTables) {
      std::vector<std::unique_ptr<TJoin>>& joins = table->Joins;
      // Of the joins not yet placed, the first whose nest reads none of the others' nests goes
      // next; where every one does (a circle) and no join can be re-hung to break it, they
      // stay as they are.
      for (size_t placed = 0; placed + 1 < joins.size(); ++placed) {
        const size_t candidate = FirstFreeSibling(JoinsOf(*table), placed);
        if (candidate == joins.size()) {
          if (BreakSiblingCircle(*table, placed)) {
            rehung = true;
            --placed;
          }
          continue;
        }
        std::rotate(joins.begin() + static_cast<std::ptrdiff_t>(placed),
                    joins.begin() + static_cast<std::ptrdiff_t>(candidate),
                    joins.begin() + static_cast<std::ptrdiff_t>(candidate + 1));
      }
    }
  }
}

bool TDataQuery::BreakSiblingCircle(TSourceTable& table, size_t placed) {
  std::vector<std::unique_ptr<TJoin>>& siblings = table.Joins;
  std::vector<std::vector<const TSourceTable*>> nests(siblings.size());
  for (size_t i = placed; i < siblings.size(); ++i) siblings[i]->CollectNest(nests[i]);
  // Moves `from`'s join at `at` to `to`, at its place there or at `position`: where it went.
  const auto moveJoin = [](TSourceTable& from, size_t at, TSourceTable& to, int32_t position) {
    std::unique_ptr<TJoin> moved = std::move(from.Joins[at]);
    from.Joins.erase(from.Joins.begin() + static_cast<std::ptrdiff_t>(at));
    auto join = std::make_unique<TJoin>(to, moved->JoinType, std::move(moved->JoinTokens),
                                        *moved->TargetTable);
    join->Clause = moved->Clause;
    if (position < 0) position = to.GetJoinPosition(*join);
    position = std::min<int32_t>(position, static_cast<int32_t>(to.Joins.size()));
    to.Joins.insert(to.Joins.begin() + position, std::move(join));
    return static_cast<size_t>(position);
  };
  for (size_t i = placed; i < siblings.size(); ++i) {
    // The targets of the other nests, so that the join is not hung from a table of its own.
    std::vector<const TSourceTable*> elsewhere;
    for (size_t k = placed; k < siblings.size(); ++k)
      if (k != i) elsewhere.insert(elsewhere.end(), nests[k].begin(), nests[k].end());
    for (const auto& owner : SourceTables) {
      if (std::find(nests[i].begin(), nests[i].end(), owner.get()) == nests[i].end()) continue;
      TSourceTable& from = *owner;
      for (size_t at = 0; at < from.Joins.size(); ++at) {
        const TJoin& join = *from.Joins[at];
        if (join.JoinType != jtLeftOuter || !join.JoinTokens) continue;
        TSourceTable* to = nullptr;
        FindColumnToken(join.JoinTokens.get(), [&](const TExpToken& token) {
          TSourceTable* read = ColumnTable(&token);
          if (read != nullptr &&
              std::find(elsewhere.begin(), elsewhere.end(), read) != elsewhere.end() &&
              (to == nullptr || read->JoinOrder > to->JoinOrder))
            to = read;
          return false;
        });
        if (to == nullptr) continue;
        const size_t now = moveJoin(from, at, *to, -1);
        if (SiblingsOrderable(table, placed)) return true;
        moveJoin(*to, now, from, static_cast<int32_t>(at));
      }
    }
  }
  return false;
}

TSourceTable* TDataQuery::LastTableReadBelow(const TExpToken& condition, const TJoin& join) const {
  std::vector<const TSourceTable*> below;
  join.CollectNest(below);
  below.erase(below.begin());  // the target itself
  if (below.empty()) return nullptr;
  const std::vector<const TSourceTable*> order = WalkOrder();
  auto place = [&](const TSourceTable* table) {
    return std::find(order.begin(), order.end(), table) - order.begin();
  };
  TSourceTable* last = nullptr;
  FindColumnToken(&condition, [&](const TExpToken& token) {
    TSourceTable* table = ColumnTable(&token);
    if (table != nullptr && std::find(below.begin(), below.end(), table) != below.end() &&
        (last == nullptr || place(table) > place(last)))
      last = table;
    return false;
  });
  return last;
}

std::vector<const TSourceTable*> TDataQuery::WalkOrder() const {
  std::vector<const TSourceTable*> order;
  if (SourceTables.empty()) return order;
  std::vector<const TSourceTable*> pending{SourceTables.front().get()};
  while (!pending.empty() && order.size() <= SourceTables.size()) {
    const TSourceTable* table = pending.back();
    pending.pop_back();
    order.push_back(table);
    for (auto join = table->Joins.rbegin(); join != table->Joins.rend(); ++join)
      pending.push_back((*join)->TargetTable);
  }
  return order;
}

void TDataQuery::RerootJoinTree(TSourceTable& table, TJoinType joinType, size_t depth) {
  // The way to the root passes each table once at most.
  if (depth > SourceTables.size()) QueryStatement->ExecuteError(kJoinOptimizationError);
  TSourceTable* parent = JoinParent(table, joinType);
  if (parent == nullptr && joinType == jtRightOuter) parent = JoinParent(table, jtInner);
  if (parent == nullptr) parent = JoinParent(table, jtNone);
  if (parent == nullptr) return;
  RerootJoinTree(*parent, joinType, depth + 1);
  const bool onlyJoin = ReverseJoin(*parent, table);
  auto indexOf = [&](const TSourceTable& wanted) {
    for (size_t i = 0; i < SourceTables.size(); ++i)
      if (SourceTables[i].get() == &wanted) return i;
    QueryStatement->ExecuteError(kJoinOptimizationError);
  };
  const size_t parentIndex = indexOf(*parent);
  const size_t tableIndex = indexOf(table);
  if (onlyJoin) {
    std::swap(SourceTables[parentIndex], SourceTables[tableIndex]);
    return;
  }
  // `table` takes its parent's place, and its other targets follow it.
  auto moveTo = [&](size_t from, size_t to) {
    std::unique_ptr<TSourceTable> entry = std::move(SourceTables[from]);
    SourceTables.erase(SourceTables.begin() + static_cast<std::ptrdiff_t>(from));
    if (from < to) --to;
    SourceTables.insert(SourceTables.begin() + static_cast<std::ptrdiff_t>(to), std::move(entry));
  };
  moveTo(tableIndex, parentIndex);
  size_t next = parentIndex + 1;
  for (const auto& join : table.Joins) {
    if (join->TargetTable == parent) continue;
    const size_t at = indexOf(*join->TargetTable);
    if (at < next) continue;  // already ahead of its new parent's other targets
    moveTo(at, next);
    ++next;
  }
}

void TDataQuery::SortSourceTables() {
  std::stable_sort(SourceTables.begin(), SourceTables.end(),
                   [](const auto& left, const auto& right) {
                     return CompareJoinOrder(*left, *right) < 0;
                   });
}

void TDataQuery::NumberJoinOrders() {
  uint16_t order = 0;
  for (auto& table : SourceTables) table->JoinOrder = ++order;
}

void TDataQuery::CheckJoinTargets() {
  auto conditionTargets = [&](const TJoin& join) {
    for (const auto& source : SourceTables)
      for (const auto& other : source->Joins)
        if (other.get() != &join && other->JoinType != jtNone &&
            other->TargetTable == join.TargetTable)
          return true;
    return false;
  };
  for (auto& table : SourceTables) {
    for (size_t i = table->Joins.size(); i-- > 0;) {
      TJoin& join = *table->Joins[i];
      if (join.JoinType != jtNone) {
        if (conditionTargets(join)) {
          const std::string message = "Table correlation name " + join.TargetTable->AliasName() +
                                      " is the target of multiple join conditions in the WHERE "
                                      "or JOIN clause";
          TExpressionVerifier& verifier = QueryStatement->ExpressionVerifier();
          if (join.JoinTokens) verifier.GeneralError(*join.JoinTokens, message);
          verifier.GeneralError(join.TargetTable->Line, join.TargetTable->Column, message);
        }
        continue;
      }
      if (conditionTargets(join) || join.TargetTable->JoinOrder == 1)
        table->Joins.erase(table->Joins.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  ConnectJoinTree();
}

void TDataQuery::ConnectJoinTree() {
  if (SourceTables.empty()) return;
  const size_t count = SourceTables.size();
  auto indexOf = [&](const TSourceTable* wanted) {
    for (size_t i = 0; i < count; ++i)
      if (SourceTables[i].get() == wanted) return i;
    QueryStatement->ExecuteError(kJoinOptimizationError);
  };
  // Each table's one link with a condition, as CheckJoinTargets left them.
  std::vector<TSourceTable*> conditionParent(count, nullptr);
  for (const auto& table : SourceTables)
    for (const auto& join : table->Joins)
      if (join->JoinType != jtNone) conditionParent[indexOf(join->TargetTable)] = table.get();
  // The driver is the top of the first table's tree.
  size_t driver = 0;
  for (size_t steps = 0; conditionParent[driver] != nullptr; ++steps) {
    if (steps > count) QueryStatement->ExecuteError(kJoinOptimizationError);
    driver = indexOf(conditionParent[driver]);
  }
  // Walks from `start` down every link; a cartesian link into a table already reached goes.
  std::vector<bool> reached(count, false);
  auto reach = [&](size_t start) {
    std::vector<size_t> pending{start};
    reached[start] = true;
    while (!pending.empty()) {
      TSourceTable& table = *SourceTables[pending.back()];
      pending.pop_back();
      for (size_t j = 0; j < table.Joins.size();) {
        const size_t target = indexOf(table.Joins[j]->TargetTable);
        if (reached[target]) {
          if (table.Joins[j]->JoinType != jtNone) QueryStatement->ExecuteError(kJoinOptimizationError);
          table.Joins.erase(table.Joins.begin() + static_cast<std::ptrdiff_t>(j));
          continue;
        }
        reached[target] = true;
        pending.push_back(target);
        ++j;
      }
    }
  };
  reach(driver);
  // A tree the driver does not reach hangs by a cartesian link from the nearest reached table
  // before it in the list (or the last reached one), its old cartesian links into it gone.
  for (size_t i = 0; i < count; ++i) {
    if (reached[i] || conditionParent[i] != nullptr) continue;
    TSourceTable& root = *SourceTables[i];
    for (const auto& table : SourceTables)
      std::erase_if(table->Joins, [&](const auto& join) { return join->TargetTable == &root; });
    size_t outer = count;
    for (size_t j = 0; j < i; ++j)
      if (reached[j]) outer = j;
    for (size_t j = count; outer == count && j-- > i;)
      if (reached[j]) outer = j;
    SourceTables[outer]->AddJoin(jtNone, nullptr, root);
    reach(i);
  }
  // Every table must now hang below the driver; a condition link that closes a circle would
  // leave some unreached.
  if (std::find(reached.begin(), reached.end(), false) != reached.end())
    QueryStatement->ExecuteError(kJoinOptimizationError);
  OrderSiblingJoins();
  OrderByJoinTree();
}

void TDataQuery::OrderByJoinTree() {
  // Tables in join order, each after the table whose join reads it: of the tables whose outer
  // table is placed, the one of lowest join order (then list place) comes next. A list already
  // in that order stays as it is.
  const size_t count = SourceTables.size();
  std::vector<size_t> parent(count, count);
  for (size_t i = 0; i < count; ++i)
    for (const auto& join : SourceTables[i]->Joins)
      for (size_t t = 0; t < count; ++t)
        if (SourceTables[t].get() == join->TargetTable) parent[t] = i;
  std::vector<bool> placed(count, false);
  std::vector<std::unique_ptr<TSourceTable>> ordered;
  ordered.reserve(count);
  for (size_t n = 0; n < count; ++n) {
    size_t next = count;
    for (size_t i = 0; i < count; ++i) {
      if (placed[i] || (parent[i] != count && !placed[parent[i]])) continue;
      if (next == count || SourceTables[i]->JoinOrder < SourceTables[next]->JoinOrder) next = i;
    }
    if (next == count) QueryStatement->ExecuteError(kJoinOptimizationError);
    placed[next] = true;
    ordered.push_back(std::move(SourceTables[next]));
  }
  SourceTables = std::move(ordered);
  NumberJoinOrders();
}

void TSourceTable::VerifyJoins() {
  for (const auto& join : Joins)
    if (join->JoinTokens) DataQuery->VerifyJoinExpression(*join->JoinTokens);
}

void TDataQuery::VerifyJoins() {
  // A condition verified again is prepared again for its filter.
  for (auto& table : SourceTables)
    for (auto& join : table->Joins) join->ForgetFilterTree();
  for (auto& table : SourceTables) table->VerifyJoins();
}

void TDataQuery::ReduceJoins() {
  for (auto& table : SourceTables) table->ReduceJoins();
}

}  // namespace qdb
