// Giving back the use of a database that a source table or a result took with
// TDataSession::OpenDataDirectory.
#pragma once

namespace qdb {

class TDataDirectory;

// Closes the use (the last use frees the database). While the statement's own database is being
// reset, its statements are freed from inside that reset, and the session may be resetting a
// list of its databases taken beforehand: freeing a database then would free one the list still
// names. There only the count drops; the session frees the database with the others.
void ReleaseDatabaseUse(const TDataDirectory& statementDatabase, TDataDirectory* used);

}  // namespace qdb
