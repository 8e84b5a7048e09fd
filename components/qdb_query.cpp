/*
 * Keeps a query's SQL text, parameters, master link and properties in step with the statement it
 * has prepared. A change of the text reaches SQLChanged, which closes and unprepares the query and
 * scans its first statement again. When the master moves, the data link closes and reopens the
 * query, and the run behind that opening calls TakeMasterParams to fill the parameters that are
 * not bound. Import, export and stream methods work on the open cursor, while the PS methods serve
 * a provider.
 */
#include "components/qdb_query.h"

#include "components/component_messages.h"
#include "components/engine_text.h"
#include "components/qdb_database.h"
#include "engine/sql/query_statement.h"
#include "platform/data/data_source.h"
#include "platform/data/db_errors.h"
#include "platform/data/index_defs.h"
#include "platform/data/params.h"
#include "platform/data/sql_text.h"
#include "platform/rtl/string_list.h"

namespace qdb {

// ---- The master link ----

TDataSet* TQDBQueryDataLink::DetailDataSet() const { return query_; }

void TQDBQueryDataLink::ActiveChanged() {
  if (query_->Active()) RefreshParams();
}

void TQDBQueryDataLink::RecordChanged(TField* field) {
  // A change reported for a single field is ignored; only a null field leads to a reopening.
  if (field == nullptr && query_->Active()) RefreshParams();
}

void TQDBQueryDataLink::CheckBrowseMode() {
  if (query_->Active()) query_->CheckBrowseMode();
}

// Closing and opening is what fetches the new master values. Controls stay disabled meanwhile, and
// both ways out enable them again, since the calls must balance.
void TQDBQueryDataLink::RefreshParams() {
  query_->DisableControls();
  try {
    TDataSet* master = DataSet();
    // With no master, a closed one, or one in dsSetKey, where its fields hold search values, the
    // query keeps its present result.
    if (master != nullptr && master->Active() && master->State() != dsSetKey) {
      query_->Close();
      query_->Open();
    }
  } catch (...) {
    query_->EnableControls();
    throw;
  }
  query_->EnableControls();
}

// ---- Life and properties ----

TQDBQuery::TQDBQuery(TComponent* owner)
    : TQDBDBDataSet(owner),
      sql_(std::make_unique<TStringList>()),
      plan_(std::make_unique<TStringList>()),
      params_(std::make_unique<TQDBParams>(this)),
      psParams_(std::make_unique<TParams>()),
      dataLink_(std::make_unique<TQDBQueryDataLink>(this)) {
  // Lines edited directly through SQL() reach SQLChanged this way too, without passing through
  // SetSQL.
  sql_->OnChange = [this](TStringList*) { SQLChanged(); };
}

TQDBQuery::~TQDBQuery() {
  SetComponentState(csDestroying, true);
  try {
    Disconnect();
  } catch (...) {
    // The statement and the borrowed database are given back below whatever closing raised.
  }
  // Disconnect normally frees the statement; one is still here when closing raised before that
  // step.
  if (statement_ != nullptr) {
    try {
      FreeStatement();
    } catch (...) {
      statement_ = nullptr;
    }
  }
  // The handler captures this, and the list outlives the destructor's body, so the link is cut
  // before the members go.
  sql_->OnChange = nullptr;
}

void TQDBQuery::SetSQL(const TStringList& value) {
  if (value.Text() == sql_->Text()) return;
  Disconnect();
  // Holds OnChange back until EndUpdate, so replacing the lines causes one scan instead of one for
  // each change.
  sql_->BeginUpdate();
  try {
    sql_->Assign(&value);
  } catch (...) {
    sql_->EndUpdate();
    throw;
  }
  sql_->EndUpdate();
}

void TQDBQuery::SetSQLText(const std::string& text) {
  TStringList lines;
  lines.SetText(text);
  SetSQL(lines);
}

void TQDBQuery::SQLChanged() {
  position_ = {};
  // While the component is being loaded only Text and the scan position are set: Params is not
  // rebuilt, and nothing is disconnected.
  if (ComponentState().Contains(csLoading) || ComponentState().Contains(csReading)) {
    ScanNextStatement(false);
    return;
  }
  Disconnect();
  ScanNextStatement(CreatingParams());
  DataEvent(dePropertyChange);
}

bool TQDBQuery::CreatingParams() const {
  // In design mode the parameters follow the SQL text even with ParamCheck off.
  return paramCheck_ || ComponentState().Contains(csDesigning);
}

void TQDBQuery::SetMaxRowCount(int32_t value) {
  if (value == maxRowCount_) return;
  maxRowCount_ = value;
  // A prepared statement gets the new limit at once; a later one gets it in PrepareStatement.
  if (statement_ != nullptr) statement_->SetMaxNumOfRows(value);
}

void TQDBQuery::SetReadOnly(bool value) {
  if (value == readOnly_) return;
  CheckInactive();
  readOnly_ = value;
}

bool TQDBQuery::ResultIsLive() const { return statement_ != nullptr && statement_->IsLiveResult; }

TSQLStatementType TQDBQuery::SQLStatementType() const {
  return statement_ != nullptr ? ConvertStatementType(statement_->StatementType) : stUnknown;
}

std::string TQDBQuery::TableName() const {
  return statement_ != nullptr ? FromEngineText(statement_->TableName) : std::string();
}

int32_t TQDBQuery::LocaleID() const { return statement_ != nullptr ? statement_->LocaleID() : 0; }

bool TQDBQuery::GetCanModify() { return TQDBDBDataSet::GetCanModify() && !readOnly_; }

// ---- Master and detail ----

TDataSource* TQDBQuery::GetDataSource() const { return dataLink_->DataSource(); }

void TQDBQuery::SetDataSource(TDataSource* source) {
  // The source's dataset, or a master above it, is this query.
  const TDataSource* link = source;
  // Follows the chain upwards from source to dataset to that dataset's own source. If B takes its
  // data from A, giving A a source on B raises: B is not A, but B's source leads to A. The depth
  // limit ends the walk when other datasets form a loop that does not include this query.
  for (int depth = 0; link != nullptr && depth < 1000; ++depth) {
    const TDataSet* dataset = link->DataSet();
    if (dataset == nullptr) break;
    if (dataset == this) DatabaseError(dbmsg::kCircularDataLink, this);
    link = dataset->DataSource();
  }
  dataLink_->SetDataSource(source);
}

void TQDBQuery::GetDetailLinkFields(std::vector<TField*>& master_fields,
                                    std::vector<TField*>& detail_fields) {
  master_fields.clear();
  detail_fields.clear();
  TDataSource* source = DataSource();
  TDataSet* master = source != nullptr ? source->DataSet() : nullptr;
  if (master == nullptr) return;
  for (int i = 0; i < params_->Count(); ++i) {
    const std::string& name = static_cast<TQDBParam*>(params_->Item(i))->Name();
    TField* masterField = master->FindField(name);
    // A detail field is looked up only for a parameter name the master has.
    if (masterField == nullptr) continue;
    master_fields.push_back(masterField);
    if (TField* own = FindField(name)) detail_fields.push_back(own);
  }
}

// The caller must have checked that DataSource() is not null.
void TQDBQuery::TakeMasterParams() {
  TDataSet* master = DataSource()->DataSet();
  if (master == nullptr) return;
  master->FieldDefs().Update();
  for (int i = 0; i < params_->Count(); ++i) {
    TQDBParam* param = params_->Items(i);
    // Items gives the first entry of a name, so a value bound there protects every use of that
    // name.
    if (param->Bound()) continue;
    param->AssignField(master->FieldByName(param->Name()));
    // AssignField binds the parameter; without this reset the next run would keep the old master
    // record's value.
    param->SetBound(false);
  }
}

// ---- Delimited text and streams on the result ----

void TQDBQuery::ImportTable(const std::string& fileToImport, char delimiter, bool readHeaders,
                            const TStringList* fieldsToImport, const std::string& dateFormat,
                            const std::string& timeFormat, char decSeparator) {
  CheckActive();
  ImportFromText(*Handle(), fileToImport, delimiter, readHeaders, fieldsToImport, dateFormat,
                 timeFormat, decSeparator);
}

void TQDBQuery::ExportTable(const std::string& exportToFile, char delimiter, bool writeHeaders,
                            const TStringList* fieldsToExport, const std::string& dateFormat,
                            const std::string& timeFormat, char decSeparator) {
  CheckActive();
  ExportToText(*Handle(), exportToFile, delimiter, writeHeaders, fieldsToExport, dateFormat,
               timeFormat, decSeparator);
}

void TQDBQuery::LoadFromStream(TStream& sourceStream) {
  CheckActive();
  LoadCursorFromStream(*Handle(), sourceStream);
}

void TQDBQuery::SaveToStream(TStream& destStream) {
  CheckActive();
  SaveCursorToStream(*Handle(), destStream);
}

// ---- Provider support ----

std::string TQDBQuery::PSGetTableName() { return GetTableNameFromSQL(sql_->Text()); }

void TQDBQuery::PSSetCommandText(const std::string& text) {
  // An empty text leaves the present SQL in place.
  if (!text.empty()) SetSQLText(text);
}

std::unique_ptr<TIndexDef> TQDBQuery::PSGetDefaultOrder() {
  if (auto order = TQDBDBDataSet::PSGetDefaultOrder()) return order;
  return GetIndexForOrderBy(sql_->Text(), *this);
}

TParams* TQDBQuery::PSGetParams() {
  // The list belongs to the query and is refilled by each call, so a caller's pointer sees the new
  // contents.
  psParams_->Clear();
  for (int i = 0; i < params_->Count(); ++i) {
    psParams_->AddParameter()->Assign(params_->Items(i));
  }
  return psParams_.get();
}

int TQDBQuery::PSExecuteStatement(const std::string& sql, TParams* params,
                                  std::unique_ptr<TDataSet>* result_set) {
  // SetDBFlag returns the former state, so a flag that was already set stays set afterwards.
  const bool wasSet = SetDBFlag(kProviderFlag, true);
  // The flag is given back whatever happens, so the database is released as before the call.
  struct FlagRestore {
    TQDBQuery* query;
    bool value;
    // The guard is declared before the parameter copy and the result query, so it runs after both
    // are destroyed.
    ~FlagRestore() {
      try {
        query->SetDBFlag(kProviderFlag, value);
      } catch (...) {
        // Releasing the database must not hide the statement's own outcome.
      }
    }
  } restore{this, wasSet};
  std::unique_ptr<TQDBParams> copy;
  if (params != nullptr && params->Count() > 0) {
    copy = std::make_unique<TQDBParams>();
    copy->Assign(params);
  }
  std::unique_ptr<TQDBQuery> result;
  if (result_set != nullptr) result = std::make_unique<TQDBQuery>();
  const int rows = Database()->Execute(sql, copy.get(), result.get());
  // Reached only when Execute did not raise; after an error the caller's pointer is untouched.
  if (result_set != nullptr) *result_set = std::move(result);
  return rows;
}

void TQDBQuery::PSSetParams(TParams* params) {
  // An empty list keeps the present parameters, but the query is closed in either case.
  if (params != nullptr && params->Count() > 0) params_->Assign(params);
  Close();
}

}  // namespace qdb
