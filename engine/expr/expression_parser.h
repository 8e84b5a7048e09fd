// TExpressionParser: the expression grammar on top of the engine's scanner (TExpressionScanner).
//
// The grammar (ParseExpression1 .. ParseExpression8, lowest precedence first) turns the tokens
// into a TExpToken tree owned by the caller. Before a call the current token is the expression's
// first; on return it is the first token after the expression. A failed parse frees what it had
// built and raises, with the scanner's error forms. Expressions nest at most
// kMaxExpressionNesting primaries deep (parentheses, function arguments, CASE parts):
// deeper text is refused with "Expression nested too deeply", so neither the parse nor any later
// walk over the tree can exhaust the stack. Long flat chains (a AND b AND c ...) do not nest.
//
// Owned by one cursor or statement and used by one thread at a time. SetExpression resets it for
// reuse; after an error its state is left as it was at the failure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/expr/exp_token.h"
#include "engine/expr/expression_scanner.h"

namespace qdb {

class TExpressionContext;
class TExpressionHost;

class TExpressionParser : public TExpressionScanner {
 public:
  // The deepest nesting of primaries the grammar accepts.
  static constexpr int32_t kMaxExpressionNesting = 256;

  // `owner` is the statement that owns the parser, or nullptr for a cursor's filter.
  explicit TExpressionParser(TExpressionHost* owner = nullptr) : owner_(owner) {}

  TExpressionHost* Owner() const { return owner_; }

  // The error settings (TExpressionErrorSettings) are set by the owner before parsing.
  // Stamped into the SourceObject of every new node: the query being parsed, or the cursor.
  TExpressionContext* ObjectContext = nullptr;

  // A new node whose literal, line and column are the saved token's and whose SourceObject is
  // ObjectContext.
  TExpTokenPtr GetNewExpToken() const;

  // The grammar, lowest precedence first: OR, AND, NOT, comparisons and predicates, + - ||,
  // * / MOD, unary sign, primaries.
  TExpTokenPtr ParseExpression1(TParseOptions options);
  TExpTokenPtr ParseExpression2(TParseOptions options);
  TExpTokenPtr ParseExpression3(TParseOptions options);
  TExpTokenPtr ParseExpression4(TParseOptions options);
  TExpTokenPtr ParseExpression5(TParseOptions options);
  TExpTokenPtr ParseExpression6(TParseOptions options);
  TExpTokenPtr ParseExpression7(TParseOptions options);
  TExpTokenPtr ParseExpression8(TParseOptions options);
  // Parses an SQL type name into the token's DataType and SubType, with length or precision in
  // argument 1 and scale in argument 2. When the current token names no type: false (nothing
  // consumed) with `ignoreMissing`, else the error "SQL data type".
  bool ParseDataTypeExpression(TExpToken& fieldToken, TParseOptions options, bool ignoreMissing);

 private:
  // Grammar helpers.
  using TLevel = TExpTokenPtr (TExpressionParser::*)(TParseOptions);
  TExpOperator ChainOperator(int level) const;
  TExpTokenPtr ParseChain(int level, TLevel operand, TParseOptions options);
  TExpTokenPtr NewNode(TExpTokenType type, TExpOperator op, uint8_t dataType = 0) const;
  void CheckNotAllFields(const TExpToken& operand) const;
  TExpTokenPtr ParseComparison(TExpTokenPtr left, TParseOptions options);
  TExpTokenPtr ParseNegatedPredicate(TExpTokenPtr left, TParseOptions options);
  TExpTokenPtr ParsePredicate(TExpTokenPtr left, TExpOperator op, TParseOptions options);
  TExpTokenPtr ParseInList(TExpTokenPtr node, TParseOptions options);
  TExpTokenPtr ParseIsNull(TExpTokenPtr left, TParseOptions options);
  TExpTokenPtr ParseIdentifier(TParseOptions options);
  TExpTokenPtr ParseAggregate(TExpOperator op, TParseOptions options);
  TExpTokenPtr ParseBuiltInFunction(TParseOptions options, bool& found);
  TExpTokenPtr ParseCustomFunction(TParseOptions options, bool& found);
  TExpTokenPtr ParseColumn(TParseOptions options);
  TExpTokenPtr ParseCase(TParseOptions options);
  TExpTokenPtr ParseStringConstant();
  TExpTokenPtr ParseCharCodeConstant();
  TExpTokenPtr ParseNumberConstant();
  TExpTokenPtr ParseParameter(TParseOptions options);
  // Requires a keyword separator or a comma, else the "Missing"/"Expected" error naming `text`.
  void SkipSeparator(std::string_view keyword, std::string_view text);
  bool SkipOptionalSeparator(std::string_view keyword);
  void SkipOptionalEmptyParentheses();

  TExpressionHost* owner_;
  int32_t nesting_ = 0;  // primaries being parsed on the current path
};

}  // namespace qdb
