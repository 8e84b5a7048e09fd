// Where an export a client asks for (by request or by SQL), or a backup, may write its file.
// Nobody, however trusted, has the server write a file named as a table's, an index's, a BLOB
// file (with their backup, upgrade and work copies), the lock file or the rollback journal of a
// database: the name alone decides, wherever the file lies, since any folder may be a database
// folder. Any other file in a database folder needs the create right on that database: a plain
// name lies in the folder of the cursor's or statement's database, a path (where the server
// allows any) in the configured database of its folder, if any. A backup may replace a file that
// exists in the folder of its own database with the backup right alone. Links are no way around
// this: the folder is taken as resolved, and a link at the file's name is refused (the export
// opens its file without following one, a backup replaces whatever is at the name).
#pragma once

#include <string>

namespace qdb {

class TDataDirectory;
class TServerSession;

// Raises 11308 for a file of the engine's own or a link, 11288 without the create right. `fileName` is the
// full name the export will write; `directory` is the database of the request.
void CheckExportFile(TServerSession& session, const TDataDirectory& directory,
                     const std::string& fileName);
void CheckBackupFile(TServerSession& session, const TDataDirectory& directory,
                     const std::string& fileName);

}  // namespace qdb
