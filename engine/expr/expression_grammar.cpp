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
#include "engine/base/path_routines.h"
#include "engine/expr/expr_names.h"
#include "engine/expr/expression_host.h"
#include "engine/expr/expression_parser.h"
#include "engine/expr/expression_sources.h"
#include "engine/expr/expression_tree.h"
#include "engine/storage/data_engine.h"
#include "platform/rtl/string_utils.h"

namespace qdb {

namespace {

// The options travel by value, so the caller's own set keeps pmAllowAllFields for its leftmost
// operand.
TParseOptions NoAllFields(TParseOptions options) {
  return options.Without(pmAllowAllFields);
}

std::string TrimBlanks(const std::string& text) {
  return std::string(Trim(text));
}

// The buffer takes exactly sizeof(T) bytes, so T must be the storage type of dataType: int16_t for
// Boolean, int32_t for Integer, int64_t for LargeInt, double for Float. The size is set before the
// copy, so that the buffer has room for the value.
template <typename T>
void StoreValue(TExpToken& token, uint8_t dataType, T value) {
  token.DataType = dataType;
  token.SetDataSize(sizeof(T));
  std::memcpy(token.Value(), &value, sizeof(T));
}

// Counts one primary on the current path for as long as it is being parsed.
class TNestingGuard {
 public:
  // Holds a reference to the parser's counter. The destructor also runs while an exception
  // unwinds, so a failed parse leaves the counter where it started.
  explicit TNestingGuard(int32_t& nesting) : nesting_(nesting) { ++nesting_; }
  ~TNestingGuard() { --nesting_; }
  // A copy would count down twice for one count up.
  TNestingGuard(const TNestingGuard&) = delete;
  TNestingGuard& operator=(const TNestingGuard&) = delete;

 private:
  int32_t& nesting_;
};

}  // namespace

// Reads the saved token, not the current one: call MarkSaveToken first, or the node takes the text
// and position of an earlier construct. ObjectContext is read at this moment, so a node made while
// a sub-select is being parsed belongs to the nested query.
TExpTokenPtr TExpressionParser::GetNewExpToken() const {
  auto token = std::make_unique<TExpToken>();
  token->TokenLiteral = SaveTokenLiteralString();
  token->Line = CurSaveTokenLine();
  token->Column = CurSaveTokenColumn();
  token->SourceObject = ObjectContext;
  return token;
}

TExpTokenPtr TExpressionParser::NewNode(TExpTokenType type, TExpOperator op,
                                        uint8_t dataType) const {
  TExpTokenPtr node = GetNewExpToken();
  node->TokenType = type;
  node->TokenOperator = op;
  node->DataType = dataType;
  return node;
}

// The leftmost operand is parsed with pmAllowAllFields, so a "*" can come back from it before the
// parser knows that an operator follows. The methods that find an operator or predicate call this
// on their left operand: in "* + 1" the star parses, then the "+" makes it an error, reported at
// the star. It catches "t.*" as well, whose FieldName is also "*".
void TExpressionParser::CheckNotAllFields(const TExpToken& operand) const {
  if (operand.TokenType == etFIELD && operand.FieldName == "*")
    RaiseAt("Invalid expression " + operand.TokenLiteral + " found ", operand.Line, operand.Column);
}

// The operator of a left-associative level at the current token; eoNOTDEFINED when none.
TExpOperator TExpressionParser::ChainOperator(int level) const {
  // Only looks at the current token and consumes nothing. One bar is enough to answer eoADD here;
  // ParseChain insists on the second one. Level 6 is the default case.
  switch (level) {
    case 1:
      return CheckTokenSymbol("OR") ? eoOR : eoNOTDEFINED;
    case 2:
      return CheckTokenSymbol("AND") ? eoAND : eoNOTDEFINED;
    case 5:
      if (CheckToken('+') || CheckToken('|')) return eoADD;
      return CheckToken('-') ? eoSUB : eoNOTDEFINED;
    default:
      if (CheckToken('*')) return eoMUL;
      if (CheckToken('/')) return eoDIV;
      return CheckTokenSymbol("MOD") ? eoMOD : eoNOTDEFINED;
  }
}

// A left-associative level: operands of the next level joined by the level's operators.
// Comparisons' presets are Boolean, arithmetic takes the left operand's preset type.
TExpTokenPtr TExpressionParser::ParseChain(int level, TLevel operand, TParseOptions options) {
  // The loop makes the chain lean left: for "a - b - c" the first pass builds (a - b), which
  // becomes the left operand of the second "-". A long chain costs no recursion, because each
  // operand has returned before the next one starts.
  TExpTokenPtr left = (this->*operand)(options);
  for (TExpOperator op; (op = ChainOperator(level)) != eoNOTDEFINED;) {
    CheckNotAllFields(*left);
    // Marked while the operator is current, as NewNode below takes its text and position from the
    // mark.
    MarkSaveToken();
    if (CheckToken('|')) {
      // Concatenation is two bars, blanks allowed between them.
      NextToken();
      ErrorIfNotToken('|');
    }
    // The type has to be read before left is moved into the node, after which left is null.
    const uint8_t preset = op == eoAND || op == eoOR ? uint8_t{kTypeBoolean} : left->DataType;
    TExpTokenPtr node = NewNode(etBINARY, op, preset);
    // Steps over the operator, which for a concatenation is by now the second bar.
    NextToken();
    node->LeftExpToken = std::move(left);
    node->RightExpToken = (this->*operand)(NoAllFields(options));
    left = std::move(node);
  }
  return left;
}

// Level 1: OR.
TExpTokenPtr TExpressionParser::ParseExpression1(TParseOptions options) {
  // Operands come from the next level, so AND binds tighter: "a OR b AND c" becomes a OR (b AND
  // c).
  return ParseChain(1, &TExpressionParser::ParseExpression2, options);
}

// Level 2: AND.
TExpTokenPtr TExpressionParser::ParseExpression2(TParseOptions options) {
  return ParseChain(2, &TExpressionParser::ParseExpression3, options);
}

// Level 3: one prefix NOT.
TExpTokenPtr TExpressionParser::ParseExpression3(TParseOptions options) {
  // The operand is a whole level 4 expression, so "NOT a = 1" negates the comparison and not the
  // column. In "NOT a AND b" the NOT covers a alone, since AND belongs to the level above.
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
  // A NOT after an operand can only introduce a negated predicate, as in "a NOT LIKE b"; the
  // prefix NOT was taken at level 3.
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
  // ParsePredicate names its node from this mark, so it must stand on the keyword before anything
  // is consumed.
  MarkSaveToken();
  if (!options.Has(pmAllowExtPredicates)) InvalidExpressionError(true);
  return ParsePredicate(std::move(left), op, options);
}

// The operator may be one or two tokens. The node is made at the first one with a provisional
// eoEQ, and its operator and literal are corrected once the next token is known.
TExpTokenPtr TExpressionParser::ParseComparison(TExpTokenPtr left, TParseOptions options) {
  CheckNotAllFields(*left);
  MarkSaveToken();
  TExpTokenPtr node = NewNode(etBINARY, eoEQ, kTypeBoolean);
  const char first = Token();
  NextToken();
  TExpOperator op = eoEQ;
  bool pair = false;
  // "<" followed by ">" gives eoNE, by "=" gives eoLE, and by anything else eoLT with that token
  // left for the right operand. The ">" branch mirrors this, so "><" also means not equal. A
  // leading "=" takes no second character.
  if (first == '<') {
    pair = CheckToken('>') || CheckToken('=');
    op = CheckToken('>') ? eoNE : CheckToken('=') ? eoLE : eoLT;
  } else if (first == '>') {
    pair = CheckToken('<') || CheckToken('=');
    op = CheckToken('<') ? eoNE : CheckToken('=') ? eoGE : eoGT;
  }
  if (pair) {
    // Read again while the second character is current, so that the literal covers both; after
    // NextToken it would be too late.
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
  // The mark stays on NOT while the keyword after it is read, which lets ParsePredicate build a
  // literal of both words.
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
  // Arguments are positional: first the tested value, then the pattern and an optional escape for
  // LIKE, the lower and upper bound for BETWEEN, or the list items for IN.
  node->AddArgumentExpToken(std::move(left));
  const TParseOptions operandOptions = NoAllFields(options);
  switch (op) {
    case eoLIKE:
    case eoNOTLIKE:
      node->AddArgumentExpToken(ParseExpression5(operandOptions));
      if (CheckTokenSymbol("ESCAPE")) {
        NextToken();
        // The escape is a primary, so a sign or an operator needs parentheres around it.
        node->AddArgumentExpToken(ParseExpression8(operandOptions));
      }
      return node;
    case eoBETWEEN:
    case eoNOTBETWEEN:
      // Bounds are level 5 expressions, which stop at AND. In "a BETWEEN 1 AND 2 AND b" the first
      // AND therefore separates the bounds, and the second is left for level 2 to join with b.
      node->AddArgumentExpToken(ParseExpression5(operandOptions));
      ErrorIfNotSymbol("AND");
      NextToken();
      node->AddArgumentExpToken(ParseExpression5(operandOptions));
      return node;
    default:
      // Covers IN and NOT IN. The full options go along because ParseInList tests
      // pmAllowSubSelects and strips "*" for the list items itself.
      return ParseInList(std::move(node), options);
  }
}

TExpTokenPtr TExpressionParser::ParseInList(TExpTokenPtr node, TParseOptions options) {
  ErrorIfNotSkipToken('(');
  if (CheckTokenSymbol("SELECT")) {
    if (!options.Has(pmAllowSubSelects) || owner_ == nullptr) InvalidExpressionError(false);
    // The operator changes to its sub-select form, which tells a nested query apart from a list of
    // values.
    node->TokenOperator = node->TokenOperator == eoIN ? eoSUBIN : eoNOTSUBIN;
    MarkSaveToken();
    // The sub-select is represented by a single field node, whose SourceObject is the nested query
    // and whose literal is the statement's text.
    TExpTokenPtr column = NewNode(etFIELD, eoNOTDEFINED);
    // The reference outlives the move below, because moving the unique_ptr changes the owner and
    // not the node's address.
    TExpToken& subSelect = *column;
    node->AddArgumentExpToken(std::move(column));
    // The outer context must come back on both ways out. Otherwise later nodes of the outer
    // expression would be tied to the nested query.
    TExpressionContext* const outerContext = ObjectContext;
    TSubSelectSource* const subQuery = owner_->NewSubQuery(outerContext);
    if (subQuery == nullptr) InvalidExpressionError(false);
    subSelect.SourceObject = subQuery;
    // From here until the restore, GetNewExpToken tags new nodes with the nested query.
    ObjectContext = subQuery;
    try {
      subSelect.TokenLiteral = owner_->ParseSubQuery(*subQuery, *this);
    } catch (...) {
      ObjectContext = outerContext;
      throw;
    }
    ObjectContext = outerContext;
  } else {
    // At least one item is required: "IN ()" reaches level 8 with ")" as its token and raises.
    // Items are full level 5 expressions, not just constants.
    do {
      node->AddArgumentExpToken(ParseExpression5(NoAllFields(options)));
    } while (SkipToken(','));
  }
  // Closes both forms; ParseSubQuery returns with the closing parenthesis as the current token.
  ErrorIfNotSkipToken(')');
  return node;
}

// Turns IS NULL into a binary eoEQ, and IS NOT NULL into eoNE, with a NULL constant as right
// operand, so no operator of its own is needed.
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
  // Made while NULL is still the current token, so the literal runs from IS to NULL. The constant
  // made next would carry the same text, hence its literal is cleared.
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
  return ParseChain(5, &TExpressionParser::ParseExpression6, options);
}

// Level 6: *, / and MOD.
TExpTokenPtr TExpressionParser::ParseExpression6(TParseOptions options) {
  return ParseChain(6, &TExpressionParser::ParseExpression7, options);
}

// Level 7: one prefix sign. The node's literal is the sign followed by the operand's literal.
TExpTokenPtr TExpressionParser::ParseExpression7(TParseOptions options) {
  // The operand is a primary, so the sign binds before any operator: "-a * b" is (-a) * b. A
  // second sign directly after the first reaches level 8, which raises.
  if (!CheckToken('+') && !CheckToken('-')) return ParseExpression8(options);
  MarkSaveToken();
  TExpTokenPtr node = NewNode(etUNARY, CheckToken('-') ? eoMINUS : eoPLUS);
  NextToken();
  TExpTokenPtr operand = ParseExpression8(NoAllFields(options));
  // Literal and type are copied while operand still owns its node. A "-" before the constant 5
  // ends with the literal "-5" and the type of the 5.
  node->TokenLiteral += operand->TokenLiteral;
  node->DataType = operand->DataType;
  node->LeftExpToken = std::move(operand);
  return node;
}

// Level 8: primaries. Every way the grammar recurses (parentheses, function arguments, CASE
// parts, sub-selects) passes here, so this is where nesting is bounded.
TExpTokenPtr TExpressionParser::ParseExpression8(TParseOptions options) {
  // Counted before the check, so the primary that exceeds the limit is itself included. While the
  // 1 in "((1))" is parsed the count is 3, whereas "1 + 2 + 3" stays at 1 because each primary is
  // left before the next begins.
  const TNestingGuard guard(nesting_);
  if (nesting_ > kMaxExpressionNesting)
    RaiseAt("Expression nested too deeply", CurLine(), CurColumn());
  switch (Token()) {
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
      // Parentheses restart at the lowest precedence and leave no node behind: "(a)" returns the
      // node of a itself.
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

// The order of the tests decides what a plain word means: aggregate, built-in function, TRUE or
// FALSE, NULL, custom function, and last a column. A column that shares a name with an earlier
// group has to be written in brackets or quotes, since those tokens go straight to ParseColumn.
TExpTokenPtr TExpressionParser::ParseIdentifier(TParseOptions options) {
  const std::string name = TokenLiteralString();
  const TExpOperator aggregate = AggregateOperatorByName(name);
  if (aggregate != eoNOTDEFINED) return ParseAggregate(aggregate, options);
  // Tells whether the word was taken as a function; the returned pointer counts only when this is
  // true.
  bool found = false;
  TExpTokenPtr function = ParseBuiltInFunction(options, found);
  if (found) return function;
  if (SameKeyword(name, "TRUE") || SameKeyword(name, "FALSE")) {
    MarkSaveToken();
    TExpTokenPtr node = NewNode(etCONST, eoNOTDEFINED);
    // Booleans are held as a 16-bit integer, 1 for TRUE and 0 for FALSE.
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

// The first name is a column until a "." follows, which makes it the qualifier: "t.Name" gives
// SourceAlias t and FieldName Name. The qualified star needs both pmAllowTableQualifier and
// pmAllowAllFields.
TExpTokenPtr TExpressionParser::ParseColumn(TParseOptions options) {
  MarkSaveToken();
  const std::string name = Token() == tkSymbol ? TokenLiteralString() : TokenAsString();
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
    fieldName = Token() == tkSymbol ? TokenLiteralString() : TokenAsString();
  } else if (CheckToken('*')) {
    if (!options.Has(pmAllowAllFields)) InvalidExpressionError(false);
    fieldName = "*";
  } else {
    ExpectedExpressionError("identifier", false);
  }
  // A qualifier may be written as a table file's path or name: only the bare name counts.
  node->SourceAlias = ExtractBaseName(name, GetDataEngine().DataExtension);
  node->FieldName = TrimBlanks(fieldName);
  // Taken again while the last part is current, so the literal grows from the qualifier alone to
  // the whole "t.Name".
  node->TokenLiteral = SaveTokenLiteralString();
  NextToken();
  return node;
}

TExpTokenPtr TExpressionParser::ParseStringConstant() {
  MarkSaveToken();
  TExpTokenPtr node = NewNode(etCONST, eoNOTDEFINED, kTypeString);
  // The stored text ends in a zero byte that DataSize counts, so a size of 1 means no characters.
  node->SetValueString(TokenAsString());
  // The engine stores an empty string as NULL.
  node->IsNull = node->DataSize() == 1;
  NextToken();
  return node;
}

TExpTokenPtr TExpressionParser::ParseCharCodeConstant() {
  MarkSaveToken();
  // Drops the mark before the digits. Whether any digits follow is noted before the zeros are
  // stripped, since afterwards a bare mark and a code of 0 would look alike.
  std::string digits = TokenLiteralString().substr(1);
  // No digits, or a number above 255, is not a character constant.
  const bool noDigits = digits.empty();
  // Strips leading zeros, so 0065 counts as 65 and passes the three-digit limit. For all zeros
  // find_first_not_of returns npos, which min turns into the full length, and the empty result is
  // put back to "0" below. The length test also keeps std::stoi from meeting a number it cannot
  // hold.
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
  if (noDigits || digits.size() > 3 || (!digits.empty() && std::stoi(digits) > 255))
    ExpectedExpressionError("character constant", false);
  if (digits.empty()) digits = "0";
  TExpTokenPtr node = NewNode(etCONST, eoNOTDEFINED, kTypeString);
  // One character and its terminator.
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
  // Takes the narrowest type that holds the number: 5 becomes a 32-bit integer and 3000000000 a
  // 64-bit one. An integer too long for 64 bits falls through to the floating-point test, which
  // does not ask for tkFloat. A value that overflows a double is refused there.
  if (Token() == tkInteger && IsValidIntegerStr(text)) {
    StoreValue<int32_t>(*node, kTypeInteger, static_cast<int32_t>(std::stol(text)));
  } else if (Token() == tkInteger && IsValidLargeIntStr(text)) {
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
  // The placeholder is a NULL constant without a value at this point.
  node->IsNull = true;
  NextToken();
  // The host is handed the node itself before the tree takes it over; its address stays the same
  // when the pointer is moved. Calls come in parse order, which gives the parameters their order.
  if (owner_ != nullptr) owner_->AddConstantParameter(*node);
  return node;
}

}  // namespace qdb
