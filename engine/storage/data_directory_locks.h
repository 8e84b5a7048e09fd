// The lock file "qdb.lck" of one open database and the byte-range locks taken in it.
//
// Processes that open the same database folder, on one computer or over a network share,
// coordinate only through byte-range locks: there is no lock server, and a lock disappears when
// the handle that holds it is closed or its process ends. Two files carry locks: the data file of
// each table (record, table and semaphore locks, taken by the shared table) and this lock file.
//
// Lock file layout (little-endian):
//
//   offset  size         field
//   0       4            UpdateCount: signed, advanced before every rewrite of the list; after
//                        2,147,483,647 it continues at 1
//   4       4            ListSize: signed, 4 + the total size of the entries
//   8       ListSize-4   entries in table-ID order: a length byte (0..255), then the bare table
//                        name (no folder, no extension) in 8-bit characters, no terminator
//
// An entry's table ID is its 1-based position; at most 4,096 entries exist. Names compare
// case-insensitively, and no table is listed twice (a list that does is damaged). New entries take
// the first free place, else the next, and a list written anew (for damage) keeps every entry it
// can still read at its place: so a table keeps its ID while the file exists, as far as anything
// left can tell. Which table an ID that some handle holds a lock under belongs to, only a list
// every handle read can tell (the writer's own, its count unchanged) or the writer's own lock: the
// bytes a damaged list still holds at that place may spell another table of the folder. So the
// new list keeps every held ID it cannot tell with the entry "/" (a lost entry, locked when the
// list was written), and every table is locked around every "/" entry: each of its locks is taken
// under every "/" entry's ID as well as its own, and given back there as soon as all are had, so
// that it waits for whatever lock a holder kept under an old ID without holding the lost ID
// itself. Places nobody holds are free, "//": a lost entry nobody holds any more, a name met a
// second time; the tables that lost their entries take the free places first, then new ones, and
// free places at the end go. A list at its limit of entries is written anew the same way before a
// new table is refused, its free places reclaimed and, when that is not room enough, the places of
// names no table of the folder answers to that nobody holds. A name with "/" is never a table's.
//
// Every handle takes a table's lock under the IDs the list gives it now: after taking one, it
// reads the count, and when the list was rewritten since its read, it reads it again and, if the
// table's IDs changed, gives the lock back and takes it under the new ones. A lock refused is
// checked the same way before it fails: the place that refused it may be a lost entry the new list
// gave to another table. A list written anew has its count advanced before the writer looks for
// held IDs, so that a lock taken after that look is checked against the new list.
//
// Lock positions (from the engine's layout; T = TransLockByte, W = WriteLockByte, t = table ID,
// s = slot 1..65,534):
//
//   table-list read lock        FileLockByte - 65,535 + s - 1       1
//   table-list write lock       FileLockByte - 65,535               65,535
//   transaction byte of t       T - t                                1
//   database transaction lock   T - 4,096                            4,096
//   read slot of t              W - t x 65,535 + s - 1               1
//   write region of t           W - t x 65,535                       65,535
//   database trans. write lock  W - 4,096 x 65,535                   268,431,360
//   rollback journal owner      W - 4,096 x 65,535 - 1               1
//
// A read slot keeps out the table's writers; a write region keeps out its readers and other
// writers; a transaction byte keeps out writers outside a transaction and other transactions
// that include the table. Readers take one random single-byte slot, so they rarely collide.
//
// Each open database of each session has its own TDataDirectoryLocks with its own handle on the
// lock file, so two sessions of one process exclude each other exactly as two processes do.
// Within one handle, a table entry's lock states stop a second lock of the same kind. Every
// attempt is non-blocking; waits and retries happen here, with sleeps between tries.
//
// A lock file that cannot be created or opened (or is marked read-only) makes the database
// read-only, and every lock then succeeds without locking anything. The list is scratch state:
// one that runs past the end of its file or does not parse is written anew (above), and one that
// still cannot be read or written fails the open with its error.
//
// A lock file deleted or replaced (a copy put in its place, a rename over it) while the database
// is open no longer excludes the processes that open the folder afterwards, which make or find
// another. So every transaction, write, record and journal lock the handle takes is checked
// against the file the folder's name leads to (the lock-file locks once they are had, so that a
// wait for one cannot outlast the file), and from the first change on they are refused with
// 10249, which asks for the database to be opened again on every workstation.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/engine_file.h"
#include "engine/storage/plain_names.h"

namespace qdb {

class TDataDirectory;
class TDataDirectoryLocks;

// A writer's wait, told to the readers of the process (see data_directory_locks.cpp): each range
// it waits for is noted on the lock file at its first refusal, all with the deadline of the first,
// and every one is forgotten when the notice ends, however the wait ends.
class TWriterWaitNotice {
 public:
  explicit TWriterWaitNotice(TEngineFile& lockFile) : FLockFile(lockFile) {}
  ~TWriterWaitNotice();
  TWriterWaitNotice(const TWriterWaitNotice&) = delete;
  TWriterWaitNotice& operator=(const TWriterWaitNotice&) = delete;

  // Notes the range that starts at Offset, once.
  void Note(int64_t offset, int64_t length);

 private:
  TEngineFile& FLockFile;
  std::chrono::steady_clock::time_point FUntil;
  std::vector<int64_t> FOffsets;
};

enum TLockState : uint8_t { lsReadLocked = 1, lsWriteLocked = 2, lsTransLocked = 4 };

class TLockStates {
 public:
  bool Contains(TLockState state) const { return (FBits & state) != 0; }
  void Include(TLockState state) { FBits = static_cast<uint8_t>(FBits | state); }
  void Exclude(TLockState state) { FBits = static_cast<uint8_t>(FBits & ~state); }
  bool Empty() const { return FBits == 0; }

 private:
  uint8_t FBits = 0;
};

// One table's entry of the lock file and the locks this handle holds for it.
class TDataTableLocks {
 public:
  TDataTableLocks(TDataDirectoryLocks* owner, int32_t tableID, std::string tableName)
      : FDataDirectoryLocks(owner), FTableID(tableID), FTableName(std::move(tableName)) {
    FPlainName = PlainNameKey(FTableName, FPlainKey);
  }
  // A place kept by a list written anew for a name it lost: "/" still locked then, "//" free.
  static constexpr const char* kLockedLostEntry = "/";
  static constexpr const char* kFreeLostEntry = "//";

  // The Boolean results say whether this call newly took the lock named (ReadLock the read slot,
  // WriteLock and TransLock the transaction byte); the caller then looks for changes. Failures
  // raise 10225 (read), 10227 (write), 10229 (transaction) and their unlock counterparts.
  //
  // ReadLock does nothing (False) while the entry holds any lock. A state set by a database-wide
  // lock is given up only with that lock: the unlocks here release only the bytes this entry
  // locked itself.
  bool ReadLock();
  void ReadUnlock();
  // Takes the write region, and with TransLock first the transaction byte; a write region that
  // cannot be had releases the byte this call took. Without Wait a lock held elsewhere is
  // refused at the first try.
  bool WriteLock(bool TransLock, bool Wait = true);
  void WriteUnlock(bool TransUnlock);
  // Notes a wait for this table's write region (each ID's) that WriteLock without Wait does not
  // note itself, for a caller that tries again around it.
  void NoteWriteWait(TWriterWaitNotice& notice) const;
  bool TransLock();
  void TransUnlock();

  TDataDirectoryLocks* DataDirectoryLocks() const { return FDataDirectoryLocks; }
  int32_t TableID() const { return FTableID; }
  // The IDs the table is locked under: its own, then those of the lost entries listed before it.
  std::vector<int32_t> LockIDs() const;
  const std::string& TableName() const { return FTableName; }
  TLockStates LockStates() const { return FLockStates; }
  // An unrestricted transaction holds every transaction byte of the database: the tables that
  // join it mark their entries without locking anything more.
  void MarkTransLocked() { FLockStates.Include(lsTransLocked); }
  std::string ProperDataDirectoryName() const;

 private:
  friend class TDataDirectoryLocks;

  [[noreturn]] void RaiseTableError(uint16_t code) const;
  [[noreturn]] void RaiseDatabaseError(uint16_t code) const;

  // Each lock under every one of IDs, each with Retries counted retries (RetryLock); all or none.
  bool TakeTransBytes(const std::vector<int32_t>& IDs, uint32_t Retries, uint32_t WaitTime);
  bool TakeWriteRegions(const std::vector<int32_t>& IDs, uint32_t Retries);
  bool TakeReadSlots(const std::vector<int32_t>& IDs);
  // After a Take: gives back (Give(i)) what was taken under IDs[i] for every lost ID, i >= 1,
  // keeping in IDs (and at the same places in Lists) the entry's own and those that could not be
  // given back.
  template <typename Give, typename... Lists>
  static void KeepOwnID(Give give, std::vector<int32_t>& IDs, Lists&... lists);
  // After a Take refused under IDs: whether a list written anew since gives this entry others, to
  // be tried under instead.
  bool Renumbered(const std::vector<int32_t>& IDs);
  // Give back what the Take above took, under the IDs they were taken under; false when one
  // could not be given back (the rest are given back all the same).
  bool GiveTransBytes();
  bool GiveWriteRegions();
  bool GiveReadSlots();
  // Whether the list still gives this entry the IDs its lock was just taken under; GiveBack
  // gives that lock back when not, or when the look fails.
  template <typename GiveBack>
  bool StillNumbered(const std::vector<int32_t>& IDs, GiveBack giveBack);

  TDataDirectoryLocks* FDataDirectoryLocks;
  int32_t FTableID;
  // The IDs of the "/" entries listed before this one.
  std::vector<int32_t> FLostIDs;
  std::string FTableName;
  // The name's key when it is plain, so that every open's search of the list compares bytes.
  bool FPlainName = false;
  std::string FPlainKey;
  TLockStates FLockStates;
  // The IDs each lock this entry took was taken under, and the slots of its read locks.
  std::vector<int32_t> FReadIDs;
  std::vector<uint16_t> FReadSlots;
  std::vector<int32_t> FWriteIDs;
  std::vector<int32_t> FTransIDs;
  // The transaction byte and the write region were locked by this entry, not covered by a
  // database-wide lock.
  bool FOwnTransByte = false;
  bool FOwnWriteRegion = false;
};

class TDataDirectoryLocks {
 public:
  static constexpr int32_t kMaxTables = 4096;
  static constexpr int64_t kSlotRange = 65535;

  explicit TDataDirectoryLocks(TDataDirectory* owner) : FDataDirectory(owner) {}
  // Closing the lock file releases every lock this handle still holds.
  ~TDataDirectoryLocks() = default;
  TDataDirectoryLocks(const TDataDirectoryLocks&) = delete;
  TDataDirectoryLocks& operator=(const TDataDirectoryLocks&) = delete;

  // Creates or opens the lock file and reads the table list. A new file's list, and one written
  // anew for damage, holds the tables of the folder, in the order the folder lists them. A list
  // that cannot be read or written after the attempts raises its error.
  void Open();

  // The table's entry, appended to the file under the table-list write lock when it is new. An
  // entry already read is given at once. An entry lives as long as this object; its ID may change
  // when the list is written anew.
  TDataTableLocks* AddDataTable(const std::string& TableName);
  // The index of the entry (case-insensitive), -1 when absent.
  int32_t FindDataTable(const std::string& TableName) const;
  // Raises 9480 when 4,096 entries exist.
  void CheckTableLimit() const;

  // The database-wide locks: every transaction byte (10229 / 10230), or every table's write
  // region (10229 / 10230). Taking one marks every known entry with the matching state.
  void TransLockDataDirectory();
  void TransUnlockDataDirectory();
  void TransWriteLockDataDirectory();
  void TransWriteUnlockDataDirectory();

  // The rollback journal's owner lock, held by whoever has the folder's journal open for as long
  // as the journal exists: a journal whose lock is free was left by a process that died. Wait:
  // with the write-lock retries, else one attempt. Always had when the database is read-only.
  bool LockJournal(bool Wait);
  void UnlockJournal();

  TDataDirectory* DataDirectory() const { return FDataDirectory; }
  TEngineFile& LockFile() { return FLockFile; }
  const std::vector<std::unique_ptr<TDataTableLocks>>& DataTableLocksList() const {
    return FDataTableLocksList;
  }
  bool ReadOnly() const { return FReadOnly; }
  std::string ProperDataDirectoryName() const;
  // Raises 10249 when the lock file was deleted or replaced since it was opened (and from then
  // on), or the error of a look that failed; nothing for a read-only or in-memory database.
  void CheckLockFileInPlace();
  // The same, after a lock was taken: GiveBack gives it back before the error is raised. A lock
  // is looked at after it is had, not only before: a wait for it may outlast the lock file.
  void CheckLockFileInPlace(const std::function<void()>& GiveBack);
  // The same look without an error: false once the lock file was found deleted or replaced.
  bool LockFileInPlace();
  // 10249, naming the lock file: also for a handle whose own file is in place, which finds that
  // another workstation locks in another lock file.
  [[noreturn]] void RaiseLockFileReplaced() const;

 private:
  friend class TDataTableLocks;

  void ReadLockTableList();
  void ReadUnlockTableList();
  void WriteLockTableList();
  void WriteUnlockTableList();
  enum class TListRead : uint8_t {
    Read,
    // The file was just created, here or by another process, and holds no list yet.
    Unwritten,
    // The list runs past the end of its file or does not parse.
    Damaged,
    // Read, but this handle holds entries it does not name: the list is to be written again.
    Incomplete
  };
  // Reads the list when its count changed since the last read, taking the IDs it gives.
  TListRead ReadDataTables();
  // Under the table-list write lock: reads the list, or writes a missing or damaged one anew; and
  // lists the entries this handle holds that the list lost.
  void ReadOrRebuildDataTables();
  // Writes a damaged or missing list anew (see the file's notes), or the list read last when it
  // is full; with room for Wanted entries more, when reclaiming places can make it.
  void RebuildDataTables(TListRead read, int32_t Wanted);
  // The first place ("//") the list left free, the list's size when there is none.
  size_t FreePlace() const;
  // The entries a damaged list still gives, from its start to the first that does not parse.
  std::vector<std::string> ReadableEntries();
  // The IDs under which some handle, of this process or another, holds a lock of one table
  // (database-wide locks aside); ascending.
  std::vector<int32_t> HeldIDs();
  // Makes the list of entries the one named, in that order: entries already held move to their
  // new places (and IDs), new names get new entries. Those held that it does not name are put
  // back after it, and true is answered when there were any.
  bool TakeListOrder(const std::vector<std::string>& Names);
  // Writes the whole list, its names on the disk before the size and count that name them.
  void WriteDataTables();
  // The count at the start of the file, -1 when it cannot be read whole.
  int32_t StoredUpdateCount();
  // After a table's lock was taken: true when the list still gives the entry the IDs it was
  // taken under (read again first when its count moved).
  bool StillNumbered(const TDataTableLocks& Entry, const std::vector<int32_t>& IDs);
  void ClearDataTables() { FDataTableLocksList.clear(); }
  // Reads or builds the list after the file is open.
  void LoadTableList();

  // Slot and range locks: Retries counted retries, WaitTime ms apart (RetryLock); all succeed at
  // once when the database is read-only.
  bool LockRandomSlot(uint16_t& Slot, uint32_t Retries, uint32_t WaitTime, int64_t Base);
  bool UnlockSlot(uint16_t Slot, int64_t Base);
  bool LockRange(uint32_t Retries, uint32_t WaitTime, int64_t Offset, int64_t Length);
  bool UnlockRange(int64_t Offset, int64_t Length);
  uint16_t RandomSlot() const;

  [[noreturn]] void RaiseDatabaseError(uint16_t code) const;

  TDataDirectory* FDataDirectory;
  TEngineFile FLockFile;
  std::vector<uint8_t> FLockFileBuffer;
  int32_t FUpdateCount = 0;
  // A list was read or written by this handle, so that FUpdateCount names it.
  bool FListKnown = false;
  uint16_t FLockSlot = 0;
  std::vector<std::unique_ptr<TDataTableLocks>> FDataTableLocksList;
  bool FReadOnly = false;
  // The lock file was found deleted or replaced: every later lock that writes is refused.
  bool FLockFileGone = false;
};

}  // namespace qdb
