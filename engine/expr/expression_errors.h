// The error settings that a cursor or statement gives its expression parser and verifier, and the
// raising of their errors.
//
// Every parse or type error is an engine error with the owner's code (11949 for SQL, 10051 for
// filters), the owner's database and table names, a message that ends with " in " and the
// owner's context ("filter expression", "SELECT SQL statement"), and the line and column of the
// offending token.
#pragma once

#include <cstdint>
#include <string>

namespace qdb {

struct TExpressionErrorSettings {
  uint16_t ErrorCode = 0;
  std::string ErrorDBName;
  std::string ErrorTableName;
  std::string ErrorContext;

  // Raises the owner's error with a message that does not yet name the context.
  [[noreturn]] void RaiseAt(const std::string& message, int32_t line, int32_t column) const;
};

}  // namespace qdb
