// Whether a file name is one of the engine's own: a table's data, index or BLOB file, their
// backup, upgrade and work copies, a database's lock file or its rollback journal. The name alone
// decides, letter case aside, wherever the file lies, since any folder may be a database folder.
// A file written on a caller's behalf (a backup, an export) never takes such a name.
#pragma once

#include <string_view>

namespace qdb {

class TDataEngine;

// `baseName` is the name without its folder.
bool IsEngineFileName(const TDataEngine& engine, std::string_view baseName);

}  // namespace qdb
