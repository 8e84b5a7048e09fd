// What the evaluator asks of the tables and queries behind an expression.
//
// A few functions and predicates reach beyond the record being evaluated: TEXTSEARCH and
// TEXTOCCURS ask the full-text index of a column's table, LASTAUTOINC and IDENT_CURRENT the last
// auto-increment value of a table, a custom function's parameters are named after their tables,
// and IN (SELECT ...) asks the nested query whether it has a row for the current outer values. The
// cursor, the SQL engine's table sources and its queries implement these interfaces.
//
// Tokens hold their sources as untyped references (TExpToken::DataSource, SourceObject). The
// convention: a DataSource that is set points at a TExpressionDataSource, and the SourceObject of
// a sub-select column at a TSubSelectSource; whoever stores one stores the interface pointer
// (static_cast<TExpressionDataSource*>(source) converted to void*), so that the evaluator can take
// it back with AsDataSource and AsSubSelectSource.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/expr/exp_token.h"

namespace qdb {

class TExpressionDataSource {
 public:
  virtual ~TExpressionDataSource() = default;

  // Whether the column's value matches the search text of TEXTSEARCH, through the table's
  // full-text index. `text` is the column's value.
  virtual bool TextSearch(uint16_t fieldNumber, const std::string& fieldName,
                          std::string_view search, std::string_view text) = 0;
  // How many times the search words of TEXTOCCURS occur in the column's value.
  virtual int32_t TextOccurs(uint16_t fieldNumber, const std::string& fieldName,
                             std::string_view search, std::string_view text) = 0;
  // The table's last auto-increment value (LASTAUTOINC, IDENT_CURRENT).
  virtual int32_t GetLastAutoIncID() = 0;
  // The table's name, as custom-function parameter names show it.
  virtual std::string SourceTableName() const = 0;
};

class TSubSelectSource {
 public:
  virtual ~TSubSelectSource() = default;

  // Filters the nested query's result for the current outer values of the IN token and answers
  // whether at least one row remains.
  virtual bool SubSelectHasRecords(TExpToken& inToken) = 0;
};

inline TExpressionDataSource* AsDataSource(void* source) {
  return static_cast<TExpressionDataSource*>(source);
}

inline TSubSelectSource* AsSubSelectSource(void* source) {
  return static_cast<TSubSelectSource*>(source);
}

}  // namespace qdb
