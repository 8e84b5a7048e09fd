// The table definition block of a reply: read-only flags, the data header, the table password
// (to clients of 4.16 on), the field definitions, the index header and definitions (positions 0
// to the index count, then the full-text slot 31) and the BLOB header. A user without any of the
// insert, update and delete rights on the database sees the table read-only.
//
// The result sets of SQL statements send it; a cursor's first open of a table sends the same.
#pragma once

namespace qdb {

class TDataCursor;
class TDataDirectory;
class TServerThread;

void PutTableDefinitionBlock(TServerThread& thread, TDataCursor& cursor,
                             const TDataDirectory& directory);

}  // namespace qdb
