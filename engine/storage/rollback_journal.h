// TRollbackJournal: the rollback journal of one open database folder, which makes a flush of its
// shared tables all or nothing.
//
// Before a flush overwrites a place of a table file (a block, a header, the definitions) or grows
// the file, the journal saves the file's old size and the bytes about to be overwritten, and those
// reach the journal file (and, for a forced flush, the disk) before that place is written. When
// every table of the flush has been written, and flushed to the disk when the flush is forced (all
// its files at once), the journal's signature is blanked: that write is the commit point, which a
// forced flush waits for on the disk too. The file itself stays for the next flush, which writes
// over it without growing it or naming a new file in the folder, and goes when the database closes
// and no flush is under way.
//
// Two locks say that a journal has a live owner: the owner lock in the lock file, which admits one
// flush of the folder at a time, and the owner byte of the journal file itself, held by the same
// handle that writes the journal (an open-file-description lock, so each open, in this process
// or another, is kept out). A process that dies before the commit point leaves a journal with its
// signature whose owner byte is free, a hot journal, which the next workstation to open a table of
// the folder, start a transaction or open the database rolls back. Only the journal's own byte
// tells: a lock file removed or replaced under running workstations leaves a newcomer that opens
// another lock file, where the owner lock is free while the owner still writes. Such a newcomer
// leaves the journal alone and raises 10249, the error of a lock file replaced.
//
// Flushes nest: the database's commit opens one that spans all its tables, and each table's flush
// inside it joins. A flush first saves what it knows it will write (JournalPendingWrites of the
// table), so that the journal reaches the disk once; a write nobody announced is saved, and
// synced, at the moment it is made. A flush that fails rolls back what it wrote at once.
//
// Only shared tables of a folder on disk are journalled: an exclusive or temporary table has no
// other workstation to see it half written, and the in-memory database does not outlive its
// process. One journal file serves the folder: its owner lock admits one flush at a time.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace qdb {

class TDataDirectoryLocks;
class TEngineFile;

class TRollbackJournal {
 public:
  // Folder ends with its delimiter; Name is the journal's file name in it.
  TRollbackJournal(TDataDirectoryLocks& Locks, std::string Folder, std::string Name);
  // A flush still open is rolled back.
  ~TRollbackJournal();
  TRollbackJournal(const TRollbackJournal&) = delete;
  TRollbackJournal& operator=(const TRollbackJournal&) = delete;

  // A flush begins (or joins the one under way); Forced: its writes are flushed to the disk, and
  // the journal with them.
  void BeginFlush(bool Forced);
  // The outermost end blanks the journal's signature, the commit point, and gives its owner lock
  // back.
  void CommitFlush();
  // The outermost end of a failed flush writes back what the flush overwrote; never raises.
  void AbandonFlush() noexcept;
  bool InFlush() const { return FDepth > 0; }

  // Saves the old size of File and the part of Position .. Position + Size - 1 that the file
  // holds and that this flush has not saved yet. Stamped: the file's first four bytes are the
  // table's change stamp, which a rollback moves on.
  void Save(TEngineFile& File, int64_t Position, int64_t Size, bool Stamped);
  // Writes what Save gathered to the journal file (and for a forced flush to the disk); a table
  // write follows only after this.
  void Sync();
  // A table file this flush wrote, to be flushed to the disk before the commit point: the files
  // of a commit are flushed all at once, so that the disk serves them together.
  void FlushAtCommit(TEngineFile& File);

  // Rolls back a hot journal of the folder, under the database's transaction write lock so that
  // only one workstation does; whether there was one. A journal whose owner lives is left alone,
  // and when its owner holds it under another lock file than this handle's, 10249 is raised.
  bool RecoverIfHot();

  const std::string& FileName() const { return FName; }
  // How many times the journal file was flushed to the disk, for the benchmarks, and how many hot
  // journals this object rolled back.
  int64_t Syncs() const { return FSyncs; }
  int32_t Recoveries() const { return FRecoveries; }

 private:
  struct TSavedFile {
    uint16_t Number = 0;
    int64_t OldSize = 0;
    // The places saved: start -> end, apart and sorted.
    std::map<int64_t, int64_t> Saved;
  };

  // Model: the table file whose save opens it, whose permission bits a new journal file takes.
  void Open(const std::string& Model);
  // The journal's first bytes while it describes a flush: its signature and this flush's salt.
  void PutHeader(uint8_t* Into) const;
  void Append(uint8_t Kind, uint8_t Flags, uint16_t File, int64_t Position, const void* Payload,
              int32_t Size);
  // Blanks the journal's signature (the commit point), closes the file and gives the owner lock
  // back; Forced: returns once the blank is on the disk, and a blank the disk refuses undoes the
  // flush.
  void Retire(bool Forced);
  void Reset();
  // Flushes the files FlushAtCommit named to the disk side by side: handed to the kernel together,
  // on the flush workers what it does not take.
  void FlushTables();
  [[noreturn]] void RaiseJournalError(uint16_t Code) const;

  TDataDirectoryLocks& FLocks;
  std::string FFolder;
  std::string FName;
  // FFolder and FName together, made once: the look for a hot journal at every table open uses it.
  std::string FPath;
  int FHandle = -1;
  // Invariant: the nesting of the open flushes, never negative; while it is zero no flush is
  // under way and Save records nothing.
  int32_t FDepth = 0;
  bool FForced = false;
  bool FFolderSynced = false;
  uint8_t FSalt[4] = {};
  uint32_t FNextSalt = 0;
  int64_t FWritten = 0;
  std::vector<uint8_t> FPending;
  std::vector<uint8_t> FImage;
  std::map<std::string, TSavedFile> FFiles;
  // The files (names in the folder) of a dead workstation's flush that this flush's open undid:
  // whatever this flush would write to them was made from what that flush had half written.
  std::set<std::string> FUndone;
  // The file Save saw last (its full name) and its entry in FFiles.
  std::string FLastFile;
  TSavedFile* FLastSaved = nullptr;
  std::vector<TEngineFile*> FFlushAtCommit;
  int64_t FSyncs = 0;
  int32_t FRecoveries = 0;
};

// A flush of the journal while the scope lasts: committed by Commit, abandoned otherwise. A null
// journal makes it do nothing.
class TJournalScope {
 public:
  TJournalScope(TRollbackJournal* Journal, bool Forced) : FJournal(Journal) {
    if (FJournal != nullptr) FJournal->BeginFlush(Forced);
  }
  ~TJournalScope() {
    if (FJournal != nullptr) FJournal->AbandonFlush();
  }
  TJournalScope(const TJournalScope&) = delete;
  TJournalScope& operator=(const TJournalScope&) = delete;

  void Commit() {
    TRollbackJournal* journal = FJournal;
    FJournal = nullptr;
    if (journal != nullptr) journal->CommitFlush();
  }

 private:
  TRollbackJournal* FJournal;
};

}  // namespace qdb
