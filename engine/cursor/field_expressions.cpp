/*
 * Numbers trees by their place in one list, linked and owned alike, so a number keeps its tree
 * until Clear empties both lists.
 */
#include "engine/cursor/field_expressions.h"

namespace qdb {

uint32_t TFieldExpressions::Link(TExpToken& tree) {
  FTrees.push_back(&tree);
  return static_cast<uint32_t>(FTrees.size());
}

uint32_t TFieldExpressions::Own(TExpTokenPtr tree) {
  if (!tree) return 0;
  // Taken before the move, which leaves tree null.
  TExpToken& owned = *tree;
  FOwned.push_back(std::move(tree));
  return Link(owned);
}

TExpToken* TFieldExpressions::Tree(uint32_t number) const {
  if (number == 0 || number > FTrees.size()) return nullptr;
  return FTrees[number - 1];
}

void TFieldExpressions::Clear() {
  FTrees.clear();
  FOwned.clear();
}

}  // namespace qdb
