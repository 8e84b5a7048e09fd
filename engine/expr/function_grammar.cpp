// The function half of the expression grammar: the built-in functions with their argument forms
// (keyword separators or commas), aggregates, CASE, custom functions and the SQL type names of CAST
// and column definitions.

#include <iterator>

#include "engine/base/field_definition.h"
#include "engine/base/field_type_rules.h"
#include "engine/expr/custom_functions.h"
#include "engine/expr/expression_parser.h"
#include "engine/expr/expression_tree.h"

namespace qdb {

namespace {

// Used where an argument must not inherit the permission that ParseAggregate grants to COUNT's own
// argument.
TParseOptions NoAllFields(TParseOptions options) {
  return options.Without(pmAllowAllFields);
}

// How a built-in function's arguments are written.
enum class TArgForm : uint8_t {
  kOne,         // F(a)
  kTwo,         // F(a SEP b), SEP a keyword or a comma
  kCommaPair,   // F(a, b)
  kSubstring,   // SUBSTRING(s FROM start [FOR length])
  kReplace,     // REPLACE(search WITH replacement IN s)
  kOptionalTo,  // ROUND(n [TO places])
  kNone,        // PI, CURRENT_DATE: "()" optional
  kRand,        // RAND, RAND(), RAND(n), RAND(RANGE n)
  kCast,        // CAST(x AS type)
  kTrim,        // TRIM(LEADING c FROM s)
  kBlankTrim,   // ALLTRIM(s): TRIM with a blank as the character
  kExtract,     // EXTRACT(part FROM x)
  kCondition,   // IF(c THEN a ELSE b), IFNULL(x THEN a ELSE b)
  kNullIf,      // NULLIF(a, b)
  kCase,        // CASE ... END
  kCoalesce,    // COALESCE(a, b, ...)
  kInColumn,    // TEXTSEARCH(words IN column)
  kTable,       // LASTAUTOINC(table)
};

// One row per accepted spelling: synonyms such as CEIL and CEILING are separate rows with the same
// operator. The operator is a starting value, since TRIM and EXTRACT replace it once their keyword
// has been read.
struct TBuiltInFunction {
  const char* name;
  TExpOperator op;
  TArgForm form;
  uint8_t dataType;  // preset; the verifier's is final
  int32_t dataSize;  // preset, 0 for none
  // Read for kTwo only: the keyword between the two arguments, and in `missing` the wording of the
  // error when neither that keyword nor a comma is found. The other forms name their separators in
  // the parsing code.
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

// The order must match the operators that follow eoEXTRACTYEAR, because ParseBuiltInFunction adds
// the index found here to that operator. Inserting or moving a name changes the operator of the
// names after it.
constexpr const char* kExtractParts[] = {"YEAR",      "MONTH", "WEEK",   "DAY",    "DAYOFWEEK",
                                         "DAYOFYEAR", "HOUR",  "MINUTE", "SECOND", "MSECOND"};

// SQL type names. kKeep leaves the subtype as it was.
constexpr int kKeep = -1;
// kIdentity allows the word IDENTITY after the type, kPrecisionScale allows a parenthesised pair,
// and kLength demands a parenthesised length.
enum class TTypeArgs : uint8_t { kNone, kIdentity, kPrecisionScale, kLength };
struct TSqlTypeName {
  const char* name;
  uint8_t dataType;
  // An int rather than a uint8_t, so that kKeep (-1) stays distinct from every 8-bit subtype code,
  // 0 included.
  int subType;
  TTypeArgs args;
};
// A subtype of 0 is not the same as kKeep: VARCHAR and BLOB reset whatever subtype the token had,
// while INTEGER or DATE leave it alone. The search takes the first row that matches.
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

// Expects the aggregate's name as the current token and leaves the token after the closing
// parenthesis current. The node gets no preset type here; TExpressionVerifier derives it from the
// argument.
TExpTokenPtr TExpressionParser::ParseAggregate(TExpOperator op, TParseOptions options) {
  MarkSaveToken();
  if (!options.Has(pmAllowAggregates)) InvalidExpressionError(true);
  TExpTokenPtr node = NewNode(etFUNC, op);
  NextToken();
  ErrorIfNotSkipToken('(');
  // COUNT gains the all-fields option even when the caller's options lack it; the other aggregates
  // lose it even when the caller has it.
  const TParseOptions argumentOptions =
      op == eoCOUNT ? options.With(pmAllowAllFields) : NoAllFields(options);
  node->AddArgumentExpToken(ParseExpression5(argumentOptions));
  // LIST(a) gives one argument and LIST(a, b) gives two, which is why EvaluateFunction tests
  // argument 1 for null. For the other aggregates a comma is left to fail at the closing
  // parenthesis.
  if (op == eoLIST && SkipToken(','))
    node->AddArgumentExpToken(ParseExpression5(NoAllFields(options)));
  ErrorIfNotSkipToken(')');
  return node;
}

// The mandatory form of the separator: `text` is the wording for the error, such as "FROM or ,",
// and is not itself matched.
void TExpressionParser::SkipSeparator(std::string_view keyword, std::string_view text) {
  if (!SkipOptionalSeparator(keyword)) ExpectedExpressionError(text, false);
}

// A comma can stand for any keyword, so SUBSTRING(s, 2, 3) and SUBSTRING(s FROM 2 FOR 3) build the
// same arguments. On false nothing is consumed, and the caller can go on to test the same token
// for a closing parenthesis.
bool TExpressionParser::SkipOptionalSeparator(std::string_view keyword) {
  if (!CheckTokenSymbol(keyword) && !CheckToken(',')) return false;
  NextToken();
  return true;
}

// PI and PI() are both accepted, but once the opening parenthesis is taken the closing one must
// follow directly.
void TExpressionParser::SkipOptionalEmptyParentheses() {
  if (SkipToken('(')) ErrorIfNotSkipToken(')');
}

// Looks the current token up in kBuiltInFunctions and lets the row's form choose the argument
// grammar. When no row matches, `found` is false, the result is null and no token has been
// consumed, so the caller can try another reading of the name.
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
  // CASE has no parentheses around its parts, and ParseCase marks its own position and builds its
  // own node, so it has to leave before the common steps below.
  if (function->form == TArgForm::kCase) return ParseCase(options);

  MarkSaveToken();
  TExpTokenPtr node = NewNode(etFUNC, function->op, function->dataType);
  // A size of 0 means the row presets none, as for text functions whose length depends on their
  // arguments.
  if (function->dataSize != 0) node->SetDataSize(function->dataSize);
  NextToken();
  if (function->form == TArgForm::kNone) {
    SkipOptionalEmptyParentheses();
    return node;
  }
  // RAND and RAND() give a node without arguments, RAND(100) and RAND(RANGE 100) the same node
  // with one. The word RANGE is skipped and leaves no trace in the tree.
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

  // The forms from here on need their parentheses. Each case reads only what stands between them;
  // the closing one is checked once, after the switch.
  ErrorIfNotSkipToken('(');
  const TParseOptions argumentOptions = NoAllFields(options);
  // Arguments are appended, so the order of the add calls fixes the indexes by which the verifier,
  // the preparation and the evaluator find them. The lambda refers to `node`, which therefore must
  // not be moved away before the last call.
  auto add = [&node](TExpTokenPtr argument) { node->AddArgumentExpToken(std::move(argument)); };
  switch (function->form) {
    case TArgForm::kOne:
      add(ParseExpression5(argumentOptions));
      break;
    // With the row for LEFT, LEFT(s FOR 3) and LEFT(s, 3) both give s as argument 0 and 3 as
    // argument 1.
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
      // Without a length the node has two arguments rather than a null third one.
      if (SkipOptionalSeparator("FOR")) add(ParseExpression5(argumentOptions));
      break;
    // Arguments are kept in the order written: the search text is 0, the replacement 1 and the
    // text searched 2, so the subject comes last.
    case TArgForm::kReplace:
      add(ParseExpression5(argumentOptions));
      SkipSeparator("WITH", "WITH or ,");
      add(ParseExpression5(argumentOptions));
      SkipSeparator("IN", "IN or ,");
      add(ParseExpression5(argumentOptions));
      break;
    // ROUND(n) leaves a single argument, and no default for the places is added to the tree here.
    case TArgForm::kOptionalTo:
      add(ParseExpression5(argumentOptions));
      if (SkipOptionalSeparator("TO")) add(ParseExpression8(argumentOptions));
      break;
    case TArgForm::kCast:
      add(ParseExpression1(argumentOptions));
      SkipSeparator("AS", "AS or ,");
      // The target type is not an argument: it is written into the CAST node's own DataType and
      // SubType. The value must already be in place as argument 0, because a length or a precision
      // and scale go into slots 1 and 2. CAST(x AS DECIMAL(10,2)) ends with the arguments x, 10
      // and 2.
      ParseDataTypeExpression(*node, argumentOptions, false);
      break;
    case TArgForm::kTrim:
      // The table's eoTRIMBOTH is only a preset: one of the three words is required here, and it
      // decides the operator. It is still the current token after the tests, hence the NextToken
      // that follows them.
      if (CheckTokenSymbol("LEADING"))
        node->TokenOperator = eoTRIMLEADING;
      else if (CheckTokenSymbol("TRAILING"))
        node->TokenOperator = eoTRIMTRAILING;
      else if (CheckTokenSymbol("BOTH"))
        node->TokenOperator = eoTRIMBOTH;
      else
        ExpectedExpressionError("LEADING, TRAILING, or BOTH", false);
      NextToken();
      // The character to trim is argument 0 and the text is argument 1.
      add(ParseExpression8(argumentOptions));
      SkipSeparator("FROM", "FROM or ,");
      add(ParseExpression5(argumentOptions));
      break;
    case TArgForm::kBlankTrim: {
      // The blank is supplied as a constant in argument 0, so that LTRIM(s) has the same operator
      // and argument order as TRIM(LEADING ... FROM s) and needs no handling of its own later.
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
      // Reaching the end of the array means that no part name matched; the addition below would
      // otherwise give an operator outside the EXTRACT range.
      if (part == std::size(kExtractParts))
        ExpectedExpressionError(
            "YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, SECOND, or MSECOND",
            false);
      // WEEK stands at index 2, for example, so it becomes eoEXTRACTYEAR + 2.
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
      // The test is argument 0, the THEN value 1 and the ELSE value 2. TFilterPreparation depends
      // on this order: it may fold argument 0 ahead of the records but keeps the other two as
      // unevaluated branches. For IF, all three parts are read with the wider options.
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
      // The loop reads before it tests for a comma, so COALESCE() is left to ParseExpression1 to
      // reject, while COALESCE(a) with a single argument is accepted by this grammar.
      do {
        add(ParseExpression1(argumentOptions));
      } while (SkipToken(','));
      break;
    // The words are argument 0 and the column is argument 1. That the second is really a column is
    // not tested here.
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
  // Surplus arguments stop here: in UPPER(a, b) the comma stands where the closing parenthesis is
  // required.
  ErrorIfNotSkipToken(')');
  return node;
}

// Builds a node with two holders: argument 0 lists the conditions, argument 1 the results.
// Condition i belongs to result i, and one more result, the ELSE value, follows at the end. CASE
// WHEN a THEN 1 WHEN b THEN 2 END gives the conditions a, b and the results 1, 2, NULL. Code that
// adds to one list must keep this offset of one.
TExpTokenPtr TExpressionParser::ParseCase(TParseOptions options) {
  const TParseOptions operandOptions = NoAllFields(options);
  MarkSaveToken();
  TExpTokenPtr node = NewNode(etFUNC, eoCASE);
  NextToken();
  TExpTokenPtr operand;
  // A token other than WHEN after CASE starts the operand of a simple CASE; `operand` stays null
  // for the form whose WHEN parts are conditions themselves.
  if (!CheckTokenSymbol("WHEN")) operand = ParseExpression1(operandOptions);
  // Demanding one WHEN also guarantees that the loop runs at least once, so `results` is set
  // before the ELSE handling uses it.
  if (!CheckTokenSymbol("WHEN")) ExpectedExpressionError("WHEN", false);
  MarkSaveToken();
  node->SetArgumentExpToken(0, NewNode(etFUNC, eoCASEOPTION));
  // The node owns both holders; `conditions` and `results` only refer to them while the lists
  // grow.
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
      // Each comparison owns its left operand, so the operand is copied for each WHEN: CASE x WHEN
      // 1 ... WHEN 2 ... becomes x = 1 and x = 2 with two separate x nodes. The parsed original is
      // released when the method returns.
      equal->LeftExpToken = CopyExpression(operand.get());
      equal->RightExpToken = std::move(condition);
      condition = std::move(equal);
    }
    conditions.AddArgumentExpToken(std::move(condition));
    if (!CheckTokenSymbol("THEN")) ExpectedExpressionError("THEN", false);
    // The results holder is created once, at the first THEN and while that word is still the
    // current token, since MarkSaveToken is called before the NextToken below.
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
    // A missing ELSE is written out as a NULL constant, so the results always outnumber the
    // conditions by one and readers of the tree need no special case. The constant gets no data
    // type, only its IsNull flag.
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

// The registered signature supplies the result type, the subtype and the exact number of
// arguments. An unknown name returns null with `found` false before any token is consumed.
TExpTokenPtr TExpressionParser::ParseCustomFunction(TParseOptions options, bool& found) {
  TCustomFunctionSignature signature;
  found = FindCustomFunction(TokenLiteralString(), signature);
  if (!found) return nullptr;
  MarkSaveToken();
  TExpTokenPtr node = NewNode(etFUNC, eoCUSTOMFUNC, signature.ResultType);
  node->SubType = signature.ResultSubType;
  // The signature carries no size, so the default for its result type and subtype is used.
  node->SetDataSize(GetDefaultDataSize(signature.ResultType, signature.ResultSubType));
  NextToken();
  ErrorIfNotSkipToken('(');
  // Two parameters require exactly one comma, and a shorter or longer list fails at a comma or at
  // the closing parenthesis. A function without parameters still needs its "()". The argument
  // types are not compared with the signature here.
  for (size_t i = 0; i < signature.Params.size(); ++i) {
    if (i > 0) ErrorIfNotSkipToken(',');
    node->AddArgumentExpToken(ParseExpression1(NoAllFields(options)));
  }
  ErrorIfNotSkipToken(')');
  return node;
}

// Writes a type name and its arguments into the caller's token, for CAST and for column
// definitions. It returns false only when no name matches and `ignoreMissing` is set; the token is
// then unchanged and nothing has been consumed, so the type can be optional for that caller.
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
  // With kKeep the caller's subtype survives, so a token that is reused must arrive with the
  // subtype it should have for such types.
  if (type->subType != kKeep) fieldToken.SubType = static_cast<uint8_t>(type->subType);
  NextToken();
  const TParseOptions argumentOptions = NoAllFields(options);
  switch (type->args) {
    case TTypeArgs::kIdentity:
      // INTEGER IDENTITY ends with the same type and subtype as AUTOINC.
      if (CheckTokenSymbol("IDENTITY")) {
        fieldToken.SubType = kSubTypeAutoInc;
        NextToken();
      }
      break;
    case TTypeArgs::kPrecisionScale:
      // The parentheses are optional, but inside them both numbers are required: DECIMAL and
      // DECIMAL(10,2) pass, DECIMAL(10) fails at the comma. Slots 1 and 2 are used because slot 0
      // holds the value of a CAST.
      if (SkipToken('(')) {
        fieldToken.SetArgumentExpToken(1, ParseExpression8(argumentOptions));
        ErrorIfNotSkipToken(',');
        fieldToken.SetArgumentExpToken(2, ParseExpression8(argumentOptions));
        ErrorIfNotSkipToken(')');
      }
      break;
    case TTypeArgs::kLength:
      // The length is mandatory, so VARCHAR alone is an error. It goes into slot 1, the same slot
      // as a precision; the data type tells which of the two the argument means.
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
