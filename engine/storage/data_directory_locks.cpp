#include "engine/storage/data_directory_locks.h"

#include <exception>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/base/os_process.h"
#include "engine/storage/create_new_file.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/lock_retry.h"
#include "engine/storage/positioned_io.h"
#include "engine/storage/stored_layout.h"

namespace qdb {

namespace {

// Opening the lock file: attempts and the sleep between them. The in-memory database's lock file
// is made by another session of this process, which never takes long.
constexpr uint32_t kOpenAttemptsOnDisk = 10;
constexpr uint32_t kOpenWaitOnDisk = 100;
constexpr uint32_t kOpenAttemptsInMemory = 32768;
constexpr uint32_t kOpenWaitInMemory = 5;
// The table-list locks.
constexpr uint32_t kTableListRetries = 32768;
constexpr uint32_t kTableListWait = 3;

constexpr int32_t kListHeaderSize = 8;
// What a list read asks for first: the header and the names of about 400 tables of 8 characters.
constexpr int32_t kFirstListRead = 4096;
// A list can hold no more than 4,096 entries of 256 bytes.
constexpr int64_t kMaxListSize = 4 + int64_t{TDataDirectoryLocks::kMaxTables} * 256;

const TDataEngine& EngineOf(const TDataDirectory* directory) {
  return *directory->DataSession()->DataEngine();
}

}  // namespace

// ---- TDataTableLocks ----

std::string TDataTableLocks::ProperDataDirectoryName() const {
  return FDataDirectoryLocks->ProperDataDirectoryName();
}

void TDataTableLocks::RaiseTableError(uint16_t code) const {
  RaiseError(code, {.DatabaseName = ProperDataDirectoryName(), .TableName = FTableName});
}

void TDataTableLocks::RaiseDatabaseError(uint16_t code) const {
  RaiseError(code, {.DatabaseName = ProperDataDirectoryName()});
}

bool TDataTableLocks::ReadLock() {
  if (!FLockStates.Empty()) return false;
  const TDataEngine& engine = EngineOf(FDataDirectoryLocks->FDataDirectory);
  if (!FDataDirectoryLocks->LockRandomSlot(
          FReadLockSlot, engine.ReadLockRetries, engine.ReadLockWaitTime,
          engine.ReadLockByte() - FTableID * engine.ReadLockRange()))
    RaiseTableError(QDB_READLOCK);
  FLockStates.Include(lsReadLocked);
  return true;
}

void TDataTableLocks::ReadUnlock() {
  if (!FLockStates.Contains(lsReadLocked)) return;
  const TDataEngine& engine = EngineOf(FDataDirectoryLocks->FDataDirectory);
  if (!FDataDirectoryLocks->UnlockSlot(FReadLockSlot,
                                       engine.ReadLockByte() - FTableID * engine.ReadLockRange()))
    RaiseTableError(QDB_READUNLOCK);
  FLockStates.Exclude(lsReadLocked);
}

bool TDataTableLocks::WriteLock(bool TransLock) {
  if (FLockStates.Contains(lsWriteLocked)) return false;
  const TDataEngine& engine = EngineOf(FDataDirectoryLocks->FDataDirectory);
  bool tookTransByte = false;
  if (TransLock && !FLockStates.Contains(lsTransLocked)) {
    if (!FDataDirectoryLocks->LockRange(engine.WriteLockRetries, engine.WriteLockWaitTime,
                                        engine.TransLockByte() - FTableID, 1))
      RaiseTableError(QDB_WRITELOCK);
    FLockStates.Include(lsTransLocked);
    FOwnTransByte = true;
    tookTransByte = true;
  }
  if (!FDataDirectoryLocks->LockRange(engine.WriteLockRetries, engine.WriteLockWaitTime,
                                      engine.WriteLockByte() - FTableID * engine.WriteLockRange(),
                                      engine.WriteLockRange())) {
    if (tookTransByte) {
      FDataDirectoryLocks->UnlockRange(engine.TransLockByte() - FTableID, 1);
      FLockStates.Exclude(lsTransLocked);
      FOwnTransByte = false;
    }
    RaiseTableError(QDB_WRITELOCK);
  }
  FLockStates.Include(lsWriteLocked);
  FOwnWriteRegion = true;
  return tookTransByte;
}

void TDataTableLocks::WriteUnlock(bool TransUnlock) {
  const TDataEngine& engine = EngineOf(FDataDirectoryLocks->FDataDirectory);
  if (FLockStates.Contains(lsWriteLocked) && FOwnWriteRegion) {
    if (!FDataDirectoryLocks->UnlockRange(
            engine.WriteLockByte() - FTableID * engine.WriteLockRange(), engine.WriteLockRange()))
      RaiseTableError(QDB_WRITEUNLOCK);
    FLockStates.Exclude(lsWriteLocked);
    FOwnWriteRegion = false;
  }
  if (TransUnlock && FLockStates.Contains(lsTransLocked) && FOwnTransByte) {
    if (!FDataDirectoryLocks->UnlockRange(engine.TransLockByte() - FTableID, 1))
      RaiseTableError(QDB_WRITEUNLOCK);
    FLockStates.Exclude(lsTransLocked);
    FOwnTransByte = false;
  }
}

bool TDataTableLocks::TransLock() {
  if (FLockStates.Contains(lsTransLocked)) return false;
  const TDataEngine& engine = EngineOf(FDataDirectoryLocks->FDataDirectory);
  if (!FDataDirectoryLocks->LockRange(engine.TransLockRetries, engine.TransLockWaitTime,
                                      engine.TransLockByte() - FTableID, 1))
    RaiseDatabaseError(QDB_TRANSLOCK);
  FLockStates.Include(lsTransLocked);
  FOwnTransByte = true;
  return true;
}

void TDataTableLocks::TransUnlock() {
  if (!FLockStates.Contains(lsTransLocked) || !FOwnTransByte) return;
  const TDataEngine& engine = EngineOf(FDataDirectoryLocks->FDataDirectory);
  if (!FDataDirectoryLocks->UnlockRange(engine.TransLockByte() - FTableID, 1))
    RaiseDatabaseError(QDB_TRANSUNLOCK);
  FLockStates.Exclude(lsTransLocked);
  FOwnTransByte = false;
}

// ---- TDataDirectoryLocks: opening ----

std::string TDataDirectoryLocks::ProperDataDirectoryName() const {
  return FDataDirectory->ProperDataDirectoryName();
}

void TDataDirectoryLocks::RaiseDatabaseError(uint16_t code) const {
  RaiseError(code, {.DatabaseName = ProperDataDirectoryName()});
}

// The file is made with an exclusive create that fails when the file exists, and its first list
// is written by whoever first holds the table-list write lock and finds it empty; so no process
// ever empties a list that another has written, and a creator that dies before writing the list
// leaves a file the next process completes.
void TDataDirectoryLocks::Open() {
  const bool inMemory = FDataDirectory->InMemory();
  FLockFile.SetFileName(FDataDirectory->Directory() + EngineOf(FDataDirectory).LockFileName);
  FLockFile.SetHidden(true);
  FLockFile.SetInMemory(inMemory);
  const uint32_t attempts = inMemory ? kOpenAttemptsInMemory : kOpenAttemptsOnDisk;
  const uint32_t wait = inMemory ? kOpenWaitInMemory : kOpenWaitOnDisk;

  // A file that cannot be made or opened leaves the database read-only, as the file's own
  // read-only mark does; a list that still cannot be read or written after the last attempt fails
  // the open with its error, so that no database turns read-only without its caller knowing.
  std::exception_ptr listFailure;
  const bool opened = RetryLock({.Retries = attempts, .WaitMs = wait}, [&] {
    listFailure = nullptr;
    try {
      // The name is opened as it is; only a missing file is made, then opened.
      try {
        FLockFile.OpenFile();
      } catch (const EQDBEngineError& e) {
        if (e.ErrorCode() != QDB_OSENOENT) throw;
        CreateNewFile(FLockFile.FileName(), inMemory);
        FLockFile.OpenFile();
      }
      FReadOnly = FLockFile.MarkedReadOnly() || FLockFile.ReadOnly();
      try {
        LoadTableList();
      } catch (const EQDBEngineError&) {
        listFailure = std::current_exception();
        throw;
      }
      return true;
    } catch (const EQDBEngineError&) {
      FLockFile.CloseFile();
      ClearDataTables();
      FUpdateCount = 0;
      FReadOnly = false;
      return false;
    }
  });
  if (opened) return;
  if (listFailure) std::rethrow_exception(listFailure);
  FReadOnly = true;
}

void TDataDirectoryLocks::LoadTableList() {
  if (FReadOnly) return;
  TListRead read = TListRead::Read;
  ReadLockTableList();
  try {
    read = ReadDataTables();
  } catch (...) {
    ReadUnlockTableList();
    throw;
  }
  ReadUnlockTableList();
  if (read == TListRead::Read) return;

  WriteLockTableList();
  try {
    ReadOrRebuildDataTables();
  } catch (...) {
    WriteUnlockTableList();
    throw;
  }
  WriteUnlockTableList();
}

// The list is scratch state of the tables open in the folder: a missing list is written anew from
// the folder's tables, and so is one that runs past the end of its file or does not parse (what a
// power cut can leave). The entries this handle holds keep their IDs; the new count follows the
// one on disk, so that every handle that read the old list reads the new one.
void TDataDirectoryLocks::ReadOrRebuildDataTables() {
  const TListRead read = ReadDataTables();
  if (read == TListRead::Read) return;
  int32_t updateCount = 0;
  if (read == TListRead::Damaged) {
    uint8_t count[4];
    if (FLockFile.ReadAtPosition(0, count, 4, true) == 4) updateCount = GetInt32LE(count);
  }
  AddFolderTables();
  const int32_t kept = FUpdateCount;
  FUpdateCount = updateCount;
  try {
    WriteDataTables();
  } catch (...) {
    FUpdateCount = kept;
    throw;
  }
}

void TDataDirectoryLocks::AddFolderTables() {
  std::vector<std::string> names;
  FDataDirectory->ListTableNames(names);
  for (const std::string& name : names) {
    if (static_cast<int32_t>(FDataTableLocksList.size()) >= kMaxTables) break;
    if (FindDataTable(name) >= 0) continue;
    FDataTableLocksList.push_back(std::make_unique<TDataTableLocks>(
        this, static_cast<int32_t>(FDataTableLocksList.size()) + 1, name.substr(0, 255)));
  }
}

// ---- the list ----

TDataDirectoryLocks::TListRead TDataDirectoryLocks::ReadDataTables() {
  if (FReadOnly) return TListRead::Read;
  TEngineFileLock section(FLockFile);
  // One read brings the count, the size and the names of a list of usual length; a longer list's
  // rest is read after it. It asks for no more than the file held at its open: a read past the end
  // costs a second call that finds the end, and a list grown since is read by the rest's read.
  int32_t wanted = kFirstListRead;
  const TBaseFile* base = FLockFile.BaseFile();
  const int64_t sizeAtOpen = base != nullptr ? base->SizeAtOpen() : -1;
  if (sizeAtOpen >= kListHeaderSize && sizeAtOpen < wanted) wanted = static_cast<int32_t>(sizeAtOpen);
  FLockFileBuffer.resize(kFirstListRead);
  const int32_t got = FLockFile.ReadAtPosition(0, FLockFileBuffer.data(), wanted, true);
  if (got < kListHeaderSize) return TListRead::Unwritten;
  const int32_t updateCount = GetInt32LE(FLockFileBuffer.data());
  if (updateCount == FUpdateCount) return TListRead::Read;
  const int32_t listSize = GetInt32LE(FLockFileBuffer.data() + 4);
  if (listSize < 4 || listSize > kMaxListSize) return TListRead::Damaged;
  const int32_t held = got - kListHeaderSize;
  FLockFileBuffer.erase(FLockFileBuffer.begin(), FLockFileBuffer.begin() + kListHeaderSize);
  FLockFileBuffer.resize(static_cast<size_t>(listSize - 4));
  if (const int32_t rest = listSize - 4 - held; rest > 0) {
    if (FLockFile.ReadAtPosition(kListHeaderSize + held, FLockFileBuffer.data() + held, rest,
                                 true) < rest)
      return TListRead::Damaged;
  }

  // Every entry names a table: an empty name is a list that was never written there.
  std::vector<std::string> names;
  size_t position = 0;
  while (position < FLockFileBuffer.size()) {
    const size_t length = FLockFileBuffer[position];
    if (length == 0 || position + 1 + length > FLockFileBuffer.size() ||
        static_cast<int32_t>(names.size()) >= kMaxTables)
      return TListRead::Damaged;
    names.emplace_back(reinterpret_cast<const char*>(&FLockFileBuffer[position + 1]), length);
    position += 1 + length;
  }
  for (size_t i = FDataTableLocksList.size(); i < names.size(); ++i)
    FDataTableLocksList.push_back(
        std::make_unique<TDataTableLocks>(this, static_cast<int32_t>(i) + 1, names[i]));
  FUpdateCount = updateCount;
  return TListRead::Read;
}

void TDataDirectoryLocks::WriteDataTables() {
  if (FReadOnly) return;
  TEngineFileLock section(FLockFile);
  const int32_t updateCount = FUpdateCount == INT32_MAX ? 1 : FUpdateCount + 1;
  size_t listSize = 4;
  for (const auto& entry : FDataTableLocksList) listSize += 1 + entry->FTableName.size();
  FLockFileBuffer.assign(listSize, 0);
  PutInt32LE(FLockFileBuffer.data(), static_cast<int32_t>(listSize));
  size_t position = 4;
  for (const auto& entry : FDataTableLocksList) {
    const size_t length = entry->FTableName.size();
    FLockFileBuffer[position] = static_cast<uint8_t>(length);
    std::copy(entry->FTableName.begin(), entry->FTableName.end(),
              FLockFileBuffer.begin() + static_cast<ptrdiff_t>(position + 1));
    position += 1 + length;
  }
  // The names first, on the disk, then their size and the count: a write that fails part-way (a
  // full disk, a process that dies, a power cut) leaves the old count with a list whose old prefix
  // still reads as before, so no reader ever takes a new count for a list it has not seen.
  if (listSize > 4) {
    WriteAt(FLockFile, kListHeaderSize, FLockFileBuffer.data() + 4,
            static_cast<int32_t>(listSize - 4));
    FLockFile.Flush();
  }
  WriteAt(FLockFile, 4, FLockFileBuffer.data(), 4);
  uint8_t count[4];
  PutInt32LE(count, updateCount);
  WriteAt(FLockFile, 0, count, 4);
  FLockFile.Flush();
  FUpdateCount = updateCount;
}

int32_t TDataDirectoryLocks::FindDataTable(const std::string& TableName) const {
  std::string key;
  const bool plain = PlainNameKey(TableName, key);
  for (size_t i = 0; i < FDataTableLocksList.size(); ++i) {
    const TDataTableLocks& entry = *FDataTableLocksList[i];
    const bool same = plain && entry.FPlainName ? entry.FPlainKey == key
                                                : SameNameText(entry.FTableName, TableName);
    if (same) return static_cast<int32_t>(i);
  }
  return -1;
}

void TDataDirectoryLocks::CheckTableLimit() const {
  if (static_cast<int32_t>(FDataTableLocksList.size()) >= kMaxTables)
    RaiseDatabaseError(QDB_DATABASEFULL);
}

TDataTableLocks* TDataDirectoryLocks::AddDataTable(const std::string& TableName) {
  const std::string name = TableName.substr(0, 255);
  // Entries are only appended and keep their IDs while the file exists, which it does while this
  // handle holds it open: an entry this handle has read already needs no lock and no new read of
  // the list.
  if (const int32_t known = FindDataTable(name); known >= 0)
    return FDataTableLocksList[static_cast<size_t>(known)].get();
  WriteLockTableList();
  TDataTableLocks* result = nullptr;
  try {
    ReadOrRebuildDataTables();
    const int32_t index = FindDataTable(name);
    if (index >= 0) {
      result = FDataTableLocksList[static_cast<size_t>(index)].get();
    } else {
      CheckTableLimit();
      FDataTableLocksList.push_back(std::make_unique<TDataTableLocks>(
          this, static_cast<int32_t>(FDataTableLocksList.size()) + 1, name));
      result = FDataTableLocksList.back().get();
      try {
        WriteDataTables();
      } catch (...) {
        FDataTableLocksList.pop_back();
        throw;
      }
    }
  } catch (...) {
    WriteUnlockTableList();
    throw;
  }
  WriteUnlockTableList();
  return result;
}

// ---- table-list and database-wide locks ----

void TDataDirectoryLocks::ReadLockTableList() {
  const TDataEngine& engine = EngineOf(FDataDirectory);
  if (!LockRandomSlot(FLockSlot, kTableListRetries, kTableListWait,
                      engine.FileLockByte() - engine.FileLockRange()))
    RaiseDatabaseError(QDB_LOCKREADLOCK);
}

void TDataDirectoryLocks::ReadUnlockTableList() {
  const TDataEngine& engine = EngineOf(FDataDirectory);
  if (!UnlockSlot(FLockSlot, engine.FileLockByte() - engine.FileLockRange()))
    RaiseDatabaseError(QDB_LOCKREADUNLOCK);
}

void TDataDirectoryLocks::WriteLockTableList() {
  const TDataEngine& engine = EngineOf(FDataDirectory);
  if (!LockRange(kTableListRetries, kTableListWait, engine.FileLockByte() - engine.FileLockRange(),
                 engine.FileLockRange()))
    RaiseDatabaseError(QDB_LOCKWRITELOCK);
}

void TDataDirectoryLocks::WriteUnlockTableList() {
  const TDataEngine& engine = EngineOf(FDataDirectory);
  if (!UnlockRange(engine.FileLockByte() - engine.FileLockRange(), engine.FileLockRange()))
    RaiseDatabaseError(QDB_LOCKWRITEUNLOCK);
}

void TDataDirectoryLocks::TransLockDataDirectory() {
  const TDataEngine& engine = EngineOf(FDataDirectory);
  if (!LockRange(engine.TransLockRetries, engine.TransLockWaitTime,
                 engine.TransLockByte() - engine.TransLockRange(), engine.TransLockRange()))
    RaiseDatabaseError(QDB_TRANSLOCK);
  for (const auto& entry : FDataTableLocksList) entry->FLockStates.Include(lsTransLocked);
}

void TDataDirectoryLocks::TransUnlockDataDirectory() {
  const TDataEngine& engine = EngineOf(FDataDirectory);
  if (!UnlockRange(engine.TransLockByte() - engine.TransLockRange(), engine.TransLockRange()))
    RaiseDatabaseError(QDB_TRANSUNLOCK);
  for (const auto& entry : FDataTableLocksList)
    if (!entry->FOwnTransByte) entry->FLockStates.Exclude(lsTransLocked);
}

void TDataDirectoryLocks::TransWriteLockDataDirectory() {
  const TDataEngine& engine = EngineOf(FDataDirectory);
  if (!LockRange(engine.WriteLockRetries, engine.WriteLockWaitTime,
                 engine.TransWriteLockByte() - engine.TransWriteLockRange(),
                 engine.TransWriteLockRange()))
    RaiseDatabaseError(QDB_TRANSLOCK);
  for (const auto& entry : FDataTableLocksList) entry->FLockStates.Include(lsWriteLocked);
}

void TDataDirectoryLocks::TransWriteUnlockDataDirectory() {
  const TDataEngine& engine = EngineOf(FDataDirectory);
  if (!UnlockRange(engine.TransWriteLockByte() - engine.TransWriteLockRange(),
                   engine.TransWriteLockRange()))
    RaiseDatabaseError(QDB_TRANSUNLOCK);
  for (const auto& entry : FDataTableLocksList)
    if (!entry->FOwnWriteRegion) entry->FLockStates.Exclude(lsWriteLocked);
}

namespace {

int64_t JournalLockByte(const TDataEngine& engine) {
  return engine.TransWriteLockByte() - engine.TransWriteLockRange() - 1;
}

}  // namespace

bool TDataDirectoryLocks::LockJournal(bool Wait) {
  const TDataEngine& engine = EngineOf(FDataDirectory);
  return LockRange(Wait ? engine.WriteLockRetries : 0, engine.WriteLockWaitTime,
                   JournalLockByte(engine), 1);
}

void TDataDirectoryLocks::UnlockJournal() {
  UnlockRange(JournalLockByte(EngineOf(FDataDirectory)), 1);
}

// ---- attempts ----

uint16_t TDataDirectoryLocks::RandomSlot() const {
  const uint32_t slot =
      FDataDirectory->DataSession()->DataEngine()->Random(static_cast<uint32_t>(kSlotRange));
  return static_cast<uint16_t>(slot == 0 ? 1 : slot);
}

bool TDataDirectoryLocks::LockRandomSlot(uint16_t& Slot, uint32_t Retries, uint32_t WaitTime,
                                         int64_t Base) {
  Slot = RandomSlot();
  if (FReadOnly) return true;
  // Another slot at each try: a slot held by a writer-to-be is not waited on.
  struct TNewSlot {
    const TDataDirectoryLocks& Locks;
    uint16_t& Slot;
    void BeforeWait() { Slot = Locks.RandomSlot(); }
    void AfterWait() {}
  } hooks{*this, Slot};
  return RetryLock(
      {.Retries = Retries, .WaitMs = WaitTime},
      [&] { return FLockFile.LockRegion(Base + Slot - 1, 1); }, hooks);
}

bool TDataDirectoryLocks::UnlockSlot(uint16_t Slot, int64_t Base) {
  if (FReadOnly) return true;
  return FLockFile.UnlockRegion(Base + Slot - 1, 1);
}

bool TDataDirectoryLocks::LockRange(uint32_t Retries, uint32_t WaitTime, int64_t Offset,
                                    int64_t Length) {
  if (FReadOnly) return true;
  return RetryLock({.Retries = Retries, .WaitMs = WaitTime},
                   [&] { return FLockFile.LockRegion(Offset, Length); });
}

bool TDataDirectoryLocks::UnlockRange(int64_t Offset, int64_t Length) {
  if (FReadOnly) return true;
  return FLockFile.UnlockRegion(Offset, Length);
}

}  // namespace qdb
