// TImportParser: the tokenizer of delimited-text lines for table import.
//
// It cuts the caller's zero-terminated text into quoted strings, runs of ordinary characters, the
// field delimiter and line breaks, and nothing else: no identifiers, numbers or comments. A run
// keeps everything up to the next delimiter, inner quotes and trailing blanks included; blanks
// before a token are skipped (only the space character), so a blank delimiter is never returned.
//
// Token kinds (NextToken's result): tkEnd (0) at the end of the text, which keeps answering 0;
// tkRun (1); tkSingleQuoted (3); tkDoubleQuoted (4); '\n' and '\r' for line breaks; the delimiter's
// own character for a delimiter. So a delimiter may not be a kind's code (1, 3, 4, line feed,
// carriage return): NextToken raises the importer's error for one. A zero delimiter is the end.
//
// The importer counts lines: after consuming a line break it calls IncLine, which moves the line
// start to the scan position; the tokenizer never counts lines itself, so columns restart at 1
// only then. Errors are engine errors with the importer's code, names and context, at CurLine and
// CurColumn.
//
// The text is the caller's and must outlive the tokenizer's use of it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qdb {

class TImportParser {
 public:
  static constexpr char tkEnd = 0;
  static constexpr char tkRun = 1;
  static constexpr char tkSingleQuoted = 3;
  static constexpr char tkDoubleQuoted = 4;

  // `owner` is the importing cursor; it is kept for the importer and not used here.
  explicit TImportParser(void* owner = nullptr) : owner_(owner) {}
  TImportParser(const TImportParser&) = delete;
  TImportParser& operator=(const TImportParser&) = delete;

  void* Owner() const { return owner_; }

  char FieldDelimiter = ',';
  uint16_t ErrorCode = 0;
  std::string ErrorDBName;
  std::string ErrorTableName;
  std::string ErrorContext;

  // Points the tokenizer at the start of a zero-terminated text; no token is current yet (kind 0)
  // and the line is 1.
  void SetExpression(const char* text);
  char NextToken();
  // Whether `delimiter` is the code of a token kind and so cannot be told from it.
  static bool DelimiterIsAKind(char delimiter);
  char Token() const { return token_; }
  // The caller consumed a line break.
  void IncLine();

  int32_t CurLine() const { return curLine_; }
  int32_t CurColumn() const { return static_cast<int32_t>(tokenPos_ - lineStart_) + 1; }

  // The token as written.
  std::string TokenLiteralString() const;
  // The token's value: a quoted string without its quotes; doubled quotes undoubled ('' in single
  // quotes, "" in double quotes, both kinds in a run).
  std::string TokenAsString() const;

  bool CheckToken(char value) const { return token_ == value; }
  // A run whose value equals `value`, ignoring case.
  bool CheckTokenSymbol(std::string_view value) const;
  // A quoted string whose value equals `value`, ignoring case.
  bool CheckTokenString(std::string_view value) const;

  [[noreturn]] void ExpectedTokenError(char expectedToken) const;
  [[noreturn]] void ExpectedExpressionError(std::string_view expected) const;
  [[noreturn]] void InvalidExpressionError() const;
  [[noreturn]] void InvalidError(std::string_view message) const;

 private:
  unsigned char Char(size_t pos) const { return static_cast<unsigned char>(text_[pos]); }
  bool IsDelimiter(unsigned char c) const;
  void ScanQuoted(char kind);
  [[noreturn]] void Raise(const std::string& message) const;

  void* owner_;
  const char* text_ = "";
  size_t pos_ = 0;        // scan position: just after the current token
  size_t tokenPos_ = 0;   // start of the current token
  size_t stringEnd_ = 0;  // quoted tokens: just after the closing quote
  size_t lineStart_ = 0;
  char token_ = tkEnd;
  int32_t curLine_ = 1;
};

}  // namespace qdb
