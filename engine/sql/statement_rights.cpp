// The rights a statement asks of a database server (statement_kinds.h), through the session's
// check-rights callback: when it is prepared, and again before every run, so that a right taken
// away since its preparation (a grant deleted or narrowed, the user or the database gone) stops
// the run before it reads or writes anything. A local engine has no callback and checks nothing.
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/sql/source_table.h"
#include "engine/sql/statement_kinds.h"
#include "engine/storage/data_session.h"

namespace qdb {

namespace {

void CheckRightOf(TDataSession& session, TDataDirectory* directory, TDatabaseRightNumber right) {
  session.DoCheckRights(directory, static_cast<uint8_t>(right));
}

}  // namespace

TDatabaseRightNumber TDataQuery::ResultRight() const {
  // A SELECT's named result (INTO) is a table made in that database.
  if (QueryType == skSelect) return TDatabaseRightNumber::drCreate;
  return StatementKindInfo(QueryType).Right;
}

void TDataQuery::CheckResultRight() {
  TDataSession& session = QueryStatement->DataSession();
  // Only a named result lies in a database of the server; the others are the session's own.
  if (!session.IsServer() || ResultDirectory == nullptr || ResultTableName.empty() ||
      !StatementKindInfo(QueryType).NeedsRight)
    return;
  CheckRightOf(session, ResultDirectory, ResultRight());
}

void TDataQuery::CheckChangeRight() {
  TDataSession& session = QueryStatement->DataSession();
  if (!session.IsServer()) return;
  const TSourceTable* target = ChangeTarget();
  const TStatementKindInfo& kind = StatementKindInfo(QueryType);
  if (target != nullptr && target->DataDirectory != nullptr && kind.NeedsRight)
    CheckRightOf(session, target->DataDirectory, kind.Right);
}

void TDataQuery::CheckRunRights() {
  TDataSession& session = QueryStatement->DataSession();
  if (!session.IsServer()) return;
  for (const auto* tables : {&SourceTables, &ExtraTables}) {
    for (const auto& table : *tables) {
      if (table->DataDirectory == nullptr) continue;
      CheckRightOf(session, table->DataDirectory, TDatabaseRightNumber::drRead);
      if (table->Exclusive)
        CheckRightOf(session, table->DataDirectory, TDatabaseRightNumber::drAnyWrite);
    }
  }
  if (QueryType == skInsert || QueryType == skUpdate || QueryType == skDelete)
    CheckChangeRight();
  else
    CheckResultRight();
}

}  // namespace qdb
