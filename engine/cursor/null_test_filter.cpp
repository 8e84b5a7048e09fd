#include "engine/cursor/null_test_filter.h"

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/record_fields.h"

namespace qdb {

namespace {

// Deeper trees go through the evaluator, which walks long AND chains without recursion.
constexpr int kMaxDepth = 32;

}  // namespace

TNullTestFilter::TNullTestFilter(const TDataCursor& cursor, const TExpToken* tree) {
  if (tree == nullptr || Add(cursor, tree, 0) < 0) nodes_.clear();
}

int64_t TNullTestFilter::Add(const TDataCursor& cursor, const TExpToken* token, int depth) {
  if (token == nullptr || depth > kMaxDepth) return -1;
  const auto index = static_cast<uint32_t>(nodes_.size());
  const TExpOperator op = token->TokenOperator;
  if (token->TokenType == etBINARY && (op == eoAND || op == eoOR)) {
    nodes_.emplace_back().Kind = op == eoAND ? TKind::And : TKind::Or;
    const int64_t left = Add(cursor, token->Left(), depth + 1);
    if (left < 0) return -1;
    const int64_t right = Add(cursor, token->Right(), depth + 1);
    if (right < 0) return -1;
    nodes_[index].Left = static_cast<uint32_t>(left);
    nodes_[index].Right = static_cast<uint32_t>(right);
    return index;
  }
  if (token->TokenType == etUNARY && op == eoNOT) {
    nodes_.emplace_back().Kind = TKind::Not;
    const int64_t operand = Add(cursor, token->Left(), depth + 1);
    if (operand < 0) return -1;
    nodes_[index].Left = static_cast<uint32_t>(operand);
    return index;
  }
  const TExpToken* column = token->Left();
  const TExpToken* value = token->Right();
  if ((token->TokenType != etBINARY && token->TokenType != etCOMPARE) ||
      (op != eoEQ && op != eoNE) || column == nullptr || value == nullptr ||
      column->TokenType != etFIELD || value->TokenType != etCONST || !value->IsNull)
    return -1;
  const TFieldDefinition* field = cursor.GetPhysicalFieldDefinition(column->FieldNumber);
  if (field == nullptr || field->DataType == kTypeBlob) return -1;
  TNode& test = nodes_.emplace_back();
  test.WantsNull = op == eoEQ;
  test.Field = *field;
  return index;
}

bool TNullTestFilter::Holds(const uint8_t* record, uint32_t index) const {
  const TNode& node = nodes_[index];
  switch (node.Kind) {
    case TKind::And:
      return Holds(record, node.Left) && Holds(record, node.Right);
    case TKind::Or:
      return Holds(record, node.Left) || Holds(record, node.Right);
    case TKind::Not:
      return !Holds(record, node.Left);
    case TKind::Test:
      break;
  }
  return GetFieldValue(node.Field, record, nullptr) == node.WantsNull;
}

}  // namespace qdb
