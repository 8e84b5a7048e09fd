// The table definition block of a reply: read-only flags, the data header, the table password
// (to clients of 4.16 on), the field definitions, the index header and definitions (positions 0
// to the index count, then the full-text slot 31) and the BLOB header. A user without any of the
// insert, update and delete rights on the database sees the table read-only.
//
// The result sets of SQL statements send it; a cursor's first open of a table sends the same.
#pragma once

#include <cstdint>

namespace qdb {

class TDataCursor;
class TDataDirectory;
class TServerThread;

// Whose read-only flag the block carries besides the user's rights: a statement's result sends
// its result cursor's (a canned result is read-only); a cursor's first open of a table sends the
// table's, since the database's later cursors on the table take the definitions it brought.
enum class TReadOnlySource : uint8_t { Cursor, Table };

void PutTableDefinitionBlock(TServerThread& thread, TDataCursor& cursor,
                             const TDataDirectory& directory,
                             TReadOnlySource readOnlySource = TReadOnlySource::Cursor);

}  // namespace qdb
