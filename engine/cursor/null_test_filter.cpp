/*
 * Turns a filter's expression tree into a flat list of nodes that can be tested directly against a
 * record's bytes. The constructor has Add walk the tree, with AddComparison and AddLike handling
 * the leaves that need a constant or a pattern. Nodes refer to each other by their position in
 * nodes_, and the root lands at position 0, where Passes starts. One part that does not fit makes
 * the whole tree unusable, and the caller then has to evaluate it another way. Holds afterwards
 * walks the nodes recursively and changes nothing.
 */
#include "engine/cursor/null_test_filter.h"

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/record_fields.h"
#include "engine/expr/operators.h"
#include "engine/expr/value_access.h"
#include "engine/storage/data_record.h"

namespace qdb {

namespace {

// Deeper trees go through the evaluator, which walks long AND chains without recursion.
constexpr int kMaxDepth = 32;

}  // namespace

TNullTestFilter::TNullTestFilter(const TDataCursor& cursor, const TExpToken* tree, int32_t localeID,
                                 bool comparisons)
    : localeID_(localeID), comparisons_(comparisons) {
  // A failed Add may already have appended nodes for the parts that did fit. Clearing them is what
  // makes Usable() report false, so a half-built filter is not run.
  if (tree == nullptr || Add(cursor, tree, 0) < 0) nodes_.clear();
}

int64_t TNullTestFilter::Add(const TDataCursor& cursor, const TExpToken* token, int depth) {
  // The root has depth 0, so depths 0 to 32 are accepted. The limit bounds the recursion here and,
  // since Holds follows the same links, the recursion for each record too.
  if (token == nullptr || depth > kMaxDepth) return -1;
  const auto index = static_cast<uint32_t>(nodes_.size());
  const TExpOperator op = token->TokenOperator;
  if (token->TokenType == etBINARY && (op == eoAND || op == eoOR)) {
    // The parent is appended before its operands, which puts the root at 0. For `a IS NULL AND b
    // IS NULL` the And node is 0, its Left 1 and its Right 2.
    nodes_.emplace_back().Kind = op == eoAND ? TKind::And : TKind::Or;
    const int64_t left = Add(cursor, token->Left(), depth + 1);
    if (left < 0) return -1;
    const int64_t right = Add(cursor, token->Right(), depth + 1);
    if (right < 0) return -1;
    // The node is looked up again by index, because the nested Add calls grow nodes_ and may have
    // moved its elements; a reference kept from before them could dangle.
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
  if (token->TokenType == etEXTBINARY && (op == eoLIKE || op == eoNOTLIKE))
    return AddLike(cursor, *token);
  const TExpToken* column = token->Left();
  const TExpToken* value = token->Right();
  // The range test relies on the comparison operators standing next to each other in TExpOperator,
  // from eoEQ to eoLE. The column must be on the left: `5 = a` does not fit, while `a = 5` does.
  if ((token->TokenType != etBINARY && token->TokenType != etCOMPARE) || op < eoEQ || op > eoLE ||
      column == nullptr || value == nullptr || column->TokenType != etFIELD ||
      value->TokenType != etCONST)
    return -1;
  if (!value->IsNull) return comparisons_ ? AddComparison(cursor, *token) : -1;
  // Against a NULL constant just = and <> have the meaning of a null test; an ordering such as `a
  // > NULL` makes the tree unusable.
  if (op != eoEQ && op != eoNE) return -1;
  const TFieldDefinition* field = cursor.GetPhysicalFieldDefinition(column->FieldNumber);
  if (field == nullptr || field->DataType == kTypeBlob) return -1;
  TNode& test = nodes_.emplace_back();
  test.WantsNull = op == eoEQ;
  test.Field = *field;
  return index;
}

int64_t TNullTestFilter::AddComparison(const TDataCursor& cursor, const TExpToken& token) {
  const TExpToken& value = *token.Right();
  const TFieldDefinition* field = cursor.GetPhysicalFieldDefinition(token.Left()->FieldNumber);
  // Both sides must be integers, as they are compared as int64_t values. The record ID and record
  // hash columns are refused here and in AddLike.
  if (field == nullptr || !IsIntegerType(field->DataType) || !IsIntegerType(value.DataType) ||
      field->FieldNum == kRecordIDFieldNum || field->FieldNum == kRecordHashFieldNum)
    return -1;
  const auto index = static_cast<uint32_t>(nodes_.size());
  TNode& test = nodes_.emplace_back();
  test.Kind = TKind::Compare;
  test.Operator = token.TokenOperator;
  // Read by the constant's own type, which may differ in width from the column's; both sides are
  // widened to 64 bits before they meet.
  test.Constant = LoadInteger(value.DataType, value.Value());
  test.Field = *field;
  return index;
}

int64_t TNullTestFilter::AddLike(const TDataCursor& cursor, const TExpToken& token) {
  // The text: a stored column, or UPPER of one.
  const TExpToken* value = token.GetArgumentExpToken(0);
  const TExpToken* pattern = token.GetArgumentExpToken(1);
  const TExpToken* escape = token.GetArgumentExpToken(2);
  if (value == nullptr || pattern == nullptr || token.GetArgumentExpToken(3) != nullptr) return -1;
  const bool upper = value->TokenType == etFUNC && value->TokenOperator == eoUPPER;
  if (upper) {
    // UPPER must have a single argument, and one level of it is unwrapped: UPPER(UPPER(a)) leaves
    // a function here and fails the column test below.
    if (value->GetArgumentExpToken(1) != nullptr) return -1;
    value = value->GetArgumentExpToken(0);
    if (value == nullptr) return -1;
  }
  if (value->TokenType != etFIELD) return -1;
  // A constant text pattern, and a constant escape character as the evaluator reads it.
  if (pattern->TokenType != etCONST || pattern->DataType != kTypeString || pattern->IsNull ||
      (escape != nullptr && escape->TokenType != etCONST))
    return -1;
  const TFieldDefinition* field = cursor.GetPhysicalFieldDefinition(value->FieldNumber);
  // A narrow text stored in the record; a wide one reads otherwise.
  if (field == nullptr || field->DataType != kTypeString || field->SubType == kSubTypeWideChar ||
      field->FieldNum == kRecordIDFieldNum || field->FieldNum == kRecordHashFieldNum)
    return -1;
  const char escapeChar = escape != nullptr ? static_cast<char>(escape->Value()[0]) : '\0';
  const auto index = static_cast<uint32_t>(nodes_.size());
  TNode& test = nodes_.emplace_back();
  test.Kind = TKind::Like;
  test.Negated = token.TokenOperator == eoNOTLIKE;
  test.Upper = upper;
  test.Field = *field;
  // Taken before the push_back, so the current size is the position the new pattern will get.
  test.Left = static_cast<uint32_t>(patterns_.size());
  patterns_.push_back(SharedLikePattern(localeID_, TokenText(*pattern), escapeChar));
  return index;
}

bool TNullTestFilter::LikeHolds(const uint8_t* record, const TNode& node) const {
  const TLikePattern& pattern = *patterns_[node.Left];
  // As the evaluator asks it: a pattern of "%" alone holds before the text is read; a NULL text
  // matches nothing else.
  bool holds;
  if (pattern.MatchesAnything()) {
    holds = true;
  } else if (record[node.Field.Offset] == 0) {
    holds = false;
  } else {
    const std::string_view text(reinterpret_cast<const char*>(record + node.Field.Offset + 1),
                                node.Field.DataSize);
    holds = node.Upper ? pattern.MatchesUpper(text) : pattern.Matches(text);
  }
  // Negation is applied last, to the NULL case too. A NULL text under NOT LIKE 'a%' gives false !=
  // true and passes; under NOT LIKE '%' it gives true != true and fails.
  return holds != node.Negated;
}

bool TNullTestFilter::ComparisonHolds(const uint8_t* record, const TNode& node) {
  const uint8_t* slot = record + node.Field.Offset;
  // The slot's first byte is 0 for NULL, and the value follows it. A null pointer hands that NULL
  // to the shared comparison rules instead of deciding it here.
  if (slot[0] == 0) return IntegerComparisonHolds(node.Operator, nullptr, node.Constant);
  const int64_t stored = LoadInteger(node.Field.DataType, slot + 1);
  return IntegerComparisonHolds(node.Operator, &stored, node.Constant);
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
    case TKind::Like:
      return LikeHolds(record, node);
    case TKind::Test:
    case TKind::Compare:
      break;
  }
  if (node.Kind == TKind::Compare) return ComparisonHolds(record, node);
  // With no buffer to fill, the call just reports whether the column is NULL. For IS NOT NULL,
  // WantsNull is false, so a stored value passes.
  return GetFieldValue(node.Field, record, nullptr) == node.WantsNull;
}

}  // namespace qdb
