// TDataCursor: one open view of one table of a database.
//
// A cursor belongs to its database (TDataDirectory::AddDataCursor) and, while open, holds one use
// of the database's shared table (TDataTable). It keeps its own copy of the table's field
// definitions (the mapped fields, which may carry expression fields after the record), the
// update stamps it last saw of the table's three files, and the callbacks through which it
// reports long work. The table files call back into it for change detection and read-ahead
// (TTableFileCursor); the database resets it and hands it new callback data (TDirectoryCursor).
//
// Opening is all or nothing: a failure while opening leaves the cursor closed. A closed cursor
// has no fields and no callbacks; its header values are read from the data file.
//
// The whole-table operations (create, delete, rename, empty, the header reads) and the checks of
// definitions live in data_cursor_tables.cpp. A cursor is used by one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/base/char_classes.h"
#include "engine/base/field_definition.h"
#include "engine/base/handle_objects.h"
#include "engine/cursor/table_definitions.h"
#include "engine/storage/blob_file.h"
#include "engine/storage/blob_format.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_file.h"
#include "engine/storage/data_header.h"
#include "engine/storage/directory_members.h"
#include "engine/storage/index_file.h"
#include "engine/storage/index_header.h"
#include "engine/storage/table_file_contracts.h"
#include "platform/rtl/date_time.h"

namespace qdb {

class TDataSession;
class TDataTable;

using pProgressCallback = bool (*)(void* ClientData, uint16_t PercentDone);

// How a cursor is opened (OpenCursor).
struct TOpenCursor {
  // The caller has already given the cursor its table (CreateTable with LeaveOpen).
  bool InitializeOnly = false;
};

// The settings of a new table besides its definitions (CreateTable).
struct TNewTableSettings {
  int32_t LocaleID = 0;
  uint16_t UserMajorVersion = 0;
  uint16_t UserMinorVersion = 0;
  bool Encrypted = false;
  std::string Password{};
  std::string Description{};
  int32_t IndexPageSize = 4096;
  int32_t BlobBlockSize = 512;
  int32_t LastAutoIncID = 0;
  // Full-text parameters: no list keeps the engine's default stop words, and an empty set keeps
  // the default characters.
  const std::vector<std::string>* TextIndexStopWords = nullptr;
  TCharSet TextIndexSpaceChars{};
  TCharSet TextIndexIncludeChars{};
  bool OverwriteExisting = false;
  bool LeaveOpen = false;
};

class TDataCursor final : public THandleObject,
                          public TDirectoryCursor,
                          public TTableFileCursor {
 public:
  // Registers the cursor with its database, which owns it from then on; the pointer answered
  // stays valid until the database frees it.
  static TDataCursor* Create(TDataDirectory& Owner);
  explicit TDataCursor(TDataDirectory& Owner);
  ~TDataCursor() override;
  TDataCursor(const TDataCursor&) = delete;
  TDataCursor& operator=(const TDataCursor&) = delete;

  // ---- lifetime ----

  // Nothing when open. A failure closes the cursor again (freeing a temporary table).
  void OpenCursor(const TOpenCursor& Options = {});
  // Nothing when closed.
  void CloseCursor(bool FreeIfTemporary);
  void Reset() override;
  void CheckCallbacks(void* NewClientData) override;

  // ---- change detection ----

  void SynchLastUpdateStamps();
  // False for an exclusive cursor and a table marked read-only; else whether a stamp moved.
  bool PerformChangeDetection() const;
  void DetectChanges();
  void ForceRefresh();

  // ---- what the table files ask of the cursor ----

  bool StrictChangeDetection() const override;
  bool ReadLockAndDetectChanges() override;
  int32_t CalcReadAheadRecords(int32_t count, uint8_t direction) override;
  int32_t CalcReadAheadBlocks(int32_t count) override;
  void DoLog(const std::string& logMessage) override;

  // ---- locks (data_cursor_locks.cpp) ----
  //
  // An exclusive cursor and one on a table marked read-only take no locks: every operation here
  // does nothing for them. A lock that shows another writer's change refreshes the cursor (new
  // stamps, range and filters rebuilt, current record repositioned).
  //
  // The table read lock is counted per cursor: a read operation nested in another of the same
  // cursor leaves the lock held, and only the outermost end releases it, whether the lock was
  // taken at the start (strict change detection) or by a cache miss during the operation.

  // The start of every read operation: the read lock with strict change detection, else a
  // comparison of the stamps. Each call is matched by one ReadUnlockTable.
  void ReadLockOrDetectChanges();
  void ReadLockTable();
  void ReadUnlockTable();
  // Whether this cursor holds the table read lock now.
  bool HoldsReadLock() const { return FReadLockHeld; }
  void WriteLockTable();
  void WriteUnlockTable();
  void LockRecord(int32_t RecordToLock);
  void UnlockRecord(int32_t RecordToUnlock);
  bool RecordIsLocked(int32_t RecordNum) const;
  void LockTable();
  void UnlockTable();
  bool TableIsLocked() const;
  bool LockSemaphore(int32_t SemaphoreToLock);
  bool UnlockSemaphore(int32_t SemaphoreToUnlock);
  // Refreshes through a read lock taken and released.
  void Refresh();
  // Writes the cached blocks and the headers asked for; an exclusive cursor only raises the
  // stamps of those headers unless forced, so its writes stay cached.
  void FlushBuffers(bool ForceFlush, const TFlushOptions& Options);
  void FlushOSBuffers();
  void FreeBuffers(const TFreeOptions& Options);

  // ---- records, pages and blocks (data_cursor_slots.cpp) ----
  //
  // Every fetch answers an empty pin when it had to read from a file and the table changed on
  // disk meanwhile: the caller hands out nothing and starts its operation again.

  // With KeepNumber, a record not deleted carries its own number in bytes 1-4 (not marked
  // dirty); the record is sized for the cursor's record, expression fields included.
  TRecordPin GetRecord(int32_t RecordNum, uint8_t ReadAheadDirection, bool KeepNumber);
  // The head of the free record chain, or a new record at the end of the file.
  TRecordPin AllocateRecord();
  // Marks the record deleted and pushes it onto the free chain.
  void ReleaseRecord(TRecord& Record);
  int32_t NextFreeRecordNumber() const;
  // Pages of the current index.
  TPagePin GetPage(int32_t PageNum);
  TPagePin AllocatePage();
  // Pages of the full-text parameter chain.
  TPagePin GetTextPage(int32_t PageNum);
  TPagePin AllocateTextParamsPage();
  // Empties the page and pushes it onto the free page chain.
  void ReleasePage(TPage& Page);
  int32_t NextFreePageNumber() const;
  TBlockPin GetBlock(int32_t BlockNum, uint8_t Direction, int32_t ReadAheadCount);
  TBlockPin AllocateBlock();
  void ReleaseBlock(TBlock& Block);
  int32_t NextFreeBlockNumber() const;

  // ---- the path stack of the B-tree descent ----

  static constexpr uint8_t kMaxIndexLevels = 64;
  uint8_t CurIndexLevel() const { return FCurIndexLevel; }
  void SetCurIndexLevel(uint8_t Value);
  // A level past 64 is an index deeper than any the engine builds: 8965.
  void IncIndexLevel();
  // Never below 1.
  void DecIndexLevel();
  int32_t GetParentPage() const { return FParentPages[FCurIndexLevel - 1]; }
  void SetParentPage(int32_t Value) { FParentPages[FCurIndexLevel - 1] = Value; }
  int32_t GetLevelKeyCounter() const { return FIndexKeyCounters[FCurIndexLevel - 1]; }
  void SetLevelKeyCounter(int32_t Value) { FIndexKeyCounters[FCurIndexLevel - 1] = Value; }
  void ClearParentPages() { FParentPages.fill(0); }
  void ClearLevelKeyCounters() { FIndexKeyCounters.fill(0); }

  // ---- fields ----

  // The cursor's copy of the table's stored fields.
  void BuildFieldList();
  // Installs a field list of the cursor's own; expression fields go after the record.
  void SetFieldMapping(std::span<const TFieldDefinition> NewFieldDefinitions);
  void SetDefaultFieldMapping();
  // By position, or by field number while the structure is being altered; 9985 when none.
  const TFieldDefinition& GetFieldDefinition(uint16_t FieldNum) const;
  const TFieldDefinition& GetFieldDefinitionByPos(uint16_t FieldIndex) const;
  const TFieldDefinition& GetFieldDefinitionByNumber(uint16_t FieldNum) const;
  // The first field of that name, whatever its letter case.
  const TFieldDefinition& GetFieldDefinitionByName(const std::string& NameOfField) const;
  bool FieldExists(const std::string& NameOfField) const;

  // Field values of a record buffer of RecordSize bytes (record_fields.h); GetField answers
  // whether the field is null.
  bool GetField(uint16_t FieldNum, const uint8_t* Record, void* Value) const;
  void PutField(uint16_t FieldNum, uint8_t* Record, const void* Value, bool WriteToExpressions,
                bool BlobEmpty) const;

  // ---- definitions and guards ----

  void ValidateTableDefinitions(const TTableSettings& Settings,
                                std::span<TFieldDefinition> FieldDefinitions,
                                uint8_t NumberOfIndexes, TIndexDefinitionSlots& IndexDefinitions);
  void CheckExclusive() const;
  void CheckNotReadOnly() const;
  void CheckNotOpen() const;
  void CheckTransaction();

  // ---- whole tables (data_cursor_tables.cpp) ----

  // Raises 13060 for an existing table before any file is touched unless OverwriteExisting.
  void CreateTable(const TNewTableSettings& Settings, std::span<const TFieldDefinition> Fields,
                   uint8_t NumberOfIndexes, const TIndexDefinitionSlots& Indexes);
  void DeleteTable();
  void RenameTable(const std::string& NewTableName);
  void EmptyTable();
  void EmptyIndex();
  // Open: the shared table's header and the password of the session that matches it. Closed: read
  // from the data file, an older header converted; an encrypted table needs a known password
  // (10498).
  void GetDataHeader(TDataHeader& Header, std::string& Password);
  // Copies of the shared table's headers; a closed cursor leaves the argument as it is.
  void GetIndexHeader(TIndexHeader& Header) const;
  void GetBlobHeader(TBlobHeader& Header) const;
  void InternalBackupIndex(TDataDirectory& TempDataDirectory);
  void InternalRestoreIndex(TDataDirectory& TempDataDirectory, bool RemoveOnly, bool RemoveBackup);

  // ---- callbacks ----

  void SetSteppedProgressCallback(void* ClientData, pSteppedProgressCallback Callback);
  void SetLogCallback(void* ClientData, pLogCallback Callback);
  void SetProgressCallback(void* ClientData, pProgressCallback Callback);
  bool HasCallbacks() const;

  // ---- properties ----

  TDataDirectory& DataDirectory() const { return FDataDirectory; }
  TDataSession& DataSession() const;
  TDataTable* DataTable() const { return FDataTable; }
  std::string ProperDataDirectoryName() const { return FDataDirectory.ProperDataDirectoryName(); }
  const std::string& TableName() const { return FTableName; }
  // Requires a closed cursor (10031); keeps the bare name: no folder (either delimiter), no data
  // extension (any case), at most 60 characters.
  void SetTableName(const std::string& Value);
  const std::string& ErrorTableName() const { return FErrorTableName; }
  void SetErrorTableName(const std::string& Value);
  std::string ProperTableName() const;
  bool IsOpen() const { return FIsOpen; }
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool Value) { FExclusive = Value; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  bool MarkedReadOnly() const { return FMarkedReadOnly; }
  bool Temporary() const { return FTemporary; }
  void SetTemporary(bool Value) { FTemporary = Value; }
  bool ResultSet() const { return FResultSet; }
  void SetResultSet(bool Value) { FResultSet = Value; }
  bool SourceTable() const { return FSourceTable; }
  void SetSourceTable(bool Value) { FSourceTable = Value; }
  bool SystemOpen() const { return FSystemOpen; }
  void SetSystemOpen(bool Value) { FSystemOpen = Value; }
  bool Repairing() const { return FRepairing; }
  bool AlteringStructure() const { return FAlteringStructure; }
  void SetAlteringStructure(bool Value) { FAlteringStructure = Value; }
  bool NoCursorChangeDetection() const { return FNoCursorChangeDetection; }
  void SetNoCursorChangeDetection(bool Value) { FNoCursorChangeDetection = Value; }
  uint8_t IndexPos() const { return FIndexPos; }

  uint16_t FieldCount() const { return FFieldCount; }
  uint16_t RecordSize() const { return FRecordSize; }
  int32_t LocaleID();
  bool HasValidityChecks() const { return FHasValidityChecks; }
  bool HasDefaultValues() const { return FHasDefaultValues; }
  bool HasExpressionFields() const { return FHasExpressionFields; }
  bool HasAutoIncFields() const { return FHasAutoIncFields; }

  // Open: the shared table's values; closed: the data header's.
  TDateTime LastUpdated();
  std::string Description();
  bool Encrypted();
  int32_t IndexPageSize();
  int32_t BlobBlockSize();
  int32_t IndexPageBufferSize() { return IndexPageSize() - kPageHeaderSize; }
  int32_t BlobBlockBufferSize() { return BlobBlockSize() - kBlockHeaderSize; }
  // 0 when closed.
  int64_t TableSize() const;

 private:
  [[noreturn]] void RaiseCursorError(uint16_t Code, TErrorNames Extra = {}) const;
  TDefinitionNames DefinitionNames() const;
  TDataHeader ClosedDataHeader();
  // The cursor's state once it holds its table; any failure is the caller's to undo.
  void PrepareOpenCursor();
  void FreeFieldList();
  void ClearCallbacks();
  std::string FieldDatabaseOrigin() const;
  void SetFieldOrigin(TFieldDefinition& Field) const;
  // Reads the file's header while the cursor is closed.
  TDataHeader ReadClosedDataHeader(std::string& OlderPassword);
  void RequirePassword(const TDataHeader& Header, const std::string& OlderPassword,
                       bool OlderHeader, std::string& Password);

  // Whether locks apply to this cursor at all.
  bool TakesLocks() const;
  // Refreshes when the lock reported a change or the stamps moved.
  void RefreshIf(TTableChange Change);

  // Steps filled by the index, positioning and range layers.
  void RebuildPrimaryIndex();
  void SelectOpeningIndex();
  void RefreshRangeAndFilters();
  void RepositionCurrentRecord();
  void SetToBegin();

  TDataDirectory& FDataDirectory;
  TDataTable* FDataTable = nullptr;
  std::string FTableName;
  std::string FErrorTableName;
  int32_t FLastDataUpdateStamp = 0;
  int32_t FLastIndexUpdateStamp = 0;
  int32_t FLastBlobUpdateStamp = 0;

  bool FIsOpen = false;
  bool FExclusive = false;
  bool FReadOnly = false;
  bool FMarkedReadOnly = false;
  bool FResultSet = false;
  bool FSourceTable = false;
  bool FTemporary = false;
  bool FSystemOpen = false;
  bool FRepairing = false;
  bool FAlteringStructure = false;
  bool FNoCursorChangeDetection = false;

  pSteppedProgressCallback FSteppedProgressCallback = nullptr;
  void* FSteppedProgressClientData = nullptr;
  pLogCallback FLogCallback = nullptr;
  void* FLogClientData = nullptr;
  pProgressCallback FProgressCallback = nullptr;
  void* FProgressClientData = nullptr;

  // At open, before any index is chosen.
  static constexpr uint8_t kIndexPosUnset = 128;
  uint8_t FIndexPos = kIndexPosUnset;

  std::vector<std::unique_ptr<TFieldDefinition>> FFieldDefinitions;
  int32_t FLocaleID = 0;
  uint16_t FFieldCount = 0;
  uint16_t FRecordSize = 0;
  bool FHasValidityChecks = false;
  bool FHasDefaultValues = false;
  bool FHasExpressionFields = false;
  bool FHasAutoIncFields = false;

  // Read operations of this cursor under way, and whether it holds the table read lock.
  int32_t FReadDepth = 0;
  bool FReadLockHeld = false;

  uint8_t FCurIndexLevel = 1;
  std::array<int32_t, kMaxIndexLevels> FParentPages{};
  std::array<int32_t, kMaxIndexLevels> FIndexKeyCounters{};

  int32_t FReadAheadRecords = 1;
  int32_t FReadAheadBlocks = 0;

  // Full-text parameters of the table, written to its index file by the full-text layer.
  std::vector<std::string> FTextStopWords;
  TCharSet FTextSpaceChars{};
  TCharSet FTextIncludeChars{};
  bool FTextParamsDirty = false;

  // ---- records before they are written: defaults, validity checks, auto-increment values,
  //      record IDs and hashes (record_defaults.cpp, record_validity.cpp, record_identity.cpp) ----
  //
  // Each works on the table's own (physical) fields, whatever field mapping the cursor has, and
  // on a record buffer of RecordSize bytes. A closed cursor has no fields: they do nothing.
 public:
  enum TConstraintKind : uint8_t { ckMinimum = 1, ckMaximum = 2 };

  // Zero-fills the buffer and stores every field's Default (field_value_text.h); fields of the
  // bytes types get none. A default that does not read raises its conversion error.
  void InitRecord(uint8_t* RecordBuffer) const;
  // The first field, in position order, that is Required and blank raises 9732; below its Minimum
  // 9730; above its Maximum 9731. A blank string is compared as an empty text.
  void CheckRecordValidity(const uint8_t* RecordBuffer) const;
  // Whether the field value (its stored bytes, after the null byte) keeps to the limit. A text
  // field compares by the table's locale, case-sensitive; a Boolean limit holds in the inverted
  // sense (a minimum FALSE refuses True, a maximum TRUE refuses False); a float minimum fails when
  // the comparison is undecided. Types without a value reading (bytes) keep to every limit.
  bool CheckValueConstraint(const std::string& Constraint, TConstraintKind Kind,
                            const TFieldDefinition& Field, const void* Value) const;
  // Without Increment: every blank auto-increment field gets the table's last value + 1
  // (2,147,483,647 is followed by 1). With it, after the write: the table's last value rises to
  // the record's (it takes the record's value outright once it stood at 2,147,483,647), and the
  // session's last value becomes the table's.
  void SetAutoIncFields(uint8_t* RecordBuffer, bool Increment);
  // Without Increment: unless SuppressRecordIDs, the buffer's record ID := the table's last + 1,
  // wrapping as above. With it: the table's last record ID rises to the buffer's, by the same
  // rule as the auto-increment value.
  void SetRecordID(uint8_t* RecordBuffer, bool Increment);
  // The MD5 digest of the physical record from byte 25; for a table with BLOB fields and for a
  // result set, BLOB slots and hidden fields are left out.
  TMD5Digest CalcRecordHash(const uint8_t* RecordBuffer) const;
  // Raises 8708 when the record as it now stands in the table is deleted or its stored hash is no
  // longer the one of the record as the caller read it (someone else changed it meanwhile).
  void CheckRecordUnchanged(const uint8_t* ReadRecord, const uint8_t* CurrentRecord) const;
  bool SuppressRecordIDs() const { return FSuppressRecordIDs; }
  void SetSuppressRecordIDs(bool Value) { FSuppressRecordIDs = Value; }
  // No record triggers and no error callback for this cursor's writes (record_write_steps.h).
  bool SuppressTriggers() const { return FSuppressTriggers; }
  void SetSuppressTriggers(bool Value) { FSuppressTriggers = Value; }

 private:
  std::span<const TFieldDefinition> PhysicalFields() const;

  bool FSuppressRecordIDs = false;
  bool FSuppressTriggers = false;
};

}  // namespace qdb
