/*
 * Runs the life of one SQL statement: text is parsed into a query tree, the tree is prepared, and
 * the outcome is copied into the handle's public fields. Parser, verifier and query all point back
 * to the handle, which also answers their requests for nested queries, placeholders and extra
 * tables while parsing is under way. On a remote database the same calls go to the remote
 * statement instead, and the local query stays unused. The placeholder list points into the
 * query's trees, so query and list must be dropped together. Callback slots are shared by both
 * paths.
 */
#include "engine/sql/query_statement.h"

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/base/scan_stop.h"
#include "engine/expr/expression_parser.h"
#include "engine/expr/expression_verifier.h"
#include "engine/sql/data_query.h"
#include "engine/sql/remote_statement.h"
#include "engine/sql/statement_kinds.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_session.h"

namespace qdb {

TQueryStatement* TQueryStatement::Create(TDataDirectory& owner) {
  auto statement = std::make_unique<TQueryStatement>(owner);
  // The raw pointer is taken before the move, because the unique_ptr is empty once the database
  // owns the statement.
  TQueryStatement* const created = statement.get();
  owner.AddQueryStatement(std::move(statement));
  return created;
}

TQueryStatement::TQueryStatement(TDataDirectory& owner)
    : owner_(owner),
      parser_(std::make_unique<TExpressionParser>(this)),
      verifier_(std::make_unique<TExpressionVerifier>(this)),
      query_(std::make_unique<qdb::TDataQuery>(this)) {
  // This runs last because building the remote part already uses the statement's directory to
  // create a counterpart on the server. An error there fails the construction.
  if (owner.IsRemote()) remote_ = std::make_unique<TRemoteStatement>(*this);
}

TQueryStatement::~TQueryStatement() {
  // Reset may already have run by now. A second pass is harmless: the pointers are null and the
  // remote part has given up its server identifier.
  Reset();
}

void TQueryStatement::Reset() {
  // The query first: its trees hold the placeholders the list refers to.
  prepared_ = false;
  // The server's statement is freed explicitly, while remote_ itself stays allocated until the
  // handle is destroyed.
  if (remote_) remote_->Free();
  query_.reset();
  parameters_.clear();
  parser_.reset();
  verifier_.reset();
}

void TQueryStatement::CheckCallbacks(void* newClientData) {
  auto repoint = [newClientData](auto& slot) {
    // The lambda is generic because each slot has a different callback type. A slot without a
    // callback keeps its old datum.
    if (slot.Callback != nullptr) slot.ClientData = newClientData;
  };
  repoint(abortProgress_);
  repoint(progress_);
  repoint(steppedProgress_);
  repoint(dataLost_);
  repoint(log_);
}

void TQueryStatement::SetAbortProgressCallback(void* ClientData, pAbortProgressCallback Callback) {
  abortProgress_ = {ClientData, Callback};
}

void TQueryStatement::SetProgressCallback(void* ClientData, pProgressCallback Callback) {
  progress_ = {ClientData, Callback};
}

void TQueryStatement::SetSteppedProgressCallback(void* ClientData,
                                                 pSteppedProgressCallback Callback) {
  steppedProgress_ = {ClientData, Callback};
}

void TQueryStatement::SetDataLostCallback(void* ClientData, pDataLostCallback Callback) {
  dataLost_ = {ClientData, Callback};
}

void TQueryStatement::SetLogCallback(void* ClientData, pLogCallback Callback) {
  log_ = {ClientData, Callback};
}

bool TQueryStatement::DoAbortProgress(uint16_t PercentDone) {
  // The callback's own scans are the host's: neither cut by this run's stop nor asking it.
  const TScanStop hostScans = TScanStop::None();
  bool abort = false;
  if (abortProgress_.Callback != nullptr)
    abortProgress_.Callback(abortProgress_.ClientData, PercentDone, abort);
  return abort;
}

bool TQueryStatement::DoProgress(uint16_t PercentDone) {
  // A missing callback counts as "go on", so the null test must come first; it also prevents a
  // call through a null pointer.
  return progress_.Callback == nullptr || progress_.Callback(progress_.ClientData, PercentDone);
}

bool TQueryStatement::DoSteppedProgress(const std::string& Step, uint16_t PercentDone) {
  return steppedProgress_.Callback == nullptr ||
         steppedProgress_.Callback(steppedProgress_.ClientData, Step, PercentDone);
}

void TQueryStatement::DoDataLost(TDataLossCause Cause, const std::string& ContextInfo,
                                 bool& Continue, bool& StopAsking) {
  // Without a callback, Continue and StopAsking keep the values the caller put in, so callers must
  // set their defaults beforehand.
  if (dataLost_.Callback != nullptr)
    dataLost_.Callback(dataLost_.ClientData, Cause, ContextInfo, Continue, StopAsking);
}

void TQueryStatement::DoLog(const std::string& LogMessage) {
  if (log_.Callback != nullptr) log_.Callback(log_.ClientData, LogMessage);
}

void TQueryStatement::ExecuteError(const std::string& ErrorMessage) const {
  RaiseError(QDB_SQLEXEC, {.DatabaseName = ProperDataDirectoryName(), .Message = ErrorMessage});
}

void TQueryStatement::SetMaxNumOfRows(int32_t value) {
  if (value == MaxNumOfRows) return;
  MaxNumOfRows = value;
  // The query is null after Reset. Assigning the public field directly would bypass this step and
  // leave an already parsed query with its former limit.
  if (query_) query_->MaxNumOfRows = value;
}

TDataSession& TQueryStatement::DataSession() const {
  return *owner_.DataSession();
}

int32_t TQueryStatement::LocaleID() const {
  // A remote statement's local query holds no result, so the locale comes from the remote result
  // cursor, or is 0 until there is one.
  if (remote_)
    return StatementType == skSelect && remote_->ResultCursor() != nullptr
               ? remote_->ResultCursor()->LocaleID()
               : 0;
  if (StatementType != skSelect || !query_ || query_->ResultTable == nullptr) return 0;
  return query_->ResultTable->LocaleID();
}

uint16_t TQueryStatement::ProgressPercent() const {
  return DataSession().ProgressPercent();
}

TDataEngine& TQueryStatement::DataEngine() const {
  return *owner_.DataSession()->DataEngine();
}

std::string TQueryStatement::ProperDataDirectoryName() const {
  return owner_.ProperDataDirectoryName();
}

void TQueryStatement::ParseStatement(const std::string& sqlText, int32_t lineOffset,
                                     int32_t columnOffset) {
  // Parser and verifier share a settings base class; the casts give the list one element type, so
  // both report errors identically.
  for (TExpressionErrorSettings* settings :
       {static_cast<TExpressionErrorSettings*>(parser_.get()),
        static_cast<TExpressionErrorSettings*>(verifier_.get())}) {
    settings->ErrorCode = QDB_SQLPARSE;
    settings->ErrorDBName = ProperDataDirectoryName();
    settings->ErrorTableName.clear();
    settings->ErrorContext = "SQL statement";
  }
  // ForgetQuery may have replaced the query since the last parse, so the parser's pointer to it is
  // renewed every time.
  parser_->ObjectContext = query_.get();
  sqlText_ = sqlText;
  parser_->SetExpression(sqlText, lineOffset, columnOffset);
  // The first token must be loaded before ParseQuery starts looking at the current one.
  parser_->NextToken();
  parameters_.clear();
  try {
    query_->ParseQuery(nullptr);
  } catch (...) {
    // The placeholders of trees the failed parse freed must not stay reachable.
    parameters_.clear();
    ParametersCount = 0;
    throw;
  }
  StatementType = query_->QueryType;
  if (StatementType == skSelect) {
    // A SELECT ... INTO writes its rows to the named table: its result is never live.
    query_->WantLiveResult = WantLiveResult && query_->ResultTableName.empty();
    query_->MaxNumOfRows = MaxNumOfRows;
  } else {
    // The caller's wish and row limit concern SELECT results only: with MaxNumOfRows at 100, an
    // UPDATE still runs with -1, no limit.
    query_->WantLiveResult = true;
    query_->MaxNumOfRows = -1;
  }
  ParametersCount = static_cast<int32_t>(parameters_.size());
}

void TQueryStatement::PrepareStatement(const std::string& sqlText, int32_t lineOffset,
                                       int32_t columnOffset) {
  // Cleared first, so that every way of failing below leaves IsPrepared false.
  prepared_ = false;
  if (remote_) {
    // The remote call fills in the statement's public fields from the reply, so the copying at the
    // end of this method is skipped. The text is recorded only once the server has accepted it.
    remote_->Prepare(sqlText, lineOffset, columnOffset);
    sqlText_ = sqlText;
    prepared_ = true;
    return;
  }
  // A statement prepared again drops the earlier preparation's sources, result and parameters.
  if (queryUsed_) ForgetQuery();
  // Set before parsing, so a failed attempt also counts as use. The first preparation works on the
  // query made by the constructor.
  queryUsed_ = true;
  try {
    AsEngineErrors([&] {
      ParseStatement(sqlText, lineOffset, columnOffset);
      query_->PrepareQuery();
    });
  } catch (...) {
    // A preparation that fails keeps none of the tables it opened: one opened EXCLUSIVE would
    // otherwise hold every other session off until the statement is prepared again or freed.
    ForgetQuery();
    throw;
  }
  IsLiveResult = query_->IsLiveResult;
  InPlaceResult = query_->InPlaceResult;
  SelectAllColumns = query_->SelectAllColumns;
  // Emptied first, because kinds without a table, and a missing target or result, assign nothing
  // below.
  TableName.clear();
  switch (StatementKindInfo(StatementType).TableNameSource) {
    case TStatementKindInfo::tnFirstSourceTable:
      if (const TSourceTable* target = query_->MasterSourceTable(); target != nullptr)
        TableName = target->TableName();
      break;
    case TStatementKindInfo::tnResultCursor:
      if (query_->ResultTable != nullptr) TableName = query_->ResultTable->TableName();
      break;
    case TStatementKindInfo::tnNone:
      break;
  }
  prepared_ = true;
}

void TQueryStatement::ForgetQuery() {
  // The query first: its trees hold the placeholders the list refers to.
  query_ = std::make_unique<qdb::TDataQuery>(this);
  query_->MaxNumOfRows = MaxNumOfRows;
  parameters_.clear();
  ParametersCount = 0;
}

TSubSelectSource* TQueryStatement::NewSubQuery(TExpressionContext* parentQuery) {
  // A context that is not a query, or a null one, yields null here, and the caller gets no
  // sub-query.
  auto* const parent = dynamic_cast<qdb::TDataQuery*>(parentQuery);
  if (parent == nullptr) return nullptr;
  auto query = std::make_unique<qdb::TDataQuery>(this);
  query->SubSelectType = stSubSelect;
  // Wishing for a live result lets preparation read the source table directly where possible,
  // instead of storing the sub-select's rows.
  query->WantLiveResult = true;
  query->ParentQuery = parent;
  return parent->AddSubQuery(std::move(query));
}

std::string TQueryStatement::ParseSubQuery(TSubSelectSource& subQuery, TExpressionParser& parser) {
  // The counter holds the levels already entered: the 32nd nested sub-select finds 31 and is
  // parsed, the 33rd finds 32 and is refused.
  if (subSelectNesting_ >= kMaxSubSelectNesting)
    parser.RaiseAt("Expression nested too deeply", parser.CurLine(), parser.CurColumn());
  auto& query = dynamic_cast<qdb::TDataQuery&>(subQuery);
  ++subSelectNesting_;
  try {
    query.ParseQuery(query.ParentQuery);
  } catch (...) {
    // The level is given back on failure too; otherwise each failed parse would lower the depth
    // left to later statements on this handle.
    --subSelectNesting_;
    throw;
  }
  --subSelectNesting_;
  return query.StatementText;
}

void TQueryStatement::AddConstantParameter(TExpToken& placeholder) {
  parameters_.push_back(&placeholder);
}

TExpressionDataSource* TQueryStatement::AddExtraSourceTable(void* query,
                                                            const std::string& tableName) {
  // The void pointer must really be a TDataQuery, as static_cast checks nothing. The table is only
  // recorded here; OpenExtraTables opens it during preparation.
  auto* const owner = static_cast<qdb::TDataQuery*>(query);
  auto table = std::make_unique<TSourceTable>(owner);
  table->SetTableName(tableName);
  owner->ExtraTables.push_back(std::move(table));
  // The table lives on the heap, so the returned pointer survives later growth of the vector.
  return owner->ExtraTables.back().get();
}

}  // namespace qdb
