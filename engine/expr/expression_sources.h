// What the evaluator asks of the tables and queries behind an expression.
//
// A few functions and predicates reach beyond the record being evaluated: TEXTSEARCH and
// TEXTOCCURS ask the full-text index of a column's table, LASTAUTOINC and IDENT_CURRENT the last
// auto-increment value of a table, a custom function's parameters are named after their tables,
// and IN (SELECT ...) asks the nested query whether it has a row for the current outer values. The
// cursor, the SQL engine's table sources and its queries implement these interfaces, and tokens
// link to them by these types (TExpToken::DataSource, SourceObject).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/expr/exp_token.h"

namespace qdb {

class TSubSelectSource;

// The table source or cursor a column was resolved to.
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

// The owner an expression was written in: the query whose text is parsed, or the cursor whose
// filter it is. Nodes keep it as their SourceObject.
class TExpressionContext {
 public:
  virtual ~TExpressionContext() = default;

  // The context as the nested query of IN (SELECT ...); nil for every other context.
  virtual TSubSelectSource* AsSubSelect() { return nullptr; }
};

// The nested query of IN (SELECT ...), the SourceObject of the sub-select's column node.
class TSubSelectSource : public TExpressionContext {
 public:
  TSubSelectSource* AsSubSelect() override { return this; }

  // Filters the nested query's result for the current outer values of the IN token and answers
  // whether at least one row remains.
  virtual bool SubSelectHasRecords(TExpToken& inToken) = 0;
};

}  // namespace qdb
