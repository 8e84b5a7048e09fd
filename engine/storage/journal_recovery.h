// Undoing a flush that never reached its commit point, from the rollback journal it left.
//
// The journal holds, for every table file the flush touched, the file's size before the flush and
// the bytes of every place the flush was about to overwrite, each saved (and, for a forced flush,
// on disk) before that place was written. Writing them back and cutting each file to its old size
// gives the tables exactly as they were before the flush, whatever part of it was written. The
// journal is read up to its first entry that is cut short or fails its checksum: the flush wrote
// nothing that such an entry, or any after it, describes.
//
// The caller makes sure that nobody writes the folder's tables meanwhile (TRollbackJournal's
// RecoverIfHot holds the database's transaction write lock and the journal's owner lock in the lock
// file). Whether the journal's owner is gone is told by the journal file itself: its owner holds
// its owner byte (kJournalOwnerByte) for as long as its flush lasts, and a journal whose byte is
// held elsewhere is left alone, however the lock file was swapped meanwhile.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qdb {

// Whether the journal Path describes a flush: it exists and begins with its signature. A retired
// journal (its signature blanked at the commit point), or one whose first write never completed,
// describes none. The look takes no lock and never stands in the way of the journal's owner.
bool JournalIsLive(const std::string& Path);

struct TJournalRollback {
  // A journal describing a flush was there (and now describes none).
  bool Found = false;
  // The journal describes a flush whose owner still holds it: nothing was done.
  bool OwnerLives = false;
  // The table files rolled back and the before-images written back; the names of those files in
  // the folder.
  int32_t Files = 0;
  std::vector<std::string> FileNames;
  int32_t Images = 0;
};

// Rolls back the journal Folder + JournalName, when there is one: writes the before-images back,
// cuts grown files to their old sizes, moves the change stamp of every data file it names so that
// other workstations drop what they cached, flushes the files to the disk, then blanks the
// journal's signature on the disk and deletes the journal (a journal another open keeps stays,
// retired). A failure raises the engine's error and leaves the journal for the next try.
//
// OwnerHandle: the journal open for writing by its owner, who holds its owner byte and undoes its
// own flush; the journal stays for its next flush. Without it the journal is opened here and its
// owner byte taken for the time of the rollback; when another open holds it, the journal's owner
// lives and nothing is done (OwnerLives).
TJournalRollback RollBackJournal(const std::string& Folder, const std::string& JournalName,
                                 int OwnerHandle = -1);

}  // namespace qdb
