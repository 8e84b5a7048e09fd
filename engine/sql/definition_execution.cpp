// The execution of the statements that define tables and indexes: CREATE TABLE, ALTER TABLE,
// CREATE INDEX, DROP INDEX, DROP TABLE and RENAME TABLE, and the dispatch of every statement kind
// that produces no rows.
#include <memory>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/base/locale_compare.h"
#include "engine/cursor/data_cursor.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/sql/statement_cursor_relays.h"

namespace qdb {

namespace {

// The table settings CREATE TABLE and ALTER TABLE hand over. Without STOP WORDS, SPACE CHARS and
// INCLUDE CHARS no stop-word list goes along and both sets are empty: a new table takes the
// engine's defaults, an altered one keeps its own.
TNewTableSettings TableSettings(const TDataQuery& query) {
  TNewTableSettings settings;
  settings.LocaleID = query.LocaleID;
  settings.UserMajorVersion = static_cast<uint16_t>(query.UserMajorVersion);
  settings.UserMinorVersion = query.UserMinorVersion;
  settings.Encrypted = query.Encrypted;
  settings.Password = query.Password;
  settings.Description = query.Description;
  settings.IndexPageSize = query.IndexPageSize;
  settings.BlobBlockSize = query.BlobBlockSize;
  // Not given, all bits set: -1, which a new table starts at 0 and an altered one keeps.
  settings.LastAutoIncID = static_cast<int32_t>(query.LastAutoIncValue);
  if (query.StopWordsSet || query.SpaceCharsSet || query.IncludeCharsSet) {
    settings.TextIndexStopWords = &query.StopWords;
    settings.TextIndexSpaceChars = query.SpaceChars;
    settings.TextIndexIncludeChars = query.IncludeChars;
  }
  return settings;
}

std::vector<TFieldDefinition> FieldSlots(const TDataQuery& query) {
  std::vector<TFieldDefinition> fields;
  fields.reserve(query.FieldDefinitions.size());
  for (const auto& field : query.FieldDefinitions) fields.push_back(*field);
  return fields;
}

TIndexDefinitionSlots IndexSlots(const TDataQuery& query) {
  TIndexDefinitionSlots slots{};
  for (size_t pos = 0; pos < query.IndexDefinitions.size() && pos < slots.size(); ++pos)
    if (query.IndexDefinitions[pos]) slots[pos] = *query.IndexDefinitions[pos];
  return slots;
}

}  // namespace

void TDataQuery::ExecuteDefinitionStatement() {
  switch (QueryType) {
    case skCreateTable:
      ExecuteCreateTable();
      break;
    case skAlterTable:
      ExecuteAlterTable();
      break;
    case skEmptyTable:
      ExecuteEmptyTable();
      break;
    case skOptimizeTable:
      ExecuteOptimizeTable();
      break;
    case skExportTable:
      ExecuteExportTable();
      break;
    case skImportTable:
      ExecuteImportTable();
      break;
    case skVerifyTable:
      ExecuteVerifyTable();
      break;
    case skRepairTable:
      ExecuteRepairTable();
      break;
    case skUpgradeTable:
      ExecuteUpgradeTable();
      break;
    case skDropTable:
      ExecuteDropTable();
      break;
    case skRenameTable:
      ExecuteRenameTable();
      break;
    case skCreateIndex:
      ExecuteCreateIndex();
      break;
    case skDropIndex:
      ExecuteDropIndex();
      break;
    case skStartTransaction:
    case skRollback:
    case skCommit:
      ExecuteTransactionStatement();
      break;
    default:
      break;
  }
}

void TDataQuery::ExecuteCreateTable() {
  TDataCursor& cursor = *ResultTable;
  cursor.SetSystemOpen(false);
  SetStatementCursorFlags(cursor, true);
  if (IfNotExists && StatementTableExists(cursor)) return;
  const std::vector<TFieldDefinition> fields = FieldSlots(*this);
  cursor.CreateTable(TableSettings(*this), fields, IndexDefinitionCount, IndexSlots(*this));
}

void TDataQuery::ExecuteAlterTable() {
  TDataCursor& cursor = *ResultTable;
  cursor.SetSystemOpen(false);
  SetStatementCursorFlags(cursor, true);
  // Preparation found nothing to change (every ADD IF NOT EXISTS met its column), or found no
  // table under IF EXISTS.
  if (!StructureAltered || (IfExists && !StatementTableExists(cursor))) return;
  const std::vector<TFieldDefinition> fields = FieldSlots(*this);
  const TStatementCursorRelays relays(*QueryStatement, cursor,
                                      {.Progress = true, .DataLost = true});
  cursor.AlterTable(TableSettings(*this), {.SuppressBackups = NoBackup}, fields,
                    IndexDefinitionCount, IndexSlots(*this));
}

void TDataQuery::ExecuteCreateIndex() {
  TDataCursor& cursor = *ResultTable;
  cursor.SetSystemOpen(false);
  SetStatementCursorFlags(cursor, false);
  if (!IndexDefinitions[0]) return;
  const TIndexDefinition definition = *IndexDefinitions[0];
  TStatementCursorCloser closer(cursor, true);
  // IF NOT EXISTS needs only a shared open; the table is opened exclusively to build the index.
  cursor.OpenCursor();
  if (IfNotExists && cursor.IndexExists(definition.IndexName)) {
    closer.Close();
    return;
  }
  cursor.CloseCursor(false);
  cursor.SetExclusive(true);
  cursor.OpenCursor();
  const TStatementCursorRelays relays(
      *QueryStatement, cursor,
      {.Progress = true, .DataLost = true, .StopLossWithoutCallback = true});
  cursor.AddSecondaryIndex(definition, {});
  closer.Close();
  if (relays.Stopped()) {
    const std::string& index = relays.StoppedContext();
    RaiseError(QDB_KEYVIOL, {.DatabaseName = cursor.ProperDataDirectoryName(),
                             .TableName = cursor.ProperTableName(),
                             .IndexName = index.empty() ? definition.IndexName : index});
  }
}

void TDataQuery::ExecuteDropIndex() {
  TDataCursor& cursor = *ResultTable;
  SetStatementCursorFlags(cursor, true);
  TStatementCursorCloser closer(cursor, true);
  cursor.OpenCursor();
  if (SameAnsiText(ResultIndexName, "PRIMARY")) {
    // The automatic primary index is the table's own; only IF EXISTS makes dropping it silent.
    if (!IfExists || !cursor.AutoPrimaryIndex()) {
      const TIndexDefinition* primary = cursor.GetIndexDefinition(0);
      cursor.DeleteIndex(primary != nullptr ? primary->IndexName : std::string());
    }
  } else if (!IfExists || cursor.IndexExists(ResultIndexName)) {
    cursor.DeleteIndex(ResultIndexName);
  }
  closer.Close();
}

void TDataQuery::ExecuteDropTable() {
  TDataCursor& cursor = *ResultTable;
  SetStatementCursorFlags(cursor, true);
  if (IfExists && !StatementTableExists(cursor)) return;
  cursor.DeleteTable();
}

void TDataQuery::ExecuteRenameTable() {
  TDataCursor& cursor = *ResultTable;
  SetStatementCursorFlags(cursor, true);
  if (IfExists && !StatementTableExists(cursor)) return;
  cursor.RenameTable(NewTableName);
}

}  // namespace qdb
