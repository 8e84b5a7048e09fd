// The grammar half of TExpressionParser: a recursive descent over eight precedence levels that
// turns tokens into a TExpToken tree.
//
// Options pass down unchanged to the leftmost operand of every level; every other operand (right
// operands, operands of unary operators, function arguments, parenthesised expressions) is parsed
// without pmAllowAllFields, so "*" stands only as a whole expression or inside COUNT. Nodes are
// made at the saved token, so they carry its literal and position. Subtrees are held by
// unique_ptr: a failure anywhere frees what was built.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/base/canonical_text.h"
#include "engine/base/field_definition.h"
#include "engine/base/field_type_rules.h"
#include "engine/base/path_routines.h"
#include "engine/expr/custom_functions.h"
#include "engine/expr/expr_names.h"
#include "engine/expr/expression_host.h"
#include "engine/expr/expression_parser.h"
#include "engine/expr/expression_tree.h"
#include "engine/storage/data_engine.h"
#include "platform/rtl/text_trim.h"

namespace qdb {

namespace {

TParseOptions NoAllFields(TParseOptions options) { return options.Without(pmAllowAllFields); }

std::string TrimBlanks(const std::string& text) { return std::string(Trim(text)); }

template <typename T>
void StoreValue(TExpToken& token, uint8_t dataType, T value) {
  token.DataType = dataType;
  token.SetDataSize(sizeof(T));
  std::memcpy(token.Value(), &value, sizeof(T));
}

// How a built-in function's arguments are written.
enum class TArgForm : uint8_t {
  kOne,          // F(a)
  kTwo,          // F(a SEP b), SEP a keyword or a comma
  kCommaPair,    // F(a, b)
  kSubstring,    // SUBSTRING(s FROM start [FOR length])
  kReplace,      // REPLACE(search WITH replacement IN s)
  kOptionalTo,   // ROUND(n [TO places])
  kNone,         // PI, CURRENT_DATE: "()" optional
  kRand,         // RAND, RAND(), RAND(n), RAND(RANGE n)
  kCast,         // CAST(x AS type)
  kTrim,         // TRIM(LEADING c FROM s)
  kBlankTrim,    // ALLTRIM(s): TRIM with a blank as the character
  kExtract,      // EXTRACT(part FROM x)
  kCondition,    // IF(c THEN a ELSE b), IFNULL(x THEN a ELSE b)
  kNullIf,       // NULLIF(a, b)
  kCase,         // CASE ... END
  kCoalesce,     // COALESCE(a, b, ...)
  kInColumn,     // TEXTSEARCH(words IN column)
  kTable,        // LASTAUTOINC(table)
};

struct TBuiltInFunction {
  const char* name;
  TExpOperator op;
  TArgForm form;
  uint8_t dataType;   // preset; the verifier's is final
  int32_t dataSize;   // preset, 0 for none
  const char* separator;
  const char* missing;
};

// In lookup order.
constexpr TBuiltInFunction kBuiltInFunctions[] = {
    {"LOWER", eoLOWER, TArgForm::kOne, 1, 0, nullptr, nullptr},
    {"LCASE", eoLOWER, TArgForm::kOne, 1, 0, nullptr, nullptr},
    {"UPPER", eoUPPER, TArgForm::kOne, 1, 0, nullptr, nullptr},
    {"UCASE", eoUPPER, TArgForm::kOne, 1, 0, nullptr, nullptr},
    {"LEFT", eoLEFT, TArgForm::kTwo, 1, 0, "FOR", "FOR or ,"},
    {"RIGHT", eoRIGHT, TArgForm::kTwo, 1, 0, "FOR", "FOR or ,"},
    {"REPEAT", eoREPEAT, TArgForm::kTwo, 1, 0, "FOR", "FOR or ,"},
    {"CONCAT", eoCONCAT, TArgForm::kTwo, 1, 0, "WITH", "WITH or ,"},
    {"LENGTH", eoLENGTH, TArgForm::kOne, 6, 4, nullptr, nullptr},
    {"SUBSTRING", eoSUBSTRING, TArgForm::kSubstring, 1, 0, nullptr, nullptr},
    {"REPLACE", eoREPLACE, TArgForm::kReplace, 1, 0, nullptr, nullptr},
    {"POS", eoPOS, TArgForm::kTwo, 6, 4, "IN", "IN or ,"},
    {"POSITION", eoPOS, TArgForm::kTwo, 6, 4, "IN", "IN or ,"},
    {"OCCURS", eoOCCURS, TArgForm::kTwo, 6, 4, "IN", "IN or ,"},
    {"CAST", eoCAST, TArgForm::kCast, 0, 0, nullptr, nullptr},
    {"TRIM", eoTRIMBOTH, TArgForm::kTrim, 1, 0, nullptr, nullptr},
    {"ALLTRIM", eoTRIMBOTH, TArgForm::kBlankTrim, 1, 0, nullptr, nullptr},
    {"LTRIM", eoTRIMLEADING, TArgForm::kBlankTrim, 1, 0, nullptr, nullptr},
    {"RTRIM", eoTRIMTRAILING, TArgForm::kBlankTrim, 1, 0, nullptr, nullptr},
    {"EXTRACT", eoEXTRACTYEAR, TArgForm::kExtract, 6, 4, nullptr, nullptr},
    {"YEARSFROMMSECS", eoMSECSYEARS, TArgForm::kOne, 6, 4, nullptr, nullptr},
    {"DAYSFROMMSECS", eoMSECSDAYS, TArgForm::kOne, 6, 4, nullptr, nullptr},
    {"HOURSFROMMSECS", eoMSECSHOURS, TArgForm::kOne, 6, 4, nullptr, nullptr},
    {"MINSFROMMSECS", eoMSECSMINS, TArgForm::kOne, 6, 4, nullptr, nullptr},
    {"SECSFROMMSECS", eoMSECSSECS, TArgForm::kOne, 6, 4, nullptr, nullptr},
    {"MSECSFROMMSECS", eoMSECSMSECS, TArgForm::kOne, 6, 4, nullptr, nullptr},
    {"ABS", eoABS, TArgForm::kOne, 0, 0, nullptr, nullptr},
    {"ROUND", eoROUND, TArgForm::kOptionalTo, 0, 0, nullptr, nullptr},
    {"MOD", eoMOD, TArgForm::kCommaPair, 0, 0, nullptr, nullptr},
    {"ACOS", eoACOS, TArgForm::kOne, 7, 8, nullptr, nullptr},
    {"ASIN", eoASIN, TArgForm::kOne, 7, 8, nullptr, nullptr},
    {"ATAN", eoATAN, TArgForm::kOne, 7, 8, nullptr, nullptr},
    {"ATAN2", eoATAN2, TArgForm::kCommaPair, 7, 8, nullptr, nullptr},
    {"CEILING", eoCEILING, TArgForm::kOne, 18, 8, nullptr, nullptr},
    {"CEIL", eoCEILING, TArgForm::kOne, 18, 8, nullptr, nullptr},
    {"COS", eoCOS, TArgForm::kOne, 7, 8, nullptr, nullptr},
    {"COT", eoCOT, TArgForm::kOne, 7, 8, nullptr, nullptr},
    {"DEGREES", eoDEGREES, TArgForm::kOne, 7, 8, nullptr, nullptr},
    {"EXP", eoEXP, TArgForm::kOne, 7, 8, nullptr, nullptr},
    {"FLOOR", eoFLOOR, TArgForm::kOne, 18, 8, nullptr, nullptr},
    {"LOG", eoLOG, TArgForm::kOne, 7, 8, nullptr, nullptr},
    {"LOG10", eoLOG10, TArgForm::kOne, 7, 8, nullptr, nullptr},
    {"PI", eoPI, TArgForm::kNone, 7, 8, nullptr, nullptr},
    {"POWER", eoPOWER, TArgForm::kTwo, 7, 8, "TO", "TO or ,"},
    {"RADIANS", eoRADIANS, TArgForm::kOne, 7, 8, nullptr, nullptr},
    {"RAND", eoRAND, TArgForm::kRand, 7, 8, nullptr, nullptr},
    {"SIGN", eoSIGN, TArgForm::kOne, 6, 4, nullptr, nullptr},
    {"SIN", eoSIN, TArgForm::kOne, 7, 8, nullptr, nullptr},
    {"SQRT", eoSQRT, TArgForm::kOne, 7, 8, nullptr, nullptr},
    {"TAN", eoTAN, TArgForm::kOne, 7, 8, nullptr, nullptr},
    {"TRUNCATE", eoTRUNCATE, TArgForm::kOptionalTo, 0, 0, nullptr, nullptr},
    {"TRUNC", eoTRUNCATE, TArgForm::kOptionalTo, 0, 0, nullptr, nullptr},
    {"IF", eoIF, TArgForm::kCondition, 0, 0, nullptr, nullptr},
    {"IFNULL", eoIFNULL, TArgForm::kCondition, 0, 0, nullptr, nullptr},
    {"NULLIF", eoNULLIF, TArgForm::kNullIf, 0, 0, nullptr, nullptr},
    {"CASE", eoCASE, TArgForm::kCase, 0, 0, nullptr, nullptr},
    {"COALESCE", eoCOALESCE, TArgForm::kCoalesce, 0, 0, nullptr, nullptr},
    {"TEXTSEARCH", eoTEXTSEARCH, TArgForm::kInColumn, 4, 0, nullptr, nullptr},
    {"TEXTOCCURS", eoTEXTOCCURS, TArgForm::kInColumn, 12, 0, nullptr, nullptr},
    {"LASTAUTOINC", eoLASTAUTOINC, TArgForm::kTable, 6, 4, nullptr, nullptr},
    {"IDENT_CURRENT", eoIDENTCURRENT, TArgForm::kTable, 6, 4, nullptr, nullptr},
    {"CURRENT_DATE", eoCURDATE, TArgForm::kNone, 2, 4, nullptr, nullptr},
    {"CURRENT_TIME", eoCURTIME, TArgForm::kNone, 10, 4, nullptr, nullptr},
    {"CURRENT_TIMESTAMP", eoCURTIMESTAMP, TArgForm::kNone, 11, 8, nullptr, nullptr},
    {"CURRENT_GUID", eoCURGUID, TArgForm::kNone, 1, 39, nullptr, nullptr},
};

constexpr const char* kExtractParts[] = {"YEAR",      "MONTH",     "WEEK",   "DAY",
                                         "DAYOFWEEK", "DAYOFYEAR", "HOUR",   "MINUTE",
                                         "SECOND",    "MSECOND"};

// SQL type names. kKeep leaves the subtype as it was.
constexpr int kKeep = -1;
enum class TTypeArgs : uint8_t { kNone, kIdentity, kPrecisionScale, kLength };
struct TSqlTypeName {
  const char* name;
  uint8_t dataType;
  int subType;
  TTypeArgs args;
};
constexpr TSqlTypeName kSqlTypeNames[] = {
    {"SMALLINT", kTypeSmallInt, kKeep, TTypeArgs::kNone},
    {"WORD", kTypeWord, kKeep, TTypeArgs::kNone},
    {"INTEGER", kTypeInteger, kKeep, TTypeArgs::kIdentity},
    {"INT", kTypeInteger, kKeep, TTypeArgs::kIdentity},
    {"LARGEINT", kTypeLargeInt, kKeep, TTypeArgs::kNone},
    {"AUTOINC", kTypeInteger, kSubTypeAutoInc, TTypeArgs::kNone},
    {"DECIMAL", kTypeBcd, kKeep, TTypeArgs::kPrecisionScale},
    {"NUMERIC", kTypeBcd, kKeep, TTypeArgs::kPrecisionScale},
    {"FLOAT", kTypeFloat, kKeep, TTypeArgs::kPrecisionScale},
    {"MONEY", kTypeFloat, kSubTypeMoney, TTypeArgs::kNone},
    {"CHARACTER", kTypeString, kSubTypeFixedChar, TTypeArgs::kLength},
    {"CHAR", kTypeString, kSubTypeFixedChar, TTypeArgs::kLength},
    {"VARCHAR", kTypeString, 0, TTypeArgs::kLength},
    {"WIDECHAR", kTypeString, kSubTypeWideChar, TTypeArgs::kLength},
    {"GUID", kTypeString, kSubTypeGuid, TTypeArgs::kNone},
    {"BYTES", kTypeBytes, kKeep, TTypeArgs::kLength},
    {"BINARY", kTypeBytes, kKeep, TTypeArgs::kLength},
    {"VARBYTES", kTypeVarBytes, kKeep, TTypeArgs::kLength},
    {"VARBINARY", kTypeVarBytes, kKeep, TTypeArgs::kLength},
    {"DATE", kTypeDate, kKeep, TTypeArgs::kNone},
    {"TIME", kTypeTime, kKeep, TTypeArgs::kNone},
    {"TIMESTAMP", kTypeTimeStamp, kKeep, TTypeArgs::kNone},
    {"BOOLEAN", kTypeBoolean, kKeep, TTypeArgs::kNone},
    {"BOOL", kTypeBoolean, kKeep, TTypeArgs::kNone},
    {"BIT", kTypeBoolean, kKeep, TTypeArgs::kNone},
    {"BLOB", kTypeBlob, 0, TTypeArgs::kNone},
    {"LONGVARBINARY", kTypeBlob, 0, TTypeArgs::kNone},
    {"LONGVARCHAR", kTypeBlob, kSubTypeMemo, TTypeArgs::kNone},
    {"MEMO", kTypeBlob, kSubTypeMemo, TTypeArgs::kNone},
    {"GRAPHIC", kTypeBlob, kSubTypeGraphic, TTypeArgs::kNone},
};

}  // namespace

TExpTokenPtr TExpressionParser::NewNode(TExpTokenType type, TExpOperator op,
                                        uint8_t dataType) const {
  TExpTokenPtr node = GetNewExpToken();
  node->TokenType = type;
  node->TokenOperator = op;
  node->DataType = dataType;
  return node;
}

void TExpressionParser::CheckNotAllFields(const TExpToken& operand) const {
  if (operand.TokenType == etFIELD && operand.FieldName == "*")
    RaiseAt("Invalid expression " + operand.TokenLiteral + " found " + " in " + ErrorContext,
            operand.Line, operand.Column);
}

// Level 1: OR.
TExpTokenPtr TExpressionParser::ParseExpression1(TParseOptions options) {
  TExpTokenPtr left = ParseExpression2(options);
  while (CheckTokenSymbol("OR")) {
    CheckNotAllFields(*left);
    MarkSaveToken();
    TExpTokenPtr node = NewNode(etBINARY, eoOR, kTypeBoolean);
    NextToken();
    node->LeftExpToken = std::move(left);
    node->RightExpToken = ParseExpression2(NoAllFields(options));
    left = std::move(node);
  }
  return left;
}

// Level 2: AND.
TExpTokenPtr TExpressionParser::ParseExpression2(TParseOptions options) {
  TExpTokenPtr left = ParseExpression3(options);
  while (CheckTokenSymbol("AND")) {
    CheckNotAllFields(*left);
    MarkSaveToken();
    TExpTokenPtr node = NewNode(etBINARY, eoAND, kTypeBoolean);
    NextToken();
    node->LeftExpToken = std::move(left);
    node->RightExpToken = ParseExpression3(NoAllFields(options));
    left = std::move(node);
  }
  return left;
}

// Level 3: one prefix NOT.
TExpTokenPtr TExpressionParser::ParseExpression3(TParseOptions options) {
  if (!CheckTokenSymbol("NOT")) return ParseExpression4(options);
  MarkSaveToken();
  TExpTokenPtr node = NewNode(etUNARY, eoNOT, kTypeBoolean);
  NextToken();
  node->LeftExpToken = ParseExpression4(NoAllFields(options));
  return node;
}

// Level 4: at most one comparison or predicate after the left operand. A second comparison
// (a = b = c) is left to the caller, which reports it.
TExpTokenPtr TExpressionParser::ParseExpression4(TParseOptions options) {
  TExpTokenPtr left = ParseExpression5(options);
  if (CheckToken('=') || CheckToken('<') || CheckToken('>'))
    return ParseComparison(std::move(left), options);
  if (CheckTokenSymbol("NOT")) return ParseNegatedPredicate(std::move(left), options);
  if (CheckTokenSymbol("IS")) return ParseIsNull(std::move(left), options);
  TExpOperator op = eoNOTDEFINED;
  if (CheckTokenSymbol("LIKE"))
    op = eoLIKE;
  else if (CheckTokenSymbol("BETWEEN"))
    op = eoBETWEEN;
  else if (CheckTokenSymbol("IN"))
    op = eoIN;
  else
    return left;
  CheckNotAllFields(*left);
  MarkSaveToken();
  if (!options.Has(pmAllowExtPredicates)) InvalidExpressionError(true);
  return ParsePredicate(std::move(left), op, options);
}

TExpTokenPtr TExpressionParser::ParseComparison(TExpTokenPtr left, TParseOptions options) {
  CheckNotAllFields(*left);
  MarkSaveToken();
  TExpTokenPtr node = NewNode(etBINARY, eoEQ, kTypeBoolean);
  const char first = token_;
  NextToken();
  TExpOperator op = eoEQ;
  bool pair = false;
  if (first == '<') {
    pair = CheckToken('>') || CheckToken('=');
    op = CheckToken('>') ? eoNE : CheckToken('=') ? eoLE : eoLT;
  } else if (first == '>') {
    pair = CheckToken('<') || CheckToken('=');
    op = CheckToken('<') ? eoNE : CheckToken('=') ? eoGE : eoGT;
  }
  if (pair) {
    node->TokenLiteral = SaveTokenLiteralString();
    NextToken();
  }
  node->TokenOperator = op;
  node->LeftExpToken = std::move(left);
  node->RightExpToken = ParseExpression5(NoAllFields(options));
  return node;
}

TExpTokenPtr TExpressionParser::ParseNegatedPredicate(TExpTokenPtr left, TParseOptions options) {
  CheckNotAllFields(*left);
  MarkSaveToken();
  if (!options.Has(pmAllowExtPredicates)) InvalidExpressionError(true);
  NextToken();
  TExpOperator op = eoNOTDEFINED;
  if (CheckTokenSymbol("LIKE"))
    op = eoNOTLIKE;
  else if (CheckTokenSymbol("BETWEEN"))
    op = eoNOTBETWEEN;
  else if (CheckTokenSymbol("IN"))
    op = eoNOTIN;
  else
    ExpectedExpressionError("expression", false);
  return ParsePredicate(std::move(left), op, options);
}

// The current token is the predicate's keyword, the saved token its first word (NOT or the
// keyword), so the node's literal covers "NOT LIKE" as written.
TExpTokenPtr TExpressionParser::ParsePredicate(TExpTokenPtr left, TExpOperator op,
                                               TParseOptions options) {
  TExpTokenPtr node = NewNode(etEXTBINARY, op, kTypeBoolean);
  NextToken();
  node->AddArgumentExpToken(std::move(left));
  const TParseOptions operandOptions = NoAllFields(options);
  switch (op) {
    case eoLIKE:
    case eoNOTLIKE:
      node->AddArgumentExpToken(ParseExpression5(operandOptions));
      if (CheckTokenSymbol("ESCAPE")) {
        NextToken();
        node->AddArgumentExpToken(ParseExpression8(operandOptions));
      }
      return node;
    case eoBETWEEN:
    case eoNOTBETWEEN:
      node->AddArgumentExpToken(ParseExpression5(operandOptions));
      ErrorIfNotSymbol("AND");
      NextToken();
      node->AddArgumentExpToken(ParseExpression5(operandOptions));
      return node;
    default:
      return ParseInList(std::move(node), options);
  }
}

TExpTokenPtr TExpressionParser::ParseInList(TExpTokenPtr node, TParseOptions options) {
  ErrorIfNotSkipToken('(');
  if (CheckTokenSymbol("SELECT")) {
    if (!options.Has(pmAllowSubSelects) || owner_ == nullptr) InvalidExpressionError(false);
    node->TokenOperator = node->TokenOperator == eoIN ? eoSUBIN : eoNOTSUBIN;
    MarkSaveToken();
    TExpTokenPtr column = NewNode(etFIELD, eoNOTDEFINED);
    TExpToken& subSelect = *column;
    node->AddArgumentExpToken(std::move(column));
    void* const outerContext = ObjectContext;
    void* const subQuery = owner_->NewSubQuery(outerContext);
    subSelect.SourceObject = subQuery;
    ObjectContext = subQuery;
    try {
      subSelect.TokenLiteral = owner_->ParseSubQuery(subQuery, *this);
    } catch (...) {
      ObjectContext = outerContext;
      throw;
    }
    ObjectContext = outerContext;
  } else {
    do {
      node->AddArgumentExpToken(ParseExpression5(NoAllFields(options)));
    } while (SkipToken(','));
  }
  ErrorIfNotSkipToken(')');
  return node;
}

TExpTokenPtr TExpressionParser::ParseIsNull(TExpTokenPtr left, TParseOptions options) {
  CheckNotAllFields(*left);
  MarkSaveToken();
  if (!options.Has(pmAllowExtPredicates)) InvalidExpressionError(true);
  NextToken();
  TExpOperator op = eoEQ;
  if (CheckTokenSymbol("NOT")) {
    NextToken();
    if (!CheckTokenSymbol("NULL")) ExpectedExpressionError("NULL", false);
    op = eoNE;
  } else if (!CheckTokenSymbol("NULL")) {
    ExpectedExpressionError("NULL or NOT", false);
  }
  TExpTokenPtr node = NewNode(etBINARY, op, kTypeBoolean);
  TExpTokenPtr null = NewNode(etCONST, eoNOTDEFINED);
  null->TokenLiteral.clear();
  null->IsNull = true;
  NextToken();
  node->LeftExpToken = std::move(left);
  node->RightExpToken = std::move(null);
  return node;
}

// Level 5: +, - and the concatenation bars.
TExpTokenPtr TExpressionParser::ParseExpression5(TParseOptions options) {
  TExpTokenPtr left = ParseExpression6(options);
  for (;;) {
    TExpOperator op;
    if (CheckToken('+'))
      op = eoADD;
    else if (CheckToken('-'))
      op = eoSUB;
    else if (CheckToken('|'))
      op = eoADD;
    else
      return left;
    CheckNotAllFields(*left);
    MarkSaveToken();
    if (CheckToken('|')) {
      NextToken();
      ErrorIfNotToken('|');
    }
    TExpTokenPtr node = NewNode(etBINARY, op, left->DataType);
    NextToken();
    node->LeftExpToken = std::move(left);
    node->RightExpToken = ParseExpression6(NoAllFields(options));
    left = std::move(node);
  }
}

// Level 6: *, / and MOD.
TExpTokenPtr TExpressionParser::ParseExpression6(TParseOptions options) {
  TExpTokenPtr left = ParseExpression7(options);
  for (;;) {
    TExpOperator op;
    if (CheckToken('*'))
      op = eoMUL;
    else if (CheckToken('/'))
      op = eoDIV;
    else if (CheckTokenSymbol("MOD"))
      op = eoMOD;
    else
      return left;
    CheckNotAllFields(*left);
    MarkSaveToken();
    TExpTokenPtr node = NewNode(etBINARY, op, left->DataType);
    NextToken();
    node->LeftExpToken = std::move(left);
    node->RightExpToken = ParseExpression7(NoAllFields(options));
    left = std::move(node);
  }
}

// Level 7: one prefix sign. The node's literal is the sign followed by the operand's literal.
TExpTokenPtr TExpressionParser::ParseExpression7(TParseOptions options) {
  if (!CheckToken('+') && !CheckToken('-')) return ParseExpression8(options);
  MarkSaveToken();
  TExpTokenPtr node = NewNode(etUNARY, CheckToken('-') ? eoMINUS : eoPLUS);
  NextToken();
  TExpTokenPtr operand = ParseExpression8(NoAllFields(options));
  node->TokenLiteral += operand->TokenLiteral;
  node->DataType = operand->DataType;
  node->LeftExpToken = std::move(operand);
  return node;
}

// Level 8: primaries.
TExpTokenPtr TExpressionParser::ParseExpression8(TParseOptions options) {
  switch (token_) {
    case tkSymbol:
      return ParseIdentifier(options);
    case tkBracketName:
    case tkQuotedName:
      return ParseColumn(options);
    case tkString:
      return ParseStringConstant();
    case tkCharCode:
      return ParseCharCodeConstant();
    case tkInteger:
    case tkFloat:
      return ParseNumberConstant();
    case '(': {
      NextToken();
      TExpTokenPtr inner = ParseExpression1(NoAllFields(options));
      ErrorIfNotSkipToken(')');
      return inner;
    }
    case '*': {
      MarkSaveToken();
      if (!options.Has(pmAllowAllFields)) InvalidExpressionError(true);
      TExpTokenPtr node = NewNode(etFIELD, eoNOTDEFINED);
      node->FieldName = "*";
      NextToken();
      return node;
    }
    case '?':
      return ParseParameter(options);
    default:
      ExpectedExpressionError("expression", false);
  }
}

TExpTokenPtr TExpressionParser::ParseIdentifier(TParseOptions options) {
  const std::string name = TokenLiteralString();
  const TExpOperator aggregate = AggregateOperatorByName(name);
  if (aggregate != eoNOTDEFINED) return ParseAggregate(aggregate, options);
  bool found = false;
  TExpTokenPtr function = ParseBuiltInFunction(options, found);
  if (found) return function;
  if (SameKeyword(name, "TRUE") || SameKeyword(name, "FALSE")) {
    MarkSaveToken();
    TExpTokenPtr node = NewNode(etCONST, eoNOTDEFINED);
    StoreValue<int16_t>(*node, kTypeBoolean, SameKeyword(name, "TRUE") ? 1 : 0);
    NextToken();
    return node;
  }
  if (SameKeyword(name, "NULL")) {
    MarkSaveToken();
    TExpTokenPtr node = NewNode(etCONST, eoNOTDEFINED);
    node->IsNull = true;
    NextToken();
    return node;
  }
  function = ParseCustomFunction(options, found);
  if (found) return function;
  return ParseColumn(options);
}

TExpTokenPtr TExpressionParser::ParseAggregate(TExpOperator op, TParseOptions options) {
  MarkSaveToken();
  if (!options.Has(pmAllowAggregates)) InvalidExpressionError(true);
  TExpTokenPtr node = NewNode(etFUNC, op);
  NextToken();
  ErrorIfNotSkipToken('(');
  const TParseOptions argumentOptions =
      op == eoCOUNT ? options.With(pmAllowAllFields) : NoAllFields(options);
  node->AddArgumentExpToken(ParseExpression5(argumentOptions));
  if (op == eoLIST && SkipToken(','))
    node->AddArgumentExpToken(ParseExpression5(NoAllFields(options)));
  ErrorIfNotSkipToken(')');
  return node;
}

void TExpressionParser::SkipSeparator(std::string_view keyword, std::string_view text) {
  if (!SkipOptionalSeparator(keyword)) ExpectedExpressionError(text, false);
}

bool TExpressionParser::SkipOptionalSeparator(std::string_view keyword) {
  if (!CheckTokenSymbol(keyword) && !CheckToken(',')) return false;
  NextToken();
  return true;
}

void TExpressionParser::SkipOptionalEmptyParentheses() {
  if (SkipToken('(')) ErrorIfNotSkipToken(')');
}

TExpTokenPtr TExpressionParser::ParseBuiltInFunction(TParseOptions options, bool& found) {
  const TBuiltInFunction* function = nullptr;
  for (const TBuiltInFunction& candidate : kBuiltInFunctions) {
    if (CheckTokenSymbol(candidate.name)) {
      function = &candidate;
      break;
    }
  }
  found = function != nullptr;
  if (!found) return nullptr;
  if (function->form == TArgForm::kCase) return ParseCase(options);

  MarkSaveToken();
  TExpTokenPtr node = NewNode(etFUNC, function->op, function->dataType);
  if (function->dataSize != 0) node->SetDataSize(function->dataSize);
  NextToken();
  if (function->form == TArgForm::kNone) {
    SkipOptionalEmptyParentheses();
    return node;
  }
  if (function->form == TArgForm::kRand) {
    if (SkipToken('(')) {
      if (!CheckToken(')')) {
        if (CheckTokenSymbol("RANGE")) NextToken();
        node->AddArgumentExpToken(ParseExpression5(NoAllFields(options)));
      }
      ErrorIfNotSkipToken(')');
    }
    return node;
  }

  ErrorIfNotSkipToken('(');
  const TParseOptions argumentOptions = NoAllFields(options);
  auto add = [&node](TExpTokenPtr argument) { node->AddArgumentExpToken(std::move(argument)); };
  switch (function->form) {
    case TArgForm::kOne:
      add(ParseExpression5(argumentOptions));
      break;
    case TArgForm::kTwo:
      add(ParseExpression5(argumentOptions));
      SkipSeparator(function->separator, function->missing);
      add(ParseExpression5(argumentOptions));
      break;
    case TArgForm::kCommaPair:
      add(ParseExpression5(argumentOptions));
      ErrorIfNotSkipToken(',');
      add(ParseExpression5(argumentOptions));
      break;
    case TArgForm::kSubstring:
      add(ParseExpression5(argumentOptions));
      SkipSeparator("FROM", "FROM or ,");
      add(ParseExpression5(argumentOptions));
      if (SkipOptionalSeparator("FOR")) add(ParseExpression5(argumentOptions));
      break;
    case TArgForm::kReplace:
      add(ParseExpression5(argumentOptions));
      SkipSeparator("WITH", "WITH or ,");
      add(ParseExpression5(argumentOptions));
      SkipSeparator("IN", "IN or ,");
      add(ParseExpression5(argumentOptions));
      break;
    case TArgForm::kOptionalTo:
      add(ParseExpression5(argumentOptions));
      if (SkipOptionalSeparator("TO")) add(ParseExpression8(argumentOptions));
      break;
    case TArgForm::kCast:
      add(ParseExpression1(argumentOptions));
      SkipSeparator("AS", "AS or ,");
      ParseDataTypeExpression(*node, argumentOptions, false);
      break;
    case TArgForm::kTrim:
      if (CheckTokenSymbol("LEADING"))
        node->TokenOperator = eoTRIMLEADING;
      else if (CheckTokenSymbol("TRAILING"))
        node->TokenOperator = eoTRIMTRAILING;
      else if (CheckTokenSymbol("BOTH"))
        node->TokenOperator = eoTRIMBOTH;
      else
        ExpectedExpressionError("LEADING, TRAILING, or BOTH", false);
      NextToken();
      add(ParseExpression8(argumentOptions));
      SkipSeparator("FROM", "FROM or ,");
      add(ParseExpression5(argumentOptions));
      break;
    case TArgForm::kBlankTrim: {
      TExpTokenPtr blank = NewNode(etCONST, eoNOTDEFINED, kTypeString);
      blank->TokenLiteral = " ";
      blank->SetValueString(" ");
      add(std::move(blank));
      add(ParseExpression5(argumentOptions));
      break;
    }
    case TArgForm::kExtract: {
      size_t part = 0;
      while (part < std::size(kExtractParts) && !CheckTokenSymbol(kExtractParts[part])) ++part;
      if (part == std::size(kExtractParts))
        ExpectedExpressionError(
            "YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, SECOND, or MSECOND",
            false);
      node->TokenOperator = static_cast<TExpOperator>(eoEXTRACTYEAR + part);
      NextToken();
      SkipSeparator("FROM", "FROM or ,");
      add(ParseExpression5(argumentOptions));
      break;
    }
    case TArgForm::kCondition: {
      // IF's condition may hold predicates even where the context forbids them.
      const TParseOptions conditionOptions =
          function->op == eoIF ? options.With(pmAllowExtPredicates) : argumentOptions;
      add(ParseExpression1(conditionOptions));
      SkipSeparator("THEN", "THEN or ,");
      add(ParseExpression1(conditionOptions));
      SkipSeparator("ELSE", "ELSE or ,");
      add(ParseExpression1(conditionOptions));
      break;
    }
    case TArgForm::kNullIf:
      add(ParseExpression1(argumentOptions));
      ErrorIfNotSkipToken(',');
      add(ParseExpression1(argumentOptions));
      break;
    case TArgForm::kCoalesce:
      do {
        add(ParseExpression1(argumentOptions));
      } while (SkipToken(','));
      break;
    case TArgForm::kInColumn:
      add(ParseExpression5(argumentOptions));
      SkipSeparator("IN", "IN or ,");
      add(ParseExpression8(argumentOptions));
      break;
    case TArgForm::kTable:
      add(ParseExpression8(argumentOptions));
      break;
    default:
      break;
  }
  ErrorIfNotSkipToken(')');
  return node;
}

TExpTokenPtr TExpressionParser::ParseCase(TParseOptions options) {
  const TParseOptions operandOptions = NoAllFields(options);
  MarkSaveToken();
  TExpTokenPtr node = NewNode(etFUNC, eoCASE);
  NextToken();
  TExpTokenPtr operand;
  if (!CheckTokenSymbol("WHEN")) operand = ParseExpression1(operandOptions);
  if (!CheckTokenSymbol("WHEN")) ExpectedExpressionError("WHEN", false);
  MarkSaveToken();
  node->SetArgumentExpToken(0, NewNode(etFUNC, eoCASEOPTION));
  TExpToken& conditions = *node->GetArgumentExpToken(0);
  TExpToken* results = nullptr;
  while (CheckTokenSymbol("WHEN")) {
    NextToken();
    TExpTokenPtr condition = ParseExpression1(operandOptions);
    if (operand != nullptr) {
      // A simple CASE compares a copy of its operand with each WHEN value.
      auto equal = std::make_unique<TExpToken>();
      equal->TokenType = etBINARY;
      equal->TokenOperator = eoEQ;
      equal->TokenLiteral = "=";
      equal->DataType = kTypeBoolean;
      equal->Line = condition->Line;
      equal->Column = condition->Column;
      equal->SourceObject = ObjectContext;
      equal->LeftExpToken = CopyExpression(operand.get());
      equal->RightExpToken = std::move(condition);
      condition = std::move(equal);
    }
    conditions.AddArgumentExpToken(std::move(condition));
    if (!CheckTokenSymbol("THEN")) ExpectedExpressionError("THEN", false);
    if (results == nullptr) {
      MarkSaveToken();
      node->SetArgumentExpToken(1, NewNode(etFUNC, eoCASERESULT));
      results = node->GetArgumentExpToken(1);
    }
    NextToken();
    results->AddArgumentExpToken(ParseExpression1(operandOptions));
  }
  if (CheckTokenSymbol("ELSE")) {
    NextToken();
    results->AddArgumentExpToken(ParseExpression1(operandOptions));
  } else {
    MarkSaveToken();
    TExpTokenPtr null = NewNode(etCONST, eoNOTDEFINED);
    null->TokenLiteral = "NULL";
    null->IsNull = true;
    results->AddArgumentExpToken(std::move(null));
  }
  if (!CheckTokenSymbol("END")) ExpectedExpressionError("END", false);
  NextToken();
  return node;
}

TExpTokenPtr TExpressionParser::ParseCustomFunction(TParseOptions options, bool& found) {
  TCustomFunctionSignature signature;
  found = FindCustomFunction(TokenLiteralString(), signature);
  if (!found) return nullptr;
  MarkSaveToken();
  TExpTokenPtr node = NewNode(etFUNC, eoCUSTOMFUNC, signature.ResultType);
  node->SubType = signature.ResultSubType;
  node->SetDataSize(GetDefaultDataSize(signature.ResultType, signature.ResultSubType));
  NextToken();
  ErrorIfNotSkipToken('(');
  for (size_t i = 0; i < signature.Params.size(); ++i) {
    if (i > 0) ErrorIfNotSkipToken(',');
    node->AddArgumentExpToken(ParseExpression1(NoAllFields(options)));
  }
  ErrorIfNotSkipToken(')');
  return node;
}

TExpTokenPtr TExpressionParser::ParseColumn(TParseOptions options) {
  MarkSaveToken();
  const std::string name = token_ == tkSymbol ? TokenLiteralString() : TokenAsString();
  TExpTokenPtr node = NewNode(etFIELD, eoNOTDEFINED);
  NextToken();
  if (!CheckToken('.')) {
    node->FieldName = TrimBlanks(name);
    return node;
  }
  if (!options.Has(pmAllowTableQualifier)) InvalidExpressionError(false);
  NextToken();
  std::string fieldName;
  if (TokenIsSymbol()) {
    fieldName = token_ == tkSymbol ? TokenLiteralString() : TokenAsString();
  } else if (CheckToken('*')) {
    if (!options.Has(pmAllowAllFields)) InvalidExpressionError(false);
    fieldName = "*";
  } else {
    ExpectedExpressionError("identifier", false);
  }
  // A qualifier may be written as a table file's path or name: only the bare name counts.
  node->SourceAlias = ExtractBaseName(name, GetDataEngine().DataExtension);
  node->FieldName = TrimBlanks(fieldName);
  node->TokenLiteral = SaveTokenLiteralString();
  NextToken();
  return node;
}

TExpTokenPtr TExpressionParser::ParseStringConstant() {
  MarkSaveToken();
  TExpTokenPtr node = NewNode(etCONST, eoNOTDEFINED, kTypeString);
  node->SetValueString(TokenAsString());
  // The engine stores an empty string as NULL.
  node->IsNull = node->DataSize() == 1;
  NextToken();
  return node;
}

TExpTokenPtr TExpressionParser::ParseCharCodeConstant() {
  MarkSaveToken();
  std::string digits = TokenLiteralString().substr(1);
  // No digits, or a number above 255, is not a character constant.
  const bool noDigits = digits.empty();
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
  if (noDigits || digits.size() > 3 || (!digits.empty() && std::stoi(digits) > 255))
    ExpectedExpressionError("character constant", false);
  if (digits.empty()) digits = "0";
  TExpTokenPtr node = NewNode(etCONST, eoNOTDEFINED, kTypeString);
  node->SetDataSize(2);
  node->Value()[0] = static_cast<uint8_t>(std::stoi(digits));
  node->Value()[1] = 0;
  NextToken();
  return node;
}

TExpTokenPtr TExpressionParser::ParseNumberConstant() {
  MarkSaveToken();
  const std::string text = TokenLiteralString();
  TExpTokenPtr node = NewNode(etCONST, eoNOTDEFINED);
  if (token_ == tkInteger && IsValidIntegerStr(text)) {
    StoreValue<int32_t>(*node, kTypeInteger, static_cast<int32_t>(std::stol(text)));
  } else if (token_ == tkInteger && IsValidLargeIntStr(text)) {
    StoreValue<int64_t>(*node, kTypeLargeInt, std::stoll(text));
  } else if (IsValidAnsiFloatStr(text) && std::isfinite(AnsiStrToFloat(text))) {
    StoreValue<double>(*node, kTypeFloat, AnsiStrToFloat(text));
  } else {
    ExpectedExpressionError("numeric expression", false);
  }
  NextToken();
  return node;
}

TExpTokenPtr TExpressionParser::ParseParameter(TParseOptions options) {
  MarkSaveToken();
  if (!options.Has(pmAllowParameters)) InvalidExpressionError(true);
  TExpTokenPtr node = NewNode(etCONST, eoNOTDEFINED);
  node->IsNull = true;
  NextToken();
  if (owner_ != nullptr) owner_->AddConstantParameter(*node);
  return node;
}

bool TExpressionParser::ParseDataTypeExpression(TExpToken& fieldToken, TParseOptions options,
                                                bool ignoreMissing) {
  const TSqlTypeName* type = nullptr;
  for (const TSqlTypeName& candidate : kSqlTypeNames) {
    if (CheckTokenSymbol(candidate.name)) {
      type = &candidate;
      break;
    }
  }
  if (type == nullptr) {
    if (ignoreMissing) return false;
    ExpectedExpressionError("SQL data type", false);
  }
  fieldToken.DataType = type->dataType;
  if (type->subType != kKeep) fieldToken.SubType = static_cast<uint8_t>(type->subType);
  NextToken();
  const TParseOptions argumentOptions = NoAllFields(options);
  switch (type->args) {
    case TTypeArgs::kIdentity:
      if (CheckTokenSymbol("IDENTITY")) {
        fieldToken.SubType = kSubTypeAutoInc;
        NextToken();
      }
      break;
    case TTypeArgs::kPrecisionScale:
      if (SkipToken('(')) {
        fieldToken.SetArgumentExpToken(1, ParseExpression8(argumentOptions));
        ErrorIfNotSkipToken(',');
        fieldToken.SetArgumentExpToken(2, ParseExpression8(argumentOptions));
        ErrorIfNotSkipToken(')');
      }
      break;
    case TTypeArgs::kLength:
      ErrorIfNotSkipToken('(');
      fieldToken.SetArgumentExpToken(1, ParseExpression8(argumentOptions));
      ErrorIfNotSkipToken(')');
      break;
    case TTypeArgs::kNone:
      break;
  }
  return true;
}

}  // namespace qdb
