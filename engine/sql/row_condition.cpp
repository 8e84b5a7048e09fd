#include "engine/sql/row_condition.h"

#include <cstdint>
#include <typeinfo>

#include "engine/base/unaligned.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/record_fields.h"
#include "engine/expr/expression_evaluator.h"
#include "engine/sql/data_query.h"
#include "engine/sql/source_table.h"

namespace qdb {

namespace {

bool IsAnd(const TExpToken& token) {
  return token.TokenType == etBINARY && token.TokenOperator == eoAND;
}

// The whole condition through the evaluator, true when its value is.
bool EvaluatesTrue(TDataQuery& query, TExpToken& condition) {
  EvaluateExpression(condition, nullptr, &query, TDataQuery::CurrentRecordFieldValue,
                     query.LocaleID);
  return !condition.IsNull && condition.Value()[0] != 0;
}

}  // namespace

void TRowCondition::Prepare(TExpToken* condition) {
  condition_ = condition;
  terms_.clear();
  if (condition == nullptr) return;
  // The terms of the AND tree, left to right as the evaluator asks them.
  std::vector<TExpToken*> pending{condition};
  bool anyNullTest = false;
  while (!pending.empty()) {
    TExpToken* node = pending.back();
    pending.pop_back();
    if (IsAnd(*node)) {
      if (!node->LeftExpToken || !node->RightExpToken) {
        // A damaged tree: the evaluator raises what it raises.
        terms_.clear();
        return;
      }
      pending.push_back(node->Right());
      pending.push_back(node->Left());
      continue;
    }
    TTerm& term = terms_.emplace_back();
    term.Token = node;
    const TExpToken* column = node->Left();
    const TExpToken* value = node->Right();
    if ((node->TokenType != etBINARY && node->TokenType != etCOMPARE) ||
        (node->TokenOperator != eoEQ && node->TokenOperator != eoNE) || column == nullptr ||
        value == nullptr || column->TokenType != etFIELD || value->TokenType != etCONST ||
        !value->IsNull || column->DataSource == nullptr ||
        typeid(*column->DataSource) != typeid(TSourceTable))
      continue;
    auto* table = static_cast<TSourceTable*>(column->DataSource);
    if (table->DataCursor == nullptr) continue;
    const TFieldDefinition* field = table->DataCursor->GetPhysicalFieldDefinition(column->FieldNumber);
    // A BLOB's value is read through its cursor, which decides whether it is NULL.
    if (field != nullptr && field->DataType == kTypeBlob) continue;
    term.Table = table;
    term.HasField = field != nullptr;
    if (field != nullptr) term.Field = *field;
    term.WantsNull = node->TokenOperator == eoEQ;
    term.NullTest = true;
    anyNullTest = true;
  }
  if (!anyNullTest) terms_.clear();
}

bool TRowCondition::Holds(TDataQuery& query, TExpToken* condition) {
  if (condition == nullptr) return true;
  if (condition != condition_ || terms_.empty()) return EvaluatesTrue(query, *condition);
  for (const TTerm& term : terms_) {
    bool holds;
    if (term.NullTest) {
      const TSourceTable& table = *term.Table;
      // As the column's fetch reads it: NULL without a record or a field to read.
      const bool null = table.DataCursor == nullptr || table.CurRecordBuffer.empty() ||
                        !term.HasField ||
                        GetFieldValue(term.Field, table.RecordBytes(), nullptr);
      holds = null == term.WantsNull;
    } else {
      TExpToken& token = *term.Token;
      EvaluateExpression(token, nullptr, &query, TDataQuery::CurrentRecordFieldValue,
                         query.LocaleID);
      // Within AND a term counts by its Boolean value.
      holds = LoadValue<uint16_t>(static_cast<const TExpToken&>(token).Value()) != 0;
    }
    if (!holds) return false;
  }
  return true;
}

}  // namespace qdb
