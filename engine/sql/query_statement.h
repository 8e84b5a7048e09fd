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
// Parsing adds to the query without clearing it: a statement is prepared once. Parameter values
// reach the placeholders' constant nodes through SetStatementParameters before each run. Used by
// one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/base/field_definition.h"
#include "engine/base/handle_objects.h"
#include "engine/cursor/data_cursor.h"
#include "engine/expr/expression_host.h"
#include "engine/sql/abort_watch.h"
#include "engine/sql/query_plan.h"
#include "engine/storage/directory_members.h"
#include "platform/rtl/exceptions.h"

namespace qdb {

class TDataDirectory;
class TDataEngine;
class TDataSession;
class TDataQuery;
class TExpressionParser;
class TExpressionVerifier;
class TRemoteStatement;

// Progress of a query that the callback may stop by setting Abort.
using pAbortProgressCallback = void (*)(void* ClientData, uint16_t PercentDone, bool& Abort);

// The caller's parameter values: one definition per "?" in text order, each naming the place of
// its value (a null byte, then the value) in a record of RecordBuffer.size() bytes. A BLOB's value
// is an 8-byte descriptor: a 32-bit length and a 32-bit handle (param_data_handles.h).
struct TStatementParameterValues {
  std::span<const TFieldDefinition* const> Definitions{};
  std::span<const uint8_t> RecordBuffer{};
};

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
  // ParseStatement, then the query's preparation; sets IsLiveResult, InPlaceResult,
  // SelectAllColumns and TableName. A failure leaves the statement as far as it came.
  void PrepareStatement(const std::string& sqlText, int32_t lineOffset, int32_t columnOffset);
  // Whether the last PrepareStatement completed, so that the statement may run.
  bool IsPrepared() const { return prepared_; }

  // Copies the values into the placeholders' constant nodes, pairing definition i with
  // placeholder i; extra definitions are ignored and placeholders without one keep their value.
  // A null value (null byte 0) leaves a zeroed value, never the bytes behind it in the record.
  // A value that lies outside the record, or a BLOB handle that names no buffer, raises 11950.
  // Returns 0.
  uint16_t SetStatementParameters(const TStatementParameterValues& values);

  // Runs the prepared statement: the values (when any) into the placeholders, the query, then
  // the engine's SQL trigger with the kind, the whole text handed to PrepareStatement, the time
  // and the rows affected. `resultSet` receives a SELECT's result cursor (nil for the other
  // kinds); `planText` the run's query plan when `genPlan`, else nothing. False when the
  // progress callback stopped the generation of a result.
  bool ExecuteStatement(TDataCursor*& resultSet, const TStatementParameterValues& values,
                        bool genPlan, std::string& planText);

  // Writes the current result into a new table (TDataQuery::SaveResultToTable), progress
  // reported to this statement's progress callback.
  void SaveResultToTable(const std::string& newDataDirectoryName, const std::string& newTableName,
                         bool sendProgress);

  // Raises 11950 "SQL execution error - " + ErrorMessage, naming the statement's database.
  [[noreturn]] void ExecuteError(const std::string& ErrorMessage) const;
  // Runs a step of the statement (preparation, execution) so that the run-time library's
  // conversion, arithmetic, list and stream errors leave it as the engine's 11950 with their
  // message; engine errors and an abort pass unchanged.
  template <typename TStep>
  auto AsEngineErrors(TStep step) const -> decltype(step());

  // Null switches a callback off. CheckCallbacks hands every callback that is set the new
  // client datum.
  void SetAbortProgressCallback(void* ClientData, pAbortProgressCallback Callback);
  void SetProgressCallback(void* ClientData, pProgressCallback Callback);
  void SetSteppedProgressCallback(void* ClientData, pSteppedProgressCallback Callback);
  void SetDataLostCallback(void* ClientData, pDataLostCallback Callback);
  void SetLogCallback(void* ClientData, pLogCallback Callback);
  // Each calls its callback when set: the abort flag (false without one), the callback's answer
  // (go on without one).
  bool DoAbortProgress(uint16_t PercentDone);
  bool DoProgress(uint16_t PercentDone);
  bool DoSteppedProgress(const std::string& Step, uint16_t PercentDone);
  void DoDataLost(TDataLossCause Cause, const std::string& ContextInfo, bool& Continue,
                  bool& StopAsking);
  void DoLog(const std::string& LogMessage);
  bool HasDataLostCallback() const { return dataLost_.Callback != nullptr; }
  bool HasAbortProgressCallback() const { return abortProgress_.Callback != nullptr; }
  // The abort check of the run's long loops, started by each execution.
  TAbortWatch& AbortWatch() { return abortWatch_; }
  // Whether a progress, abort-progress or stepped-progress callback is set; whether a log one is.
  bool HasProgressCallbacks() const {
    return abortProgress_.Callback != nullptr || progress_.Callback != nullptr ||
           steppedProgress_.Callback != nullptr;
  }
  bool HasLogCallback() const { return log_.Callback != nullptr; }

  // The row limit of a SELECT result (-1 none); given to the query as well.
  void SetMaxNumOfRows(int32_t value);

  TDataDirectory& DataDirectory() const { return owner_; }
  TDataEngine& DataEngine() const;
  TDataSession& DataSession() const;
  std::string ProperDataDirectoryName() const;
  TExpressionParser& ExpressionParser() const { return *parser_; }
  TExpressionVerifier& ExpressionVerifier() const { return *verifier_; }
  TDataQuery* DataQuery() const { return query_.get(); }
  // One constant node per placeholder, in text order; the nodes belong to the parsed trees.
  const std::vector<TExpToken*>& ConstantParameters() const { return parameters_; }

  // For a SELECT the result cursor's locale, 0 for every other kind.
  int32_t LocaleID() const;
  // The session's progress step.
  uint16_t ProgressPercent() const;

  uint8_t StatementType = 0;
  bool WantLiveResult = false;
  int32_t MaxNumOfRows = -1;
  int32_t ParametersCount = 0;
  bool IsLiveResult = false;
  bool InPlaceResult = false;
  bool SelectAllColumns = false;
  // The table the prepared statement works on (see StatementKindInfo).
  std::string TableName;
  // Of the last execution: seconds taken, and the rows of the result or rows changed.
  double ExecutionTime = 0;
  int32_t RowsAffected = 0;
  // The whole text the statement was prepared from.
  const std::string& SQLText() const { return sqlText_; }
  // Whether a run writes its query plan into Plan (TDataQuery::AddPlanLine).
  bool GeneratePlan = false;
  TQueryPlan Plan;

  // TExpressionHost.
  TSubSelectSource* NewSubQuery(TExpressionContext* parentQuery) override;
  std::string ParseSubQuery(TSubSelectSource& subQuery, TExpressionParser& parser) override;
  void AddConstantParameter(TExpToken& placeholder) override;
  TExpressionDataSource* AddExtraSourceTable(void* query, const std::string& tableName) override;

  // On a remote session's database the server does the statement's work (remote_statement.h):
  // preparing, running, freeing and saving go there, and a SELECT's result reads the server's.
  TRemoteStatement* Remote() const { return remote_.get(); }

 private:
  // A new, empty query in place of the one parsed into, with no parameters.
  void ForgetQuery();

  std::unique_ptr<TRemoteStatement> remote_;
  TDataDirectory& owner_;
  bool prepared_ = false;
  // The query has been parsed into, by a preparation that succeeded or not.
  bool queryUsed_ = false;
  std::unique_ptr<TExpressionParser> parser_;
  std::unique_ptr<TExpressionVerifier> verifier_;
  std::unique_ptr<TDataQuery> query_;
  std::vector<TExpToken*> parameters_;
  std::string sqlText_;
  int32_t subSelectNesting_ = 0;

  template <typename TCallback>
  struct TCallbackSlot {
    void* ClientData = nullptr;
    TCallback Callback = nullptr;
  };
  TCallbackSlot<pAbortProgressCallback> abortProgress_;
  TCallbackSlot<pProgressCallback> progress_;
  TCallbackSlot<pSteppedProgressCallback> steppedProgress_;
  TCallbackSlot<pDataLostCallback> dataLost_;
  TCallbackSlot<pLogCallback> log_;
  TAbortWatch abortWatch_{*this};
};

template <typename TStep>
auto TQueryStatement::AsEngineErrors(TStep step) const -> decltype(step()) {
  try {
    return step();
  } catch (const EConvertError& e) {
    ExecuteError(e.Message());
  } catch (const EMathError& e) {
    ExecuteError(e.Message());
  } catch (const EListError& e) {
    ExecuteError(e.Message());
  } catch (const EStreamError& e) {
    ExecuteError(e.Message());
  }
}

}  // namespace qdb
