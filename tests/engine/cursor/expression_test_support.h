// Expressions over a cursor's fields for the tests of computed fields: parsed as SQL text and
// verified with the columns resolved against the cursor's fields.
#pragma once

#include <string>

#include "engine/base/error_codes.h"
#include "engine/cursor/data_cursor.h"
#include "engine/expr/expression_parser.h"
#include "engine/expr/expression_verifier.h"
#include "platform/rtl/string_utils.h"

namespace qdb::cursor_testing {

// Resolves a column of an expression against the cursor's fields.
inline bool ResolveCursorField(void* clientData, TExpToken& token) {
  auto& cursor = *static_cast<TDataCursor*>(clientData);
  for (uint16_t position = 1; position <= cursor.FieldCount(); ++position) {
    const TFieldDefinition& field = cursor.GetFieldDefinition(position);
    if (!SameText(field.FieldName, token.FieldName)) continue;
    token.FieldNumber = field.FieldNum;
    token.DataType = field.DataType;
    token.SubType = field.SubType;
    token.SetDataSize(field.DataSize);
    token.DataDecimals = field.DataDecimals;
    return true;
  }
  return false;
}

inline TExpTokenPtr CursorExpression(TDataCursor& cursor, const std::string& text) {
  TExpressionParser parser;
  parser.ErrorCode = QDB_SQLPARSE;
  parser.ErrorContext = "SQL statement";
  parser.SetExpression(text);
  parser.NextToken();
  TExpTokenPtr tree = parser.ParseExpression1({pmAllowExtPredicates});
  TExpressionVerifier verifier;
  verifier.ErrorCode = QDB_SQLPARSE;
  verifier.ErrorContext = "SQL statement";
  verifier.SetFieldCallback(&cursor, ResolveCursorField);
  verifier.VerifyExpression(*tree, false, true);
  return tree;
}

}  // namespace qdb::cursor_testing
