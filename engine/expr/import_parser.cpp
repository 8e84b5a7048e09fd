/*
 * Steps through delimited text one token at a time. SetExpression sets the start, then NextToken
 * skips blanks, notes where the token begins, moves the scan position past it and records its
 * kind. The value and comparison methods copy nothing in advance: they cut the token out of the
 * caller's text from those positions, so their answers change with the next NextToken. The error
 * methods build a message from the same token and end in Raise.
 */
#include "engine/expr/import_parser.h"

#include "engine/base/engine_error.h"
#include "engine/base/locale_compare.h"
#include "engine/base/string_routines.h"

namespace qdb {

void TImportParser::SetExpression(const char* text) {
  text_ = text != nullptr ? text : "";
  pos_ = tokenPos_ = stringEnd_ = lineStart_ = 0;
  token_ = tkEnd;
  curLine_ = 1;
}

// Call this after NextToken has returned the break, when the scan position is already past it. A
// carriage return and a line feed come as two tokens, so calling it for both counts two lines.
void TImportParser::IncLine() {
  ++curLine_;
  lineStart_ = pos_;
}

// The cast matters for delimiters above 127: where char is signed they would be negative and never
// equal the unsigned character.
bool TImportParser::IsDelimiter(unsigned char c) const {
  return c == 0 || c == '\n' || c == '\r' || c == static_cast<unsigned char>(FieldDelimiter);
}

void TImportParser::ScanQuoted(char kind) {
  const unsigned char quote = Char(pos_);
  token_ = kind;
  size_t p = pos_ + 1;
  for (;;) {
    const unsigned char c = Char(p);
    if (c == 0 || c == '\n' || c == '\r') {
      // The message quotes the open string up to the end of its line.
      pos_ = p;
      ExpectedTokenError(static_cast<char>(quote));
    }
    ++p;
    if (c == quote) {
      // A quote followed by another is content. In 'a''b' the quotes at offsets 2 and 3 are
      // skipped together and the one at 5 closes, leaving stringEnd_ at 6.
      if (Char(p) != quote) break;
      ++p;
    }
  }
  pos_ = stringEnd_ = p;
}

bool TImportParser::DelimiterIsAKind(char delimiter) {
  return delimiter == tkRun || delimiter == tkSingleQuoted || delimiter == tkDoubleQuoted ||
         delimiter == '\n' || delimiter == '\r';
}

char TImportParser::NextToken() {
  // A delimiter answered as its own code must not read as another kind: a quoted string taken
  // for the delimiter, or the delimiter taken for a quoted string that has no closing quote.
  if (DelimiterIsAKind(FieldDelimiter)) {
    // Errors take their column from tokenPos_, so it is moved here first, or the message would
    // point at the previous token.
    tokenPos_ = pos_;
    InvalidError("Invalid field delimiter");
  }
  while (Char(pos_) == ' ') ++pos_;
  tokenPos_ = pos_;
  const unsigned char c = Char(pos_);
  if (c == '\'') {
    ScanQuoted(tkSingleQuoted);
  } else if (c == '"') {
    ScanQuoted(tkDoubleQuoted);
  } else if (IsDelimiter(c)) {
    token_ = static_cast<char>(c);
    // The terminating zero is not stepped over, since the next call would then read beyond the
    // text.
    if (c != 0) ++pos_;
  } else {
    token_ = tkRun;
    while (!IsDelimiter(Char(pos_))) ++pos_;
  }
  return token_;
}

std::string TImportParser::TokenLiteralString() const {
  return std::string(text_ + tokenPos_, pos_ - tokenPos_);
}

std::string TImportParser::TokenAsString() const {
  if (token_ == tkSingleQuoted || token_ == tkDoubleQuoted) {
    // The 2 takes off both quotes: for 'a''b' at offset 0, 6 - 0 - 2 leaves the four characters
    // a''b to undouble.
    const std::string_view inner(text_ + tokenPos_ + 1, stringEnd_ - tokenPos_ - 2);
    return UndoubleQuotes(token_ == tkSingleQuoted ? '\'' : '"', inner);
  }
  return UndoubleQuotes(0, TokenLiteralString());
}

bool TImportParser::CheckTokenSymbol(std::string_view value) const {
  return token_ == tkRun && SameAnsiText(TokenAsString(), value);
}

bool TImportParser::CheckTokenString(std::string_view value) const {
  return (token_ == tkSingleQuoted || token_ == tkDoubleQuoted) &&
         SameAnsiText(TokenAsString(), value);
}

void TImportParser::Raise(const std::string& message) const {
  RaiseError(ErrorCode, {.DatabaseName = ErrorDBName,
                         .TableName = ErrorTableName,
                         .Message = message + " in " + ErrorContext,
                         .Line = curLine_,
                         .Column = CurColumn()});
}

void TImportParser::ExpectedTokenError(char expectedToken) const {
  const unsigned char first = Char(tokenPos_);
  const std::string expected(1, expectedToken);
  if (first == 0 || first == '\n' || first == '\r') Raise("Missing " + expected);
  Raise("Expected " + expected + " but instead found " + TokenLiteralString());
}

void TImportParser::ExpectedExpressionError(std::string_view expected) const {
  if (Char(tokenPos_) == 0) Raise("Missing " + std::string(expected));
  Raise("Expected " + std::string(expected) + " but instead found " + TokenLiteralString());
}

void TImportParser::InvalidExpressionError() const {
  // Two blanks before "in", as every invalid-expression message of the engine has.
  Raise("Invalid expression " + TokenLiteralString() + " found ");
}

void TImportParser::InvalidError(std::string_view message) const {
  Raise(std::string(message));
}

}  // namespace qdb
