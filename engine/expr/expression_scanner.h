// TExpressionScanner: the engine's one scanner of filter and SQL text. The expression grammar
// (TExpressionParser) is built on it, and the SQL statement parser reads its keywords, names and
// punctuation through the same scanner, so both agree on what a token is and where it stands.
//
// The scanner keeps a private copy of the text and cuts it into tokens on demand (NextToken),
// tracking line and column for messages. Keywords are recognised only as bare identifiers
// (CheckTokenSymbol), so a bracketed or double-quoted word is always a name; multi-character
// operators (<>, <=, >=, ><, ||) are assembled by the grammar from single characters.
//
// Errors are engine errors with the owner's code (11949 for SQL, 10051 for filters), the names
// and context it set, and the line and column of the token named in the message:
//   "Missing X in <context>", "Expected X but instead found T in <context>",
//   "Invalid expression T found  in <context>" (two blanks before "in").
//
// SetExpression resets it for reuse; after an error its state is left as it was at the failure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/expr/expression_errors.h"

namespace qdb {

class TExpressionScanner : public TExpressionErrorSettings {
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

  TExpressionScanner() { SetExpression(""); }
  TExpressionScanner(const TExpressionScanner&) = delete;
  TExpressionScanner& operator=(const TExpressionScanner&) = delete;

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
  // The start of the current token, and the text from such a start to the end of the previous
  // token as written. The marks above are single; a statement that nests statements keeps its
  // own starts with these.
  size_t TokenStart() const { return tokenPos_; }
  std::string TextFrom(size_t start) const;

  int32_t CurLine() const { return curLine_; }
  int32_t CurColumn() const;
  int32_t CurSaveTokenLine() const { return saveLine_; }
  int32_t CurSaveTokenColumn() const;

  [[noreturn]] void ExpectedTokenError(char expectedToken) const;
  [[noreturn]] void ExpectedExpressionError(std::string_view expected, bool saved) const;
  [[noreturn]] void InvalidExpressionError(bool saved) const;

 private:
  unsigned char Char(size_t pos) const { return static_cast<unsigned char>(text_.c_str()[pos]); }
  void NextChar();
  void SkipBlanksAndComments();
  void ScanQuoted(char close, char kind, bool doubling);
  void ScanNumber();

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
