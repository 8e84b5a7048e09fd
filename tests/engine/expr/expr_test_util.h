// Helpers shared by the expression tests: parsing a text as a filter or SQL owner would, catching
// the engine error a call raises, and a structural dump of a tree.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/expr/exp_token.h"
#include "engine/expr/expression_parser.h"

namespace qdb::test {

constexpr uint16_t kFilterError = QDB_INVALIDFILTER;
constexpr uint16_t kSqlError = QDB_SQLPARSE;

// Everything SQL allows in a select list.
inline TParseOptions AllOptions() {
  return {pmAllowAggregates, pmAllowAllFields,  pmAllowExtPredicates,
          pmAllowParameters, pmAllowSubSelects, pmAllowTableQualifier};
}
inline TParseOptions FilterOptions() {
  return {pmAllowExtPredicates};
}

// Sets a parser or scanner up as a cursor does for a filter.
inline void SetUpAsFilter(TExpressionErrorSettings& parser) {
  parser.ErrorCode = kFilterError;
  parser.ErrorDBName = "Biblioteca";
  parser.ErrorTableName = "T09_ACER";
  parser.ErrorContext = "filter expression";
}

struct TSeenError {
  bool raised = false;
  uint16_t code = 0;
  std::string message;
  int32_t line = 0;
  int32_t column = 0;
};

inline TSeenError CatchEngineError(const std::function<void()>& action) {
  try {
    action();
  } catch (const EQDBEngineError& e) {
    return {true, e.ErrorCode(), e.ErrorMessage(), e.ErrorLine(), e.ErrorColumn()};
  }
  return {};
}

// Checks a caught filter error against the expected message and position.
inline void ExpectFilterError(const TSeenError& seen, const std::string& message, int32_t line,
                              int32_t column, const std::string& label) {
  EXPECT_TRUE(seen.raised) << label;
  EXPECT_EQ(seen.code, kFilterError) << label;
  EXPECT_EQ(seen.message, message) << label;
  EXPECT_EQ(seen.line, line) << label;
  EXPECT_EQ(seen.column, column) << label;
}

// Parses a whole text at level 1 and checks that nothing is left over.
inline TExpTokenPtr ParseText(TExpressionParser& parser, const std::string& text,
                              TParseOptions options) {
  parser.SetExpression(text);
  parser.NextToken();
  TExpTokenPtr tree = parser.ParseExpression1(options);
  EXPECT_EQ(parser.Token(), TExpressionParser::tkEnd) << "left over in: " << text;
  return tree;
}

// "(OR a (AND b c))": operators by name, columns by [alias.]name, constants by literal.
inline const char* OperatorName(TExpOperator op) {
  // clang-format off
  static const char* const kNames[] = {
      "NOTDEFINED", "ISBLANK", "NOTBLANK", "EQ", "NE", "GT", "LT", "GE", "LE", "NOT", "AND", "OR",
      "TUPLE", "FIELD", "CONST", "MINUS", "PLUS", "ADD", "SUB", "MUL", "DIV", "SUM", "RUNSUM",
      "COUNT", "MIN", "MAX", "AVG", "STDDEV", "LIKE", "IN", "SUBIN", "UPPER", "LOWER", "BETWEEN",
      "NOTBETWEEN", "NOTLIKE", "NOTIN", "NOTSUBIN", "SUBSTRING", "REPLACE", "POS", "OCCURS",
      "TRIMLEADING", "TRIMTRAILING", "TRIMBOTH", "LENGTH", "LEFT", "RIGHT", "REPEAT", "CONCAT",
      "CAST", "EXTRACTYEAR", "EXTRACTMONTH", "EXTRACTWEEK", "EXTRACTDAY", "EXTRACTDAYOFWEEK",
      "EXTRACTDAYOFYEAR", "EXTRACTHOUR", "EXTRACTMINUTE", "EXTRACTSECOND", "EXTRACTMSECOND",
      "MSECSYEARS", "MSECSDAYS", "MSECSHOURS", "MSECSMINS", "MSECSSECS", "MSECSMSECS", "IF",
      "COALESCE", "IFNULL", "ABS", "ROUND", "MOD", "ACOS", "ASIN", "ATAN", "ATAN2", "CEILING",
      "COS", "COT", "DEGREES", "EXP", "FLOOR", "LOG", "LOG10", "PI", "POWER", "RADIANS", "RAND",
      "SIGN", "SIN", "SQRT", "TAN", "TRUNCATE", "TEXTSEARCH", "TEXTOCCURS", "LASTAUTOINC",
      "IDENTCURRENT", "CUSTOMFUNC", "CURDATE", "CURTIME", "CURTIMESTAMP", "CURGUID", "SUBEXISTS",
      "NOTSUBEXISTS", "NULLIF", "CASE", "CASEOPTION", "CASERESULT", "LIST",
  };
  // clang-format on
  static_assert(std::size(kNames) == 110);
  return kNames[op];
}

inline std::string DumpTree(const TExpToken* token) {
  if (token == nullptr) return "nil";
  switch (token->TokenType) {
    case etFIELD:
      return token->SourceAlias.empty() ? token->FieldName
                                        : token->SourceAlias + "." + token->FieldName;
    case etCONST:
      return token->TokenLiteral.empty() ? "NULL" : token->TokenLiteral;
    case etUNARY:
      return std::string("(") + OperatorName(token->TokenOperator) + " " + DumpTree(token->Left()) +
             ")";
    case etBINARY:
    case etCOMPARE:
      return std::string("(") + OperatorName(token->TokenOperator) + " " + DumpTree(token->Left()) +
             " " + DumpTree(token->Right()) + ")";
    default: {
      std::string text = std::string("(") + OperatorName(token->TokenOperator);
      for (int32_t i = 0; i < token->ArgumentCount(); ++i)
        text += " " + DumpTree(token->GetArgumentExpToken(i));
      return text + ")";
    }
  }
}

}  // namespace qdb::test
