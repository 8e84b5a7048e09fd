// The field and index definitions of CREATE TABLE, CREATE INDEX and ALTER TABLE, built into the
// query's definition slots at preparation; the statement's execution creates or alters the table
// from them. Column names in index clauses resolve case-insensitively; RecordID and RecordHash
// stand for the record header's pseudo fields. Errors are the statement's 11949 at the clause.
#pragma once

namespace qdb {

class TDataQuery;

// The query's kind decides which; the target cursor is created here (CreateResultCursor). A
// cursor opened to read the table's definitions is closed again on every path.
void PrepareCreateTable(TDataQuery& query);
void PrepareCreateIndex(TDataQuery& query);
void PrepareAlterTable(TDataQuery& query);

}  // namespace qdb
