// What the join code asks of a condition's nodes.
#pragma once

#include "engine/expr/exp_token.h"

namespace qdb {

// =, <>, >, <, >=, <=, also once prepared for partial or case-insensitive matching.
inline bool IsComparisonToken(const TExpToken& token) {
  return (token.TokenType == etBINARY || token.TokenType == etCOMPARE) &&
         token.TokenOperator >= eoEQ && token.TokenOperator <= eoLE;
}

}  // namespace qdb
