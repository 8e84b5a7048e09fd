// TDataQuery::PrepareQuery and the steps every statement kind shares: opening the source and extra
// tables, the current-record buffers, the cursor of the statement's own table, and the SELECT's
// preparation in its order.
#include <algorithm>

#include "engine/base/path_routines.h"
#include "engine/cursor/data_cursor.h"
#include "engine/expr/expression_verifier.h"
#include "engine/sql/data_query.h"
#include "engine/sql/definition_preparation.h"
#include "engine/sql/query_statement.h"
#include "engine/sql/statement_kinds.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/data_table.h"

namespace qdb {

namespace {

// The verifier reports in the context of the query being prepared, and the outer one again after.
class TErrorContextScope {
 public:
  // The outer context is copied here, not referenced, because the constructor body may overwrite
  // the verifier's field and the destructor needs the earlier text.
  TErrorContextScope(TExpressionVerifier& verifier, const std::string& context)
      : verifier_(verifier), outer_(verifier.ErrorContext) {
    // A query without a context of its own goes on reporting under the enclosing one.
    if (!context.empty()) verifier_.ErrorContext = context;
  }
  ~TErrorContextScope() { verifier_.ErrorContext = outer_; }
  TErrorContextScope(const TErrorContextScope&) = delete;
  TErrorContextScope& operator=(const TErrorContextScope&) = delete;

 private:
  TExpressionVerifier& verifier_;
  std::string outer_;
};

}  // namespace

void TDataQuery::PrepareQuery() {
  // Nested and merged queries are prepared before this query's own steps. The loops stand ahead of
  // the context scope, so each nested call sets and restores its own error context without seeing
  // this one.
  for (auto& query : SubQueries) query->PrepareQuery();
  for (auto& query : MergeQueries) query->PrepareQuery();
  const TErrorContextScope context(QueryStatement->ExpressionVerifier(), ErrorContext);
  switch (QueryType) {
    case skSelect:
      PrepareSelect();
      break;
    case skInsert:
      PrepareInsert();
      break;
    case skUpdate:
      PrepareUpdate();
      break;
    case skDelete:
      PrepareDelete();
      break;
    case skCreateTable:
      PrepareCreateTable(*this);
      break;
    case skCreateIndex:
      PrepareCreateIndex(*this);
      break;
    case skAlterTable:
      PrepareAlterTable(*this);
      break;
    case skEmptyTable:
    case skOptimizeTable:
    case skExportTable:
    case skImportTable:
    case skVerifyTable:
    case skRepairTable:
    case skUpgradeTable:
    case skDropTable:
    case skRenameTable:
    case skDropIndex:
      // These kinds act on the table the statement names, so preparation only needs a cursor
      // placed on it. Nothing is created or opened by this method for them.
      CreateResultCursor();
      break;
    default:
      break;
  }
}

void TDataQuery::OpenSourceTables() {
  uint16_t order = 0;
  for (auto& table : SourceTables) {
    // Numbering starts at 1: the first table listed gets 1, the second 2.
    table->JoinOrder = ++order;
    table->Open(WantLiveResult);
  }
  // The first table's locale is read from its cursor, so this must follow the loop that opens the
  // tables. A locale set explicitly is kept, and a query without source tables leaves LocaleID as
  // it was.
  if (!LocaleSet && !SourceTables.empty()) LocaleID = SourceTables.front()->DataCursor->LocaleID();
}

void TDataQuery::OpenExtraTables() {
  for (auto& table : ExtraTables) table->Open(false);
}

void TDataQuery::InitializeRecordBuffers() {
  for (auto& table : SourceTables) table->InitializeCurRecordBuffer();
}

// Turns ResultTableName into a directory and a table name, then puts a cursor on them. An empty
// name gives a temporary table in the session's private directory, a name with a path selects that
// database, and a plain name uses the statement's own database.
void TDataQuery::CreateResultCursor() {
  TQueryStatement& statement = *QueryStatement;
  TDataSession& session = statement.DataSession();
  const TDataDirectory& own = statement.DataDirectory();
  const std::string& extension = statement.DataEngine().DataExtension;
  const bool server = session.IsServer();
  const std::string name = NormalizePathDelimiters(ResultTableName);
  TDataDirectory* directory = nullptr;
  std::string tableName;
  // On a database server a database named here must grant the statement's right.
  auto checkRights = [&](const std::string& databaseName) {
    // The lambda captures `directory` by reference, so it may only be called after a branch has
    // assigned it. CheckResultRight takes no arguments, which is why ResultDirectory and the
    // rights are set first.
    if (!server) return;
    int32_t rights = 0;
    session.DoGetRights(databaseName, rights);
    directory->SetServerRights(rights);
    ResultDirectory = directory;
    CheckResultRight();
  };
  if (name.empty()) {
    directory = session.OpenDataDirectory("", session.PrivateDirectory(), false, false);
    tableName = RemoveFileExt(directory->GetTempDataTableName(true), extension);
  } else if (IsPathName(name)) {
    // The path keeps its final delimiter: in "data/orders" the last one is at position 4, so the
    // first 5 characters, "data/", become the path.
    const std::string path = name.substr(0, name.find_last_of("/:") + 1);
    tableName = ExtractBaseName(name, extension);
    if (server) {
      const std::string databaseName = TrimBackslashes(path);
      std::string databasePath;
      session.DoGetPath(databaseName, databasePath);
      directory = session.OpenDataDirectory(databaseName, databasePath, false, true);
      checkRights(databaseName);
    } else if (IsMemoryDatabaseName(path)) {
      std::string databasePath;
      session.DoGetPath(TDataDirectory::kMemoryName, databasePath);
      directory =
          session.OpenDataDirectory(TDataDirectory::kMemoryName, databasePath, false, false);
    } else {
      directory = session.OpenDataDirectory("", RemoveTrailingBackslashes(path), false, false);
    }
  } else {
    tableName = RemoveFileExt(name, extension);
    // Reopening with the own directory's name, path and keep-open setting takes a further use of
    // the same database for the result.
    directory =
        session.OpenDataDirectory(own.Name(), own.Directory(), own.KeepTablesOpen(), server);
    checkRights(own.Name());
  }
  ResultDirectory = directory;
  ResultTable = TDataCursor::Create(*directory);
  ResultTable->SetTableName(tableName);
  // A temporary table's name is generated, so errors show it as the query's result: a table T1 is
  // reported as "query (T1)".
  if (name.empty()) ResultTable->SetErrorTableName("query (" + tableName + ")");
}

void TDataQuery::VerifyWhereExpression() {
  // Conditions verified again are prepared and named again; no filter links them between runs.
  keptConditions_.clear();
  keptConditionNames_.clear();
  keptNamesFor_ = nullptr;
  if (WhereTokens) VerifyJoinExpression(*WhereTokens);
}

void TDataQuery::VerifyHavingExpression() {
  if (!HavingTokens) return;
  TExpressionVerifier& verifier = QueryStatement->ExpressionVerifier();
  // The callback must be in place before verification starts, since it is how fields met in the
  // HAVING tree are resolved against this query.
  verifier.SetFieldCallback(this, VerifyHavingSourceField);
  verifier.VerifyExpression(*HavingTokens, true, true);
}

void TDataQuery::PrepareSelect() {
  if (Identity) {
    CreateResultCursor();
    CreateIdentityResultTable();
    return;
  }
  // This tests GroupedResult as parsing left it. The single-row case below sets the flag later, so
  // a DISTINCT there is not dropped and can still reach VerifyDistinct.
  if (Distinct && GroupedResult) Distinct = false;
  OpenSourceTables();
  VerifySelectList();
  VerifySetOperations();
  if (!GroupedResult) {
    if (HavingGiven)
      QueryStatement->ExpressionVerifier().GeneralError(
          *HavingTokens, "A GROUP BY clause must exist in order to use the HAVING clause");
    if (IsSingleRowResult()) {
      // Aggregates without GROUP BY count as one group. Both flags are needed: GroupedResult
      // selects grouped handling, while SingleRowAggregates keeps the query away from
      // VerifyGroupBy, which has no clause to check.
      SingleRowAggregates = true;
      GroupedResult = true;
    }
    if (IsSimpleFunctionResult()) SingleAggregateFromIndex = true;
  }
  if (Ordered) VerifyOrderBy();
  MatchOrderByIndex();
  // A live result is the first source table's own cursor, so this branch returns without creating
  // a result cursor or table. The joins and the grouping, ordering and result-table steps further
  // down are for stored results only.
  if (CanBeLive()) {
    IsLiveResult = true;
    InPlaceResult = true;
    VerifyWhereExpression();
    ExtractWhereJoins();
    TDataCursor& driver = *SourceTables.front()->DataCursor;
    if (SubSelectType == stNone && MergeType == mtNone) {
      // Only a top-level query that is not merged hands its cursor out as a result set;
      // sub-selects and merge members are read internally.
      driver.SetResultSet(true);
      if (driver.SourceTable() && driver.DataTable() != nullptr)
        driver.DataTable()->IncClientUseCount();
    }
    OpenExtraTables();
    InstallLiveFieldMapping();
    ResultTable = &driver;
    // Sub-selects and merged queries are read in physical order; otherwise the cursor follows the
    // index matched to ORDER BY.
    const bool physical = SubSelectType == stSubSelect || MergeType != mtNone;
    driver.SetIndexPos(physical ? kPhysicalOrderPos : OrderIndexPos);
    return;
  }
  IsLiveResult = false;
  InPlaceResult = false;
  InitializeRecordBuffers();
  AddCartesianJoins();
  AddJoinClauseJoins();
  ResolveRightOuterJoins();
  // The index match made before the joins were added is not relied on here: it is redone for
  // TopRows of zero or more, and switched off for a negative TopRows.
  if (TopRows < 0)
    OrderIsIndex = false;
  else
    MatchOrderByIndex();
  VerifyWhereExpression();
  ExtractWhereJoins();
  VerifyHavingExpression();
  ReplaceHavingAggregates();
  SortSourceTables();
  NumberJoinOrders();
  CheckJoinTargets();
  if (GroupedResult && !SingleRowAggregates)
    VerifyGroupBy();
  else if (Distinct)
    VerifyDistinct();
  VerifyScanExpression();
  // WHERE joins are extracted a second time because ReduceJoins has changed the set of joins since
  // the first pass.
  if (Joined) {
    VerifyJoins();
    ReduceJoins();
    ExtractWhereJoins();
  }
  // The result is created after the checks above, so a statement they refuse leaves no result
  // table behind. The cursor comes first because the table is created through it.
  CreateResultCursor();
  CreateResultTable();
  OpenExtraTables();
}

}  // namespace qdb
