// TQueryStatement: the handle through which one SQL text is run against one open database. It
// owns the statement's expression parser and verifier and the parsed statement (TDataQuery), and
// collects the statement's "?" placeholders in text order. It belongs to its database's
// statement list (TDirectoryStatement), which frees it.
//
// It is also what the expression grammar and verifier ask when an expression reaches beyond
// itself (TExpressionHost): a sub-select gets a nested query registered with the query it stands
// in, each "?" is appended to ConstantParameters in the order met (nested queries share the one
// list, so placeholders are numbered over the whole text), and LASTAUTOINC and IDENT_CURRENT get
// an extra source table of their query.
//
// Parsing adds to the query without clearing it: a statement is parsed once. Used by one thread
// at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/handle_objects.h"
#include "engine/expr/expression_host.h"
#include "engine/storage/directory_members.h"

namespace qdb {

class TDataDirectory;
class TDataEngine;
class TDataQuery;
class TExpressionParser;
class TExpressionVerifier;

class TQueryStatement final : public THandleObject,
                              public TDirectoryStatement,
                              public TExpressionHost {
 public:
  // The deepest nesting of sub-selects; deeper text is refused with "Expression nested too
  // deeply", so that neither parsing nor freeing the queries can exhaust the stack.
  static constexpr int32_t kMaxSubSelectNesting = 32;

  // A new statement registered with its database, which owns it from then on; the pointer stays
  // valid until the database frees it.
  static TQueryStatement* Create(TDataDirectory& owner);
  explicit TQueryStatement(TDataDirectory& owner);
  ~TQueryStatement() override;
  TQueryStatement(const TQueryStatement&) = delete;
  TQueryStatement& operator=(const TQueryStatement&) = delete;

  // Frees the query, the parameter list, the parser and the verifier; the statement is unusable
  // afterwards until freed.
  void Reset() override;
  void CheckCallbacks(void* newClientData) override;

  // Primes the parser and verifier for the statement's errors (11949, the database's name, the
  // context "SQL statement"), hands the parser the text with the offsets added to every
  // reported line and column of its first line, and parses it into the query. Sets
  // StatementType, the query's live-result wish and row limit, and ParametersCount.
  // On failure the error passes on and the parameter list is emptied; the caller frees the
  // statement.
  void ParseStatement(const std::string& sqlText, int32_t lineOffset, int32_t columnOffset);

  TDataDirectory& DataDirectory() const { return owner_; }
  TDataEngine& DataEngine() const;
  std::string ProperDataDirectoryName() const;
  TExpressionParser& ExpressionParser() const { return *parser_; }
  TExpressionVerifier& ExpressionVerifier() const { return *verifier_; }
  TDataQuery* DataQuery() const { return query_.get(); }
  // One constant node per placeholder, in text order; the nodes belong to the parsed trees.
  const std::vector<TExpToken*>& ConstantParameters() const { return parameters_; }

  uint8_t StatementType = 0;
  bool WantLiveResult = false;
  int32_t MaxNumOfRows = -1;
  int32_t ParametersCount = 0;

  // TExpressionHost.
  TSubSelectSource* NewSubQuery(TExpressionContext* parentQuery) override;
  std::string ParseSubQuery(TSubSelectSource& subQuery, TExpressionParser& parser) override;
  void AddConstantParameter(TExpToken& placeholder) override;
  TExpressionDataSource* AddExtraSourceTable(void* query, const std::string& tableName) override;

 private:
  TDataDirectory& owner_;
  std::unique_ptr<TExpressionParser> parser_;
  std::unique_ptr<TExpressionVerifier> verifier_;
  std::unique_ptr<TDataQuery> query_;
  std::vector<TExpToken*> parameters_;
  int32_t subSelectNesting_ = 0;
};

}  // namespace qdb
