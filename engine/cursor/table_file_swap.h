// Replacing a table's files by a work table's, as optimise, alter and upgrade finish.
//
// A table is three files in its database's folder: data, index and (when it has BLOB fields)
// BLOB file, with the engine's extensions. A maintenance operation writes a whole new table under
// a work name, possibly in another folder (the session's private folder, the in-memory database)
// and on another file system, and then swaps it in. The swap is ordered so that a crash at any
// point leaves, under the table's name, either the old table whole or the new one whole:
//
//   1. Stage: each work file on another file system is copied to a free temporary name in the
//      table's folder and flushed to disk; on the same file system the work files are only
//      flushed (they are moved in by rename). The old table is not touched yet.
//   2. Aside: the old files are renamed to the backup extensions (an older backup of the same
//      name goes first), the data file first, so that from then on the table's name has no data
//      file until the new one arrives.
//   3. In: the new BLOB and index files are renamed in under the table's name, the data file
//      last, so a data file under the name always has its own index and BLOB files beside it.
//   4. The folder is flushed; with SuppressBackups the backups are deleted, last.
//
// A failure in steps 1 to 3 undoes the renames made so far (new files back out, old files back
// in) and passes the error on; the old table then stands as it was. Every file goes through the
// file registry (share modes and case-blind names included), so a table any process holds open
// cannot be swapped (11013). The tables must be closed by the caller.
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

// The whole swap (steps 1 to 4).
void SwapTableFiles(const TTableLocation& Work, const TTableLocation& Table, bool SuppressBackups,
                    TSetAside SetAside = TSetAside::Backup);

// Step 2 alone: the table's files renamed to the backup extensions in their folder.
void BackupTableFiles(const TTableLocation& Table);

// Steps 1 and 3 alone, then the folder flushed: the work table's files under the table's name,
// which must have no files then. The work files are gone afterwards.
void MoveTableFilesIn(const TTableLocation& Work, const TTableLocation& Table);

}  // namespace qdb
