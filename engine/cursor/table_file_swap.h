// Replacing a table's files by a work table's, as optimise, alter and upgrade finish.
//
// A table is three files in its database's folder: data, index and (when it has BLOB fields)
// BLOB file, with the engine's extensions. A maintenance operation writes a whole new table under
// a work name, possibly in another folder (the session's private folder, the in-memory database)
// and on another file system, and then swaps it in through the storage's crash-safe replacement
// of files (file_swap.h), so that a kill or a power cut at any point leaves, under the table's
// name, either the old table whole or the new one whole once the folder is opened again:
//
//   1. Stage: each work file on another file system is copied to a free temporary name (".swp")
//      in the table's folder; on the same file system the work files are moved in by rename.
//   2. The swap: every new file flushed and given the permission bits of the file it replaces, a
//      mark listing the moves made durable, then kind by kind (BLOB, index, data last) the old
//      file renamed to its backup extension (replacing an older backup; with SuppressBackups to
//      a hidden name deleted at the end) and the new one renamed over the table's name; the
//      folder flushed and the mark removed. An old file the work table lacks goes aside too.
//
// A failure undoes the moves made so far and passes the error on; the old table then stands as it
// was. A table any process holds open cannot be swapped (11013). The tables must be closed by the
// caller; a table the database lists (closed) is taken off its list first. In-memory tables are
// renamed in the same order without mark or flush.
#pragma once

#include <string>

namespace qdb {

class TDataDirectory;

// A table by database and bare name (no folder, no extension).
struct TTableLocation {
  TDataDirectory& Directory;
  std::string TableName;
};

// The extensions the old files are set aside under in step 2: the backup extensions, or the
// upgrade extensions of an upgrade of an older table (an older file of that name is deleted
// first; a file the old table lacks leaves that name alone).
enum class TSetAside { Backup, Upgrade };

// The whole swap (steps 1 and 2).
void SwapTableFiles(const TTableLocation& Work, const TTableLocation& Table, bool SuppressBackups,
                    TSetAside SetAside = TSetAside::Backup);

// The table's files renamed to the backup extensions in their folder, data file first (no new
// files come in).
void BackupTableFiles(const TTableLocation& Table);

// The work table's files under the table's name, which must have no files then, as the swap
// brings them in. The work files are gone afterwards.
void MoveTableFilesIn(const TTableLocation& Work, const TTableLocation& Table);

}  // namespace qdb
