// TQDBQuery: the dataset a screen reaches its data through by SQL. Its SQL text is a script of
// statements separated by ";"; each is prepared on the borrowed database, given the parameter
// values, run, and a SELECT's result cursor is shown as the dataset.
//
// Between runs the query shows its first statement (Text, with "?" for each ":name"); a run walks
// the script, summing RowsAffected and ExecutionTime, and keeps the statement of the last one
// prepared. The scan positions are saved before each statement, so an error handler's aaRetry
// runs the statement again, and an engine parse error points at the line and column of the whole
// script. When the script started a transaction of its own (START TRANSACTION, not yet ended by
// COMMIT or ROLLBACK) an error rolls the database back.
//
// The result cursor belongs to the statement: it lives as long as the query stays prepared.
// Parameters without a value of their own (Bound false) take the current values of the master
// dataset's same-named fields when a DataSource is set, and the query opens again when the
// master moves.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "components/engine_conversions.h"
#include "components/qdb_db_dataset.h"
#include "components/qdb_params.h"
#include "platform/data/data_link.h"

class Exception;
class TParams;
class TStringList;

namespace qdb {

class TQueryStatement;
class TQDBQuery;
struct TStatementEvents;

enum TAbortAction { aaContinue, aaRetry, aaAbort };

// The link to the master dataset whose fields fill the query's unbound parameters.
class TQDBQueryDataLink : public TDetailDataLink {
 public:
  explicit TQDBQueryDataLink(TQDBQuery* query) : query_(query) {}
  TDataSet* DetailDataSet() const override;

 protected:
  void ActiveChanged() override;
  void RecordChanged(TField* field) override;
  void CheckBrowseMode() override;

 private:
  void RefreshParams();
  TQDBQuery* query_;
};

class TQDBQuery : public TQDBDBDataSet {
 public:
  // Database use of an explicit Prepare (flag 0 is the open cursor and an ExecSQL).
  static constexpr int kPreparedFlag = 1;

  using TAbortProgressEvent = std::function<void(TQDBQuery* sender, int percentDone, bool& abort)>;
  using TAbortErrorEvent =
      std::function<void(TQDBQuery* sender, const std::exception& error, TAbortAction& action)>;
  using TNotifyEvent = std::function<void(TQDBQuery* sender)>;
  using TSaveProgressEvent = std::function<void(TQDBQuery* sender, int percentDone)>;

  explicit TQDBQuery(TComponent* owner = nullptr);
  ~TQDBQuery() override;

  TStringList& SQL() { return *sql_; }
  // Same text: nothing happens; otherwise the query is closed and unprepared first.
  void SetSQL(const TStringList& value);
  void SetSQLText(const std::string& text);

  // The current statement with "?" for each parameter reference.
  const std::string& Text() const { return text_; }
  TStringList& Plan() { return *plan_; }
  TQueryStatement* StmtHandle() const { return statement_; }

  TQDBParams& Params() { return *params_; }
  // Takes the values of same-named parameters; names and count stay.
  void SetParams(const TQDBParams& values) { params_->AssignValues(values); }
  int ParamCount() const { return params_->Count(); }
  TQDBParam* ParamByName(const std::string& name) const { return params_->ParamByName(name); }

  void Prepare();
  void UnPrepare();
  bool Prepared() const { return prepared_; }
  void SetPrepared(bool value);
  // Runs the whole script; a last SELECT leaves the query open on its result.
  void ExecSQL();
  // Writes the open result to a new table; nothing without a prepared statement and a result.
  void SaveToTable(const std::string& newDatabaseName, const std::string& newTableName);

  void ImportTable(const std::string& fileToImport, char delimiter, bool readHeaders,
                   const TStringList* fieldsToImport = nullptr,
                   const std::string& dateFormat = {}, const std::string& timeFormat = {},
                   char decSeparator = '.');
  void ExportTable(const std::string& exportToFile, char delimiter, bool writeHeaders,
                   const TStringList* fieldsToExport = nullptr,
                   const std::string& dateFormat = {}, const std::string& timeFormat = {},
                   char decSeparator = '.');
  void LoadFromStream(TStream& sourceStream);
  void SaveToStream(TStream& destStream);

  bool GeneratePlan() const { return generatePlan_; }
  void SetGeneratePlan(bool value) { generatePlan_ = value; }
  bool RequestLive() const { return requestLive_; }
  void SetRequestLive(bool value) { requestLive_ = value; }
  int32_t MaxRowCount() const { return maxRowCount_; }
  void SetMaxRowCount(int32_t value);
  bool ParamCheck() const { return paramCheck_; }
  void SetParamCheck(bool value) { paramCheck_ = value; }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value);

  int32_t RowsAffected() const { return rowsAffected_; }
  double ExecutionTime() const { return executionTime_; }
  std::string EngineVersion() const { return "4.43 Build 1"; }
  void SetEngineVersion(const std::string&) {}
  bool ResultIsLive() const;
  TSQLStatementType SQLStatementType() const;
  std::string TableName() const;
  int32_t LocaleID() const;

  // Refuses a source whose dataset is linked to this query.
  void SetDataSource(TDataSource* source);
  void GetDetailLinkFields(std::vector<TField*>& master_fields,
                           std::vector<TField*>& detail_fields) override;

  // Closes the dataset, then unprepares.
  void Disconnect() override;
  bool SetDBFlag(int flag, bool value) override;

  // ---- Provider support ----
  std::string PSGetTableName() override;
  std::string PSGetCommandText() override { return sql_->Text(); }
  void PSSetCommandText(const std::string& text) override;
  std::unique_ptr<TIndexDef> PSGetDefaultOrder() override;
  TParams* PSGetParams() override;
  void PSSetParams(TParams* params) override;
  void PSExecute() override { ExecSQL(); }
  // Runs the provider's statement on the database under the provider flag, with a copy of the
  // parameters; a result, when asked for, comes back as a new query left open on it.
  int PSExecuteStatement(const std::string& sql, TParams* params,
                         std::unique_ptr<TDataSet>* result_set = nullptr) override;

  TAbortProgressEvent OnQueryProgress;
  TSaveProgressEvent OnSaveProgress;
  TNotifyEvent OnGetParams, BeforeExecute, AfterExecute;
  TAbortErrorEvent OnQueryError;

 protected:
  TDataCursor* CreateHandle() override;
  bool GetCanModify() override;
  TDataSource* GetDataSource() const override;

 private:
  friend class TQDBQueryDataLink;
  struct TScanPosition {
    int32_t Pos = 1;
    int32_t Line = 1;
    int32_t Column = 1;
    int32_t LastLine = 1;
    int32_t LastColumn = 1;
  };

  void SQLChanged();
  // Scans the statement at the current position into Text; with createParams, Params is rebuilt
  // keeping the values of names that remain.
  void ScanNextStatement(bool createParams);
  bool CreatingParams() const;
  void SetPreparedState(bool value);
  void PrepareStatement();
  void FreeStatement();
  // Runs the script from its first statement; the result cursor of a last SELECT, else nullptr.
  TDataCursor* RunScript();
  // Only the events with a handler are connected, so the engine sends only what is heard.
  void ConnectCallbacks(TStatementEvents& events, bool& ownTransaction);
  void ExecuteCurrent(TDataCursor*& result);
  // Called while the statement's error is being handled: without a handler (or in design mode)
  // the error goes on after an own transaction is rolled back; else the handler's action.
  void HandleRunError(const Exception& error, TAbortAction& action, bool ownTransaction);
  void TakeMasterParams();
  void ReopenForMaster();
  int32_t ScriptLength() const;

  std::unique_ptr<TStringList> sql_;
  std::unique_ptr<TStringList> plan_;
  std::unique_ptr<TQDBParams> params_;
  std::unique_ptr<TParams> psParams_;
  std::unique_ptr<TQDBQueryDataLink> dataLink_;
  TQueryStatement* statement_ = nullptr;
  std::string text_;
  TScanPosition position_;
  TScanPosition saved_;
  bool prepared_ = false;
  bool generatePlan_ = false;
  bool requestLive_ = false;
  int32_t maxRowCount_ = -1;
  int32_t rowsAffected_ = 0;
  double executionTime_ = 0;
  bool paramCheck_ = true;
  bool readOnly_ = false;
  bool useExistingHandle_ = false;
};

}  // namespace qdb
