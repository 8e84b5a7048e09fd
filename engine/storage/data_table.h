// TDataTable: the one shared open table of a physical table inside one open database.
//
// Every cursor and statement of the database that works on the table shares it and is counted in
// its use counts. The table owns the three files (data, index and, when the table has BLOB
// fields, BLOB) with their block caches, and is where the table meets the other processes that
// open the same files:
//   - record, table and semaphore locks are byte-range locks on the data file, remembered here in
//     bitmaps so that a second lock through the same table is refused without asking the file;
//   - the table's read, write and transaction locks live in the database's lock file through its
//     TDataTableLocks entry;
//   - a change another process made is seen by re-reading the data header and comparing its
//     update stamp (change detection), after which every cached block is dropped;
//   - flushing writes the data header whenever the index or BLOB header was written, so the data
//     header's stamp is the one stamp other processes need to compare;
//   - inside a transaction nothing is written: dirty blocks stay in the caches until commit, and
//     released record and table locks stay in force until the transaction ends;
//   - it holds the cipher key of an encrypted table and checks the table's password digest.
//
// LockRecord, LockTable, ReadLockTable and WriteLockTable raise their failures; what they answer
// is whether the lock found that another process had changed the table (TTableChange::Changed),
// so that the caller must re-position its cursor.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "engine/base/data_bitmap.h"
#include "engine/base/field_definition.h"
#include "engine/base/md5.h"
#include "engine/storage/blob_format.h"
#include "engine/storage/data_header.h"
#include "engine/storage/index_definition.h"
#include "engine/storage/index_header.h"
#include "engine/storage/remote_table_info.h"
#include "engine/storage/table_format_owner.h"

namespace qdb {

class TDataDirectory;
class TDataFile;
class TIndexFile;
class TBlobFile;
class TDataSession;
class TDataPassword;
class TDataTableLocks;
class TWriterWaitNotice;
class TBufferedFile;
class TRollbackJournal;
class TFileChangeMark;
class TFilesSetAside;

// Slot 0 the primary index, 1..30 secondary indexes, 31 the full-text index.
using TIndexDefinitionSlots = std::array<TIndexDefinition, kIndexSlotCount>;

// What taking a lock found: whether another process changed the table since this table last
// looked.
enum class TTableChange : uint8_t { Unchanged, Changed };

// What a new table is made of, and how (TDataDirectory::CreateDataTable).
struct TNewTable {
  int32_t LocaleID = 0;
  uint16_t UserMajorVersion = 0;
  uint16_t UserMinorVersion = 0;
  // An encrypted table takes its key from Password, which the session learns.
  bool Encrypted = false;
  std::string Password;
  std::string Description;
  int32_t IndexPageSize = 0;
  int32_t BlobBlockSize = 0;
  // -1 or 0: none yet.
  int32_t LastAutoIncID = 0;
  std::span<const TFieldDefinition> Fields;
  // The primary index in slot 0, NumberOfIndexes secondary indexes from slot 1, the full-text
  // index in slot 31.
  uint8_t NumberOfIndexes = 0;
  std::array<TIndexDefinition, kIndexSlotCount> Indexes{};
  // A temporary table, and whether its files take the temporary extensions.
  bool Temporary = false;
  bool UseTemporaryFlag = false;
  // Made for a live result set.
  bool IsResultSet = false;
};

// A choice among the table's three headers.
struct THeaderSet {
  bool Data = false;
  bool Index = false;
  bool Blob = false;
};

// How TDataTable::FlushBuffers writes.
struct TFlushOptions {
  // Afterwards shrink each cache back to its limit.
  bool AdjustBuffers = false;
  // Headers written even when nothing of their file changed (inside a transaction: whose stamps
  // advance).
  THeaderSet ForceHeaders{};
  // Flush to the operating system even when the session does not ask for it.
  bool ForceOSFlush = false;
};

// What TDataTable::FreeBuffers does besides dropping every cached block.
struct TFreeOptions {
  bool AdjustBuffers = false;
  bool ReadHeaders = false;
  bool ReadIndexes = false;
};

// How TDataTable::AssignTableParams flags the files.
struct TFileParams {
  // A temporary table's files are flagged temporary (deleted at their last close).
  bool UseTemporaryFlag = true;
  // A live result set's index file is buffered whole.
  bool IsResultSet = false;
};

// How TDataTable::OpenTable counts the use and reads the headers.
struct TOpenOptions {
  // The engine's own open: no use is counted.
  bool SystemOpen = false;
  bool HeaderChecks = true;
  // The read lock under which the open read the headers stays held for the caller's first read,
  // which then needs no lock of its own nor a look for changes; EndOpeningReadLock gives it back
  // if that read did not.
  bool KeepReadLock = false;
};

// How TDataTable::CloseTable drops the use.
struct TCloseOptions {
  // A temporary table closed for the last time drops its cached blocks unwritten.
  bool FreeIfTemporary = false;
  // The engine's own close: no use is dropped.
  bool SystemOpen = false;
};

// How a transaction's changes are committed.
struct TCommitOptions {
  // Flush to the operating system even when the session does not ask for it.
  bool ForceFlush = false;
  // Give back the transaction's locks and shrink the caches back to their limits.
  bool ReleaseLocks = false;
};

// Whether RepairHeaders only checks the headers or also writes them right.
enum class THeaderRepair { VerifyOnly, Repair };

class TDataTable : public TTableFormatOwner {
 public:
  explicit TDataTable(TDataDirectory* owner);
  // Closes the table as a last, non-system close that frees a temporary table.
  ~TDataTable() override;
  TDataTable(const TDataTable&) = delete;
  TDataTable& operator=(const TDataTable&) = delete;

  // ---- lifetime and files ----

  // Counts a use (not for a system open) and, when the table is closed, opens its files, re-creates
  // a missing or unreadable index file empty, finds the table's lock-file entry and reads (and
  // with Options.HeaderChecks checks) the headers under the read lock. A failure closes the table.
  void OpenTable(const TOpenOptions& Options);
  // Drops a use (not for a system close); at the last use outside a transaction releases every
  // lock and closes the files, unless the database keeps its tables open.
  void CloseTable(const TCloseOptions& Options);
  // Counts a use and creates the files; a failure deletes whatever files were created. A table
  // made over files on the disk keeps the old ones aside until KeepMadeTable: without it (a
  // failure, a kill, a power cut) the old files come back.
  void CreateTable(const TNewTable& NewTable);
  // The table just made, with whatever its maker wrote to it since, flushed to the disk and kept;
  // the old files it was made over go. Nothing for a table made over none.
  void KeepMadeTable();
  bool MadeOverOldFiles() const { return FMadeOver != nullptr; }
  void DeleteTable();
  // Renames the files into NewDataDirectory's folder, with the backup extensions when asked (a
  // file already bearing a backup name is deleted first). The table's name becomes the new one.
  void RenameTable(TDataDirectory* NewDataDirectory, const std::string& NewTableName,
                   bool BackupExtensions);
  void EmptyTable();
  void EmptyIndex();
  // Raises 11013 naming the first of the table's files (name and extension) whose permission
  // bits keep this user from writing it or that has none to write (opened read-only for that),
  // the reason a table opened read-only; nothing else.
  void CheckFilesWritable() const;
  // Saves the index file to TempDataDirectory's folder under the index backup extension, and
  // copies it back (or only removes the copy). In the table's own folder on the disk, the copy
  // is flushed and marked (file_swap.h) until the index file's change is on the disk, so that a
  // kill or a power cut in between brings the copy back at the next open.
  void InternalBackupIndex(TDataDirectory* TempDataDirectory);
  void InternalRestoreIndex(TDataDirectory* TempDataDirectory, bool RemoveOnly, bool RemoveBackup);
  // Gives the three files their names (the database's folder, the table name, the file's normal
  // or temporary extension) and flags.
  void AssignTableParams(const TFileParams& Params = {});

  void IncUseCount() { ++FUseCount; }
  void DecUseCount() {
    if (FUseCount > 0) --FUseCount;
  }
  void IncClientUseCount() { ++FClientUseCount; }
  void DecClientUseCount() {
    if (FClientUseCount > 0) --FClientUseCount;
  }

  // ---- locks ----

  // Raises 10258 for record 0, a record already locked through this table, or when the byte lock
  // stays refused after the session's retries. A failure leaves the table's read lock as it found
  // it: released when this call took it, still held when the caller held it.
  TTableChange LockRecord(int32_t RecordToLock);
  // Raises 10242 for a record not locked. Inside a transaction the byte lock stays until it ends.
  void UnlockRecord(int32_t RecordToUnlock);
  bool RecordIsLocked(int32_t RecordNum) const;
  bool CheckForRecordLock(int32_t RecordNum) const { return FRecordLocks.BitSet(RecordNum); }
  bool CheckForTransactionRecordLock(int32_t RecordNum) const {
    return FTransactionRecordLocks.BitSet(RecordNum);
  }
  // Raises 10241 while locked, while records are locked, or when the retries run out.
  TTableChange LockTable();
  void UnlockTable();
  bool TableIsLocked() const { return FTableLock; }
  // Semaphores 1..1,024; failure only through the result.
  bool LockSemaphore(int32_t SemaphoreToLock);
  bool UnlockSemaphore(int32_t SemaphoreToUnlock);
  void UnlockAllSemaphores();
  // Releases the record and table locks held now, or with TransactionLocks those held for the
  // transaction.
  void UnlockAll(bool TransactionLocks);

  // The lock-file locks; nothing without a lock-file entry or while the table lock is held.
  TTableChange ReadLockTable();
  void ReadUnlockTable();
  // Gives back the read lock an open kept (TOpenOptions::KeepReadLock) when no read released it,
  // and the blocks its opening reads brought for the first positioning.
  void EndOpeningReadLock();
  // A table the database kept open with no use, opened again: what other workstations changed since
  // its last use is taken in under the read lock, as an open reads its headers, and with
  // KeepReadLock that lock stays for the caller's first read (EndOpeningReadLock gives it back).
  void TakeInChangesOfKeptTable(bool KeepReadLock);
  TTableChange WriteLockTable();
  void WriteUnlockTable();
  // Re-reads the data header; when its stamp changed drops every cached block, re-reads the
  // other headers and answers True.
  TTableChange PerformChangeDetection();

  // ---- buffers and headers ----

  // Writes dirty blocks and headers (inside a transaction only advances the stamps of the headers
  // Options.ForceHeaders names).
  void FlushBuffers(const TFlushOptions& Options = {});
  // Advances the named headers' stamps Steps times.
  void UpdateHeaderStamps(THeaderSet Headers, int32_t Steps = 1);
  // Discards every cached block; optionally resizes the caches, re-reads the headers and the
  // index definitions.
  void FreeBuffers(const TFreeOptions& Options = {});
  void FlushOSBuffers();
  // Inside a flush of the database's rollback journal, saves in it what the next flush of this
  // table will overwrite, so that the journal reaches the disk once before the table's writes.
  void JournalPendingWrites();
  // A flush of the journal failed: the bytes the files kept as the disk held them are not used
  // again (TBufferedFile::ForgetStoredImages).
  void ForgetStoredImages();
  void BeforeTableWrite(TEngineFile& File, int64_t Position, int64_t Size) override;
  bool JournalsWrites() const override { return Journal() != nullptr; }
  void ReadHeaders();
  void CheckHeaders();
  // The headers found sound (a table without BLOB fields counts its BLOB header sound).
  THeaderSet RepairHeaders(TTableFileCursor* DataCursor, THeaderRepair Mode);
  void ClearHeaders();
  void ClearIndexHeader();
  void UpdateDataHeader(int32_t NewLocaleID, uint16_t NewUserMajorVersion,
                        uint16_t NewUserMinorVersion, bool NewEncrypted,
                        const std::string& NewPassword, const std::string& NewDescription,
                        int32_t NewIndexPageSize, int32_t NewBlobBlockSize,
                        int32_t NewLastAutoIncID);
  void GetDataHeader(TDataHeader& Header) const;
  void GetIndexHeader(TIndexHeader& Header) const;
  void GetBlobHeader(TBlobHeader& Header) const;

  // ---- transactions ----

  void StartTransaction();
  // The write lock a restricted transaction's commit writes the table under, taken ahead so that
  // the commit waits for nothing once its first table is written; CommitTransaction gives it
  // back. Whether it was taken here (GiveCommitWriteLock gives back only such a lock). It does
  // not wait: a lock held elsewhere raises at once, and the commit waits holding none.
  bool TakeCommitWriteLock();
  void GiveCommitWriteLock();
  // Tells the process's readers that the commit waits for this table (TWriterWaitNotice).
  void NoteCommitWait(TWriterWaitNotice& notice) const;
  void CommitTransaction(const TCommitOptions& Options);
  void RollbackTransaction();

  // ---- passwords and encryption ----

  void VerifyDigest(const TMD5Digest& Value) override;
  // The header digest of Value (its digest encrypted with its own key); the password is added
  // to the session first by the caller. Raises 10498 when the session does not know it.
  TMD5Digest GetDigestForPassword(const std::string& Value);
  TDataPassword* CheckForDigest(const TMD5Digest& Value) const;
  TDataPassword* GetDataPassword(const std::string& Value) const;
  bool AskForPassword();
  void Encrypt(void* Buffer, int32_t BufferSize) override;
  void Decrypt(void* Buffer, int32_t BufferSize) override;

  // ---- what the files ask of their table ----

  bool InTransaction() const override { return FInTransaction; }
  bool WrittenTo() const override { return FWrittenTo; }
  void SetWrittenTo(bool value) override { FWrittenTo = value; }
  bool ForceBufferFlush() const override;
  std::string TableName() const override { return FTableName; }
  std::string ProperTableName() const override;
  std::string ProperDataDirectoryName() const override;

  // ---- properties ----

  TDataDirectory* DataDirectory() const { return FDataDirectory; }
  TDataSession* DataSession() const;
  TDataFile* DataFile() const { return FDataFile.get(); }
  TIndexFile* IndexFile() const { return FIndexFile.get(); }
  TBlobFile* BlobFile() const { return FBlobFile.get(); }
  TDataTableLocks* DataTableLocks() const { return FDataTableLocks; }
  TDataPassword* DataPassword() const { return FDataPassword.get(); }
  uint16_t UseCount() const { return FUseCount; }
  uint16_t ClientUseCount() const { return FClientUseCount; }
  void SetTableName(const std::string& value) { FTableName = value; }
  const std::string& ErrorTableName() const { return FErrorTableName; }
  void SetErrorTableName(const std::string& value) { FErrorTableName = value; }
  bool IsOpen() const { return FIsOpen; }
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool value) { FExclusive = value; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool value) { FReadOnly = value; }
  bool MarkedReadOnly() const { return FMarkedReadOnly; }
  bool Temporary() const { return FTemporary; }
  void SetTemporary(bool value) { FTemporary = value; }
  bool MissingIndex() const { return FMissingIndex; }
  bool HasBlobFields() const;
  int32_t RecordCount() const;
  uint16_t FieldCount() const;
  uint16_t BlobFieldCount() const;
  int32_t LastDataUpdateStamp() const;
  int32_t LastIndexUpdateStamp() const;
  int32_t LastBlobUpdateStamp() const;
  int64_t DataFileSize() const;
  int64_t IndexFileSize() const;
  int64_t BlobFileSize() const;
  // The password's text, empty without one.
  std::string Password() const;

  // ---- a table of a remote database (data_table_remote.cpp) ----
  // It opens no file and holds no buffer: opening and closing count uses, the headers and
  // definitions come from the server's definition block and the changing counts from each
  // reply's position block, and the locks the server took for the database's cursors are only
  // noted in the bitmaps.

  bool IsRemote() const;
  bool HasStaticTableInfo() const { return FHasStaticTableInfo; }
  void UnpackStaticTableInfo(const TRemoteTableInfo& Info);
  void UnpackVariableTableInfo(const TVariableTableInfo& Info);
  void NoteRemoteRecordLock(int32_t RecordNum, bool Locked);
  void NoteRemoteTableLock(bool Locked) { FTableLock = Locked; }

 private:
  [[noreturn]] void RaiseTableError(uint16_t code) const;
  // Re-creates the index file with the default primary and full-text definitions; it is left
  // open, unread.
  void RecreateIndexFile();
  // Opens the index file at a table's open, unread, re-creating one that is missing or too
  // short; whether the data file was read for that (its header gives the new file's).
  bool OpenIndexFile();
  // The table's read-only state from its open files, and its locks in the lock file unless it is
  // exclusive or marked read-only.
  void TakeLocksOfOpenFiles();
  // Each open file's flush step; whether anything of it was written.
  // Writes one file's blocks, definitions and header (the header also when forced); whether the
  // header was written.
  bool FlushFile(TBufferedFile& File, bool ForceHeader, const TFlushOptions& Options);
  bool OSFlushWanted(bool ForceOSFlush) const;
  // The database's rollback journal when this table's flushes are journalled: a shared table
  // that is not temporary, of a folder on disk.
  TRollbackJournal* Journal() const;
  // Flushes a written file to the disk, or inside a flush of the journal leaves it to the commit
  // point, which flushes every file of the flush at once.
  void FlushToDisk(TEngineFile& File);
  void CloseFiles();
  void OpenRemoteTable(const TOpenOptions& Options);
  void CloseRemoteTable(const TCloseOptions& Options);
  // Grows the record bitmaps to hold the record number.
  void CoverRecord(int32_t RecordNum);
  bool HoldsReadLock() const;
  // Takes or releases the table read lock so that it is held exactly when Held says; quietly.
  void RestoreReadLock(bool held);
  // What UnlockAll(true) does while the transaction goes on: every byte lock stays, and a current
  // table lock the transaction holds too is given up.
  void KeepTransactionLocks();

  TDataDirectory* FDataDirectory;
  uint16_t FUseCount = 0;
  uint16_t FClientUseCount = 0;
  std::string FTableName;
  std::string FErrorTableName;
  bool FIsOpen = false;
  bool FExclusive = false;
  bool FReadOnly = false;
  bool FMarkedReadOnly = false;
  bool FTemporary = false;
  TDataTableLocks* FDataTableLocks = nullptr;
  TDataBitmap FRecordLocks;
  TDataBitmap FTransactionRecordLocks;
  bool FTableLock = false;
  bool FTransactionTableLock = false;
  TDataBitmap FSemaphoreLocks;
  std::unique_ptr<TDataPassword> FDataPassword;
  std::unique_ptr<TDataFile> FDataFile;
  std::unique_ptr<TIndexFile> FIndexFile;
  std::unique_ptr<TBlobFile> FBlobFile;
  // While the index file is changed in place over a saved copy (InternalBackupIndex): the mark
  // that sets the copy back after a kill or a power cut.
  std::unique_ptr<TFileChangeMark> FIndexChange;
  // While a table made over another's files is not yet kept (CreateTable, KeepMadeTable): the
  // old files set aside.
  std::unique_ptr<TFilesSetAside> FMadeOver;
  bool FMissingIndex = false;
  // The read lock an open kept is still held (TOpenOptions::KeepReadLock).
  bool FOpeningReadLock = false;
  bool FInTransaction = false;
  bool FWrittenTo = false;
  bool FHasStaticTableInfo = false;
};

}  // namespace qdb
