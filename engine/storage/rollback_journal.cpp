#include "engine/storage/rollback_journal.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <random>

#include "engine/base/disk_file.h"
#include "engine/base/disk_flush_batch.h"
#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/base/invariant.h"
#include "engine/base/os_error.h"
#include "engine/storage/data_directory_locks.h"
#include "engine/storage/disk_file_name.h"
#include "engine/storage/engine_file.h"
#include "engine/storage/fault_point.h"
#include "engine/storage/flush_workers.h"
#include "engine/storage/journal_format.h"
#include "engine/storage/journal_recovery.h"
#include "engine/storage/stored_layout.h"

namespace qdb {

namespace {

// The name of a table file within the folder.
std::string NameInFolder(const std::string& folder, const std::string& fileName) {
  if (fileName.size() > folder.size() && fileName.compare(0, folder.size(), folder) == 0)
    return fileName.substr(folder.size());
  const size_t slash = fileName.find_last_of('/');
  return slash == std::string::npos ? fileName : fileName.substr(slash + 1);
}

// The parts of From .. To - 1 that Saved does not cover yet, which it covers afterwards.
std::vector<std::pair<int64_t, int64_t>> TakeUnsaved(std::map<int64_t, int64_t>& saved,
                                                     int64_t from, int64_t to) {
  std::vector<std::pair<int64_t, int64_t>> gaps;
  auto it = saved.upper_bound(from);
  if (it != saved.begin() && std::prev(it)->second > from) --it;
  int64_t at = from;
  for (auto walk = it; at < to; ++walk) {
    if (walk == saved.end() || walk->first >= to) {
      gaps.emplace_back(at, to);
      break;
    }
    if (walk->first > at) gaps.emplace_back(at, walk->first);
    at = std::max(at, walk->second);
  }
  // Merge From .. To into the ranges it touches.
  int64_t start = from;
  int64_t end = to;
  while (it != saved.end() && it->first <= end) {
    start = std::min(start, it->first);
    end = std::max(end, it->second);
    it = saved.erase(it);
  }
  saved.emplace(start, end);
  return gaps;
}

// The bytes File holds at Position .. Position + Size - 1: those the process keeps as the file
// holds them (a cached block or header as last read or written) are copied, the rest read.
void ReadStoredBytes(TEngineFile& file, int64_t position, int32_t size, uint8_t* into) {
  for (int32_t done = 0; done < size;) {
    const uint8_t* kept = nullptr;
    const int32_t piece = file.StoredBytesAt(position + done, size - done, kept);
    if (kept != nullptr) {
      std::memcpy(into + done, kept, static_cast<size_t>(piece));
    } else if (file.ReadAtPosition(position + done, into + done, piece, true) != piece) {
      RaiseError(QDB_READERR, {.TableName = file.ProperFileName()});
    }
    done += piece;
  }
}

}  // namespace

TRollbackJournal::TRollbackJournal(TDataDirectoryLocks& Locks, std::string Folder, std::string Name)
    : FLocks(Locks), FFolder(std::move(Folder)), FName(std::move(Name)), FPath(FFolder + FName) {
  // Drawn from the system's random source each time; the source itself is made once a thread,
  // since making one costs more than opening a table.
  static thread_local std::random_device device;
  FNextSalt = static_cast<uint32_t>(device());
}

TRollbackJournal::~TRollbackJournal() {
  if (FDepth > 0) {
    FDepth = 1;
    AbandonFlush();
    return;
  }
  // The folder is left tidy: a retired journal goes when nobody flushes (whoever flushes next
  // makes it again); not under a lock file the others no longer see. Nothing here raises: the
  // database may be going with the process, after the error record.
  try {
    if (!DiskFileExists(FPath) || !FLocks.LockFileInPlace() || !FLocks.LockJournal(false)) return;
    if (!JournalIsLive(FPath)) DeleteDiskFile(FPath);
    FLocks.UnlockJournal();
  } catch (...) {
    // Left for the next workstation, which reuses it.
  }
}

void TRollbackJournal::RaiseJournalError(uint16_t Code) const {
  OSError();
  RaiseError(Code, {.TableName = FPath});
}

void TRollbackJournal::BeginFlush(bool Forced) {
  QDB_INVARIANT(FDepth >= 0, "a journal's flush depth is never negative");
  if (FDepth++ == 0) FForced = false;
  FForced = FForced || Forced;
}

void TRollbackJournal::Reset() {
  FFlushAtCommit.clear();
  FUndone.clear();
  FPending.clear();
  FFiles.clear();
  FLastFile.clear();
  FLastSaved = nullptr;
  FWritten = 0;
  FForced = false;
}

void TRollbackJournal::Open(const std::string& Model) {
  // Whoever else flushes the folder's tables has to finish first.
  if (!FLocks.LockJournal(true)) RaiseJournalError(QDB_WRITELOCK);
  // The file outlives its flushes, so that a flush writes over its first bytes, which needs no
  // change of the folder or of the file's size on the disk: it is opened without a look first. A
  // new one is named in the folder, which must then reach the disk too.
  const std::string& path = FPath;
  FHandle = OpenDiskFile(path, false, false);
  if (FHandle < 0 && !DiskFileExists(path)) {
    // Writable by whoever may write the tables: another workstation's user rolls it back.
    if (CreateNewDiskFile(path)) ShareDiskFileMode(path, Model);
    FFolderSynced = false;
    FHandle = OpenDiskFile(path, false, false);
  }
  if (FHandle < 0) {
    FHandle = -1;
    FLocks.UnlockJournal();
    RaiseJournalError(QDB_WRITEERR);
  }
  // The journal's own owner byte, which stays with the journal whatever becomes of the lock file.
  // Whoever holds it while this handle holds the lock file's owner lock is not kept out by that
  // lock: it locks in another lock file than this one, put in place of it since.
  const TLockResult owned = LockDiskFile(FHandle, kJournalOwnerByte, 1);
  if (owned != TLockResult::Locked) {
    const int error = GetLastOSError();
    CloseDiskFile(FHandle);
    FHandle = -1;
    FLocks.UnlockJournal();
    if (owned == TLockResult::Busy) FLocks.RaiseLockFileReplaced();
    SetLastOSError(error);
    RaiseJournalError(QDB_WRITEERR);
  }
  // Both owner locks had, a journal that still describes a flush was left by a workstation that
  // died since this one last looked (a table open or a transaction's start looks): it is undone
  // before this flush writes over it, while no other flush of the folder can write a table.
  uint8_t head[sizeof(kJournalSignature)];
  if (ReadDiskFileAt(FHandle, 0, head, sizeof head) == static_cast<int32_t>(sizeof head) &&
      std::memcmp(head, kJournalSignature, sizeof head) == 0) {
    try {
      TJournalRollback rollback = RollBackJournal(FFolder, FName, FHandle);
      if (rollback.Found) ++FRecoveries;
      FUndone.insert(rollback.FileNames.begin(), rollback.FileNames.end());
    } catch (...) {
      CloseDiskFile(FHandle);
      FHandle = -1;
      FLocks.UnlockJournal();
      throw;
    }
  }
  // Each flush of this object a salt of its own, so that no entry an earlier one left behind
  // passes its checksum; another workstation's journal started from its own random number.
  PutInt32LE(FSalt, static_cast<int32_t>(FNextSalt++));
  FPending.assign(kJournalHeaderSize, 0);
  PutHeader(FPending.data());
  FWritten = 0;
}

void TRollbackJournal::PutHeader(uint8_t* Into) const {
  std::memset(Into, 0, kJournalHeaderSize);
  std::memcpy(Into, kJournalSignature, sizeof(kJournalSignature));
  std::memcpy(Into + 8, FSalt, 4);
}

void TRollbackJournal::Append(uint8_t Kind, uint8_t Flags, uint16_t File, int64_t Position,
                              const void* Payload, int32_t Size) {
  uint8_t head[kJournalEntryHeadSize];
  head[0] = Kind;
  head[1] = Flags;
  PutUInt16LE(head + 2, File);
  PutInt64LE(head + 4, Position);
  PutInt32LE(head + 12, Size);
  const auto* payload = static_cast<const uint8_t*>(Payload);
  uint32_t crc = JournalCrc(0, FSalt, 4);
  crc = JournalCrc(crc, head, kJournalEntryHeadSize);
  if (Size > 0) crc = JournalCrc(crc, payload, static_cast<size_t>(Size));
  uint8_t check[kJournalEntryCheckSize];
  PutInt32LE(check, static_cast<int32_t>(crc));
  // Appended as they are: the buffer keeps its room from one flush to the next.
  FPending.insert(FPending.end(), head, head + kJournalEntryHeadSize);
  if (Size > 0) FPending.insert(FPending.end(), payload, payload + Size);
  FPending.insert(FPending.end(), check, check + kJournalEntryCheckSize);
}

void TRollbackJournal::Save(TEngineFile& File, int64_t Position, int64_t Size, bool Stamped) {
  if (FDepth == 0 || Size <= 0) return;
  if (FHandle < 0) Open(ResolveDiskFileName(File.FileName()));
  // The places of one file come one after the other: its entry is looked up by name once.
  if (FLastSaved == nullptr || File.FileName() != FLastFile) {
    const std::string name = NameInFolder(FFolder, File.FileName());
    auto found = FFiles.find(name);
    if (found == FFiles.end()) {
      // The table was read while a dead workstation's flush lay half done in it, and what this
      // flush holds for it was made from that: nothing of it is written over the undone table.
      // The rollback moved the table's change stamp, so its next lock reads it again.
      if (FUndone.count(name) != 0)
        RaiseError(QDB_KEYORRECDELETED, {.TableName = File.ProperFileName()});
      TSavedFile saved;
      saved.Number = static_cast<uint16_t>(FFiles.size() + 1);
      saved.OldSize = File.GetSize();
      Append(kJournalFileEntry, Stamped ? kJournalStampedFile : 0, saved.Number, saved.OldSize,
             name.data(), static_cast<int32_t>(name.size()));
      found = FFiles.emplace(name, std::move(saved)).first;
    }
    FLastFile = File.FileName();
    FLastSaved = &found->second;
  }
  TSavedFile& saved = *FLastSaved;
  // Beyond the old end there is nothing to keep: the rollback cuts the file there.
  const int64_t end = std::min(Position + Size, saved.OldSize);
  if (Position >= end) return;
  for (const auto& [from, to] : TakeUnsaved(saved.Saved, Position, end)) {
    for (int64_t at = from; at < to;) {
      const int32_t part = static_cast<int32_t>(std::min<int64_t>(to - at, kJournalMaxPayload));
      if (FImage.size() < static_cast<size_t>(part)) FImage.resize(static_cast<size_t>(part));
      ReadStoredBytes(File, at, part, FImage.data());
      Append(kJournalImageEntry, 0, saved.Number, at, FImage.data(), part);
      at += part;
    }
  }
}

void TRollbackJournal::Sync() {
  if (FHandle < 0 || FPending.empty()) return;
  const int32_t size = static_cast<int32_t>(FPending.size());
  if (WriteDiskFileAtFaultPoint(FHandle, FWritten, FPending.data(), size) != size)
    RaiseJournalError(QDB_WRITEERR);
  FWritten += size;
  FPending.clear();
  if (!FForced) return;
  if (!FlushDiskFileAtFaultPoint(FHandle)) RaiseJournalError(QDB_WRITEERR);
  ++FSyncs;
  // The journal's name must be on the disk too; it is the same name every time.
  if (!FFolderSynced) {
    if (!FlushDiskFolder(FFolder)) RaiseJournalError(QDB_WRITEERR);
    FFolderSynced = true;
  }
}

void TRollbackJournal::FlushAtCommit(TEngineFile& File) {
  if (std::find(FFlushAtCommit.begin(), FFlushAtCommit.end(), &File) == FFlushAtCommit.end())
    FFlushAtCommit.push_back(&File);
}

void TRollbackJournal::FlushTables() {
  std::vector<TEngineFile*> files;
  files.swap(FFlushAtCommit);
  if (files.empty()) return;
  // Side by side, so that the disk serves them together: handed to the kernel in one call, and
  // what it does not take on the flush workers. The first failure is raised once all are done.
  std::vector<int> handles(files.size());
  for (size_t i = 0; i < files.size(); ++i) handles[i] = files[i]->DiskHandle();
  const std::vector<int> results =
      files.size() > 1 ? FlushDiskFilesAtFaultPoint(handles)
                       : std::vector<int>(files.size(), kFlushNotTaken);
  std::vector<TEngineFile*> rest;
  for (size_t i = 0; i < files.size(); ++i)
    if (results[i] == kFlushNotTaken) rest.push_back(files[i]);
  std::vector<std::exception_ptr> failures(rest.size());
  TFlushWorkers::Shared().Run(rest.size(), [&](size_t i) {
    try {
      rest[i]->Flush();
    } catch (...) {
      failures[i] = std::current_exception();
    }
  });
  for (size_t i = 0; i < files.size(); ++i)
    if (results[i] > 0) files[i]->RaiseFlushFailure(results[i]);
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
}

void TRollbackJournal::Retire(bool Forced) {
  // The commit point: without its signature the journal describes no flush.
  const uint8_t blank[kJournalHeaderSize] = {};
  const int32_t size = static_cast<int32_t>(kJournalHeaderSize);
  const bool retired = WriteDiskFileAtFaultPoint(FHandle, 0, blank, size) == size;
  // A forced flush is not over before its commit point is on the disk: until then a power cut
  // would roll back what its caller was told is saved.
  if (retired && Forced) {
    if (!FlushDiskFileAtFaultPoint(FHandle)) {
      // Neither committed nor known to be: the signature goes back and the flush is undone as
      // one whose table files the disk refused.
      uint8_t header[kJournalHeaderSize];
      PutHeader(header);
      WriteDiskFileAtFaultPoint(FHandle, 0, header, size);
      ++FDepth;
      AbandonFlush();
      RaiseError(QDB_WRITEERR, {.TableName = FPath});
    }
    ++FSyncs;
  }
  CloseDiskFile(FHandle);
  FHandle = -1;
  FLocks.UnlockJournal();
  if (!retired) RaiseJournalError(QDB_WRITEERR);
}

void TRollbackJournal::CommitFlush() {
  QDB_INVARIANT(FDepth >= 0, "a journal's flush depth is never negative");
  if (FDepth == 0 || --FDepth > 0) return;
  const bool open = FHandle >= 0;
  const bool forced = FForced;
  try {
    FlushTables();
  } catch (...) {
    // Not on the disk: the flush is undone rather than committed.
    ++FDepth;
    AbandonFlush();
    throw;
  }
  Reset();
  if (open) Retire(forced);
}

void TRollbackJournal::AbandonFlush() noexcept {
  QDB_INVARIANT(FDepth >= 0, "a journal's flush depth is never negative");
  if (FDepth == 0 || --FDepth > 0) return;
  const bool open = FHandle >= 0;
  Reset();
  if (!open) return;
  // What the flush wrote is described by what reached the journal file: the entries still
  // pending were never written to a table. Its owner byte is held until the rollback is done.
  try {
    RollBackJournal(FFolder, FName, FHandle);
  } catch (...) {
    // Left hot: the next workstation to look rolls it back.
  }
  CloseDiskFile(FHandle);
  FHandle = -1;
  try {
    FLocks.UnlockJournal();
  } catch (...) {
    // Closing the lock file gives it back.
  }
}

bool TRollbackJournal::RecoverIfHot() {
  if (FDepth > 0 || !JournalIsLive(FPath)) return false;
  // A live owner holds the lock for as long as its journal exists.
  if (!FLocks.LockJournal(false)) return false;
  FLocks.UnlockJournal();
  FLocks.TransWriteLockDataDirectory();
  TJournalRollback rollback;
  try {
    if (FLocks.LockJournal(false)) {
      try {
        rollback = RollBackJournal(FFolder, FName);
      } catch (...) {
        FLocks.UnlockJournal();
        throw;
      }
      FLocks.UnlockJournal();
    }
  } catch (...) {
    FLocks.TransWriteUnlockDataDirectory();
    throw;
  }
  FLocks.TransWriteUnlockDataDirectory();
  // Its owner lives and holds the journal, yet not the owner lock of this lock file: it locks in
  // another, the one this lock file took the place of. Nothing here may be read or written beside
  // it.
  if (rollback.OwnerLives) FLocks.RaiseLockFileReplaced();
  if (rollback.Found) ++FRecoveries;
  return rollback.Found;
}

}  // namespace qdb
