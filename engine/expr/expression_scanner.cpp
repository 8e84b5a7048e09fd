// Tokens, positions, keyword tests and the scanner's parse errors.

#include <cstring>

#include "engine/base/char_classes.h"
#include "engine/expr/expr_names.h"
#include "engine/expr/expression_scanner.h"

namespace qdb {

namespace {

// Walks a zero-terminated copy of the text with one scan position and picks each token's kind from
// the character where it begins. NextToken notes where the previous token ended, skips blanks and
// comments, then sets the new token's kind and bounds. The keyword tests, the value functions and
// the errors work from those bounds, so they speak of the current token until the next scan. Marks
// copy positions that later scans move past. The terminating zero ends the scanning loops, so the
// code can peek one character ahead without a length check.
constexpr size_t kNoPosition = static_cast<size_t>(-1);

bool IsDigit(unsigned char c) {
  return c >= '0' && c <= '9';
}

bool IsLineBreak(unsigned char c) {
  return c == '\n' || c == '\r';
}

// Deletes one of each pair of equal quote characters, scanning from the end, so four quotes in a
// row become two.
std::string Undouble(std::string text, bool doubledDoubleQuotes) {
  // The extra step back after an erase keeps a surviving quote from being paired again: of four
  // quotes, the one at 3 goes against 2, then 1 against 0. Texts of zero or one character never
  // enter the loop.
  for (size_t i = text.size(); i-- > 1;) {
    const char c = text[i];
    const bool quote = c == '\'' || (doubledDoubleQuotes && c == '"');
    if (quote && text[i - 1] == c) {
      text.erase(i, 1);
      --i;
    }
  }
  return text;
}

}  // namespace

void TExpressionScanner::SetExpression(std::string_view text, int32_t lineOffset,
                                      int32_t columnOffset) {
  // The text is zero-terminated: anything after an embedded zero is not part of it.
  text_.assign(text.data(), strnlen(text.data(), text.size()));
  pos_ = tokenPos_ = stringEnd_ = lastPos_ = lineStart_ = 0;
  // Position 0 is a valid start, so an unset mark needs a value of its own; the text functions
  // answer an empty string for it.
  statementPos_ = expressionPos_ = kNoPosition;
  token_ = tkEnd;
  curLine_ = saveLine_ = lineOffset;
  columnOffset_ = saveColumnOffset_ = columnOffset;
  saveTokenPos_ = saveLineStart_ = 0;
}

void TExpressionScanner::NextChar() {
  const unsigned char c = Char(pos_);
  if (c == 0) return;
  ++pos_;
  // CR LF counts as one line break, as does a lone CR or LF. The given column offset holds for the
  // first line and drops to 1 here: with offset 10, a first-line token at index 4 is in column 14,
  // but one at the start of the next line is in column 1.
  if (c == '\r' && Char(pos_) == '\n') ++pos_;
  if (IsLineBreak(c)) {
    ++curLine_;
    columnOffset_ = 1;
    lineStart_ = pos_;
  }
}

void TExpressionScanner::SkipBlanksAndComments() {
  for (;;) {
    const unsigned char c = Char(pos_);
    if (c >= 1 && c <= 32) {
      NextChar();
    } else if (c == '-' && Char(pos_ + 1) == '-') {
      while (Char(pos_) != 0 && !IsLineBreak(Char(pos_))) ++pos_;
    } else if (c == '/' && Char(pos_ + 1) == '*') {
      // An unclosed comment is reported at its opening "/*".
      const int32_t line = curLine_;
      const int32_t column = static_cast<int32_t>(pos_ - lineStart_) + columnOffset_;
      pos_ += 2;
      while (!(Char(pos_) == '*' && Char(pos_ + 1) == '/')) {
        if (Char(pos_) == 0) RaiseAt("Missing /", line, column);
        NextChar();
      }
      pos_ += 2;
    } else {
      return;
    }
  }
}

void TExpressionScanner::ScanQuoted(char close, char kind, bool doubling) {
  token_ = kind;
  size_t p = pos_ + 1;
  for (;;) {
    const unsigned char c = Char(p);
    if (c == 0 || IsLineBreak(c)) {
      // The message quotes the token from its opening delimiter to the end of its line.
      pos_ = p;
      ExpectedTokenError(close);
    }
    ++p;
    if (c == static_cast<unsigned char>(close)) {
      // A doubled closing delimiter belongs to the text, so 'it''s' is one token of seven
      // characters. Brackets turn this off: [a]] ends at the first ].
      if (doubling && Char(p) == static_cast<unsigned char>(close)) {
        ++p;
        continue;
      }
      break;
    }
  }
  pos_ = stringEnd_ = p;
}

void TExpressionScanner::ScanNumber() {
  token_ = tkInteger;
  while (IsDigit(Char(pos_))) ++pos_;
  for (;;) {
    const unsigned char c = Char(pos_);
    const unsigned char before = Char(pos_ - 1);
    // A sign belongs to the number only straight after E or e: 1e-3 is one float token, while 1-3
    // stops before the minus and gives the integer 1.
    const bool signOfExponent = (c == '+' || c == '-') && (before == 'E' || before == 'e');
    if (!(IsDigit(c) || c == '.' || c == 'E' || c == 'e' || signOfExponent)) return;
    token_ = tkFloat;
    ++pos_;
  }
}

char TExpressionScanner::NextToken() {
  // Taken before blanks are skipped, so text cut at lastPos_ ends with the previous token and
  // leaves out the blanks and comments after it.
  lastPos_ = pos_;
  SkipBlanksAndComments();
  tokenPos_ = pos_;
  const unsigned char c = Char(pos_);
  if (c == 0) {
    token_ = tkEnd;
  } else if (IsIdentStartChar(c)) {
    token_ = tkSymbol;
    ++pos_;
    while (IsIdentChar(Char(pos_)) || IsIdentSymbolChar(Char(pos_))) ++pos_;
  } else if (c == '#') {
    token_ = tkCharCode;
    ++pos_;
    while (IsDigit(Char(pos_))) ++pos_;
  } else if (c == '\'') {
    ScanQuoted('\'', tkString, true);
  } else if (c == '"') {
    ScanQuoted('"', tkQuotedName, true);
  } else if (c == '[') {
    ScanQuoted(']', tkBracketName, false);
  } else if (IsDigit(c)) {
    ScanNumber();
  } else if (c == '.' && IsDigit(Char(pos_ + 1))) {
    // The loop below accepts no second point, so .5.2 gives .5 and then .2. A point with no digit
    // after it goes to the punctuation branch instead.
    token_ = tkFloat;
    ++pos_;
    for (;;) {
      const unsigned char d = Char(pos_);
      const unsigned char before = Char(pos_ - 1);
      const bool signOfExponent = (d == '+' || d == '-') && (before == 'E' || before == 'e');
      if (!(IsDigit(d) || d == 'E' || d == 'e' || signOfExponent)) break;
      ++pos_;
    }
  } else {
    // Characters 1 to 32 were skipped as blanks, so a punctuation character cannot collide with
    // the token kinds 0 to 7.
    token_ = static_cast<char>(c);
    ++pos_;
  }
  return token_;
}

std::string TExpressionScanner::TokenLiteralString() const {
  return text_.substr(tokenPos_, pos_ - tokenPos_);
}

std::string TExpressionScanner::SaveTokenLiteralString() const {
  // The subtraction is unsigned: a start beyond the scan position would wrap to a huge count and
  // return the rest of the text.
  if (pos_ < saveTokenPos_) return "";
  return text_.substr(saveTokenPos_, pos_ - saveTokenPos_);
}

std::string TExpressionScanner::TokenAsString() const {
  std::string value;
  // One delimiter is dropped at each end: 'it''s' spans 7 characters, 5 are copied, and undoubling
  // leaves it's.
  if (token_ == tkBracketName || token_ == tkString || token_ == tkQuotedName)
    value = text_.substr(tokenPos_ + 1, stringEnd_ - tokenPos_ - 2);
  else
    value = TokenLiteralString();
  return Undouble(std::move(value), token_ != tkString);
}

bool TExpressionScanner::TokenIsSymbol() const {
  return token_ == tkSymbol || token_ == tkBracketName || token_ == tkQuotedName;
}

bool TExpressionScanner::CheckTokenSymbol(std::string_view value) const {
  return token_ == tkSymbol &&
         SameKeyword(std::string_view(text_).substr(tokenPos_, pos_ - tokenPos_), value);
}

bool TExpressionScanner::CheckTokenString(std::string_view value) const {
  return token_ == tkString && SameName(TokenAsString(), value);
}

bool TExpressionScanner::SkipToken(char value) {
  if (token_ != value) return false;
  NextToken();
  return true;
}

void TExpressionScanner::ErrorIfNotToken(char value) {
  if (token_ != value) ExpectedTokenError(value);
}

void TExpressionScanner::ErrorIfNotSkipToken(char value) {
  ErrorIfNotToken(value);
  NextToken();
}

void TExpressionScanner::ErrorIfNotSymbol(std::string_view value) {
  if (!CheckTokenSymbol(value)) ExpectedExpressionError(value, false);
}

void TExpressionScanner::MarkSaveToken() {
  saveTokenPos_ = tokenPos_;
  saveLine_ = curLine_;
  saveLineStart_ = lineStart_;
  // Kept with the token: a line break scanned since would otherwise shift a first-line column.
  saveColumnOffset_ = columnOffset_;
}

std::string TExpressionScanner::StatementAsString() const {
  // Just after marking, lastPos_ is still the end of the token before the mark, so the result is
  // empty until the next scan. In "SELECT x" marked at x, the start is 7 and lastPos_ 6; one more
  // NextToken makes lastPos_ 8 and the result x.
  if (statementPos_ == kNoPosition || lastPos_ < statementPos_) return "";
  return text_.substr(statementPos_, lastPos_ - statementPos_);
}

std::string TExpressionScanner::TextFrom(size_t start) const {
  if (lastPos_ < start) return "";
  return text_.substr(start, lastPos_ - start);
}

std::string TExpressionScanner::ExpressionAsString() const {
  if (expressionPos_ == kNoPosition || lastPos_ < expressionPos_) return "";
  std::string text;
  for (size_t i = expressionPos_; i < lastPos_; ++i)
    if (!IsLineBreak(Char(i))) text += text_[i];
  return text;
}

int32_t TExpressionScanner::CurColumn() const {
  return static_cast<int32_t>(tokenPos_ - lineStart_) + columnOffset_;
}

int32_t TExpressionScanner::CurSaveTokenColumn() const {
  return static_cast<int32_t>(saveTokenPos_ - saveLineStart_) + saveColumnOffset_;
}

void TExpressionScanner::ExpectedTokenError(char expectedToken) const {
  const unsigned char first = Char(tokenPos_);
  const std::string expected(1, expectedToken);
  // An unclosed quote comes here with its opening delimiter at tokenPos_, so it gets the
  // "Expected" form; "Missing" is for a token that starts at the end of the text.
  if (first == 0 || IsLineBreak(first)) RaiseAt("Missing " + expected, curLine_, CurColumn());
  RaiseAt("Expected " + expected + " but instead found " + TokenLiteralString(), curLine_,
          CurColumn());
}

void TExpressionScanner::ExpectedExpressionError(std::string_view expected, bool saved) const {
  const int32_t line = saved ? saveLine_ : curLine_;
  const int32_t column = saved ? CurSaveTokenColumn() : CurColumn();
  // The current token decides the wording even when the saved one gives the position: once the
  // scan has reached the end, the message is "Missing" at the saved line and column.
  if (token_ == tkEnd) RaiseAt("Missing " + std::string(expected), line, column);
  const std::string found = saved ? SaveTokenLiteralString() : TokenLiteralString();
  RaiseAt("Expected " + std::string(expected) + " but instead found " + found, line, column);
}

void TExpressionScanner::InvalidExpressionError(bool saved) const {
  const std::string found = saved ? SaveTokenLiteralString() : TokenLiteralString();
  // "found " and " in " make two blanks before "in".
  RaiseAt("Invalid expression " + found + " found ", saved ? saveLine_ : curLine_,
          saved ? CurSaveTokenColumn() : CurColumn());
}

}  // namespace qdb
