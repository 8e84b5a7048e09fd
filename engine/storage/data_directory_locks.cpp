#include "engine/storage/data_directory_locks.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/base/os_error.h"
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
// Readers of this process take and give back their one-byte slots so often (one for each read of a
// record or a short run of them) that, left alone, one of them nearly always holds a byte of a
// writer's region: a writer that waits for a table's write region, the table list or the whole
// database at a commit would get in only by chance, and every writer queued behind it on the
// database's transaction lock would wait with it. So a writer that waits says so, and for this
// long from its first refusal the process's readers that hold nothing in its region take no new
// slot there; the bound keeps a reader that is itself waited on elsewhere from waiting long.
constexpr std::chrono::milliseconds kWriterPreference{500};

constexpr int32_t kListHeaderSize = 8;
// What a list read asks for first: the header and the names of about 400 tables of 8 characters.
constexpr int32_t kFirstListRead = 4096;
// A list can hold no more than 4,096 entries of 256 bytes.
constexpr int64_t kMaxListSize = 4 + int64_t{TDataDirectoryLocks::kMaxTables} * 256;

const TDataEngine& EngineOf(const TDataDirectory* directory) {
  return *directory->DataSession()->DataEngine();
}

// The first byte of a table ID's write region (which holds its read slots).
int64_t WriteRegionByte(const TDataEngine& engine, int32_t id) {
  return engine.WriteLockByte() - id * engine.WriteLockRange();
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

std::vector<int32_t> TDataTableLocks::LockIDs() const {
  std::vector<int32_t> ids{FTableID};
  ids.insert(ids.end(), FLostIDs.begin(), FLostIDs.end());
  return ids;
}

// The IDs after the first are those of the lost entries: a lock taken under one of them only
// shows that whoever held it when the list was written anew has let go (a lock taken there since
// was taken under an older list, and is given back as its taker reads the new one). So each is
// given back as soon as all are had, and the entry holds its lock under its own ID alone: a lost
// entry nobody holds keeps nothing out, and the next list written anew reclaims its place.
template <typename Give, typename... Lists>
void TDataTableLocks::KeepOwnID(Give give, std::vector<int32_t>& IDs, Lists&... lists) {
  size_t kept = 1;
  for (size_t i = 1; i < IDs.size(); ++i) {
    if (give(i)) continue;
    // Not given back: it goes with the entry's own, or with the handle.
    IDs[kept] = IDs[i];
    ((lists[kept] = lists[i]), ...);
    ++kept;
  }
  IDs.resize(kept);
  (lists.resize(kept), ...);
}

bool TDataTableLocks::TakeTransBytes(const std::vector<int32_t>& IDs, uint32_t Retries,
                                     uint32_t WaitTime) {
  const TDataEngine& engine = EngineOf(FDataDirectoryLocks->FDataDirectory);
  FTransIDs.clear();
  for (const int32_t id : IDs) {
    if (!FDataDirectoryLocks->LockRange(Retries, WaitTime, engine.TransLockByte() - id, 1)) {
      GiveTransBytes();
      return false;
    }
    FTransIDs.push_back(id);
  }
  KeepOwnID(
      [&](size_t i) {
        return FDataDirectoryLocks->UnlockRange(engine.TransLockByte() - FTransIDs[i], 1);
      },
      FTransIDs);
  return true;
}

bool TDataTableLocks::GiveTransBytes() {
  const TDataEngine& engine = EngineOf(FDataDirectoryLocks->FDataDirectory);
  bool given = true;
  for (const int32_t id : FTransIDs)
    given = FDataDirectoryLocks->UnlockRange(engine.TransLockByte() - id, 1) && given;
  FTransIDs.clear();
  return given;
}

bool TDataTableLocks::TakeWriteRegions(const std::vector<int32_t>& IDs, uint32_t Retries) {
  const TDataEngine& engine = EngineOf(FDataDirectoryLocks->FDataDirectory);
  FWriteIDs.clear();
  for (const int32_t id : IDs) {
    if (!FDataDirectoryLocks->LockRange(Retries, engine.WriteLockWaitTime,
                                        WriteRegionByte(engine, id), engine.WriteLockRange())) {
      GiveWriteRegions();
      return false;
    }
    FWriteIDs.push_back(id);
  }
  KeepOwnID(
      [&](size_t i) {
        return FDataDirectoryLocks->UnlockRange(WriteRegionByte(engine, FWriteIDs[i]),
                                                engine.WriteLockRange());
      },
      FWriteIDs);
  return true;
}

bool TDataTableLocks::GiveWriteRegions() {
  const TDataEngine& engine = EngineOf(FDataDirectoryLocks->FDataDirectory);
  bool given = true;
  for (const int32_t id : FWriteIDs)
    given =
        FDataDirectoryLocks->UnlockRange(WriteRegionByte(engine, id), engine.WriteLockRange()) &&
        given;
  FWriteIDs.clear();
  return given;
}

bool TDataTableLocks::TakeReadSlots(const std::vector<int32_t>& IDs) {
  const TDataEngine& engine = EngineOf(FDataDirectoryLocks->FDataDirectory);
  FReadIDs.clear();
  FReadSlots.clear();
  for (const int32_t id : IDs) {
    uint16_t slot = 0;
    if (!FDataDirectoryLocks->LockRandomSlot(slot, engine.ReadLockRetries, engine.ReadLockWaitTime,
                                             engine.ReadLockByte() - id * engine.ReadLockRange())) {
      GiveReadSlots();
      return false;
    }
    FReadIDs.push_back(id);
    FReadSlots.push_back(slot);
  }
  KeepOwnID(
      [&](size_t i) {
        return FDataDirectoryLocks->UnlockSlot(
            FReadSlots[i], engine.ReadLockByte() - FReadIDs[i] * engine.ReadLockRange());
      },
      FReadIDs, FReadSlots);
  return true;
}

bool TDataTableLocks::GiveReadSlots() {
  const TDataEngine& engine = EngineOf(FDataDirectoryLocks->FDataDirectory);
  bool given = true;
  for (size_t i = 0; i < FReadIDs.size(); ++i)
    given = FDataDirectoryLocks->UnlockSlot(
                FReadSlots[i], engine.ReadLockByte() - FReadIDs[i] * engine.ReadLockRange()) &&
            given;
  FReadIDs.clear();
  FReadSlots.clear();
  return given;
}

// Each lock below is taken under the IDs the entry has, then checked against the list: when a
// list written anew since gave the table other IDs, it is given back (GiveBack) and taken under
// those. A check that fails gives it back too.
template <typename GiveBack>
bool TDataTableLocks::StillNumbered(const std::vector<int32_t>& IDs, GiveBack giveBack) {
  bool same = false;
  try {
    same = FDataDirectoryLocks->StillNumbered(*this, IDs);
  } catch (...) {
    giveBack();
    throw;
  }
  if (!same) giveBack();
  return same;
}

// A take refused under IDs that a list written anew since no longer gives the table is tried again
// under the new ones: the place refused may be a lost entry that list reclaimed for another table,
// whose holders keep nothing of this one out.
bool TDataTableLocks::Renumbered(const std::vector<int32_t>& IDs) {
  return !FDataDirectoryLocks->StillNumbered(*this, IDs);
}

bool TDataTableLocks::ReadLock() {
  if (!FLockStates.Empty()) return false;
  for (;;) {
    const std::vector<int32_t> ids = LockIDs();
    if (!TakeReadSlots(ids)) {
      if (Renumbered(ids)) continue;
      RaiseTableError(QDB_READLOCK);
    }
    if (StillNumbered(ids, [&] { GiveReadSlots(); })) break;
  }
  FLockStates.Include(lsReadLocked);
  return true;
}

void TDataTableLocks::ReadUnlock() {
  if (!FLockStates.Contains(lsReadLocked)) return;
  if (!GiveReadSlots()) RaiseTableError(QDB_READUNLOCK);
  FLockStates.Exclude(lsReadLocked);
}

bool TDataTableLocks::WriteLock(bool TransLock, bool Wait) {
  if (FLockStates.Contains(lsWriteLocked)) return false;
  const TDataEngine& engine = EngineOf(FDataDirectoryLocks->FDataDirectory);
  const bool takeTransByte = TransLock && !FLockStates.Contains(lsTransLocked);
  const uint32_t retries = Wait ? engine.WriteLockRetries : 0;
  for (;;) {
    const std::vector<int32_t> ids = LockIDs();
    if (takeTransByte && !TakeTransBytes(ids, retries, engine.WriteLockWaitTime)) {
      if (Renumbered(ids)) continue;
      RaiseTableError(QDB_WRITELOCK);
    }
    if (!TakeWriteRegions(ids, retries)) {
      if (takeTransByte) GiveTransBytes();
      if (Renumbered(ids)) continue;
      RaiseTableError(QDB_WRITELOCK);
    }
    const auto giveBack = [&] {
      GiveWriteRegions();
      if (takeTransByte) GiveTransBytes();
    };
    if (StillNumbered(ids, giveBack)) {
      FDataDirectoryLocks->CheckLockFileInPlace(giveBack);
      break;
    }
  }
  if (takeTransByte) {
    FLockStates.Include(lsTransLocked);
    FOwnTransByte = true;
  }
  FLockStates.Include(lsWriteLocked);
  FOwnWriteRegion = true;
  return takeTransByte;
}

void TDataTableLocks::WriteUnlock(bool TransUnlock) {
  if (FLockStates.Contains(lsWriteLocked) && FOwnWriteRegion) {
    if (!GiveWriteRegions()) RaiseTableError(QDB_WRITEUNLOCK);
    FLockStates.Exclude(lsWriteLocked);
    FOwnWriteRegion = false;
  }
  if (TransUnlock && FLockStates.Contains(lsTransLocked) && FOwnTransByte) {
    if (!GiveTransBytes()) RaiseTableError(QDB_WRITEUNLOCK);
    FLockStates.Exclude(lsTransLocked);
    FOwnTransByte = false;
  }
}

bool TDataTableLocks::TransLock() {
  if (FLockStates.Contains(lsTransLocked)) return false;
  const TDataEngine& engine = EngineOf(FDataDirectoryLocks->FDataDirectory);
  for (;;) {
    const std::vector<int32_t> ids = LockIDs();
    if (!TakeTransBytes(ids, engine.TransLockRetries, engine.TransLockWaitTime)) {
      if (Renumbered(ids)) continue;
      RaiseDatabaseError(QDB_TRANSLOCK);
    }
    const auto giveBack = [&] { GiveTransBytes(); };
    if (StillNumbered(ids, giveBack)) {
      FDataDirectoryLocks->CheckLockFileInPlace(giveBack);
      break;
    }
  }
  FLockStates.Include(lsTransLocked);
  FOwnTransByte = true;
  return true;
}

void TDataTableLocks::TransUnlock() {
  if (!FLockStates.Contains(lsTransLocked) || !FOwnTransByte) return;
  if (!GiveTransBytes()) RaiseDatabaseError(QDB_TRANSUNLOCK);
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
      FListKnown = false;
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

void TDataDirectoryLocks::ReadOrRebuildDataTables() {
  const TListRead read = ReadDataTables();
  if (read == TListRead::Read) return;
  if (read == TListRead::Incomplete) return WriteDataTables();
  RebuildDataTables(read, 0);
}

namespace {

// Names met so far, compared as the list compares them.
class TNameSet {
 public:
  bool Contains(const std::string& name) const {
    std::string key;
    if (PlainNameKey(name, key)) return FKeys.count(key) != 0;
    return std::any_of(FOthers.begin(), FOthers.end(),
                       [&](const std::string& other) { return SameNameText(other, name); });
  }
  void Add(const std::string& name) {
    std::string key;
    if (PlainNameKey(name, key))
      FKeys.insert(std::move(key));
    else
      FOthers.push_back(name);
  }

 private:
  std::set<std::string> FKeys;
  std::vector<std::string> FOthers;
};

// No table's name holds a control character: a name that does (a NUL among them) was cut short
// by a write that never ended, or lies where a list was never written.
bool WrittenWhole(const uint8_t* name, size_t length) {
  return std::none_of(name, name + length, [](uint8_t c) { return c < 0x20 || c == 0x7F; });
}

int32_t NextUpdateCount(int32_t count) {
  return count == INT32_MAX || count < 0 ? 1 : count + 1;
}

}  // namespace

// The list is scratch state of the tables open in the folder, but its places are the IDs other
// handles lock under. A list this handle read last (its count unchanged) is written back from the
// entries held; another keeps the entries still readable at their places. The count moves before
// the look for held IDs, so that a handle locking from then on reads the list again, waiting for
// this one to be written.
//
// A held ID is some table's, but which one only a list every handle read can tell: the list this
// handle read last, or a lock this handle holds itself. A name read from a damaged list may be the
// damage's (the bytes at a held place may spell another table of the folder), so a held place that
// neither tells of keeps a lost entry, around which every table is locked, whichever it is. Places
// nobody holds are free: a lost entry there is reclaimed, a name listed twice keeps its first place
// alone. The tables without an entry (this handle's, then the folder's) take the free places, then
// new ones, and free places at the end go.
void TDataDirectoryLocks::RebuildDataTables(TListRead read, int32_t Wanted) {
  const int32_t stored = StoredUpdateCount();
  const bool known = FListKnown && stored == FUpdateCount;
  std::vector<std::string> names;
  if (known) {
    for (const auto& entry : FDataTableLocksList) names.push_back(entry->FTableName);
  } else if (read == TListRead::Damaged) {
    names = ReadableEntries();
  }
  FListKnown = false;
  // A count lost with the header, or with a file cut short (as a new file has none), goes on from
  // a random one, which no handle is likely to hold: from the count this handle last knew, the
  // list could end with the count an idle handle read before the loss, which would not read it
  // again.
  FUpdateCount =
      stored > 0 ? NextUpdateCount(stored)
                 : static_cast<int32_t>(
                       1 + FDataDirectory->DataSession()->DataEngine()->Random(INT32_MAX - 1));
  if (stored >= 0) {
    uint8_t count[4];
    PutInt32LE(count, FUpdateCount);
    WriteAt(FLockFile, 0, count, 4);
  }
  std::vector<std::string> folder;
  FDataDirectory->ListTableNames(folder);
  TNameSet tables;
  for (std::string& name : folder) {
    name = name.substr(0, 255);
    tables.Add(name);
  }
  for (const auto& entry : FDataTableLocksList)
    if (entry->FTableName.front() != '/') tables.Add(entry->FTableName);

  const std::string lockedLost(TDataTableLocks::kLockedLostEntry);
  const std::string freeLost(TDataTableLocks::kFreeLostEntry);
  // The tables this handle itself holds a lock of, by the ID it holds it under.
  std::map<int32_t, std::string> ownHeld;
  for (const auto& entry : FDataTableLocksList)
    for (const std::vector<int32_t>* ids : {&entry->FReadIDs, &entry->FWriteIDs, &entry->FTransIDs})
      if (!ids->empty() && entry->FTableName.front() != '/')
        ownHeld.emplace(ids->front(), entry->FTableName);
  std::vector<bool> held(names.size(), false);
  TNameSet listed;
  const std::vector<int32_t> heldIDs = HeldIDs();
  // The surest first: the IDs this handle holds, then those the list it knows gives.
  for (const bool own : {true, false}) {
    for (const int32_t id : heldIDs) {
      const size_t place = static_cast<size_t>(id) - 1;
      if (place >= names.size()) {
        names.resize(place + 1, freeLost);
        held.resize(place + 1, false);
      }
      const auto mine = ownHeld.find(id);
      if (own != (mine != ownHeld.end())) continue;
      held[place] = true;
      std::string& name = names[place];
      if (own)
        name = mine->second;
      else if (!known || !tables.Contains(name) || listed.Contains(name))
        name = lockedLost;
      if (name != lockedLost) listed.Add(name);
    }
  }
  for (size_t place = 0; place < names.size(); ++place) {
    if (held[place]) continue;
    std::string& name = names[place];
    if (name.front() == '/' || listed.Contains(name)) {
      name = freeLost;
    } else {
      listed.Add(name);
    }
  }
  std::vector<std::string> unlisted;
  for (const auto& entry : FDataTableLocksList) unlisted.push_back(entry->FTableName);
  unlisted.insert(unlisted.end(), folder.begin(), folder.end());
  TNameSet added;
  std::vector<std::string> missing;
  for (const std::string& name : unlisted) {
    if (name.front() == '/' || listed.Contains(name) || added.Contains(name)) continue;
    added.Add(name);
    missing.push_back(name);
  }
  // A list that would be too long gives up the places of names nobody holds that no table of the
  // folder, nor any this handle knows, answers to: tables long gone.
  const auto freePlaces = [&] {
    return std::count(names.begin(), names.end(), freeLost) + kMaxTables -
           static_cast<int64_t>(names.size());
  };
  if (freePlaces() < static_cast<int64_t>(missing.size()) + Wanted)
    for (size_t place = 0; place < names.size(); ++place)
      if (!held[place] && names[place] != freeLost && !tables.Contains(names[place]))
        names[place] = freeLost;
  size_t place = 0;
  for (const std::string& name : missing) {
    while (place < names.size() && names[place] != freeLost) ++place;
    if (place < names.size()) {
      names[place] = name;
    } else if (static_cast<int32_t>(names.size()) < kMaxTables) {
      names.push_back(name);
    } else {
      break;
    }
  }
  while (!names.empty() && names.back() == freeLost) names.pop_back();
  TakeListOrder(names);
  WriteDataTables();
}

std::vector<std::string> TDataDirectoryLocks::ReadableEntries() {
  TEngineFileLock section(FLockFile);
  const int64_t fileSize = FLockFile.GetSize();
  std::vector<std::string> names;
  if (fileSize <= kListHeaderSize) return names;
  std::vector<uint8_t> bytes(static_cast<size_t>(std::min(fileSize, 4 + kMaxListSize)));
  const int32_t got = FLockFile.ReadAtPosition(0, bytes.data(), static_cast<int32_t>(bytes.size()),
                                               true);
  // The list's own size bounds it where it can; else the end of the file does.
  int64_t end = got;
  if (const int32_t listSize = GetInt32LE(bytes.data() + 4);
      listSize >= 4 && listSize <= kMaxListSize && 4 + int64_t{listSize} <= got)
    end = 4 + int64_t{listSize};
  int64_t position = kListHeaderSize;
  while (position < end && static_cast<int32_t>(names.size()) < kMaxTables) {
    const int64_t length = bytes[static_cast<size_t>(position)];
    if (length == 0 || position + 1 + length > end ||
        !WrittenWhole(&bytes[static_cast<size_t>(position + 1)], static_cast<size_t>(length)))
      break;
    names.emplace_back(reinterpret_cast<const char*>(&bytes[static_cast<size_t>(position + 1)]),
                       static_cast<size_t>(length));
    position += 1 + length;
  }
  return names;
}

// A lock of one table lies in the table's own byte (transaction) or its own region (read slots
// and the write region); a database-wide lock covers the bytes or regions of every ID, and names
// none. The locks of a span are found one at a time, and the parts of the span on either side of
// each are looked at in turn.
std::vector<int32_t> TDataDirectoryLocks::HeldIDs() {
  std::vector<int32_t> ids;
  if (FReadOnly) return ids;
  const TDataEngine& engine = EngineOf(FDataDirectory);
  const int64_t transByte = engine.TransLockByte();
  const int64_t writeByte = engine.WriteLockByte();
  const int64_t region = engine.WriteLockRange();
  std::vector<bool> held(kMaxTables + 1, false);
  const auto walk = [&](int64_t first, int64_t last, auto idOf) {
    std::vector<std::pair<int64_t, int64_t>> spans{{first, last}};
    while (!spans.empty()) {
      const auto [from, to] = spans.back();
      spans.pop_back();
      int64_t lockFirst = 0;
      int64_t lockCount = 0;
      if (from > to || !FLockFile.FindLockedRange(from, to - from + 1, lockFirst, lockCount))
        continue;
      const int64_t lockLast = lockFirst + lockCount - 1;
      const int64_t id = idOf(lockFirst, lockLast);
      if (id > 0 && id <= kMaxTables) held[static_cast<size_t>(id)] = true;
      if (lockFirst > from) spans.emplace_back(from, lockFirst - 1);
      if (lockLast < to) spans.emplace_back(lockLast + 1, to);
    }
  };
  walk(transByte - kMaxTables, transByte - 1,
       [&](int64_t first, int64_t last) { return first == last ? transByte - first : 0; });
  walk(writeByte - kMaxTables * region, writeByte - 1,
       [&](int64_t first, int64_t last) {
         const int64_t id = (writeByte - first + region - 1) / region;
         return last <= writeByte - (id - 1) * region - 1 ? id : 0;
       });
  for (int32_t id = 1; id <= kMaxTables; ++id)
    if (held[static_cast<size_t>(id)]) ids.push_back(id);
  return ids;
}

bool TDataDirectoryLocks::TakeListOrder(const std::vector<std::string>& Names) {
  const auto same = [](const TDataTableLocks& entry, const std::string& name) {
    return entry.FTableName == name || SameNameText(entry.FTableName, name);
  };
  bool unlisted = false;
  const size_t held = FDataTableLocksList.size();
  bool prefix = held <= Names.size();
  for (size_t i = 0; prefix && i < held; ++i) prefix = same(*FDataTableLocksList[i], Names[i]);
  if (prefix) {
    // Entries only appended since the last read, as nearly always.
    for (size_t i = held; i < Names.size(); ++i)
      FDataTableLocksList.push_back(
          std::make_unique<TDataTableLocks>(this, static_cast<int32_t>(i) + 1, Names[i]));
  } else {
    std::vector<std::unique_ptr<TDataTableLocks>> before = std::move(FDataTableLocksList);
    FDataTableLocksList.clear();
    for (const std::string& name : Names) {
      const auto found = std::find_if(before.begin(), before.end(), [&](const auto& entry) {
        return entry != nullptr && same(*entry, name);
      });
      if (found != before.end()) {
        FDataTableLocksList.push_back(std::move(*found));
      } else {
        FDataTableLocksList.push_back(std::make_unique<TDataTableLocks>(this, 0, name));
      }
    }
    // A table this handle knows that the list lost keeps an entry after it. A lost entry the list
    // no longer has goes: put after it, it would stand for an ID nobody ever held.
    for (auto& entry : before)
      if (entry != nullptr && entry->FTableName.front() != '/') {
        unlisted = true;
        FDataTableLocksList.push_back(std::move(entry));
      }
  }
  std::vector<int32_t> lost;
  for (size_t i = 0; i < FDataTableLocksList.size(); ++i) {
    TDataTableLocks& entry = *FDataTableLocksList[i];
    entry.FTableID = static_cast<int32_t>(i) + 1;
    if (entry.FTableName == TDataTableLocks::kLockedLostEntry) lost.push_back(entry.FTableID);
  }
  for (const auto& entry : FDataTableLocksList)
    if (entry->FTableName.front() == '/')
      entry->FLostIDs.clear();
    else
      entry->FLostIDs = lost;
  return unlisted;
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
  if (FListKnown && updateCount == FUpdateCount) return TListRead::Read;
  // A size below its own (a zeroed header among them) is damage, whatever follows it.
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

  // Every entry names a table: an empty name is a list that was never written there. No table is
  // listed twice: a name met again was spelled by damage, at one place or the other.
  std::vector<std::string> names;
  TNameSet listed;
  size_t position = 0;
  while (position < FLockFileBuffer.size()) {
    const size_t length = FLockFileBuffer[position];
    if (length == 0 || position + 1 + length > FLockFileBuffer.size() ||
        static_cast<int32_t>(names.size()) >= kMaxTables ||
        !WrittenWhole(&FLockFileBuffer[position + 1], length))
      return TListRead::Damaged;
    names.emplace_back(reinterpret_cast<const char*>(&FLockFileBuffer[position + 1]), length);
    position += 1 + length;
    if (names.back().front() == '/') continue;
    if (listed.Contains(names.back())) return TListRead::Damaged;
    listed.Add(names.back());
  }
  FUpdateCount = updateCount;
  // Entries this handle holds that the list lost are still to be written after it.
  FListKnown = !TakeListOrder(names);
  return FListKnown ? TListRead::Read : TListRead::Incomplete;
}

void TDataDirectoryLocks::WriteDataTables() {
  if (FReadOnly) return;
  TEngineFileLock section(FLockFile);
  const int32_t updateCount = NextUpdateCount(FUpdateCount);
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
  FListKnown = true;
}

int32_t TDataDirectoryLocks::StoredUpdateCount() {
  uint8_t count[4];
  return FLockFile.ReadAtPosition(0, count, 4, true) == 4 ? GetInt32LE(count) : -1;
}

bool TDataDirectoryLocks::StillNumbered(const TDataTableLocks& Entry,
                                        const std::vector<int32_t>& IDs) {
  if (FReadOnly || (FListKnown && StoredUpdateCount() == FUpdateCount)) return true;
  LoadTableList();
  return Entry.LockIDs() == IDs;
}

bool TDataDirectoryLocks::LockFileInPlace() {
  if (FReadOnly || FDataDirectory->InMemory()) return true;
  if (!FLockFileGone && FLockFile.StillNamed() == 0) FLockFileGone = true;
  return !FLockFileGone;
}

void TDataDirectoryLocks::CheckLockFileInPlace() {
  CheckLockFileInPlace([] {});
}

void TDataDirectoryLocks::CheckLockFileInPlace(const std::function<void()>& GiveBack) {
  if (FReadOnly || FDataDirectory->InMemory()) return;
  if (!FLockFileGone) {
    const int named = FLockFile.StillNamed();
    if (named > 0) return;
    const uint16_t code = named < 0 ? OSErrorToEngineError() : QDB_LOCKFILEREPLACED;
    GiveBack();
    if (named < 0)
      RaiseError(code,
                 {.DatabaseName = ProperDataDirectoryName(), .TableName = FLockFile.FileName()});
    FLockFileGone = true;
  } else {
    GiveBack();
  }
  RaiseLockFileReplaced();
}

void TDataDirectoryLocks::RaiseLockFileReplaced() const {
  RaiseError(QDB_LOCKFILEREPLACED,
             {.DatabaseName = ProperDataDirectoryName(), .TableName = FLockFile.FileName()});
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

size_t TDataDirectoryLocks::FreePlace() const {
  size_t place = 0;
  while (place < FDataTableLocksList.size() &&
         FDataTableLocksList[place]->FTableName != TDataTableLocks::kFreeLostEntry)
    ++place;
  return place;
}

void TDataDirectoryLocks::CheckTableLimit() const {
  if (static_cast<int32_t>(FDataTableLocksList.size()) >= kMaxTables)
    RaiseDatabaseError(QDB_DATABASEFULL);
}

TDataTableLocks* TDataDirectoryLocks::AddDataTable(const std::string& TableName) {
  const std::string name = TableName.substr(0, 255);
  // An entry this handle has read already needs no lock and no new read of the list: should a
  // list written anew give it another ID, its next lock finds out (StillNumbered).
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
      // A free place first; with none left and the list at its limit, the list is written anew to
      // reclaim the places nobody holds.
      size_t place = FreePlace();
      if (place == FDataTableLocksList.size() &&
          static_cast<int32_t>(FDataTableLocksList.size()) >= kMaxTables) {
        RebuildDataTables(TListRead::Read, 1);
        place = FreePlace();
      }
      if (place == FDataTableLocksList.size()) {
        CheckTableLimit();
        FDataTableLocksList.push_back(nullptr);
      }
      std::unique_ptr<TDataTableLocks> before = std::move(FDataTableLocksList[place]);
      FDataTableLocksList[place] =
          std::make_unique<TDataTableLocks>(this, static_cast<int32_t>(place) + 1, name);
      result = FDataTableLocksList[place].get();
      // It may be a table that lost its entry: locked around the lost entries too.
      for (const auto& entry : FDataTableLocksList)
        if (entry->FTableName == TDataTableLocks::kLockedLostEntry)
          result->FLostIDs.push_back(entry->FTableID);
      try {
        WriteDataTables();
      } catch (...) {
        if (before != nullptr)
          FDataTableLocksList[place] = std::move(before);
        else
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
  const int64_t first = engine.TransLockByte() - engine.TransLockRange();
  if (!LockRange(engine.TransLockRetries, engine.TransLockWaitTime, first, engine.TransLockRange()))
    RaiseDatabaseError(QDB_TRANSLOCK);
  CheckLockFileInPlace([&] { UnlockRange(first, engine.TransLockRange()); });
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
  const int64_t first = engine.TransWriteLockByte() - engine.TransWriteLockRange();
  if (!LockRange(engine.WriteLockRetries, engine.WriteLockWaitTime, first,
                 engine.TransWriteLockRange()))
    RaiseDatabaseError(QDB_TRANSLOCK);
  CheckLockFileInPlace([&] { UnlockRange(first, engine.TransWriteLockRange()); });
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
  if (!LockRange(Wait ? engine.WriteLockRetries : 0, engine.WriteLockWaitTime,
                 JournalLockByte(engine), 1)) {
    // Nobody is left waiting on a lock file that is no longer the folder's.
    CheckLockFileInPlace();
    return false;
  }
  CheckLockFileInPlace([&] { UnlockRange(JournalLockByte(engine), 1); });
  return true;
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
  // Another slot at each try: a slot held by a writer-to-be is not waited on. A writer of this
  // process that waits for the slot's region is given way to (kWriterPreference) by a take that
  // may wait, and the tries that gave way count against none of its retries: giving way delays
  // a read, it does not make it fail. Writers that wait one after another each note a wait of
  // their own, so the read gives way for kWriterPreference from its first give-way at most, not
  // for as long as they keep coming.
  const bool mayGiveWay = Retries > 0 && WaitTime > 0;
  std::optional<std::chrono::steady_clock::time_point> givingWayUntil;
  const auto givesWay = [&] {
    if (!mayGiveWay || !FLockFile.GivesWayToWriter(Base + Slot - 1)) return false;
    const auto now = std::chrono::steady_clock::now();
    if (!givingWayUntil) givingWayUntil = now + kWriterPreference;
    return now < *givingWayUntil;
  };
  struct TNewSlot {
    const TDataDirectoryLocks& Locks;
    uint16_t& Slot;
    void BeforeWait() { Slot = Locks.RandomSlot(); }
    void AfterWait() {}
  } hooks{*this, Slot};
  return RetryLock(
      {.Retries = Retries, .WaitMs = WaitTime},
      [&] {
        if (givesWay()) return TLockTry::GaveWay;
        return LockTryOf(FLockFile.LockRegion(Base + Slot - 1, 1));
      },
      hooks);
}

bool TDataDirectoryLocks::UnlockSlot(uint16_t Slot, int64_t Base) {
  if (FReadOnly) return true;
  return FLockFile.UnlockRegion(Base + Slot - 1, 1);
}

bool TDataDirectoryLocks::LockRange(uint32_t Retries, uint32_t WaitTime, int64_t Offset,
                                    int64_t Length) {
  if (FReadOnly) return true;
  TWriterWaitNotice notice(FLockFile);
  return RetryLock({.Retries = Retries, .WaitMs = WaitTime}, [&] {
    if (FLockFile.LockRegion(Offset, Length)) return true;
    if (Retries > 0) notice.Note(Offset, Length);
    return false;
  });
}

TWriterWaitNotice::~TWriterWaitNotice() {
  for (const int64_t offset : FOffsets) FLockFile.ForgetWaitingWriter(offset);
}

void TWriterWaitNotice::Note(int64_t offset, int64_t length) {
  if (std::find(FOffsets.begin(), FOffsets.end(), offset) != FOffsets.end()) return;
  if (FOffsets.empty()) FUntil = std::chrono::steady_clock::now() + kWriterPreference;
  FLockFile.NoteWaitingWriter(offset, length, FUntil);
  FOffsets.push_back(offset);
}

void TDataTableLocks::NoteWriteWait(TWriterWaitNotice& notice) const {
  const TDataEngine& engine = EngineOf(FDataDirectoryLocks->FDataDirectory);
  for (const int32_t id : LockIDs())
    notice.Note(WriteRegionByte(engine, id), engine.WriteLockRange());
}

bool TDataDirectoryLocks::UnlockRange(int64_t Offset, int64_t Length) {
  if (FReadOnly) return true;
  return FLockFile.UnlockRegion(Offset, Length);
}

}  // namespace qdb
