// The statement scanner: splits a query's SQL text into statements at ";" outside quotes,
// brackets and comments, replaces every ":" reference outside them by "?", and adds a parameter
// for each named reference.
//
// A line comment stays in the statement text; a block comment is reduced to "/*" and "*/". A name
// after ":" is a run of name characters, or any text in double quotes (a doubled quote standing
// for one) or brackets. Positions are byte offsets into UTF-8 text; bytes from 128 are name
// characters, so accented names pass whole.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

namespace qdb {

class TQDBParams;

struct TScannedStatement {
  std::string Text;
  int StartLine = 1;
  int StartColumn = 1;
};

class TStatementScanner {
 public:
  explicit TStatementScanner(std::string sql) : sql_(std::move(sql)) {}
  // Resumes a scan at a byte offset reached earlier, on that line and 1-based column.
  TStatementScanner(std::string sql, size_t pos, int line, int column)
      : sql_(std::move(sql)),
        pos_(pos),
        line_(line),
        lineStart_(pos >= static_cast<size_t>(column - 1) ? pos - (column - 1) : 0) {}

  bool AtEnd() const { return pos_ >= sql_.size(); }
  // The next statement. With params, the collection is cleared first and gets one parameter per
  // named reference, a repeated name added again.
  TScannedStatement Next(TQDBParams* params);

  size_t Position() const { return pos_; }
  int Line() const { return line_; }
  int Column() const { return static_cast<int>(pos_ - lineStart_) + 1; }

 private:
  void CopyChar(std::string& out);
  void SkipBlanksAndComments(std::string& out);
  void CopyQuoted(std::string& out, char close);
  std::string ReadParamName();

  std::string sql_;
  size_t pos_ = 0;
  int line_ = 1;
  size_t lineStart_ = 0;
};

}  // namespace qdb
