// TFieldExpressions: the expression trees of a cursor's computed fields.
//
// A field definition cannot hold a pointer (its 768-byte image travels to and from servers), so
// an expression field's ExpressionTokens holds the number of its tree in the cursor's
// TFieldExpressions, from 1; 0 means no tree. A tree is either linked, staying its statement's
// (the statement keeps it alive for as long as the cursor has the mapping), or owned, passing to
// the cursor, which frees it with its field list (the trees a cursor rebuilds from a server's
// reply have no other owner).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/expr/exp_token.h"

namespace qdb {

class TFieldExpressions {
 public:
  TFieldExpressions() = default;
  TFieldExpressions(TFieldExpressions&&) = default;
  TFieldExpressions& operator=(TFieldExpressions&&) = default;
  TFieldExpressions(const TFieldExpressions&) = delete;
  TFieldExpressions& operator=(const TFieldExpressions&) = delete;

  // Each answers the number the definition's ExpressionTokens takes (Own: 0 for no tree).
  uint32_t Link(TExpToken& tree);
  uint32_t Own(TExpTokenPtr tree);
  // Null for 0 and for a number never given.
  TExpToken* Tree(uint32_t number) const;
  size_t Count() const { return FTrees.size(); }
  // Frees the owned trees and forgets the linked ones.
  void Clear();

 private:
  std::vector<TExpToken*> FTrees;
  std::vector<TExpTokenPtr> FOwned;
};

}  // namespace qdb
