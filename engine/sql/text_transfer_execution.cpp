// EXPORT TABLE and IMPORT TABLE: the statement cursor's delimited-text export and import with the
// statement's file, options and column list.
#include <memory>
#include <string>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/text_transfer.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/sql/statement_cursor_relays.h"
#include "engine/storage/data_session.h"
#include "engine/storage/database_rights.h"

namespace qdb {

namespace {

// The columns named, in the order named; without names every field in field order. An import
// under a header line gets no list: the header names the file's columns, and a list given along
// with it would have the header line read as a row of values.
TTextFieldList TransferColumns(const TDataQuery& query, const TDataCursor& cursor, bool import) {
  TTextFieldList columns;
  if (import && query.Headers) return columns;
  if (query.ColumnList) {
    for (const std::string& name : *query.ColumnList)
      columns.push_back(std::make_unique<TFieldDefinition>(cursor.GetFieldDefinitionByName(name)));
    return columns;
  }
  for (uint16_t pos = 1; pos <= cursor.FieldCount(); ++pos)
    columns.push_back(std::make_unique<TFieldDefinition>(cursor.GetFieldDefinitionByPos(pos)));
  return columns;
}

TTextTransferFormat TransferFormat(const TDataQuery& query) {
  return {.Delimiter = query.Delimiter,
          .DateFormat = query.DateFormat,
          .TimeFormat = query.TimeFormat,
          .DecSeparator = query.DecimalSeparator,
          .Headers = query.Headers,
          .SendProgress = false};
}

// EXCLUSIVE keeps every other session off the table while the file is written or read, on a
// server only with a right to write.
void SetTransferCursorFlags(const TDataQuery& query, TDataCursor& cursor) {
  if (query.ResultExclusive)
    query.QueryStatement->DataSession().DoCheckRights(
        &cursor.DataDirectory(), static_cast<uint8_t>(TDatabaseRightNumber::drAnyWrite));
  SetStatementCursorFlags(cursor, query.ResultExclusive);
}

}  // namespace

void TDataQuery::ExecuteExportTable() {
  TDataCursor& cursor = *ResultTable;
  SetTransferCursorFlags(*this, cursor);
  if (IfExists && !StatementTableExists(cursor)) return;
  TStatementCursorCloser closer(cursor, false);
  cursor.OpenCursor();
  const TTextFieldList columns = TransferColumns(*this, cursor, false);
  const TStatementCursorRelays relays(*QueryStatement, cursor, {.Progress = true});
  RowsAffected = cursor.ExportTable(ResultFileName, columns, TransferFormat(*this));
  closer.Close();
}

void TDataQuery::ExecuteImportTable() {
  TDataCursor& cursor = *ResultTable;
  SetTransferCursorFlags(*this, cursor);
  if (IfExists && !StatementTableExists(cursor)) return;
  TStatementCursorCloser closer(cursor, false);
  cursor.OpenCursor();
  TTextFieldList columns = TransferColumns(*this, cursor, true);
  const TStatementCursorRelays relays(*QueryStatement, cursor, {.Progress = true});
  RowsAffected = cursor.ImportTable(ResultFileName, columns, TransferFormat(*this));
  closer.Close();
}

}  // namespace qdb
