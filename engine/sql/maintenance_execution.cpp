// The execution of the statements that maintain a whole table: EMPTY, OPTIMIZE, VERIFY, REPAIR and
// UPGRADE TABLE. Each works on the statement cursor opened exclusively; progress, stepped progress
// and log lines reach the statement's callbacks.
#include "engine/cursor/data_cursor.h"
#include "engine/sql/data_query.h"
#include "engine/sql/statement_cursor_relays.h"

namespace qdb {

namespace {

// The repair walk with the statement's one choice, a forced index rebuild.
TDataCursor::TRepairOptions RepairOptions(bool verifyOnly, bool forceIndexRebuild) {
  TDataCursor::TRepairOptions options;
  options.VerifyOnly = verifyOnly;
  options.ForceIndexRebuild = forceIndexRebuild;
  return options;
}

}  // namespace

void TDataQuery::ExecuteEmptyTable() {
  TDataCursor& cursor = *ResultTable;
  SetStatementCursorFlags(cursor, true);
  if (IfExists && !StatementTableExists(cursor)) return;
  TStatementCursorCloser closer(cursor, false);
  cursor.OpenCursor();
  RowsAffected = cursor.RecordCount();
  cursor.EmptyTable();
  closer.Close();
}

void TDataQuery::ExecuteOptimizeTable() {
  TDataCursor& cursor = *ResultTable;
  SetStatementCursorFlags(cursor, true);
  if (IfExists && !StatementTableExists(cursor)) return;
  const TStatementCursorRelays relays(*QueryStatement, cursor, {.Progress = true});
  RowsAffected = cursor.OptimizeTable(ResultIndexName, NoBackup, false);
}

void TDataQuery::ExecuteVerifyTable() {
  TDataCursor& cursor = *ResultTable;
  SetStatementCursorFlags(cursor, true);
  if (IfExists && !StatementTableExists(cursor)) return;
  const TStatementCursorRelays relays(*QueryStatement, cursor,
                                      {.SteppedProgress = true, .Log = true});
  cursor.RepairTable(RepairOptions(true, false));
}

void TDataQuery::ExecuteRepairTable() {
  TDataCursor& cursor = *ResultTable;
  SetStatementCursorFlags(cursor, true);
  if (IfExists && !StatementTableExists(cursor)) return;
  const TStatementCursorRelays relays(*QueryStatement, cursor,
                                      {.SteppedProgress = true, .Log = true});
  cursor.RepairTable(RepairOptions(false, ForceIndexRebuild));
}

void TDataQuery::ExecuteUpgradeTable() {
  TDataCursor& cursor = *ResultTable;
  SetStatementCursorFlags(cursor, true);
  if (IfExists && !StatementTableExists(cursor)) return;
  const TStatementCursorRelays relays(*QueryStatement, cursor,
                                      {.SteppedProgress = true, .Log = true});
  cursor.UpgradeTable(false, false);
}

}  // namespace qdb
