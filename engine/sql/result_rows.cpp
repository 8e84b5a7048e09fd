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
  for (const auto& field : ResultFields) {
    if (!field->IsExpression || field->IsAggregateExpression || field->CalculationType != rcNone ||
        !field->ExpressionTokens)
      continue;
    TExpToken& tokens = *field->ExpressionTokens;
    EvaluateExpression(tokens, nullptr, this, CurrentRecordFieldValue, LocaleID);
    PutColumnValue(*field, resultRecord, tokens);
  }
}

void TDataQuery::PutColumnValue(const TResultField& field, uint8_t* resultRecord,
                                const TExpToken& value) {
  if (field.ResultDataType == kTypeBlob) {
    PutResultBlob(field.ResultNum, resultRecord, value);
    return;
  }
  if (value.IsNull) {
    ResultTable->PutField(field.ResultNum, resultRecord, nullptr, false, false);
    return;
  }
  // The last byte stays zero, so that a text cut at the limit is still terminated. The buffer is
  // kept between values; it is zeroed again for each.
  std::vector<uint8_t>& bytes = columnValueBuffer_;
  bytes.assign(kMaxResultValueSize + 1, 0);
  const int32_t size = std::min(value.DataSize(), kMaxResultValueSize);
  std::copy_n(value.Value(), std::max(size, 0), bytes.begin());
  ResultTable->PutField(field.ResultNum, resultRecord, bytes.data(), false, false);
}

}  // namespace qdb
