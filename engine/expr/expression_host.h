// What the expression grammar and verifier ask of the SQL statement that owns them.
//
// Three constructs reach beyond a single expression: a sub-select in IN (SELECT ...), whose nested
// query the statement creates, registers and parses; a "?" placeholder, which the statement
// numbers by its order in the text; and LASTAUTOINC/IDENT_CURRENT, which need a table source of
// the query. A cursor's filter has no host: the parse options refuse sub-selects and parameters
// there, and its LASTAUTOINC nodes stay without a source.
//
// The queries are the SQL engine's own classes; here they are seen through the interfaces of
// expression_sources.h and travel as the ObjectContext of the parser and the SourceObject of the
// nodes.
#pragma once

#include <string>

namespace qdb {

class TExpToken;
class TExpressionContext;
class TExpressionDataSource;
class TExpressionParser;
class TSubSelectSource;

class TExpressionHost {
 public:
  virtual ~TExpressionHost() = default;

  // Creates a nested query for a sub-select of `parentQuery`, registered with it and flagged as a
  // sub-select that wants a live result. It stays registered even when its parse fails.
  virtual TSubSelectSource* NewSubQuery(TExpressionContext* parentQuery) = 0;
  // Parses the nested statement that starts at the parser's current token (the SELECT keyword);
  // on return the current token is the first after the statement (the closing parenthesis).
  // The parser's ObjectContext is the nested query meanwhile. Returns the statement's text.
  virtual std::string ParseSubQuery(TSubSelectSource& subQuery, TExpressionParser& parser) = 0;
  // Appends a "?" placeholder's constant node to the statement's parameter list.
  virtual void AddConstantParameter(TExpToken& placeholder) = 0;
  // Makes a table source of `query` for the table named by a LASTAUTOINC or IDENT_CURRENT
  // argument, owned by the query and added to its extra tables; returns it. `query` is the
  // verifier's field-callback client data.
  virtual TExpressionDataSource* AddExtraSourceTable(void* query, const std::string& tableName) = 0;
};

}  // namespace qdb
