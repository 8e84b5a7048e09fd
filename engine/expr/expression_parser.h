// TExpressionParser: the engine's one scanner of filter and SQL text, and the expression grammar
// on top of it.
//
// The scanner keeps a private copy of the text and cuts it into tokens on demand (NextToken),
// tracking line and column for messages. Keywords are recognised only as bare identifiers
// (CheckTokenSymbol), so a bracketed or double-quoted word is always a name; multi-character
// operators (<>, <=, >=, ><, ||) are assembled by the grammar from single characters.
//
// The grammar (ParseExpression1 .. ParseExpression8, lowest precedence first) turns the tokens
// into a TExpToken tree owned by the caller. Before a call the current token is the expression's
// first; on return it is the first token after the expression. A failed parse frees what it had
// built and raises.
//
// Errors are engine errors with the owner's code (11949 for SQL, 10051 for filters), the names
// and context it set, and the line and column of the token named in the message:
//   "Missing X in <context>", "Expected X but instead found T in <context>",
//   "Invalid expression T found  in <context>" (two blanks before "in").
//
// Owned by one cursor or statement and used by one thread at a time. SetExpression resets it for
// reuse; after an error its state is left as it was at the failure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/expr/exp_token.h"
#include "engine/expr/expression_errors.h"

namespace qdb {

class TExpressionHost;

class TExpressionParser : public TExpressionErrorSettings {
 public:
  // Token kinds (the result of NextToken); any other value is a single punctuation character.
  static constexpr char tkEnd = 0;
  static constexpr char tkSymbol = 1;       // identifier or keyword
  static constexpr char tkBracketName = 2;  // [name]
  static constexpr char tkString = 3;       // 'text'
  static constexpr char tkQuotedName = 4;   // "name"
  static constexpr char tkCharCode = 5;     // #65
  static constexpr char tkInteger = 6;      // 123
  static constexpr char tkFloat = 7;        // 1.5, .5, 1e3

  // `owner` is the statement that owns the parser, or nullptr for a cursor's filter.
  explicit TExpressionParser(TExpressionHost* owner = nullptr);
  TExpressionParser(const TExpressionParser&) = delete;
  TExpressionParser& operator=(const TExpressionParser&) = delete;

  TExpressionHost* Owner() const { return owner_; }

  // The error settings (TExpressionErrorSettings) are set by the owner before parsing.
  // Stamped into the SourceObject of every new node: the query being parsed, or the cursor.
  void* ObjectContext = nullptr;

  // Replaces the text and resets every position. The first line's columns start at
  // `columnOffset` and its line number is `lineOffset`; later lines count columns from 1. The
  // first token is not scanned yet.
  void SetExpression(std::string_view text, int32_t lineOffset = 1, int32_t columnOffset = 1);
  const std::string& Expression() const { return text_; }

  // Scans the next token, makes it current and returns its kind.
  char NextToken();
  char Token() const { return token_; }

  // The current token as written; the text from the saved token to the scan position.
  std::string TokenLiteralString() const;
  std::string SaveTokenLiteralString() const;
  // The current token's value: the text between the delimiters of a bracketed, quoted or string
  // token, with doubled quotes undoubled ('' only for strings, both kinds for other tokens).
  std::string TokenAsString() const;

  bool TokenIsSymbol() const;
  bool TokenIsString() const { return token_ == tkString; }
  // The current token is the identifier `value` (ignoring case).
  bool CheckTokenSymbol(std::string_view value) const;
  // The current token is the single-quoted string `value` (ignoring case).
  bool CheckTokenString(std::string_view value) const;
  bool CheckToken(char value) const { return token_ == value; }
  // Scans past the current token when it is of kind `value`.
  bool SkipToken(char value);
  void ErrorIfNotToken(char value);
  void ErrorIfNotSkipToken(char value);
  void ErrorIfNotSymbol(std::string_view value);

  // Saved positions: the saved token gives new nodes their literal and position; the statement
  // and expression starts delimit the texts below.
  void MarkSaveToken();
  void MarkStatement() { statementPos_ = tokenPos_; }
  void MarkExpression() { expressionPos_ = tokenPos_; }
  // The text from the marked start to the end of the previous token (the expression's text
  // without line breaks).
  std::string StatementAsString() const;
  std::string ExpressionAsString() const;

  // A new node whose literal, line and column are the saved token's and whose SourceObject is
  // ObjectContext.
  TExpTokenPtr GetNewExpToken() const;

  int32_t CurLine() const { return curLine_; }
  int32_t CurColumn() const;
  int32_t CurSaveTokenLine() const { return saveLine_; }
  int32_t CurSaveTokenColumn() const;

  [[noreturn]] void ExpectedTokenError(char expectedToken) const;
  [[noreturn]] void ExpectedExpressionError(std::string_view expected, bool saved) const;
  [[noreturn]] void InvalidExpressionError(bool saved) const;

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
  // Scanner.
  unsigned char Char(size_t pos) const { return static_cast<unsigned char>(text_.c_str()[pos]); }
  void NextChar();
  void SkipBlanksAndComments();
  void ScanQuoted(char close, char kind, bool doubling);
  void ScanNumber();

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
  std::string text_;
  size_t pos_ = 0;        // scan position: just after the current token
  size_t tokenPos_ = 0;   // start of the current token
  size_t stringEnd_ = 0;  // quoted tokens: just after the closing delimiter
  size_t lastPos_ = 0;    // end of the previous token
  size_t lineStart_ = 0;  // start of the scan position's line
  size_t statementPos_ = 0;
  size_t expressionPos_ = 0;
  char token_ = tkEnd;
  int32_t curLine_ = 1;
  int32_t columnOffset_ = 1;
  size_t saveTokenPos_ = 0;
  size_t saveLineStart_ = 0;
  int32_t saveLine_ = 1;
  int32_t saveColumnOffset_ = 1;
};

}  // namespace qdb
