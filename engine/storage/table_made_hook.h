// A process-wide hook told of every lasting table (not a temporary one) that a database makes,
// or renames a table to, once its files exist: a database server notes through it which
// in-memory tables each client made, to delete them when that client's session goes. Unset, it
// does nothing. The hook runs on the thread that made the table.
#pragma once

#include <string>

namespace qdb {

class TDataDirectory;

using TTableMadeHook = void (*)(const TDataDirectory& directory, const std::string& tableName);

void SetTableMadeHook(TTableMadeHook hook);
void NoteTableMade(const TDataDirectory& directory, const std::string& tableName);

}  // namespace qdb
