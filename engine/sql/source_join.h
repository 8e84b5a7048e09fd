// TJoin: the link from an outer source table to a target table, with its join type and its
// condition. In every comparison of the condition the target's columns stand on the right.
// Execution turns the condition into a filter on the target's cursor (JoinFilterHandle), added
// once and re-evaluated for each outer row; the filter side comes with join execution, so the
// handle stays 0 until then.
//
// A join belongs to its outer table (TSourceTable::Joins) and owns its condition.
#pragma once

#include <cstdint>

#include "engine/base/sql_type_text.h"
#include "engine/expr/exp_token.h"

namespace qdb {

class TSourceTable;

class TJoin {
 public:
  TJoin(TSourceTable& owner, TJoinType joinType, TExpTokenPtr nextJoinToken,
        TSourceTable& targetTable);
  TJoin(const TJoin&) = delete;
  TJoin& operator=(const TJoin&) = delete;

  // With a condition, the join takes the type and ANDs the condition to its own; without one
  // nothing changes.
  void AddJoinTokens(TJoinType joinType, TExpTokenPtr nextJoinToken);
  // Swaps the operands of every comparison, through NOT, AND, OR and the other operators, for a
  // join that is reversed.
  void FlipJoinTokens();
  // Whether the condition compares (through NOT, AND and OR) a side whose first column is of
  // `parentTable`, or a join of the target depends upon it.
  bool DependsUpon(const TSourceTable& parentTable) const;

  TSourceTable& SourceTable;
  TJoinType JoinType;
  TSourceTable* TargetTable;
  TExpTokenPtr JoinTokens;
  int32_t JoinFilterHandle = 0;
  TOptimizeLevel JoinOptimizeLevel = olNone;
  bool ScanTokensGenerated = false;
};

}  // namespace qdb
