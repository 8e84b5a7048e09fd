// What the join code asks of a condition's nodes.
#pragma once

#include <vector>

#include "engine/expr/exp_token.h"

namespace qdb {

// =, <>, >, <, >=, <=, also once prepared for partial or case-insensitive matching.
inline bool IsComparisonToken(const TExpToken& token) {
  return (token.TokenType == etBINARY || token.TokenType == etCOMPARE) &&
         token.TokenOperator >= eoEQ && token.TokenOperator <= eoLE;
}

// Hands each term of the AND chain `condition` (the chain's own nodes passed over, the last term
// first) to `visit` until it answers true: whether one did.
template <typename Visit>
bool FindAndTerm(const TExpToken* condition, Visit&& visit) {
  std::vector<const TExpToken*> pending{condition};
  while (!pending.empty()) {
    const TExpToken* token = pending.back();
    pending.pop_back();
    if (token == nullptr) continue;
    if (token->TokenType == etBINARY && token->TokenOperator == eoAND) {
      pending.push_back(token->Left());
      pending.push_back(token->Right());
      continue;
    }
    if (visit(*token)) return true;
  }
  return false;
}

// Hands each column node of `condition`, wherever it stands (function arguments included), to
// `visit` until it answers true: whether one did.
template <typename Visit>
bool FindColumnToken(const TExpToken* condition, Visit&& visit) {
  std::vector<const TExpToken*> pending{condition};
  while (!pending.empty()) {
    const TExpToken* token = pending.back();
    pending.pop_back();
    if (token == nullptr) continue;
    if (token->TokenType == etFIELD) {
      if (visit(*token)) return true;
      continue;
    }
    pending.push_back(token->Left());
    pending.push_back(token->Right());
    for (int32_t i = 0; i < token->ArgumentCount(); ++i)
      pending.push_back(token->GetArgumentExpToken(i));
  }
  return false;
}

}  // namespace qdb
