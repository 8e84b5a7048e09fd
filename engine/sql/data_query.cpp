#include "engine/sql/data_query.h"

#include "engine/cursor/data_cursor.h"
#include "engine/sql/database_uses.h"
#include "engine/sql/query_statement.h"
#include "engine/sql/statement_grammar.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_session.h"

namespace qdb {

namespace {

// Frees the owned objects of a list from the last to the first.
template <typename T>
void FreeBackwards(std::vector<std::unique_ptr<T>>& list) {
  while (!list.empty()) list.pop_back();
}

}  // namespace

TDataQuery::TDataQuery(TQueryStatement* owner) : QueryStatement(owner) {}

TDataQuery::~TDataQuery() {
  ColumnList.reset();
  TransactionTables.reset();
  StopWords.clear();
  // Every join drops its filter from its target's cursor while all cursors are still open; then
  // the source tables close their cursors (an in-place result is one of them).
  for (const auto& table : SourceTables) table->Joins.clear();
  SourceTables.clear();
  ExtraTables.clear();
  JoinOrderList.clear();
  JoinExpressions.clear();
  if (ResultTable != nullptr && !InPlaceResult)
    ResultTable->DataDirectory().FreeDataCursor(ResultTable);
  ResultTable = nullptr;
  // The use CreateResultCursor took of the result's database.
  ReleaseDatabaseUse(QueryStatement->DataDirectory(), ResultDirectory);
  ResultDirectory = nullptr;
  ResultFields.clear();
  HiddenResultFields.clear();
  UpdateFields.clear();
  UpdateValues.clear();
  CreateFields.clear();
  CreateIndexes.clear();
  TextIndex.reset();
  FieldDefinitions.clear();
  for (auto& slot : IndexDefinitions) slot.reset();
  OrderByFields.clear();
  GroupByFields.clear();
  WhereTokens.reset();
  HavingTokens.reset();
  ScanTokens.reset();
  TempScanTokens.reset();
  FreeBackwards(SubQueries);
  FreeBackwards(MergeQueries);
}

void TDataQuery::ParseQuery(TDataQuery* callingQuery) {
  if (IsOpen) return;
  ParseStatementText(*this, callingQuery);
}

TDataQuery* TDataQuery::AddSubQuery(std::unique_ptr<TDataQuery> query) {
  SubQueries.push_back(std::move(query));
  return SubQueries.back().get();
}

TDataQuery* TDataQuery::AddMergeQuery(std::unique_ptr<TDataQuery> query) {
  MergeQueries.push_back(std::move(query));
  return MergeQueries.back().get();
}

TSourceTable* TDataQuery::MasterSourceTable() const {
  return SourceTables.empty() ? nullptr : SourceTables.front().get();
}

TDataDirectory* TDataQuery::DataDirectory() const {
  return QueryStatement != nullptr ? &QueryStatement->DataDirectory() : nullptr;
}

}  // namespace qdb
