// Filling a result row: the expression columns evaluated over the source tables' current rows.
#include <algorithm>
#include <vector>

#include "engine/base/field_definition.h"
#include "engine/cursor/data_cursor.h"
#include "engine/expr/expression_evaluator.h"
#include "engine/sql/data_query.h"

namespace qdb {

namespace {

// A result column holds at most this many bytes of a value.
constexpr int32_t kMaxResultValueSize = 512;

}  // namespace

void TDataQuery::CalculateExpressions(uint8_t* resultRecord) {
  std::vector<uint8_t> value(kMaxResultValueSize + 1);
  for (const auto& field : ResultFields) {
    if (!field->IsExpression || field->IsAggregateExpression || field->CalculationType != rcNone ||
        !field->ExpressionTokens)
      continue;
    TExpToken& tokens = *field->ExpressionTokens;
    EvaluateExpression(tokens, nullptr, this, CurrentRecordFieldValue, LocaleID);
    if (field->ResultDataType == kTypeBlob) {
      PutResultBlob(field->ResultNum, resultRecord, tokens);
      continue;
    }
    if (tokens.IsNull) {
      ResultTable->PutField(field->ResultNum, resultRecord, nullptr, false, false);
      continue;
    }
    // The last byte stays zero, so that a text cut at the limit is still terminated.
    std::fill(value.begin(), value.end(), 0);
    const int32_t size = std::min(tokens.DataSize(), kMaxResultValueSize);
    std::copy_n(tokens.Value(), std::max(size, 0), value.begin());
    ResultTable->PutField(field->ResultNum, resultRecord, value.data(), false, false);
  }
}

}  // namespace qdb
