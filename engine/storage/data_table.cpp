#include "engine/storage/data_table.h"

#include <algorithm>
#include <array>
#include <exception>
#include <limits>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/base/os_process.h"
#include "engine/base/path_routines.h"
#include "engine/storage/blob_file.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_file.h"
#include "engine/storage/data_password.h"
#include "engine/storage/data_session.h"
#include "engine/storage/disk_file_name.h"
#include "engine/storage/engine_crypto.h"
#include "engine/storage/file_swap.h"
#include "engine/storage/index_file.h"
#include "engine/storage/lock_retry.h"
#include "engine/storage/rollback_journal.h"

namespace qdb {

namespace {

// A file made for a table takes the permission bits of the table's file Model, whoever made it,
// so that the workstations of other system users can still write the table.
void ShareTableFileMode(const TEngineFile& File, const std::string& Model) {
  if (File.InMemory() || Model.empty()) return;
  const std::string model = ResolveDiskFileName(Model);
  const std::string name = ResolveDiskFileName(File.FileName());
  if (model != name && DiskFileExists(model)) ShareDiskFileMode(name, model);
}

// The record-lock maps grow by this many records.
constexpr int32_t kRecordLockBitsStep = 8192;
// The full-text index a re-created index file starts with, empty.
TIndexDefinition DefaultTextIndex() {
  TIndexDefinition definition;
  definition.IndexName = "Sys Text";
  definition.KeySize = 68;
  definition.KeyCompressionType = kKeyCompressionBoth;
  definition.NoKeyStatistics = true;
  return definition;
}

// Runs a step after a lock was newly taken; when the step fails, the lock is released before the
// failure goes on, since the caller never learns that it holds it.
template <typename Step, typename Release>
auto ReleasingOnFailure(Step step, Release release) {
  try {
    return step();
  } catch (...) {
    try {
      release();
    } catch (...) {
      // The step's own failure is the one to report.
    }
    throw;
  }
}

TTableChange ChangeIf(bool changed) {
  return changed ? TTableChange::Changed : TTableChange::Unchanged;
}

// Record, table and semaphore locks follow the session's counts.
TLockRetry SessionLockRetry(const TDataSession& session) {
  return {.Retries = session.LockRetries(), .WaitMs = session.LockWait()};
}

// The numbers of the bits set, so that the bitmap may change while they are walked. The walk
// ends at the last bit set: a lock bitmap covers every record number of the table, and a commit
// releasing one lock must not scan the bits beyond it.
std::vector<int32_t> BitsSet(const TDataBitmap& bitmap) {
  const int32_t total = bitmap.TotalBitsSet();
  std::vector<int32_t> bits;
  bits.reserve(static_cast<size_t>(total));
  int32_t bit = 0;
  while (static_cast<int32_t>(bits.size()) < total && bitmap.NextBitSet(bit)) bits.push_back(bit);
  return bits;
}

}  // namespace

TDataTable::TDataTable(TDataDirectory* owner)
    : FDataDirectory(owner),
      FDataPassword(std::make_unique<TDataPassword>(owner->DataSession())),
      FDataFile(std::make_unique<TDataFile>(this, *owner->DataSession()->DataEngine())),
      FIndexFile(std::make_unique<TIndexFile>(this, FDataFile.get())),
      FBlobFile(std::make_unique<TBlobFile>(this, FDataFile.get())) {
  // The record-lock maps take room at the first record lock (CoverRecord), not at every open.
  const int64_t semaphores = owner->DataSession()->DataEngine()->SemaphoreLockRange();
  FSemaphoreLocks.SetBitCount(static_cast<int32_t>(semaphores > 0 ? semaphores : 1024));
}

TDataTable::~TDataTable() {
  try {
    CloseTable({.FreeIfTemporary = true});
  } catch (...) {
    // The files close with their objects below, which releases every byte range they hold.
  }
}

TDataSession* TDataTable::DataSession() const {
  return FDataDirectory->DataSession();
}

bool TDataTable::ForceBufferFlush() const {
  return DataSession()->ForceBufferFlush();
}

std::string TDataTable::ProperTableName() const {
  return FErrorTableName.empty() ? FTableName : FErrorTableName;
}

std::string TDataTable::ProperDataDirectoryName() const {
  return FDataDirectory->ProperDataDirectoryName();
}

void TDataTable::RaiseTableError(uint16_t code) const {
  RaiseError(code, {.DatabaseName = ProperDataDirectoryName(), .TableName = ProperTableName()});
}

bool TDataTable::HasBlobFields() const {
  return FDataFile->BlobFieldCount() > 0;
}
int32_t TDataTable::RecordCount() const {
  return FDataFile->RecordCount();
}
uint16_t TDataTable::FieldCount() const {
  return FDataFile->FieldCount();
}
uint16_t TDataTable::BlobFieldCount() const {
  return FDataFile->BlobFieldCount();
}
int32_t TDataTable::LastDataUpdateStamp() const {
  return FDataFile->LastUpdateStamp();
}
int32_t TDataTable::LastIndexUpdateStamp() const {
  return FIndexFile->LastUpdateStamp();
}
int32_t TDataTable::LastBlobUpdateStamp() const {
  return HasBlobFields() ? FBlobFile->LastUpdateStamp() : 0;
}
int64_t TDataTable::DataFileSize() const {
  return FDataFile->FileSize();
}
int64_t TDataTable::IndexFileSize() const {
  return FIndexFile->FileSize();
}
int64_t TDataTable::BlobFileSize() const {
  return HasBlobFields() ? FBlobFile->FileSize() : 0;
}
std::string TDataTable::Password() const {
  return FDataPassword->Password();
}

// ---- files ----

void TDataTable::AssignTableParams(const TFileParams& Params) {
  const TDataEngine& engine = *DataSession()->DataEngine();
  const struct {
    TEngineFile* File;
    const std::string& Extension;
    const std::string& TempExtension;
  } files[] = {{FDataFile.get(), engine.DataExtension, engine.DataTempExtension},
               {FIndexFile.get(), engine.IndexExtension, engine.IndexTempExtension},
               {FBlobFile.get(), engine.BlobExtension, engine.BlobTempExtension}};
  // Each name made in one piece: the folder, the table's name without a data file's extension,
  // the file's extension.
  const std::string& folder = FDataDirectory->Directory();
  const std::string base = ForceFileExt(FTableName, engine.DataExtension, "");
  for (const auto& file : files) {
    const std::string& extension = FTemporary ? file.TempExtension : file.Extension;
    std::string name;
    name.reserve(folder.size() + base.size() + extension.size());
    name.append(folder).append(base).append(extension);
    file.File->SetFileName(std::move(name));
    file.File->SetExclusive(FExclusive);
    file.File->SetReadOnly(FReadOnly);
    file.File->SetInMemory(FDataDirectory->InMemory());
    file.File->SetTemporary(Params.UseTemporaryFlag && FTemporary);
  }
  if (Params.IsResultSet && !FIndexFile->InMemory()) FIndexFile->SetBufferAll(true);
}

void TDataTable::RecreateIndexFile() {
  FMissingIndex = true;
  FIndexFile->CloseFile();
  FIndexFile->CreateFile();
  ShareTableFileMode(*FIndexFile, FDataFile->FileName());
  FIndexFile->SetIndexDefinition(0, MakeAutoPrimaryIndexDefinition());
  FIndexFile->SetIndexDefinition(kTextIndexSlot, DefaultTextIndex());
  FIndexFile->WriteHeader(true);
  FIndexFile->WriteIndexDefinitions(true);
  FIndexFile->CloseFile();
  FIndexFile->OpenUnread();
}

bool TDataTable::OpenIndexFile() {
  try {
    FIndexFile->OpenUnread();
    // Too short for its header and definitions, it is made anew as a missing one is: decided
    // here, before any lock, as the failed read of its header decided it.
    if (!FIndexFile->ShorterThanHeader()) return false;
  } catch (const EQDBEngineError& e) {
    if (e.ErrorCode() != QDB_OSENOENT && e.ErrorCode() != QDB_READERR) throw;
  }
  // The new index file is made from the data file's header, which is read for it at once.
  FDataFile->ReadAtOpen();
  RecreateIndexFile();
  return true;
}

void TDataTable::TakeLocksOfOpenFiles() {
  FReadOnly = FDataFile->ReadOnly() || FIndexFile->ReadOnly() ||
              (FBlobFile->IsOpen() && FBlobFile->ReadOnly());
  FMarkedReadOnly = FDataFile->MarkedReadOnly() || FIndexFile->MarkedReadOnly() ||
                    (FBlobFile->IsOpen() && FBlobFile->MarkedReadOnly());
  if (FMarkedReadOnly) FReadOnly = true;

  const std::string& dataExtension = DataSession()->DataEngine()->DataExtension;
  FDataTableLocks =
      FExclusive || FMarkedReadOnly
          ? nullptr
          : FDataDirectory->Locks()->AddDataTable(ExtractBaseName(FTableName, dataExtension));
}

void TDataTable::CloseFiles() {
  FIndexFile->CloseFile();
  FBlobFile->CloseFile();
  FDataFile->CloseFile();
}

void TDataTable::OpenTable(const TOpenOptions& Options) {
  if (IsRemote()) return OpenRemoteTable(Options);
  if (!Options.SystemOpen) IncUseCount();
  if (FIsOpen) return;
  // A flush that died half-way is undone before anything of the folder is read.
  if (TRollbackJournal* journal = FDataDirectory->Journal()) {
    try {
      journal->RecoverIfHot();
    } catch (...) {
      if (!Options.SystemOpen) DecUseCount();
      throw;
    }
  }
  FMissingIndex = false;
  FIsOpen = true;
  AssignTableParams();
  try {
    // Every file is open (its presence taken) before the read lock, as other workstations
    // expect, and each header is read under it, once. The data file's definitions come in the
    // read of its header under the lock, unless the index file is made anew from it first.
    FDataFile->OpenUnread();
    bool dataRead = OpenIndexFile();
    if (dataRead && HasBlobFields()) FBlobFile->OpenUnread();
    TakeLocksOfOpenFiles();

    bool readLocked = FDataTableLocks != nullptr && FDataTableLocks->ReadLock();
    try {
      if (!dataRead && !FDataFile->ReadPlainAtOpen()) {
        // An enciphered table or one with BLOB fields is read with the lock let go: its password
        // may be asked for, and its BLOB file, which the definitions name, is opened before the
        // lock is taken again and the header read again under it.
        if (readLocked) FDataTableLocks->ReadUnlock();
        readLocked = false;
        FDataFile->ReadAtOpen();
        dataRead = true;
        if (HasBlobFields()) FBlobFile->OpenUnread();
        TakeLocksOfOpenFiles();
        readLocked = FDataTableLocks != nullptr && FDataTableLocks->ReadLock();
      }
      // A header read before this lock is read again under it, and the records that read brought
      // are not kept; without a lock, the read just made stands.
      if (dataRead && readLocked) {
        FDataFile->ReadHeader();
        FDataFile->ForgetOpeningBlocks();
      }
      FIndexFile->ReadAtOpen();
      if (FBlobFile->IsOpen()) FBlobFile->ReadAtOpen();
      if (Options.HeaderChecks) CheckHeaders();
    } catch (...) {
      if (readLocked) FDataTableLocks->ReadUnlock();
      throw;
    }
    // A table whose index is re-created is written before its first read: its lock goes now.
    if (readLocked && Options.KeepReadLock && !FMissingIndex)
      FOpeningReadLock = true;
    else if (readLocked)
      FDataTableLocks->ReadUnlock();
    if (!Options.KeepReadLock) {
      FDataFile->ForgetOpeningBlocks();
      FIndexFile->ForgetOpeningBlocks();
    }
  } catch (...) {
    // Closed for real whatever the database's keep-open setting: a half-open table must not
    // stay listed as open.
    CloseFiles();
    FDataTableLocks = nullptr;
    FMissingIndex = false;
    FWrittenTo = false;
    FIsOpen = false;
    if (!Options.SystemOpen) DecUseCount();
    throw;
  }
}

void TDataTable::CloseTable(const TCloseOptions& Options) {
  if (IsRemote()) return CloseRemoteTable(Options);
  if (!FIsOpen) return;
  if (!Options.SystemOpen) DecUseCount();
  if (FInTransaction || FUseCount > 0) return;

  if (FExclusive && !FReadOnly) {
    if (FTemporary && Options.FreeIfTemporary)
      FreeBuffers({.AdjustBuffers = true});
    else
      FlushBuffers({.AdjustBuffers = true});
  }
  UnlockAll(false);
  UnlockAllSemaphores();
  ReadUnlockTable();
  WriteUnlockTable();

  if (FDataDirectory->KeepTablesOpen() && !Options.SystemOpen && !FExclusive) return;
  CloseFiles();
  FMissingIndex = false;
  FWrittenTo = false;
  FIsOpen = false;
}

void TDataTable::CreateTable(const TNewTable& NewTable) {
  IncUseCount();
  FIsOpen = true;
  AssignTableParams(
      {.UseTemporaryFlag = NewTable.UseTemporaryFlag, .IsResultSet = NewTable.IsResultSet});
  std::array<TEngineFile*, 3> files{FDataFile.get(), FIndexFile.get(), FBlobFile.get()};
  // A table made over another on the disk: the old files wait aside, for a kill or a power cut
  // before the new ones are on the disk to bring back.
  std::unique_ptr<TFilesSetAside> aside;
  if (!FDataFile->InMemory() && !FTemporary &&
      std::any_of(files.begin(), files.end(), [](TEngineFile* file) { return file->Exists(); })) {
    std::vector<TFileMove> moves;
    for (TEngineFile* file : files) moves.push_back({{}, ResolveDiskFileName(file->FileName()), {}});
    aside = std::make_unique<TFilesSetAside>(
        TableSwapMarkName(FDataDirectory->Directory(),
                          ExtractBaseName(FTableName, DataSession()->DataEngine()->DataExtension)),
        std::move(moves));
  }
  // Each new file may be written by whoever could write the old table's.
  const auto create = [&](TEngineFile& file) {
    file.CreateFile();
    if (aside) ShareTableFileMode(file, aside->OldFile(0));
  };
  try {
    create(*FDataFile);
    TMD5Digest digest;
    if (NewTable.Encrypted) {
      DataSession()->AddPassword(NewTable.Password);
      digest = GetDigestForPassword(NewTable.Password);
    }
    FDataFile->UpdateHeader(NewTable.LocaleID, NewTable.UserMajorVersion, NewTable.UserMinorVersion,
                            NewTable.Encrypted, digest, NewTable.Description,
                            NewTable.IndexPageSize, NewTable.BlobBlockSize,
                            NewTable.LastAutoIncID == -1 ? 0 : NewTable.LastAutoIncID);
    FDataFile->SetFieldDefinitions(NewTable.Fields);
    FDataFile->WriteHeader(true);
    FDataFile->WriteFieldDefinitions();
    FDataFile->InitializeBuffers();

    create(*FIndexFile);
    FIndexFile->AddPrimaryIndex(NewTable.Indexes[0]);
    for (uint8_t i = 1; i <= NewTable.NumberOfIndexes && i < kTextIndexSlot; ++i)
      FIndexFile->AddSecondaryIndex(NewTable.Indexes[i]);
    FIndexFile->SetIndexDefinition(kTextIndexSlot, NewTable.Indexes[kTextIndexSlot]);
    FIndexFile->WriteHeader(true);
    FIndexFile->WriteIndexDefinitions(true);
    FIndexFile->InitializeBuffers();

    if (HasBlobFields()) {
      create(*FBlobFile);
      FBlobFile->WriteHeader(true);
      FBlobFile->InitializeBuffers();
    }
    FMadeOver = std::move(aside);
  } catch (...) {
    for (TEngineFile* file :
         std::initializer_list<TEngineFile*>{FDataFile.get(), FIndexFile.get(), FBlobFile.get()}) {
      if (!file->IsOpen()) continue;
      file->CloseFile();
      try {
        file->DeleteFile();
      } catch (...) {
        // The creation's own failure is the one to report.
      }
    }
    FIsOpen = false;
    DecUseCount();
    throw;
  }
}

void TDataTable::KeepMadeTable() {
  if (!FMadeOver) return;
  FlushBuffers({.ForceOSFlush = true});
  for (TEngineFile* file : {static_cast<TEngineFile*>(FDataFile.get()),
                            static_cast<TEngineFile*>(FIndexFile.get()),
                            static_cast<TEngineFile*>(FBlobFile.get())})
    if (file->IsOpen()) file->Flush();
  FMadeOver->Keep();
  FMadeOver.reset();
}

void TDataTable::DeleteTable() {
  AssignTableParams();
  FDataFile->DeleteFile();
  FIndexFile->DeleteFile();
  if (FBlobFile->Exists()) FBlobFile->DeleteFile();
}

void TDataTable::RenameTable(TDataDirectory* NewDataDirectory, const std::string& NewTableName,
                             bool BackupExtensions) {
  AssignTableParams();
  const TDataEngine& engine = *DataSession()->DataEngine();
  const std::string baseName = ExtractBaseName(NewTableName, engine.DataExtension);
  const struct {
    TEngineFile* File;
    const std::string& Extension;
    const std::string& BackupExtension;
  } files[] = {{FDataFile.get(), engine.DataExtension, engine.DataBackupExtension},
               {FIndexFile.get(), engine.IndexExtension, engine.IndexBackupExtension},
               {FBlobFile.get(), engine.BlobExtension, engine.BlobBackupExtension}};
  for (const auto& file : files) {
    const std::string newName = NewDataDirectory->Directory() + baseName +
                                (BackupExtensions ? file.BackupExtension : file.Extension);
    if (BackupExtensions) {
      TEngineFile existing;
      existing.SetInMemory(NewDataDirectory->InMemory());
      existing.SetFileName(newName);
      if (existing.Exists()) existing.DeleteFile();
    }
    if (file.File->Exists()) file.File->RenameFile(newName);
  }
  FTableName = baseName;
}

void TDataTable::EmptyTable() {
  ClearHeaders();
  FreeBuffers({.AdjustBuffers = true});
}

void TDataTable::CheckFilesWritable() const {
  for (const TEngineFile* file : {static_cast<const TEngineFile*>(FDataFile.get()),
                                  static_cast<const TEngineFile*>(FIndexFile.get()),
                                  static_cast<const TEngineFile*>(FBlobFile.get())}) {
    if (file->InMemory() || !file->IsOpen()) continue;
    const std::string onDisk = ResolveDiskFileName(file->FileName());
    // A file without a write bit was opened read-only for its mode, even by a user whom the
    // system would let write it.
    if (file->MarkedReadOnly() || DiskFileWriteRefused(onDisk))
      RaiseError(QDB_OSEACCES, {.TableName = onDisk.substr(onDisk.find_last_of('/') + 1)});
  }
}

void TDataTable::EmptyIndex() {
  FIndexFile->ClearHeader();
  FIndexFile->FreeBuffers();
}

void TDataTable::InternalBackupIndex(TDataDirectory* TempDataDirectory) {
  FlushBuffers();
  const TDataEngine& engine = *DataSession()->DataEngine();
  const std::string copy =
      TempDataDirectory->Directory() +
      ForceFileExt(FTableName, engine.DataExtension, engine.IndexBackupExtension);
  FIndexFile->CopyToFile(copy, 0);
  if (FIndexFile->InMemory() || FTemporary || TempDataDirectory->InMemory() ||
      TempDataDirectory->Directory() != FDataDirectory->Directory())
    return;
  FIndexChange.reset();
  FIndexChange = std::make_unique<TFileChangeMark>(
      TableSwapMarkName(FDataDirectory->Directory(),
                        ExtractBaseName(FTableName, engine.DataExtension)),
      FIndexFile->FileName(), copy);
}

void TDataTable::InternalRestoreIndex(TDataDirectory* TempDataDirectory, bool RemoveOnly,
                                      bool RemoveBackup) {
  const TDataEngine& engine = *DataSession()->DataEngine();
  const std::string fileName =
      ForceFileExt(FTableName, engine.DataExtension, engine.IndexBackupExtension);
  if (!RemoveOnly) FIndexFile->CopyFromFile(TempDataDirectory->Directory() + fileName);
  if (FIndexChange) {
    // The change on the disk, or the copy back on it: the buffers of a change undone are the
    // caller's to drop, never to write.
    if (RemoveOnly) FlushBuffers({.ForceOSFlush = true});
    FIndexFile->Flush();
    FDataFile->Flush();
    FIndexChange->Release();
    FIndexChange.reset();
  }
  TEngineFile saved;
  saved.SetInMemory(TempDataDirectory->InMemory());
  saved.SetFileName(TempDataDirectory->Directory() + fileName);
  if (RemoveBackup) {
    if (saved.Exists()) saved.DeleteFile();
  } else if (TempDataDirectory != FDataDirectory) {
    saved.SetExclusive(true);
    saved.OpenFile();
    saved.CopyToFile(FDataDirectory->Directory() + fileName, 0);
    saved.CloseFile();
    saved.DeleteFile();
  }
}

// ---- record, table and semaphore locks ----

void TDataTable::CoverRecord(int32_t RecordNum) {
  if (RecordNum <= FRecordLocks.BitCount()) return;
  const int32_t bits = static_cast<int32_t>(
      std::min<int64_t>((int64_t{RecordNum} / kRecordLockBitsStep + 1) * kRecordLockBitsStep,
                        std::numeric_limits<int32_t>::max()));
  FRecordLocks.SetBitCount(bits);
  FTransactionRecordLocks.SetBitCount(bits);
}

TTableChange TDataTable::LockRecord(int32_t RecordToLock) {
  if (FTableLock || FTransactionTableLock) return TTableChange::Unchanged;
  if (RecordToLock <= 0 || FRecordLocks.BitSet(RecordToLock)) RaiseTableError(QDB_RECLOCKFAILED);
  // A record is locked to be written: not where the folder's other workstations cannot see.
  if (FDataTableLocks != nullptr) FDataTableLocks->DataDirectoryLocks()->CheckLockFileInPlace();
  CoverRecord(RecordToLock);
  bool changed = false;
  if (!FTransactionRecordLocks.BitSet(RecordToLock)) {
    TDataSession* session = DataSession();
    const bool readLock = !session->StrictChangeDetection();
    const bool heldBefore = HoldsReadLock();
    try {
      if (readLock) changed = ReadLockTable() == TTableChange::Changed;
      // The holder of the record may need to write it: our read slot must not keep it out.
      struct TReleaseReadSlot {
        TDataTable& Table;
        bool ReadLock;
        bool& Changed;
        void BeforeWait() {
          if (ReadLock) Table.ReadUnlockTable();
        }
        void AfterWait() {
          if (ReadLock && Table.ReadLockTable() == TTableChange::Changed) Changed = true;
        }
      } hooks{*this, readLock, changed};
      if (!RetryLock(
              SessionLockRetry(*session), [&] { return FDataFile->LockRecord(RecordToLock); },
              hooks)) {
        RaiseTableError(QDB_RECLOCKFAILED);
      }
    } catch (...) {
      RestoreReadLock(heldBefore);
      throw;
    }
    // The read lock served the change detection and the waits only: a record held for an edit
    // must not keep writers out, the edit's own write included.
    RestoreReadLock(heldBefore);
  }
  FRecordLocks.SetBit(RecordToLock);
  FTransactionRecordLocks.ClearBit(RecordToLock);
  return ChangeIf(changed);
}

bool TDataTable::HoldsReadLock() const {
  return FDataTableLocks != nullptr && FDataTableLocks->LockStates().Contains(lsReadLocked);
}

void TDataTable::RestoreReadLock(bool held) {
  try {
    if (held && !HoldsReadLock()) {
      ReadLockTable();
    } else if (!held && HoldsReadLock()) {
      ReadUnlockTable();
    }
  } catch (...) {
    // The failure that brought us here is the one to report.
  }
}

void TDataTable::UnlockRecord(int32_t RecordToUnlock) {
  if (FTableLock || FTransactionTableLock) return;
  if (RecordToUnlock <= 0 ||
      (!FRecordLocks.BitSet(RecordToUnlock) && !FTransactionRecordLocks.BitSet(RecordToUnlock)))
    RaiseTableError(QDB_UNLOCKFAILED);
  CoverRecord(RecordToUnlock);
  if (FInTransaction) {
    FTransactionRecordLocks.SetBit(RecordToUnlock);
  } else {
    if (!FDataFile->UnlockRecord(RecordToUnlock)) RaiseTableError(QDB_UNLOCKFAILED);
    FTransactionRecordLocks.ClearBit(RecordToUnlock);
  }
  FRecordLocks.ClearBit(RecordToUnlock);
}

bool TDataTable::RecordIsLocked(int32_t RecordNum) const {
  if (RecordNum <= 0) return false;
  return FTableLock || FRecordLocks.BitSet(RecordNum);
}

TTableChange TDataTable::LockTable() {
  if (FTableLock || FRecordLocks.TotalBitsSet() > 0 || FTransactionRecordLocks.TotalBitsSet() > 0)
    RaiseTableError(QDB_LOCKED);
  if (FDataTableLocks != nullptr) FDataTableLocks->DataDirectoryLocks()->CheckLockFileInPlace();
  TTableChange changed = TTableChange::Unchanged;
  if (!FTransactionTableLock) {
    if (!RetryLock(SessionLockRetry(*DataSession()), [&] { return FDataFile->LockTable(); })) {
      RaiseTableError(QDB_LOCKED);
    }
    if (FDataTableLocks != nullptr && FDataTableLocks->LockStates().Empty())
      changed = ReleasingOnFailure([&] { return PerformChangeDetection(); },
                                   [&] { FDataFile->UnlockTable(); });
  }
  FTableLock = true;
  return changed;
}

void TDataTable::UnlockTable() {
  if (!FTableLock && !FTransactionTableLock) RaiseTableError(QDB_UNLOCKFAILED);
  if (FInTransaction) {
    FTransactionTableLock = true;
  } else {
    if (!FDataFile->UnlockTable()) RaiseTableError(QDB_UNLOCKFAILED);
    FTransactionTableLock = false;
  }
  FTableLock = false;
}

bool TDataTable::LockSemaphore(int32_t SemaphoreToLock) {
  if (SemaphoreToLock < 1 || SemaphoreToLock > FSemaphoreLocks.BitCount()) return false;
  if (!RetryLock(SessionLockRetry(*DataSession()),
                 [&] { return FDataFile->LockSemaphore(SemaphoreToLock); })) {
    return false;
  }
  FSemaphoreLocks.SetBit(SemaphoreToLock);
  return true;
}

bool TDataTable::UnlockSemaphore(int32_t SemaphoreToUnlock) {
  if (SemaphoreToUnlock < 1 || SemaphoreToUnlock > FSemaphoreLocks.BitCount()) return false;
  if (!FDataFile->UnlockSemaphore(SemaphoreToUnlock)) return false;
  FSemaphoreLocks.ClearBit(SemaphoreToUnlock);
  return true;
}

void TDataTable::UnlockAllSemaphores() {
  for (int32_t semaphore : BitsSet(FSemaphoreLocks)) UnlockSemaphore(semaphore);
}

void TDataTable::UnlockAll(bool TransactionLocks) {
  if (TransactionLocks) {
    for (int32_t record : BitsSet(FTransactionRecordLocks)) UnlockRecord(record);
    if (FTransactionTableLock) UnlockTable();
  } else {
    for (int32_t record : BitsSet(FRecordLocks)) UnlockRecord(record);
    if (FTableLock) UnlockTable();
  }
}

// ---- lock-file locks and change detection ----

TTableChange TDataTable::ReadLockTable() {
  if (FDataTableLocks == nullptr || FTableLock) return TTableChange::Unchanged;
  if (!FDataTableLocks->ReadLock()) return TTableChange::Unchanged;
  return ReleasingOnFailure([&] { return PerformChangeDetection(); },
                            [&] { FDataTableLocks->ReadUnlock(); });
}

void TDataTable::ReadUnlockTable() {
  if (FDataTableLocks == nullptr || FTableLock) return;
  FOpeningReadLock = false;
  FDataTableLocks->ReadUnlock();
}

void TDataTable::TakeInChangesOfKeptTable(bool KeepReadLock) {
  if (FDataTableLocks == nullptr || FTableLock || FOpeningReadLock) return;
  if (!FDataTableLocks->ReadLock()) return;
  ReleasingOnFailure([&] { return PerformChangeDetection(); },
                     [&] { FDataTableLocks->ReadUnlock(); });
  if (KeepReadLock)
    FOpeningReadLock = true;
  else
    FDataTableLocks->ReadUnlock();
}

void TDataTable::EndOpeningReadLock() {
  // The blocks the opening reads brought serve the open's first positioning only.
  FDataFile->ForgetOpeningBlocks();
  FIndexFile->ForgetOpeningBlocks();
  if (!FOpeningReadLock) return;
  FOpeningReadLock = false;
  if (FDataTableLocks != nullptr) FDataTableLocks->ReadUnlock();
}

TTableChange TDataTable::WriteLockTable() {
  if (FDataTableLocks == nullptr || FTableLock) return TTableChange::Unchanged;
  if (!FDataTableLocks->WriteLock(!FInTransaction)) return TTableChange::Unchanged;
  return ReleasingOnFailure([&] { return PerformChangeDetection(); },
                            [&] { FDataTableLocks->WriteUnlock(!FInTransaction); });
}

void TDataTable::WriteUnlockTable() {
  if (FDataTableLocks == nullptr || FTableLock) return;
  FDataTableLocks->WriteUnlock(!FInTransaction);
}

TTableChange TDataTable::PerformChangeDetection() {
  if (!FDataFile->CheckForChanges()) return TTableChange::Unchanged;
  FDataFile->FreeBuffers();
  FIndexFile->ReadHeader();
  FIndexFile->FreeBuffers();
  if (HasBlobFields() && FBlobFile->IsOpen()) {
    FBlobFile->ReadHeader();
    FBlobFile->FreeBuffers();
  }
  return TTableChange::Changed;
}

// ---- buffers and headers ----

bool TDataTable::OSFlushWanted(bool ForceOSFlush) const {
  return ForceOSFlush || DataSession()->ForceBufferFlush();
}

bool TDataTable::FlushFile(TBufferedFile& File, bool ForceHeader, const TFlushOptions& Options) {
  const bool blocks = File.FlushBuffers();
  const bool header = File.WriteHeader(ForceHeader || blocks);
  const bool definitions = File.WriteDefinitions();
  if ((blocks || header || definitions) && OSFlushWanted(Options.ForceOSFlush)) FlushToDisk(File);
  if (Options.AdjustBuffers) File.AdjustBuffers();
  return header;
}

void TDataTable::FlushBuffers(const TFlushOptions& Options) {
  if (FReadOnly) return;
  if (FInTransaction) {
    UpdateHeaderStamps(Options.ForceHeaders);
    return;
  }
  const THeaderSet& force = Options.ForceHeaders;
  // The files of the flush are written all or not at all: the journal's end is the commit point.
  TJournalScope journal(Journal(), OSFlushWanted(Options.ForceOSFlush));
  try {
    JournalPendingWrites();
    bool dataHeader = false;
    bool otherHeader = false;
    if (FDataFile->IsOpen()) dataHeader = FlushFile(*FDataFile, force.Data, Options);
    if (FIndexFile->IsOpen()) otherHeader = FlushFile(*FIndexFile, force.Index, Options);
    if (HasBlobFields() && FBlobFile->IsOpen())
      otherHeader = FlushFile(*FBlobFile, force.Blob, Options) || otherHeader;
    // The data header's stamp is the one other processes compare: it moves with every write.
    if (FDataFile->IsOpen() && !dataHeader && otherHeader) {
      FDataFile->WriteHeader(true);
      if (OSFlushWanted(Options.ForceOSFlush)) FlushToDisk(*FDataFile);
    }
    journal.Commit();
  } catch (...) {
    // Rolled back, or half written: the files hold what was written or what was there before.
    ForgetStoredImages();
    throw;
  }
}

void TDataTable::ForgetStoredImages() {
  FDataFile->ForgetStoredImages();
  FIndexFile->ForgetStoredImages();
  FBlobFile->ForgetStoredImages();
}

TRollbackJournal* TDataTable::Journal() const {
  if (FExclusive || FTemporary || FReadOnly || FDataTableLocks == nullptr) return nullptr;
  return FDataDirectory->Journal();
}

void TDataTable::FlushToDisk(TEngineFile& File) {
  TRollbackJournal* journal = Journal();
  if (journal != nullptr && journal->InFlush())
    journal->FlushAtCommit(File);
  else
    File.Flush();
}

void TDataTable::JournalPendingWrites() {
  TRollbackJournal* journal = Journal();
  if (journal == nullptr || !journal->InFlush() || !FIsOpen) return;
  bool writes = false;
  for (TBufferedFile* file :
       {static_cast<TBufferedFile*>(FDataFile.get()), static_cast<TBufferedFile*>(FIndexFile.get()),
        static_cast<TBufferedFile*>(FBlobFile.get())}) {
    if (!file->IsOpen() || !file->HasQueuedWrites()) continue;
    writes = true;
    const bool stamped = file == FDataFile.get();
    // The header is written whenever a block is; definitions rarely change and are saved when
    // they are written.
    file->ForEachQueuedWrite(true, [&](int64_t position, int32_t size) {
      journal->Save(*file, position, size, stamped);
    });
  }
  // Any header written writes the data header too.
  if (writes && FDataFile->IsOpen())
    FDataFile->ForEachQueuedWrite(true, [&](int64_t position, int32_t size) {
      if (position == 0) journal->Save(*FDataFile, position, size, true);
    });
}

void TDataTable::BeforeTableWrite(TEngineFile& File, int64_t Position, int64_t Size) {
  TRollbackJournal* journal = Journal();
  if (journal == nullptr || !journal->InFlush()) return;
  journal->Save(File, Position, Size, &File == FDataFile.get());
  journal->Sync();
}

void TDataTable::UpdateHeaderStamps(THeaderSet Headers, int32_t Steps) {
  if (Headers.Data && FDataFile->IsOpen()) FDataFile->UpdateHeaderStamp(Steps);
  if (Headers.Index && FIndexFile->IsOpen()) FIndexFile->UpdateHeaderStamp(Steps);
  if (Headers.Blob && HasBlobFields() && FBlobFile->IsOpen()) FBlobFile->UpdateHeaderStamp(Steps);
}

void TDataTable::FreeBuffers(const TFreeOptions& Options) {
  for (TBufferedFile* file :
       {static_cast<TBufferedFile*>(FDataFile.get()), static_cast<TBufferedFile*>(FIndexFile.get()),
        static_cast<TBufferedFile*>(FBlobFile.get())}) {
    if (!file->IsOpen()) continue;
    file->FreeBuffers();
    if (Options.AdjustBuffers) file->AdjustBuffers();
  }
  if (Options.ReadHeaders) ReadHeaders();
  if (Options.ReadIndexes) FIndexFile->ReadIndexDefinitions();
}

void TDataTable::FlushOSBuffers() {
  if (FReadOnly || DataSession()->ForceBufferFlush()) return;
  for (TEngineFile* file :
       {static_cast<TEngineFile*>(FDataFile.get()), static_cast<TEngineFile*>(FIndexFile.get()),
        static_cast<TEngineFile*>(FBlobFile.get())})
    if (file->IsOpen()) file->Flush();
}

void TDataTable::ReadHeaders() {
  FDataFile->ReadHeader();
  FIndexFile->ReadHeader();
  if (HasBlobFields() && FBlobFile->IsOpen()) FBlobFile->ReadHeader();
}

void TDataTable::CheckHeaders() {
  FDataFile->CheckHeader();
  if (!FMissingIndex) FIndexFile->CheckHeader();
  if (HasBlobFields()) FBlobFile->CheckHeader();
}

THeaderSet TDataTable::RepairHeaders(TTableFileCursor* DataCursor, THeaderRepair Mode) {
  const bool verifyOnly = Mode == THeaderRepair::VerifyOnly;
  THeaderSet valid;
  valid.Data = FDataFile->RepairHeader(DataCursor, verifyOnly);
  valid.Index = FIndexFile->RepairHeader(DataCursor, verifyOnly);
  valid.Blob = !HasBlobFields() || FBlobFile->RepairHeader(DataCursor, verifyOnly);
  return valid;
}

void TDataTable::ClearHeaders() {
  FDataFile->ClearHeader();
  FIndexFile->ClearHeader();
  if (HasBlobFields()) FBlobFile->ClearHeader();
}

void TDataTable::ClearIndexHeader() {
  FIndexFile->ClearHeader();
}

void TDataTable::UpdateDataHeader(int32_t NewLocaleID, uint16_t NewUserMajorVersion,
                                  uint16_t NewUserMinorVersion, bool NewEncrypted,
                                  const std::string& NewPassword, const std::string& NewDescription,
                                  int32_t NewIndexPageSize, int32_t NewBlobBlockSize,
                                  int32_t NewLastAutoIncID) {
  TMD5Digest digest;
  if (NewEncrypted) digest = GetDigestForPassword(NewPassword);
  FDataFile->UpdateHeader(NewLocaleID, NewUserMajorVersion, NewUserMinorVersion, NewEncrypted,
                          digest, NewDescription, NewIndexPageSize, NewBlobBlockSize,
                          NewLastAutoIncID == -1 ? 0 : NewLastAutoIncID);
}

void TDataTable::GetDataHeader(TDataHeader& Header) const {
  FDataFile->GetHeader(Header);
}
void TDataTable::GetIndexHeader(TIndexHeader& Header) const {
  FIndexFile->GetHeader(Header);
}
void TDataTable::GetBlobHeader(TBlobHeader& Header) const {
  if (HasBlobFields()) FBlobFile->GetHeader(Header);
}

// ---- transactions ----

// A closed table (listed after a rename) has nothing to take part with; it joins when it opens.
void TDataTable::StartTransaction() {
  // A remote table's transaction is the server's.
  if (IsRemote()) return;
  if (FReadOnly || FInTransaction || !FIsOpen) return;
  if (FExclusive) FlushBuffers();
  if (FDataTableLocks != nullptr) {
    if (FDataDirectory->RestrictedTransaction()) {
      if (FDataTableLocks->TransLock())
        ReleasingOnFailure([&] { return PerformChangeDetection(); },
                           [&] { FDataTableLocks->TransUnlock(); });
    } else {
      FDataTableLocks->MarkTransLocked();
      PerformChangeDetection();
    }
  }
  FInTransaction = true;
}

bool TDataTable::TakeCommitWriteLock() {
  if (FReadOnly || !FInTransaction || FDataTableLocks == nullptr ||
      !FDataDirectory->RestrictedTransaction() ||
      FDataTableLocks->LockStates().Contains(lsWriteLocked))
    return false;
  FDataTableLocks->WriteLock(false, false);
  return true;
}

void TDataTable::NoteCommitWait(TWriterWaitNotice& notice) const {
  if (FDataTableLocks != nullptr) FDataTableLocks->NoteWriteWait(notice);
}

void TDataTable::GiveCommitWriteLock() {
  if (FDataTableLocks != nullptr) FDataTableLocks->WriteUnlock(false);
}

void TDataTable::CommitTransaction(const TCommitOptions& Options) {
  if (FReadOnly || !FInTransaction) return;
  // Cleared so that the flush writes; set again where the table stays in the transaction.
  FInTransaction = false;
  TDataTableLocks* locks = FDataDirectory->RestrictedTransaction() ? FDataTableLocks : nullptr;
  try {
    if (locks != nullptr) locks->WriteLock(false);
    try {
      FlushBuffers({.AdjustBuffers = Options.ReleaseLocks, .ForceOSFlush = Options.ForceFlush});
    } catch (...) {
      if (locks != nullptr) {
        locks->WriteUnlock(false);
        if (Options.ReleaseLocks) locks->TransUnlock();
      }
      throw;
    }
    if (locks != nullptr) {
      locks->WriteUnlock(false);
      if (Options.ReleaseLocks) locks->TransUnlock();
    }
  } catch (...) {
    // The cached changes stay, and a rollback of the transaction still discards them.
    FInTransaction = true;
    throw;
  }
  if (Options.ReleaseLocks) {
    UnlockAll(true);
  } else {
    FInTransaction = true;
    KeepTransactionLocks();
  }
}

// A record is locked now or held by the transaction, never both (LockRecord moves it from the
// transaction's set to the current one, UnlockRecord back), so UnlockAll(true)'s walk over the
// transaction's records would change nothing here; it is skipped because those records pile up
// while the transaction lasts (every interval commit of a long change keeps them).
void TDataTable::KeepTransactionLocks() {
  if (FTransactionTableLock) FTableLock = false;
}

// The transaction's locks are released even when the headers cannot be re-read: the table has
// left the transaction, and nothing would release them later.
void TDataTable::RollbackTransaction() {
  if (FReadOnly || !FInTransaction) return;
  FInTransaction = false;
  std::exception_ptr failure;
  try {
    FreeBuffers({.AdjustBuffers = true, .ReadHeaders = true});
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    UnlockAll(true);
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  try {
    if (FDataDirectory->RestrictedTransaction() && FDataTableLocks != nullptr)
      FDataTableLocks->TransUnlock();
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  if (failure) std::rethrow_exception(failure);
}

// ---- passwords and encryption ----

TDataPassword* TDataTable::CheckForDigest(const TMD5Digest& Value) const {
  return DataSession()->CheckForDigest(Value);
}

TDataPassword* TDataTable::GetDataPassword(const std::string& Value) const {
  return DataSession()->GetDataPassword(Value);
}

bool TDataTable::AskForPassword() {
  return DataSession()->AskForPassword();
}

void TDataTable::VerifyDigest(const TMD5Digest& Value) {
  for (;;) {
    if (TDataPassword* password = CheckForDigest(Value)) {
      FDataPassword->Copy(*password);
      return;
    }
    if (!AskForPassword()) RaiseTableError(QDB_NOTSUFFTABLERIGHTS);
  }
}

TMD5Digest TDataTable::GetDigestForPassword(const std::string& Value) {
  for (;;) {
    if (TDataPassword* password = GetDataPassword(Value)) {
      FDataPassword->Copy(*password);
      std::array<uint8_t, 16> bytes = MD5DigestToBytes(password->Digest());
      qdb::Encrypt(password->Data(), bytes.data(), static_cast<int32_t>(bytes.size()));
      return MD5DigestFromBytes(bytes.data());
    }
    if (!AskForPassword()) RaiseTableError(QDB_NOTSUFFTABLERIGHTS);
  }
}

void TDataTable::Encrypt(void* Buffer, int32_t BufferSize) {
  if (FDataPassword->Data() == nullptr) RaiseTableError(QDB_NOTSUFFTABLERIGHTS);
  qdb::Encrypt(FDataPassword->Data(), Buffer, BufferSize);
}

void TDataTable::Decrypt(void* Buffer, int32_t BufferSize) {
  if (FDataPassword->Data() == nullptr) RaiseTableError(QDB_NOTSUFFTABLERIGHTS);
  qdb::Decrypt(FDataPassword->Data(), Buffer, BufferSize);
}

}  // namespace qdb
