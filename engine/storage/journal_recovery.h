// Undoing a flush that never reached its commit point, from the rollback journal it left.
//
// The journal holds, for every table file the flush touched, the file's size before the flush and
// the bytes of every place the flush was about to overwrite, each saved (and, for a forced flush,
// on disk) before that place was written. Writing them back and cutting each file to its old size
// gives the tables exactly as they were before the flush, whatever part of it was written. The
// journal is read up to its first entry that is cut short or fails its checksum: the flush wrote
// nothing that such an entry, or any after it, describes.
//
// The caller makes sure that nobody writes the folder's tables meanwhile and that the journal's
// owner is gone (TDataDirectory::RecoverJournal holds the database's transaction write lock and
// the journal's owner lock).
#pragma once

#include <cstdint>
#include <string>

namespace qdb {

// Whether the journal Path describes a flush: it exists and begins with its signature. A retired
// journal (its signature blanked at the commit point), or one whose first write never completed,
// describes none. The look takes no lock and never stands in the way of the journal's owner.
bool JournalIsLive(const std::string& Path);

struct TJournalRollback {
  // A journal describing a flush was there (and is now deleted).
  bool Found = false;
  // The table files rolled back and the before-images written back.
  int32_t Files = 0;
  int32_t Images = 0;
};

// Rolls back the journal Folder + JournalName, when there is one: writes the before-images back,
// cuts grown files to their old sizes, moves the change stamp of every data file it names so that
// other workstations drop what they cached, flushes the files to the disk and then deletes the
// journal. A failure raises the engine's write error and leaves the journal for the next try.
TJournalRollback RollBackJournal(const std::string& Folder, const std::string& JournalName);

}  // namespace qdb
