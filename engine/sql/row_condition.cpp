#include "engine/sql/row_condition.h"

#include <cstdint>
#include <typeinfo>

#include "engine/base/unaligned.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/record_fields.h"
#include "engine/expr/expression_evaluator.h"
#include "engine/expr/value_access.h"
#include "engine/sql/data_query.h"
#include "engine/sql/source_table.h"

namespace qdb {

namespace {

bool IsAnd(const TExpToken& token) {
  return token.TokenType == etBINARY && token.TokenOperator == eoAND;
}

// The bytes of the row the terms read off, those the column fetch (CurrentRecordFieldValue)
// reads: the source table's current record.
const uint8_t* RowBytes(const TSourceTable& table) {
  return table.RecordBytes();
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
    if (SetUpLike(term, *node)) {
      // Read off the record as a null test is.
      anyNullTest = true;
      continue;
    }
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

bool TRowCondition::SetUpLike(TTerm& term, TExpToken& node) {
  if (node.TokenType != etEXTBINARY ||
      (node.TokenOperator != eoLIKE && node.TokenOperator != eoNOTLIKE))
    return false;
  const TExpToken* value = node.GetArgumentExpToken(0);
  const TExpToken* pattern = node.GetArgumentExpToken(1);
  const TExpToken* escape = node.GetArgumentExpToken(2);
  if (value == nullptr || pattern == nullptr || node.GetArgumentExpToken(3) != nullptr)
    return false;
  const bool upper = value->TokenType == etFUNC && value->TokenOperator == eoUPPER;
  if (upper) {
    if (value->GetArgumentExpToken(1) != nullptr) return false;
    value = value->GetArgumentExpToken(0);
    if (value == nullptr) return false;
  }
  // A constant text pattern and a constant escape character, as the evaluator reads them.
  if (value->TokenType != etFIELD || pattern->TokenType != etCONST ||
      pattern->DataType != kTypeString || pattern->IsNull ||
      (escape != nullptr && escape->TokenType != etCONST) || value->DataSource == nullptr ||
      typeid(*value->DataSource) != typeid(TSourceTable))
    return false;
  auto* table = static_cast<TSourceTable*>(value->DataSource);
  if (table->DataCursor == nullptr) return false;
  const TFieldDefinition* field = table->DataCursor->GetPhysicalFieldDefinition(value->FieldNumber);
  // A narrow text read from the record; anything else is fetched as the evaluator fetches it.
  if (field == nullptr || field->DataType != kTypeString || field->SubType == kSubTypeWideChar ||
      value->DataType != kTypeString)
    return false;
  term.Table = table;
  term.HasField = true;
  term.Field = *field;
  term.LikeTest = true;
  term.Negated = node.TokenOperator == eoNOTLIKE;
  term.Upper = upper;
  term.PatternText = std::string(TokenText(*pattern));
  term.Escape = escape != nullptr ? static_cast<char>(escape->Value()[0]) : '\0';
  return true;
}

bool TRowCondition::LikeHolds(TTerm& term, int32_t localeID) {
  const TSourceTable& table = *term.Table;
  // As the evaluator asks it: a pattern of "%" alone holds before the text is read; a NULL text
  // (no record to read included) matches nothing else.
  if (table.DataCursor == nullptr || table.CurRecordBuffer.empty()) {
    if (!term.Pattern) term.Pattern = SharedLikePattern(localeID, term.PatternText, term.Escape);
    return term.Pattern->MatchesAnything() != term.Negated;
  }
  return LikeHoldsOn(term, RowBytes(table), localeID);
}

bool TRowCondition::LikeHoldsOn(TTerm& term, const uint8_t* record, int32_t localeID) {
  if (!term.Pattern) term.Pattern = SharedLikePattern(localeID, term.PatternText, term.Escape);
  const TLikePattern& pattern = *term.Pattern;
  bool holds;
  if (pattern.MatchesAnything()) {
    holds = true;
  } else if (GetFieldValue(term.Field, record, nullptr)) {
    holds = false;
  } else {
    const std::string_view text(reinterpret_cast<const char*>(record + term.Field.Offset + 1),
                                term.Field.DataSize);
    holds = term.Upper ? pattern.MatchesUpper(text) : pattern.Matches(text);
  }
  return holds != term.Negated;
}

bool TRowCondition::AnsweredFromRecordOf(const TExpToken* condition,
                                         const TSourceTable& table) const {
  if (condition == nullptr) return true;
  if (condition != condition_ || terms_.empty() || table.DataCursor == nullptr ||
      table.CurRecordBuffer.empty())
    return false;
  for (const TTerm& term : terms_)
    if ((!term.LikeTest && !term.NullTest) || term.Table != &table || !term.HasField ||
        term.Field.FieldNum == kRecordIDFieldNum || term.Field.FieldNum == kRecordHashFieldNum)
      return false;
  return true;
}

bool TRowCondition::Holds(TDataQuery& query, TExpToken* condition) {
  if (condition == nullptr) return true;
  if (condition != condition_ || terms_.empty()) return EvaluatesTrue(query, *condition);
  for (TTerm& term : terms_) {
    bool holds;
    if (term.LikeTest) {
      holds = LikeHolds(term, query.LocaleID);
    } else if (term.NullTest) {
      const TSourceTable& table = *term.Table;
      // As the column's fetch reads it: NULL without a record or a field to read.
      const bool null = table.DataCursor == nullptr || table.CurRecordBuffer.empty() ||
                        !term.HasField ||
                        GetFieldValue(term.Field, RowBytes(table), nullptr);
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
