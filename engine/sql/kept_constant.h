// The constant of a prepared comparison that a statement keeps between runs: each run writes its
// own value into it instead of preparing the comparison again, as long as the value is of the
// kind the comparison was prepared for.
#pragma once

#include <vector>

#include "engine/base/field_definition.h"
#include "engine/expr/exp_token.h"

namespace qdb {

// The constant of `tokens` when the tree is a column compared with a constant of a kind whose
// preparation reads nothing but its type (a text may become a prefix comparison, a
// case-insensitive one or a constant truth by its value); nil otherwise. Only an equality when
// `equalityOnly`.
inline TExpToken* ComparedConstant(TExpToken* tokens, bool equalityOnly) {
  if (tokens == nullptr || tokens->TokenType != etBINARY || tokens->TokenOperator < eoEQ ||
      tokens->TokenOperator > eoLE || (equalityOnly && tokens->TokenOperator != eoEQ) ||
      tokens->PartialLength != 0 || tokens->Left() == nullptr ||
      tokens->Left()->TokenType != etFIELD || tokens->Right() == nullptr)
    return nullptr;
  TExpToken* constant = tokens->Right();
  if (constant->TokenType != etCONST || constant->ParamExpToken != nullptr ||
      constant->DataType == kTypeString || constant->DataType == kTypeBlob)
    return nullptr;
  return constant;
}

// Whether a value folded for the comparison would have made the same filter: the analysis and
// the key built from the constant look at its type, size, NULL and whether it stands for a value
// at all.
inline bool SameConstantKind(const TExpToken& value, const TExpToken& constant) {
  return value.DataType == constant.DataType && value.SubType == constant.SubType &&
         value.DataSize() == constant.DataSize() && value.DataDecimals == constant.DataDecimals &&
         value.IsNull == constant.IsNull && value.InvalidValue == constant.InvalidValue;
}

// Whether a condition is prepared the same way every run but for its parameters' values:
// columns and constants (no function, which may fold to another value each run, nor
// sub-select), compared, listed, ORed or negated, and ANDed where `andAllowed`.
inline bool PreparedTheSameEachRun(const TExpToken& tree, bool andAllowed) {
  std::vector<const TExpToken*> pending{&tree};
  while (!pending.empty()) {
    const TExpToken* node = pending.back();
    pending.pop_back();
    if (node == nullptr) return false;
    const TExpOperator op = node->TokenOperator;
    switch (node->TokenType) {
      case etFIELD:
      case etCONST:
        if (node->ArgumentCount() != 0) return false;
        continue;
      case etUNARY:
        if (op != eoNOT) return false;
        pending.push_back(node->Left());
        continue;
      case etBINARY:
        if (op != eoOR && (op != eoAND || !andAllowed) && (op < eoEQ || op > eoLE)) return false;
        pending.push_back(node->Left());
        pending.push_back(node->Right());
        continue;
      case etEXTBINARY:
        if (op != eoIN && op != eoNOTIN && op != eoBETWEEN && op != eoNOTBETWEEN) return false;
        for (int32_t i = 0; i < node->ArgumentCount(); ++i)
          pending.push_back(node->GetArgumentExpToken(i));
        continue;
      default:
        return false;
    }
  }
  return true;
}

}  // namespace qdb
