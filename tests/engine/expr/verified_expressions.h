// Expressions from text for the evaluation tests: parsed and verified as an SQL statement does,
// over a small table of typed columns whose values a test sets through FieldValues.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "engine/expr/expression_parser.h"
#include "engine/expr/expression_verifier.h"
#include "engine/expr/value_size_limit.h"
#include "tests/engine/expr/expr_test_util.h"
#include "tests/engine/expr/value_tokens.h"

namespace qdb::test {

struct ColumnType {
  uint8_t Type, SubType;
  int32_t Size;
  uint8_t Decimals;
};

inline const std::map<std::string, ColumnType>& TestColumns() {
  static const std::map<std::string, ColumnType> columns = {
      {"Name", {kTypeString, 0, 21, 0}},
      {"Code", {kTypeString, kSubTypeFixedChar, 6, 0}},
      {"Qty", {kTypeInteger, 0, 4, 0}},
      {"Small", {kTypeSmallInt, 0, 2, 0}},
      {"Wrd", {kTypeWord, 0, 2, 0}},
      {"Big", {kTypeLargeInt, 0, 8, 0}},
      {"Price", {kTypeFloat, 0, 8, 0}},
      {"Amount", {kTypeBcd, 0, 34, 2}},
      {"Active", {kTypeBoolean, 0, 2, 0}},
      {"Day", {kTypeDate, 0, 4, 0}},
      {"At", {kTypeTime, 0, 4, 0}},
      {"Stamp", {kTypeTimeStamp, 0, 8, 0}},
      {"Notes", {kTypeBlob, kSubTypeMemo, 8, 0}},
  };
  return columns;
}

inline bool ResolveTestColumn(void*, TExpToken& field) {
  const auto found = TestColumns().find(field.FieldName);
  if (found == TestColumns().end()) return false;
  field.FieldNumber = static_cast<uint16_t>(std::distance(TestColumns().begin(), found) + 1);
  field.DataType = found->second.Type;
  field.SubType = found->second.SubType;
  field.SetDataSize(found->second.Size);
  field.DataDecimals = found->second.Decimals;
  return true;
}

// Parses and verifies `text` as a select-list expression of an SQL statement.
inline TExpTokenPtr VerifiedExpression(const std::string& text) {
  TExpressionParser parser;
  parser.ErrorCode = kSqlError;
  parser.ErrorContext = "SQL statement";
  TExpTokenPtr tree = ParseText(parser, text, AllOptions());
  TExpressionVerifier verifier;
  verifier.ErrorCode = kSqlError;
  verifier.ErrorContext = "SQL statement";
  verifier.SetFieldCallback(nullptr, ResolveTestColumn);
  verifier.VerifyExpression(*tree, false, true);
  return tree;
}

// A column value for FieldValues, typed as the test table declares it.
inline TExpTokenPtr ColumnValue(const std::string& column, const std::string& text) {
  const ColumnType& type = TestColumns().at(column);
  TExpTokenPtr value = Const(type.Type, text, type.Decimals);
  value->SubType = type.SubType;
  if (type.Type == kTypeBlob) value->SetDataSize(static_cast<int32_t>(text.size()) + 1);
  return value;
}

// A record of the test table as its columns' names and values' texts; a column left out is NULL.
struct NamedValue {
  const char* Name;
  const char* Value;
};
using NamedRecord = std::vector<NamedValue>;

// The field values of such a record, typed as the test table declares them.
inline FieldValues RecordValues(const NamedRecord& record) {
  FieldValues fields;
  for (const NamedValue& column : record)
    fields.Set(column.Name, ColumnValue(column.Name, column.Value));
  return fields;
}

// The rendered value of an expression evaluated against `fields` (none: every column NULL).
inline std::string ValueOf(const std::string& text, FieldValues* fields = nullptr) {
  FieldValues none;
  TExpTokenPtr tree = VerifiedExpression(text);
  return EvaluateText(*tree, fields != nullptr ? fields : &none);
}

struct ExpressionCase {
  const char* Expression;
  const char* Expected;
};

inline void ExpectValues(std::initializer_list<ExpressionCase> cases,
                         FieldValues* fields = nullptr) {
  for (const ExpressionCase& c : cases)
    EXPECT_EQ(ValueOf(c.Expression, fields), c.Expected) << c.Expression;
}

// Every node of a tree, depth first.
inline void ForEachToken(const TExpToken* token,
                         const std::function<void(const TExpToken&)>& visit) {
  if (token == nullptr) return;
  visit(*token);
  ForEachToken(token->Left(), visit);
  ForEachToken(token->Right(), visit);
  for (int32_t i = 0; i < token->ArgumentCount(); ++i)
    ForEachToken(token->GetArgumentExpToken(i), visit);
}

// No node declares, or holds, a value beyond the ceiling of computed values.
inline bool WithinCeiling(const TExpToken& tree) {
  bool within = true;
  ForEachToken(&tree, [&](const TExpToken& token) {
    within = within && token.DataSize() >= 0 && token.DataSize() <= kMaxComputedValueSize &&
             token.ValueBufferSize() <= kMaxComputedValueSize;
  });
  return within;
}

// The rendered value of an evaluation, or the kind of error it raised: the engine's, or the
// platform's floating-point error. Anything else leaves the test.
inline std::string EvaluationOutcome(TExpToken& tree, FieldValues& fields) {
  try {
    return EvaluateText(tree, &fields);
  } catch (const EQDBEngineError& e) {
    return "engine error " + std::to_string(e.ErrorCode());
  } catch (const EMathError&) {
    return "math error";
  }
}

}  // namespace qdb::test
