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

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/base/char_classes.h"
#include "engine/base/data_bitmap.h"
#include "engine/base/field_definition.h"
#include "engine/base/handle_objects.h"
#include "engine/cursor/blob_buffer.h"
#include "engine/cursor/field_expressions.h"
#include "engine/cursor/filter.h"
#include "engine/cursor/index_keys.h"
#include "engine/cursor/index_management.h"
#include "engine/cursor/record_bytes.h"
#include "engine/cursor/record_fields.h"
#include "engine/cursor/records_mark.h"
#include "engine/cursor/table_definitions.h"
#include "engine/cursor/table_stream_format.h"
#include "engine/cursor/text_transfer.h"
#include "engine/expr/expression_parser.h"
#include "engine/expr/expression_sources.h"
#include "engine/expr/expression_verifier.h"
#include "engine/remote/cursor_position_block.h"
#include "engine/storage/blob_file.h"
#include "engine/storage/blob_format.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_file.h"
#include "engine/storage/data_header.h"
#include "engine/storage/directory_members.h"
#include "engine/storage/index_file.h"
#include "engine/storage/index_header.h"
#include "engine/storage/index_page.h"
#include "engine/storage/record_buffer.h"
#include "engine/storage/table_file_contracts.h"
#include "platform/rtl/date_time.h"

namespace qdb {

class TDataSession;
class TDataTable;
class TRemoteTableCursor;
class TRemoteCursorLink;
class TTableWork;
class TProgressSteps;
class TLocaleStringList;
struct TWordListOptions;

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

// How the indexes find the records of one value of a field (TDataCursor::FieldIndexing).
enum class TFieldIndexing : uint8_t { None, Keys, OneKey };

// How Find searches: the fields of the key it compares (0: all; a non-unique index never
// compares the record ID), and how many leading bytes of the next field's value match
// (PartialLength, for a prefix of a text).
struct TFindOptions {
  // The buffer holds a key of the current index, not a record.
  bool KeyProvided = false;
  int32_t SearchFieldCount = 0;
  bool IsSoftSeek = false;
  int32_t PartialLength = 0;
};

// The limits of a range (SetRange).
struct TRangeLimits {
  // The buffers hold keys of the current index, not records.
  bool KeysProvided = false;
  const uint8_t* BeginBuffer = nullptr;
  int32_t BeginFieldCount = 0;
  const uint8_t* EndBuffer = nullptr;
  int32_t EndFieldCount = 0;
};

class TDataCursor final : public THandleObject,
                          public TDirectoryCursor,
                          public TTableFileCursor,
                          public TExpressionDataSource {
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
  // The server's handle of a remote cursor; 0 for a local one.
  int32_t RemoteID() const override;

  // ---- change detection ----

  void SynchLastUpdateStamps();
  // False for an exclusive cursor and a table marked read-only; else whether a stamp moved.
  bool PerformChangeDetection() const;
  // The counts of changes to the table's files now; invalid where a read by number may give
  // other bytes than the cache holds or move the cursor (see RecordsUnchangedSince).
  TRecordsMark RecordsMark() const;
  // Whether ReadRecord would give every record the bytes it gave when `mark` was taken, without
  // anything else of the cursor moving: a local cursor without calculated fields whose reads ask
  // nothing of the files, and nothing changed in its records or stamps since.
  bool RecordsUnchangedSince(const TRecordsMark& mark) const;
  // The counts alone, taken whatever the cursor; needs the table.
  TRecordsMark ChangeCounts() const;
  void DetectChanges();
  void ForceRefresh();

  // ---- what the table files ask of the cursor ----

  bool StrictChangeDetection() const override;
  bool ReadLockAndDetectChanges() override;
  int32_t CalcReadAheadRecords(int32_t count, uint8_t direction,
                               const TBufferedFile* cached) override;
  int32_t CalcReadAheadRecords(int32_t count, uint8_t direction) {
    return CalcReadAheadRecords(count, direction, nullptr);
  }
  int32_t CalcReadAheadBlocks(int32_t count) override;
  void DoLog(const std::string& logMessage) override;

  // Marks, for a scope, a walk that reads the records set in Bitmap in physical order (a filter
  // evaluated record by record): the read-ahead then counts the records this walk reads next, not
  // those of the index position the cursor stands on, which has nothing to do with the walk (and
  // is the end of the index after an earlier run). Bitmap must outlive the scope; a nested walk
  // gives the outer one back.
  class TPhysicalWalk {
   public:
    TPhysicalWalk(TDataCursor& Cursor, const TDataBitmap& Bitmap);
    ~TPhysicalWalk();
    TPhysicalWalk(const TPhysicalWalk&) = delete;
    TPhysicalWalk& operator=(const TPhysicalWalk&) = delete;
    // The walk reads RecordNumber now.
    void At(int32_t RecordNumber) { FCursor.FWalkRecordNumber = RecordNumber; }

   private:
    TDataCursor& FCursor;
    const TDataBitmap* FFormerBitmap;
    int32_t FFormerRecordNumber;
  };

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
  // Also refreshes while a callback filter is active, whose answers may change without a write.
  void ReadLockTable();
  void ReadUnlockTable();
  // Whether this cursor holds the table read lock now.
  bool HoldsReadLock() const { return FReadLockHeld; }
  void WriteLockTable();
  void WriteUnlockTable();
  // 0 locks the current record.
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
  // The same, read again after taking in each change of the table until it comes; a table that
  // keeps changing past the navigation's restart bound counts as damaged (8965).
  TRecordPin GetRecordThroughChanges(int32_t RecordNum, uint8_t ReadAheadDirection,
                                     bool KeepNumber);
  // The head of the free record chain, or a new record at the end of the file; WrittenWhole as
  // TDataFile::AllocateRecord takes it.
  TRecordPin AllocateRecord(bool WrittenWhole = false);
  // Marks the record deleted and pushes it onto the free chain.
  void ReleaseRecord(TRecord& Record);
  int32_t NextFreeRecordNumber() const;
  // Pages of the current index.
  TPagePin GetPage(int32_t PageNum);
  TPagePin AllocatePage();
  // Pages of the full-text parameter chain, which starts at the raw-data root of the full-text
  // slot. GetTextParamsPage answers an empty pin when the chain has no page, retries a fetch the
  // table's change interrupted and refuses a first page that is not raw data (8965).
  TPagePin GetTextPage(int32_t PageNum);
  int32_t GetTextParamsPageNumber() const;
  void SetTextParamsPageNumber(int32_t Value);
  TPagePin GetTextParamsPage();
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

  // ---- record buffers (made at open from the table, owned while open) ----
  //
  // CurrentRecord: the current record as last read (its number is the record's). LastRecord: the
  // record as an edit found it, the record before a delete, the empty record before an insert.
  // The scratch record is the work copy of a record being written. Each is RecordSize bytes,
  // expression fields included; none while closed.

  TRecord* CurrentRecord() const { return FCurrentRecord.get(); }
  TRecord* LastRecord() const { return FLastRecord.get(); }
  // The leaf page that holds the current key.
  TPage* CurrentPage() const { return FCurrentPage.get(); }
  uint8_t* CurrentRecordBuffer() const {
    return FCurrentRecord ? FCurrentRecord->Buffer() : nullptr;
  }

  // ---- fields ----

  // The cursor's copy of the table's stored fields.
  void BuildFieldList();
  // Installs a field list of the cursor's own; expression fields go after the record, and their
  // ExpressionTokens name trees of Expressions, which the cursor keeps with the list.
  void SetFieldMapping(std::span<const TFieldDefinition> NewFieldDefinitions,
                       TFieldExpressions Expressions = {});
  void SetDefaultFieldMapping();
  // By position, or by field number while the structure is being altered; 9985 when none.
  // Inline with GetField: a result read back asks them for every column of every row.
  const TFieldDefinition& GetFieldDefinition(uint16_t FieldNum) const {
    return FAlteringStructure ? GetFieldDefinitionByNumber(FieldNum)
                              : GetFieldDefinitionByPos(FieldNum);
  }
  const TFieldDefinition& GetFieldDefinitionByPos(uint16_t FieldIndex) const {
    // One comparison for both: a position out of range, and a list whose origins are pending.
    if (size_t{FieldIndex} - 1 >= FReadyFieldCount) [[unlikely]]
      return FieldDefinitionWithOrigins(FieldIndex);
    return FFieldDefinitions[FieldIndex - 1];
  }
  const TFieldDefinition& GetFieldDefinitionByNumber(uint16_t FieldNum) const;
  // The first field of that name, whatever its letter case.
  const TFieldDefinition& GetFieldDefinitionByName(const std::string& NameOfField) const;
  bool FieldExists(const std::string& NameOfField) const;
  // Changes whenever the field list is built, installed or freed, or GetFieldDefinition's
  // numbering changes, to a value no cursor of the process had before: whoever keeps the
  // addresses of definitions knows by it when they are stale.
  uint64_t FieldListStamp() const { return FFieldListStamp; }

  // The table's stored fields, by position, or by field number while the structure is being
  // altered; 65535 and 65534 give the RecordID and RecordHash pseudo fields. Null when none,
  // and null while closed.
  const TFieldDefinition* GetPhysicalFieldDefinition(uint16_t FieldNum) const;
  const TFieldDefinition* GetPhysicalFieldDefinitionByPos(uint16_t FieldIndex) const;
  const TFieldDefinition* GetPhysicalFieldDefinitionByNumber(uint16_t FieldNum) const;
  // "RecordID" and "RecordHash" give the pseudo fields; any letter case.
  const TFieldDefinition* GetPhysicalFieldDefinitionByName(const std::string& NameOfField) const;
  // 0 when none.
  uint16_t GetPhysicalFieldNumber(const std::string& NameOfField) const;
  // The stored field the cursor field of that name comes from: null when it comes from none
  // (OriginFieldNum 0), 9985 when the cursor has no such field.
  const TFieldDefinition* GetPhysicalFieldDefinitionForFieldName(
      const std::string& NameOfField) const;
  // Replaces the cursor field at a valid position (9985 otherwise) with a copy of Definition.
  void UpdateFieldDefinitionByPos(uint16_t FieldIndex, const TFieldDefinition& Definition);

  // Field values of a record buffer of RecordSize bytes (record_fields.h); GetField answers
  // whether the field is null. Writing a field that is not an expression field computes the
  // expression fields of the buffer again.
  bool GetField(uint16_t FieldNum, const uint8_t* Record, void* Value) const {
    return GetFieldValue(GetFieldDefinition(FieldNum), Record, Value);
  }
  void PutField(uint16_t FieldNum, uint8_t* Record, const void* Value, bool WriteToExpressions,
                bool BlobEmpty);
  // The same over the stored fields (a buffer of the physical record size); never writes an
  // expression field. An unknown field raises 9985.
  bool GetPhysicalField(uint16_t FieldNum, const uint8_t* Record, void* Value) const;
  void PutPhysicalField(uint16_t FieldNum, uint8_t* Record, const void* Value, bool BlobEmpty);
  // BLOB slots of a cursor field, or with UsePhysicalFields of a stored field (9985 when none):
  // the signature (bytes 5-8 of the slot), and the null byte set to 1.
  int32_t GetBlobSignature(uint16_t FieldNum, const uint8_t* Record, bool UsePhysicalFields) const;
  void PutBlobSignature(uint16_t FieldNum, uint8_t* Record, int32_t BlobSignature,
                        bool UsePhysicalFields) const;
  void ResetBlobNull(uint16_t FieldNum, uint8_t* Record, bool UsePhysicalFields) const;
  // Zeroes RecordSize bytes.
  void ClearRecord(uint8_t* Record) const;
  // Evaluates every expression field with a tree into the record buffer, in position order.
  void CalculateFields(uint8_t* Record);
  // The tree of an expression field, null when it has none.
  TExpToken* ExpressionTree(const TFieldDefinition& Field) const;

  // The table's index definition in a slot: 0 primary, 1 to 30 secondary, 31 full-text. Null
  // for a position that names no slot (the physical order, or none chosen yet).
  const TIndexDefinition* GetIndexDefinition(uint8_t CurIndexPos) const;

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

  // ---- full-text parameters (data_cursor_text_params.cpp) ----
  //
  // The stop words and the space and include characters of the table's full-text index, stored
  // in a chain of raw-data pages of the index file: a word count, each word's length and text,
  // then each set's length and bytes, all as 32-bit lengths, every item whole inside one page's
  // data area. A table without a parameter page has the engine's defaults. Parameters replaced
  // here reach the index file when the cursor closes.

  // Loads them once for this cursor.
  void GetTextIndexParams();
  const std::vector<std::string>& TextStopWords();
  TCharSet TextSpaceChars();
  TCharSet TextIncludeChars();
  // No list: an empty one.
  void SetTextIndexParams(const std::vector<std::string>* StopWords, const TCharSet& SpaceChars,
                          const TCharSet& IncludeChars);
  // A damaged chain raises 8965.
  void ReadTextIndexParams();
  // Only when replaced since they were read.
  void WriteTextIndexParams();

  // ---- callbacks ----

  void SetSteppedProgressCallback(void* ClientData, pSteppedProgressCallback Callback);
  void SetLogCallback(void* ClientData, pLogCallback Callback);
  void SetProgressCallback(void* ClientData, pProgressCallback Callback);
  bool HasCallbacks() const;

  // ---- properties ----

  TDataDirectory& DataDirectory() const { return FDataDirectory; }
  TDataSession& DataSession() const;
  // The session's step between two progress reports, in percent.
  uint16_t ProgressPercent() const;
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
  void SetAlteringStructure(bool Value) {
    FAlteringStructure = Value;
    StampFieldList();
  }
  bool NoCursorChangeDetection() const { return FNoCursorChangeDetection; }
  void SetNoCursorChangeDetection(bool Value) { FNoCursorChangeDetection = Value; }
  uint8_t IndexPos() const { return FIndexPos; }
  bool IsPhysicalNavigation() const { return FIndexPos == kPhysicalOrderPos; }

  uint16_t FieldCount() const { return FFieldCount; }
  uint16_t RecordSize() const { return FRecordSize; }
  int32_t LocaleID();
  bool HasValidityChecks() const { return FHasValidityChecks; }
  bool HasDefaultValues() const { return FHasDefaultValues; }
  bool HasExpressionFields() const { return FHasExpressionFields; }
  bool HasAutoIncFields() const { return FHasAutoIncFields; }

  // The host's record object for this cursor's trigger and error events, made by the host on
  // first need; closing the cursor frees it.
  const std::shared_ptr<void>& CallbackRecordObject() const { return FCallbackRecordObject; }
  void SetCallbackRecordObject(std::shared_ptr<void> Value) {
    FCallbackRecordObject = std::move(Value);
  }

  // Open: the shared table's values; closed: the data header's.
  TDateTime LastUpdated();
  std::string Description();
  bool Encrypted();
  int32_t IndexPageSize();
  int32_t BlobBlockSize();
  uint16_t UserMajorVersion();
  uint16_t UserMinorVersion();
  int32_t LastAutoIncID();
  // The table format's version as text: "4.00" for the current format, an older table its own.
  std::string VersionNum();
  // The session's password that opens the table; empty for a table without one.
  std::string Password();
  // Open only: the counters of the shared table (0 while closed). NextRecordID and
  // NextBlobSignature advance theirs, 2,147,483,647 wrapping to 1.
  void SetLastAutoIncID(int32_t Value);
  int32_t LastRecordID() const;
  void SetLastRecordID(int32_t Value);
  int32_t NextRecordID();
  int32_t LastBlobSignature() const;
  void SetLastBlobSignature(int32_t Value);
  int32_t NextBlobSignature();
  void SetNextFreeRecordNumber(int32_t Value);
  // The stored fields, the physical record length and the slots in use of the three files.
  uint16_t PhysicalFieldCount() const;
  uint16_t PhysicalRecordSize() const;
  uint16_t BlobFieldCount() const;
  int32_t PhysicalRecordsUsed() const;
  int32_t PhysicalPagesUsed() const;
  int32_t PhysicalBlocksUsed() const;
  int64_t DataFileSize() const;
  int64_t IndexFileSize() const;
  int64_t BlobFileSize() const;
  int32_t IndexPageBufferSize() { return IndexPageSize() - kPageHeaderSize; }
  int32_t BlobBlockBufferSize() { return BlobBlockSize() - kBlockHeaderSize; }
  // 0 when closed.
  int64_t TableSize() const;

 private:
  [[noreturn]] void RaiseCursorError(uint16_t Code, TErrorNames Extra = {}) const;
  TDefinitionNames DefinitionNames() const;
  TDataHeader ClosedDataHeader();
  // The read-only flags, locale, field count and record size from the table the cursor holds.
  void TakeTableShape();
  // The cursor's state once it holds its table; any failure is the caller's to undo.
  void PrepareOpenCursor();
  void FreeFieldList();
  void ClearCallbacks();
  std::string FieldDatabaseOrigin() const;
  // The field's origin in this cursor's table; DatabaseOrigin is FieldDatabaseOrigin(), made once
  // for all the fields.
  void SetFieldOrigin(TFieldDefinition& Field, const std::string& DatabaseOrigin) const;
  // Gives the table's fields their origins, which the open leaves to the first definition handed
  // out (FReadyFieldCount).
  void FillFieldOrigins() const;
  // GetFieldDefinitionByPos past FReadyFieldCount: 9985 out of range, else the origins filled.
  const TFieldDefinition& FieldDefinitionWithOrigins(uint16_t FieldIndex) const;
  // Reads the file's header while the cursor is closed.
  TDataHeader ReadClosedDataHeader(std::string& OlderPassword);
  void RequirePassword(const TDataHeader& Header, const std::string& OlderPassword,
                       bool OlderHeader, std::string& Password);

  // Whether locks apply to this cursor at all.
  bool TakesLocks() const;
  // Refreshes when the lock reported a change or the stamps moved.
  void RefreshIf(TTableChange Change);
  // Filled by the filter layer: whether a filter that calls back into its owner is in effect.
  bool HasActiveCallbackFilter() const;

  // The evaluator's field callback of CalculateFields, and the work it does on the cursor.
  static bool CalculationFieldCallback(void* ClientData, void* RecordData, TExpToken* FieldToken);
  bool GetCalculationFieldValue(const uint8_t* Record, TExpToken& FieldToken);
  // The whole BLOB of a field that is not blank, as the token's value (cursor_blob_steps.cpp).
  void ReadCalculationBlob(const TFieldDefinition& Field, const uint8_t* Record,
                           TExpToken& FieldToken);
  // Offsets of the expression fields after the stored record, RecordSize and the buffers with
  // them; 9477 past the longest record, the cursor left as it was.
  void PlaceExpressionFields(std::span<TFieldDefinition* const> Fields);
  void CreateRecordBuffers();
  void FreeRecordBuffers();
  // After RecordSize grew with expression fields.
  void SizeRecordBuffers();

  // Steps filled by the index, positioning and range layers.
  void RebuildPrimaryIndex();
  void SelectOpeningIndex();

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

  std::unique_ptr<TRecord> FCurrentRecord;
  std::unique_ptr<TRecord> FLastRecord;
  std::unique_ptr<TRecord> FScratchRecord;
  std::unique_ptr<TPage> FCurrentPage;
  // The cache page FCurrentPage was last copied from, at which version, and the copy's version
  // then: while none of the three moved, standing on that page again needs no new copy.
  const TPage* FCurrentPageSource = nullptr;
  uint64_t FCurrentPageSourceVersion = 0;
  uint64_t FCurrentPageVersion = 0;

  // Sized once when built and never grown in place: a definition keeps its address until the
  // list is built again.
  std::vector<TFieldDefinition> FFieldDefinitions;
  // The definitions GetFieldDefinitionByPos hands out as they stand: the list's size, or 0 while
  // the origin texts of a list built from the table's fields (two strings a field, the folder's
  // path among them) are not yet filled in. They follow from the cursor's table name, its
  // database and the list's own field names, none of which changes while it is open, so they are
  // filled when a definition is first handed out (by position, number or name) and a cursor
  // opened only to read records never makes them. Never past the list's size (StampFieldList
  // holds it there); the size once a list is installed from outside (it brings its own origins)
  // or built for a result set.
  mutable size_t FReadyFieldCount = 0;
  // 9985 for a field position the cursor does not have.
  [[noreturn]] void RaiseNoFieldAt(uint16_t FieldIndex) const;
  uint64_t FFieldListStamp = 0;
  void StampFieldList();
  TFieldExpressions FFieldExpressions;
  int32_t FLocaleID = 0;
  uint16_t FFieldCount = 0;
  uint16_t FRecordSize = 0;
  bool FHasValidityChecks = false;
  bool FHasDefaultValues = false;
  bool FHasExpressionFields = false;
  bool FHasAutoIncFields = false;
  bool FCalculatingFields = false;
  std::shared_ptr<void> FCallbackRecordObject;

  // Read operations of this cursor under way, and whether it holds the table read lock.
  int32_t FReadDepth = 0;
  bool FReadLockHeld = false;

  uint8_t FCurIndexLevel = 1;
  std::array<int32_t, kMaxIndexLevels> FParentPages{};
  std::array<int32_t, kMaxIndexLevels> FIndexKeyCounters{};

  int32_t FReadAheadRecords = 1;
  int32_t FReadAheadBlocks = 0;
  // The physical walk under way (TPhysicalWalk): its bitmap, or null, and the record it reads.
  const TDataBitmap* FWalkBitmap = nullptr;
  int32_t FWalkRecordNumber = 0;
  // The slots of the visible keys a walk under filters found ahead of it on its leaf, nearest
  // first, and the last slot looked at: hints only, started again on another leaf, another
  // version of it or a turn (PrefetchVisibleAhead).
  struct TVisibleAhead {
    int32_t Page = 0;
    uint64_t Version = 0;
    int32_t Step = 0;
    int32_t Scanned = 0;
    uint32_t First = 0;
    uint32_t Count = 0;
    std::array<int32_t, 16> Slots{};
  };
  mutable TVisibleAhead FVisibleAhead;

  // Full-text parameters of the table, as read or as replaced.
  std::vector<std::string> FTextStopWords;
  TCharSet FTextSpaceChars{};
  TCharSet FTextIncludeChars{};
  bool FTextParamsDirty = false;
  bool FTextParamsRead = false;

  // ---- index keys and B-trees (index_keys.cpp, btree_search.cpp, btree_update.cpp) ----
  //
  // The cursor works on one index at a time, its current index, through a copy of that index's
  // definition (the descriptor below). Searches read the tree between a read synchronisation and
  // its release and start again from the root whenever a page fetch shows that another process
  // changed the table; insertions and deletions run under the caller's write lock and keep every
  // lower-key count exact, so that key positions and counts never need a walk of the leaves.
 public:
  // Reloads the descriptor when the position changes; touches neither range nor position.
  void SetCurrentIndex(uint8_t IndexPos);
  // The definition at IndexPos() into the descriptor, its key fields resolved; cleared at 255.
  void LoadCurrentIndex();
  // Give the definition to the table and reload the descriptor when it is the current index.
  void SetIndexDefinition(uint8_t IndexPos, const TIndexDefinition& Definition);
  void UpdateIndexDefinition(uint8_t IndexPos, const TIndexDefinition& Definition);
  const std::string& CurrentIndexName() const { return FIndexName; }
  uint16_t KeySize() const { return FKeySize; }
  bool KeyUnique() const { return FKeyUnique; }
  // 4 (a record number) in physical order, else the key size.
  uint16_t BookmarkSize() const { return FIndexPos == kPhysicalOrderPos ? 4 : FKeySize; }

  // The key of the current index for a record buffer; KeyBuffer takes KeySize() bytes.
  void GetKeyValues(const uint8_t* RecordBuffer, uint8_t* KeyBuffer) const;
  // -1, 0 or 1: Left against Right in index order over their first Length bytes.
  int CompareKeys(const uint8_t* Left, const uint8_t* Right, uint16_t Length) const;
  static int CompareIntegers(int32_t A, int32_t B) { return A < B ? -1 : (A > B ? 1 : 0); }
  // Keep the first Length bytes; the rest becomes the lowest (highest) key with that prefix.
  void PadRangeKeyLow(uint8_t* Key, uint16_t Length) const;
  void PadRangeKeyHigh(uint8_t* Key, uint16_t Length) const;
  // Whether the key of the record compares equal to Key over CompareLength bytes.
  bool CompareRecordToKey(const uint8_t* RecordBuffer, const uint8_t* Key,
                          uint16_t CompareLength) const;
  // The same for the current record.
  bool CompareCurrentRecordToKey(const uint8_t* Key, uint16_t CompareLength) const {
    return CompareRecordToKey(CurrentRecordBuffer(), Key, CompareLength);
  }

  // The root of the current index: false without a root (Restart false) or when the fetch
  // showed a change (Restart true); a root of the wrong type or without keys raises 8965.
  bool GetRootPage(TPagePin& Page, bool& Restart);
  // One page's slot for Key (see TPageSearch); Equal tells whether it holds an equal key. A page
  // without keys raises 8965.
  int32_t SearchPageFor(TPage& Page, const uint8_t* Key, uint16_t Length, TPageSearch Kind,
                        bool SoftSeek, bool& Equal) const;
  // Positions on Key (all KeySize() bytes) among the visible keys; a soft seek lands on the first
  // visible key above it, or on the last with EOF set. Whether an equal visible key was found.
  // With KeepCrack a cursor that stood before the first (after the last) record stays there
  // (cursor_find.cpp).
  bool FindKey(const uint8_t* Key, bool SoftSeek, bool KeepCrack = false);
  // A key with Key's field values (the record-ID suffix ignored) made current; the sequence
  // number is left as it was.
  bool FindExactKey(const uint8_t* Key);
  // The whole key made current with its sequence number; an empty index clears the position.
  bool FindFilterKey(const uint8_t* Key, bool& Restart);
  // Whether the whole key exists; the position is not changed.
  bool SearchKey(const uint8_t* Key);
  // Whether Key exists with RecordNumber in its leaf slot and every slot on the way down equals
  // its child's first key.
  bool VerifyKey(const uint8_t* Key, int32_t RecordNumber);
  // Whether the tree at its root PageNumber is sound: its first key is FirstKey (when given),
  // leaf record numbers lie in the data file, each level's pages are linked left and right in
  // key order, and (with key statistics) it holds ExpectedCount keys.
  bool VerifyIndexPage(int32_t PageNumber, const uint8_t* FirstKey, int64_t ExpectedCount);
  // Sets the record number of every key from slot KeyCounter of Page onward, across the
  // following leaves, up to the last key not above EndKey. Restart when a fetch showed a change.
  void ScanKeysToBitmap(TPagePin& Page, TDataBitmap& Bitmap, bool& Restart, int32_t KeyCounter,
                        const uint8_t* EndKey);
  // The key of the current slot of the cursor's copy of its leaf; null without a position.
  const uint8_t* GetCurrentKey() const;
  int32_t CurrentKeyRecordNumber() const;
  int32_t CurKeyCounter() const { return FCurKeyCounter; }
  int64_t SequenceNumber() const { return FSequenceNumber; }
  bool AtBOF() const { return FBOF; }
  bool AtEOF() const { return FEOF; }
  // Searches started again from the root since the cursor was made.
  int64_t SearchRestarts() const { return FSearchRestarts; }

  bool KeyExists(const uint8_t* Key) { return SearchKey(Key); }
  // 9729 naming the current index ("Primary" when unnamed).
  [[noreturn]] void RaiseKeyViolation() const;
  bool IndexIsUnique(uint8_t IndexPos) const;
  // A whole key with the physical record number of its record. Callers hold the write lock and
  // have checked unique indexes with KeyExists.
  void InsertKey(const uint8_t* Key, int32_t RecordNumber);
  // A key not in the index raises 8965 and changes nothing.
  void DeleteKey(const uint8_t* Key);
  void ChangeKey(const uint8_t* OldKey, const uint8_t* NewKey, int32_t RecordNumber);

 private:
  struct TDescent;
  void ClearIndexDescriptor();
  void PadRangeKey(uint8_t* Key, uint16_t Length, bool High) const;
  // The same with the lowest and highest bytes of the cursor's locale given (RangePadBytes), for
  // a caller that pads several keys.
  void PadRangeKey(uint8_t* Key, uint16_t Length, bool High, uint8_t Lowest,
                   uint8_t Highest) const;
  void RangePadBytes(uint8_t& Lowest, uint8_t& Highest) const;
  [[noreturn]] void RaiseIndexCorrupt() const;
  // A page of the current index for a search: an empty pin asks for a restart.
  TTreeStep Descend(const uint8_t* Key, uint16_t Length, TPageSearch Kind, bool SoftSeek,
                    TDescent& Result);
  // Repeats Step until it completes, inside one read synchronisation.
  template <typename TStep>
  void RepeatFromRoot(TStep Step);
  void NoteRestart();
  void ClearPosition();
  void MakeCurrent(const TPage& Leaf, int32_t Slot);
  // Per level of a tree under check, from the root down: the page met last and its right link.
  struct TTreeLevels {
    std::vector<int32_t> Last;
    std::vector<int32_t> LastRight;
  };
  bool CheckSubtree(int32_t PageNumber, const uint8_t* FirstKey, int64_t ExpectedCount,
                    int Depth, TTreeLevels& Levels);
  // Pages while the write lock is held: a fetch that asks for a restart there is damage.
  TPagePin PageForUpdate(int32_t PageNum);
  TPagePin NewPageForUpdate();
  void FreeIndexPage(TPage& Page);
  // From the root to the leaf where Key goes (ForInsert) or is (ForDelete), adding 1 to or
  // taking 1 from the count of every slot passed; the path stack records the way.
  TPagePin DescendForUpdate(int32_t Root, const uint8_t* Key, TPageSearch Kind, bool& Equal);
  void InsertIndexKey(const uint8_t* Key, int32_t RecordNumber);
  void InsertPageKey(TPagePin Page, const uint8_t* Key, int32_t Count, int32_t Number);
  void SplitPage(TPage& Old, TPage& New);
  void UpdateParentKey(const uint8_t* Key);
  void DeleteIndexKey(const uint8_t* Key);
  void DeletePageKey(TPagePin Page);
  // Takes an emptied page out of its level and frees it; the caller deletes its parent slot.
  void UnlinkPage(TPage& Page);
  void MergeIntoLeftPage(TPage& Page, TPage& Left);
  void MergeIntoRightPage(TPage& Page, TPage& Right);
  void BalanceWithLeftPage(TPage& Page, TPage& Left, TPage& Parent, int32_t Slot);
  void BalanceWithRightPage(TPage& Page, TPage& Right, TPage& Parent, int32_t Slot);

  std::string FIndexName;
  uint16_t FKeySize = 0;
  uint8_t FKeyFieldCount = 0;
  std::array<uint16_t, kMaxKeyFields> FKeyFields{};
  uint8_t FKeyCompressionType = 0;
  bool FKeyDescending = false;
  bool FKeyUnique = false;
  bool FKeyCaseInsensitive = false;
  std::array<const TFieldDefinition*, kMaxKeyFields> FKeyFieldDefinitions{};
  std::array<bool, kMaxKeyFields> FKeyDescendingFields{};
  bool FNoKeyStatistics = false;
  // GetFieldKeySize of each key field, and whether it compares through the locale.
  std::array<uint16_t, kMaxKeyFields> FKeyFieldSizes{};
  std::array<bool, kMaxKeyFields> FKeyLocaleFields{};
  // No field of the key compares through the locale or descends: its keys order as their bytes.
  bool FKeyPlainBytes = false;

  // The position in the current index: a copy of the current key's leaf, the key's slot in it
  // and its 1-based place among all keys.
  int32_t FCurKeyCounter = 0;
  int64_t FSequenceNumber = 0;
  bool FBOF = true;
  bool FEOF = true;
  int64_t FSearchRestarts = 0;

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
  // SetAutoIncFields with Increment, over the auto-increment fields listed once by AutoIncFields
  // for many records of one table definition.
  std::vector<const TFieldDefinition*> AutoIncFields() const;
  void RaiseAutoIncCounter(const uint8_t* RecordBuffer,
                           std::span<const TFieldDefinition* const> Fields);
  // Without Increment: unless SuppressRecordIDs, the buffer's record ID := the table's last + 1,
  // wrapping as above. With it: the table's last record ID rises to the buffer's, by the same
  // rule as the auto-increment value.
  void SetRecordID(uint8_t* RecordBuffer, bool Increment);
  // The MD5 digest of the physical record from byte 25; for a table with BLOB fields and for a
  // result set, BLOB slots and hidden fields are left out.
  TMD5Digest CalcRecordHash(const uint8_t* RecordBuffer) const;
  // CalcRecordHash of Count records at once: Digests[k] for Records[k].
  void CalcRecordHashes(const uint8_t* const* Records, size_t Count, TMD5Digest* Digests) const;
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

  // ---- index management (index_management.cpp, index_build.cpp, index_dump.cpp) ----
  //
  // Adding and deleting indexes need an exclusive, writable cursor outside a transaction, and
  // leave the cursor on its former index (after deleting by name or all: the primary index) at
  // the beginning. A new index is built by a walk of the records in physical order with the index
  // file copied aside first: a build that stops, or fails, copies it back and removes no record,
  // so the table keeps its former indexes whole. Records a new unique index refuses are removed
  // only once the walk has completed.
 public:
  // With no callback every loss is accepted: Continue and StopAsking keep the caller's values.
  void SetDataLostCallback(void* ClientData, pDataLostCallback Callback);
  void DoDataLost(TDataLossCause Cause, const std::string& ContextInfo, bool& Continue,
                  bool& StopAsking);
  // Whether records may be given up (a unique key refused, a record the new structure does not
  // take): that deletes them, so on a server the session needs the delete right on the cursor's
  // database. Without it the question is never asked and the operation ends with the error
  // that refused the record, leaving the table as it was.
  bool MayGiveUpRecords();
  // KeySize and KeyFieldCount are computed here. The primary index replaces the automatic one
  // (a declared one raises 9993); a secondary index goes to position IndexCount() + 1.
  void AddPrimaryIndex(TIndexDefinition NewIndexDefinition, const TIndexBuildOptions& Options);
  void AddSecondaryIndex(TIndexDefinition NewIndexDefinition, const TIndexBuildOptions& Options);
  // By name (trimmed, any letter case; 10022 when none), by position, or every index.
  void DeleteIndex(const std::string& DeleteIndexName);
  void DeleteIndexByPos(uint8_t CurIndexPos, const TIndexDeleteOptions& Options);
  void DeleteAllIndexes();
  bool IndexExists(const std::string& NewName) const;
  // The current index by position (not checked: 0 .. IndexCount() or 255) or by name ("" the
  // primary index, any letter case; 10022 when none). The range goes; the record stays current
  // when it is still visible.
  void SetIndexPos(uint8_t Value);
  void SetIndexName(const std::string& Value);
  uint8_t IndexCount() const;
  void SetIndexCount(uint8_t Value);
  bool AutoPrimaryIndex() const;
  // The pages of an index as text, CRLF line breaks; empty without a root.
  std::string DumpIndex(uint8_t IndexPosToDump);
  // Unused and used bytes of an index's pages (the buffer of a page is IndexPageBufferSize).
  TIndexSpaceStats GetIndexFreeSpaceStats(uint8_t IndexPosToCheck);
  TIndexSpaceStats GetIndexSpaceStats(uint8_t IndexPosToCheck);
  // The primary index of every record not deleted, and the record count, from the records.
  void BuildPrimaryIndex();
  // Every page of the subtree at PageNumber onto the free-page chain, children first.
  void FreeIndexPages(int32_t PageNumber);
  // A record an index build gives up: out of every index below position Count (but SkipPos, the
  // index being built) that holds its key, out of the record count and onto the free record
  // chain, its BLOBs emptied and its words out of the full-text index.
  void DeleteRecordAndKeys(int32_t RecordNumber, uint8_t Count,
                           uint8_t SkipPos = kPhysicalOrderPos);

 private:
  // Position 0 .. IndexCount() whose name equals Name trimmed, any letter case.
  bool FindIndexPos(const std::string& Name, uint8_t& Pos) const;
  // Makes Pos current with its definition read again, even when it was current already.
  void ReloadCurrentIndex(uint8_t Pos);
  void LocalAddIndex(TIndexDefinition& Definition, bool Primary,
                     const TIndexBuildOptions& Options);
  // A data-lost answer that stops the walk raises the refused key's violation.
  void BuildIndexFromRecords(uint8_t NewPos, const TIndexBuildOptions& Options);
  void FreeIndexSubtree(int32_t PageNumber, int Depth);
  void DumpIndexPage(int32_t PageNumber, int Depth, std::string& Text);
  template <typename TVisit>
  void VisitIndexPages(int32_t PageNumber, int Depth, TVisit& Visit);
  template <typename TVisit>
  TIndexSpaceStats MeasureIndex(uint8_t IndexPosToCheck, TVisit Visit);

  pDataLostCallback FDataLostCallback = nullptr;
  void* FDataLostClientData = nullptr;

  // ---- navigation, ranges and sequence numbers (cursor_navigation.cpp, cursor_positioning.cpp) --
  //
  // Moves from visible key to visible key of the current index, or in physical order from visible
  // record to visible record, that honour the range and the filters. A key's sequence number is
  // its 1-based place among all keys of the index, kept exact by the lower-key counts of the
  // internal pages, so that record numbers and counts come from the sequence numbers of the
  // current key and of the range's first and last keys, never from counting. In physical order
  // the filter bitmap marks the visible records (without filters: every slot not deleted).
 public:
  void GoToFirstKey();
  void GoToLastKey();
  // N visible keys forward (N > 0) or back; short of that, the last (first) visible key with EOF
  // (BOF) set.
  void MoveBy(int32_t N);
  // The visible record with logical number N; below the first BOF, past the last EOF.
  void GoToSequenceNumber(int32_t N);
  void CalcRangeSequenceNumbers();
  // Finds the current record's key again, or the key after it when it is gone.
  void RepositionOnKey();
  // Physical order only; N is clamped to the records in the file.
  void GoToPhysicalRecord(int32_t N);
  void ResyncPhysicalRecord();
  int32_t RecordNumber() const;
  int32_t PhysicalRecordNumber() const;
  int32_t RecordCount() const;
  int32_t TotalRecordCount() const;
  void SetTotalRecordCount(int32_t Value);
  void IncRecordCount();
  void DecRecordCount();
  int64_t BeginSequenceNumber() const { return FBeginSequenceNumber; }
  int64_t EndSequenceNumber() const { return FEndSequenceNumber; }

  // The range's limits are whole keys of the current index (KeySize() bytes), both inclusive.
  void SetRangeBegin(const uint8_t* Key);
  void SetRangeEnd(const uint8_t* Key);
  void ClearRange();
  bool RangeInEffect() const { return FRangeInEffect; }
  // Sets the range from whole keys and keeps the current record when it stays visible.
  void SetRangeKeys(const uint8_t* BeginKey, const uint8_t* EndKey);
  // Stands on the first visible record whose key matches Buffer's, or with a soft seek (and
  // always for a partial search) on the nearest one after it, never at EOF; the current record
  // goes to NewRecordBuffer when given. Whether a match was found.
  bool Find(const uint8_t* Buffer, const TFindOptions& Options, uint8_t* NewRecordBuffer);
  // A record with Buffer's key field values, whatever the range and filters (for joins).
  bool ExactFind(const uint8_t* Buffer, uint8_t* NewRecordBuffer);
  // Sets the range from record buffers (keys with KeysProvided); a limit of FieldCount fields
  // (0 < FieldCount < key fields), and every limit of a non-unique index, is filled after those
  // fields with the lowest (begin) or highest (end) values. A null buffer is the all-zero key.
  void SetRange(const TRangeLimits& Limits);
  void ResetRange();
  // Filled by the filter layer: whether filters decide what is visible.
  bool FiltersInEffect() const { return FFiltersInEffect; }

  // Record-level positioning: each stands on a visible record and loads it into CurrentRecord;
  // Direction is kDirectionNone, kDirectionForward or kDirectionBackward.
  // The first (last) visible record with BOF (EOF) set; an empty view sets both.
  void SetToBegin();
  void SetToEnd();
  // Whether RecordNumber() is Value afterwards.
  bool SetToRecordNumber(int32_t Value);
  // The current record read again; an empty record (number 0) without a position.
  void RefreshCurrentRecord(uint8_t Direction);
  // Physical record RecNumber as the current record; outside the file an empty record.
  void SetCurrentRecord(int32_t RecNumber);
  // Moves on in Direction (then back) while the current record is not visible.
  void VerifyCurrentRecord(uint8_t Direction);
  // Finds the current record again after the range, the filters, the index or the table changed.
  void RepositionCurrentRecord();
  // The range's sequence numbers, and the visible bitmap in physical order.
  void RefreshRangeAndFilters();
  // After one record was written (appended or changed) or deleted: the range's sequence numbers,
  // and in physical order the record's bit of the visible bitmap.
  void RefreshRangeAndFilterUpdate(int32_t RecordUpdated, const uint8_t* RecordBuffer,
                                   const uint8_t* OldRecordBuffer);
  void RefreshRangeAndFilterDelete(int32_t RecordDeleted, const uint8_t* RecordBuffer);
  // RefreshRangeAndFilterUpdate for records appended one after the other, where neither a range
  // bitmap nor a filter key reads their bytes: each record's bit, the count once.
  void RefreshRangeAndFilterAppends(std::span<const int32_t> RecordsAppended);
  // The callback's answer, or true (go on) without a callback.
  bool DoSteppedProgress(const std::string& Step, uint16_t PercentDone);
  bool DoProgress(uint16_t PercentDone);
  // Raises ErrorCode with ErrorMsg, naming the table and database; nothing for 0.
  void CheckError(uint16_t ErrorCode, const std::string& ErrorMsg) const;
  // Slots from KeyCounter of Page (at most Count) whose record numbers run on by one per slot in
  // Direction; a page without keys raises 8965.
  int32_t CountAdjacentRecords(TPage& Page, int32_t Count, int32_t KeyCounter,
                               uint8_t Direction) const;
  int32_t CalcPhysicalReadAhead(int32_t Count, uint8_t Direction) const;
  // BLOB block buffers that the bytes from Done to Size span; 1 when nothing is left.
  int32_t CalcBlobBlocks(int64_t Size, int64_t Done);
  int32_t ReadAheadRecords() const { return FReadAheadRecords; }
  void SetReadAheadRecords(int32_t Value) { FReadAheadRecords = std::max(1, Value); }
  int64_t TotalReadAheads() const { return FTotalReadAheads; }
  int64_t TotalSizeReadAheads() const { return FTotalSizeReadAheads; }

  // Reading (cursor_reading.cpp): results are 0, QDB_BOF, QDB_EOF or QDB_NOCURRREC, never raised;
  // at the ends the caller's buffer (RecordSize bytes) is cleared. With LockIt an edit starts: the
  // current record becomes LastRecord and is locked (pessimistic protocol), and a record that
  // another writer changed or deleted since the caller read it (its hash in RecordBuffer) raises
  // QDB_KEYORRECDELETED, the lock given back.
  uint16_t GetCurrentRecord(uint8_t* RecordBuffer, bool LockIt);
  // The current record's values as a new record (no number, ID or hash; auto-increment fields
  // empty); QDB_NOCURRREC leaves the buffer as it was. BLOB fields stay empty until BLOB buffers
  // can copy them.
  uint16_t CloneCurrentRecord(uint8_t* RecordBuffer);
  // Physical record RecNumber into RecordBuffer as a move would hand it over (expression fields
  // computed), the cursor's position untouched; false, the buffer cleared, for a deleted record
  // or a number outside the file.
  bool ReadRecord(int32_t RecNumber, uint8_t* RecordBuffer);
  // Record numbers put in the order this cursor shows its records: by number in physical order,
  // else by their keys in the current index.
  void SortInViewOrder(std::vector<int32_t>& Records);
  // A null buffer only moves.
  uint16_t GetNextRecord(uint8_t* RecordBuffer);
  uint16_t GetPriorRecord(uint8_t* RecordBuffer);

  // A test of a record's stored bytes (expression fields not worked out): true keeps it. Reads
  // names the bytes it looks at (offset and size in the record), when known: a walk brings only
  // those into the processor's cache ahead of time. The test only reads: a record is asked where
  // the cache holds it, and a read trusts the leaf and stamps it found unchanged until it loads.
  struct TRecordTest {
    std::function<bool(const uint8_t* Record)> Keeps{};
    std::span<const TRecordBytes> Reads = {};
  };
  enum class TTestedRead : uint8_t { Kept, End, Paused };
  // Moves on (forward or backward) over the visible records to the first that `Test` keeps, as
  // GetNextRecord / GetPriorRecord would one by one, in one read operation: Kept, the record
  // current and copied into RecordBuffer; End, as a move at the end; Paused, standing on the
  // last record asked, once `Limit` records were asked or the table's stamps changed (the next
  // call's operation takes the change in). A record is asked where the cache holds it while no
  // filter is in effect, and one the test turns away is not copied. `Asked` counts the records
  // the test was asked of.
  TTestedRead GetRecordKept(uint8_t* RecordBuffer, bool Forward, const TRecordTest& Test,
                            int32_t Limit, int32_t& Asked);

  // Record blocks: NumRecords rows of RecordSize bytes and as many bookmarks of BookmarkSize;
  // NumRecords is the capacity on entry and the rows filled on return, always in ascending order
  // from row 1. Rows past those filled are cleared. QDB_EOF (forward) or QDB_BOF (backward) when
  // the end came first.
  uint16_t ReadFirstRecordBlock(int32_t& NumRecords, uint8_t* RecordsBuffer,
                                uint8_t* BookmarksBuffer);
  uint16_t ReadNextRecordBlock(int32_t& NumRecords, uint8_t* RecordsBuffer,
                               uint8_t* BookmarksBuffer);
  uint16_t ReadPriorRecordBlock(int32_t& NumRecords, uint8_t* RecordsBuffer,
                                uint8_t* BookmarksBuffer);
  uint16_t ReadLastRecordBlock(int32_t& NumRecords, uint8_t* RecordsBuffer,
                               uint8_t* BookmarksBuffer);
  // From logical record ReadOffset (1 the first) onward.
  uint16_t ReadAbsoluteRecordBlock(int32_t ReadOffset, int32_t& NumRecords, uint8_t* RecordsBuffer,
                                   uint8_t* BookmarksBuffer);
  // From ReadOffset records after the bookmark's record; QDB_EOF and no rows when it is gone.
  uint16_t ReadBookmarkRecordBlock(int32_t ReadOffset, const uint8_t* BookmarkBuffer,
                                   bool ResetPosition, int32_t& NumRecords,
                                   uint8_t* RecordsBuffer, uint8_t* BookmarksBuffer);
  // Each row read again by its bookmark; byte 0 of a row is its status: 0 read, 1 gone (bytes 1-4
  // QDB_KEYORRECDELETED), 2 failed (bytes 1-4 the error code).
  void RefreshRecordBlock(int32_t NumRecords, uint8_t* RecordsBuffer, uint8_t* BookmarksBuffer);

  // Bookmarks: the record number (4 bytes) in physical order, else the current key (KeySize()
  // bytes, zeros without one).
  void GetBookmark(uint8_t* BookmarkBuffer) const;
  void ClearBookmark(uint8_t* BookmarkBuffer) const;
  // Whether the cursor stands on exactly that record; always true with NearSet.
  bool SetToBookmark(const uint8_t* BookmarkBuffer, bool NearSet, bool SuppressChangeDetection);
  int CompareBookmarks(const uint8_t* FirstBuffer, const uint8_t* SecondBuffer) const;
  // Brings a server cursor to the client's position once after it was marked unsynchronised.
  void VerifyBookmarkPosition(const uint8_t* BookmarkBuffer, bool WasBOF, bool WasEOF);
  void SetServerSynched(bool Value) { FServerSynched = Value; }
  // The record current in Source (same table); QDB_RECNOTFOUND when this cursor cannot show it.
  void SetToDataCursor(TDataCursor& Source);

 private:
  // Hints the processor to bring in the cached records of the keys a little ahead of an ordered
  // walk on the cursor's leaf; nothing is looked up beyond the cache's map, pinned or loaded.
  // Of a record 4 keys ahead every line, or the lines of `Reads` where given.
  void PrefetchWalkRecords(bool Forward, std::span<const TRecordBytes> Reads = {}) const;
  // Whether asking ahead is worth it at all: an ordered walk of a table larger than the
  // processor's caches hold.
  bool WalkPrefetchWorthwhile() const;
  // The record lines (offsets of 64-byte lines) a walk asks for ahead: those of `Reads`, or every
  // line of the record (an empty list) without them. False when they do not fit in `Lines`.
  static bool WalkPrefetchLines(std::span<const TRecordBytes> Reads, std::span<int32_t> Lines,
                                size_t& Count);
  // The hints of PrefetchWalkRecords, once it is worth it, for the lines listed.
  void PrefetchWalkLines(bool Forward, std::span<const int32_t> Lines) const;
  // The same hints for a walk under filters: the distances count the keys the filter bitmap
  // shows, found ahead along the leaf once each (FVisibleAhead).
  void PrefetchVisibleAhead(bool Forward, std::span<const int32_t> Lines) const;
  // Asks `Test` of the record the move stands on, where the cache holds it, when it is visible:
  // its number, with the answer in Keeps; 0 when that cannot be told there (the move's own path
  // reads and asks it).
  int32_t AskInPlace(const TRecordTest& Test, uint8_t Direction, bool& Keeps);
  // Whether a tested walk may take its next steps along the current leaf without checking it
  // and the stamps again: the move just found both unchanged, no range or filter is in effect
  // and the walk is by keys of an ordinary index.
  bool LeafStepsNeedNoCheck() const;
  // AskInPlace for a record such a step reached: no range or filter to verify. `Cached`, where
  // given, is the record's buffer as the cache's map gave it since the step's leaf was checked
  // (null: not held), else the map is asked; `Number`, where not 0, the number the leaf's slot
  // holds.
  int32_t AskStepped(const TRecordTest& Test, uint8_t Direction, bool& Keeps,
                     const TBuffer* const* Cached = nullptr, int32_t Number = 0);

  // A walk along the leaves: the page held, the slot in it and the slot's sequence number.
  struct TKeyWalk {
    TPagePin Page;
    int32_t Slot = 0;
    int64_t Sequence = 0;
    // The last step changed the position; a fetch showed a change of the table (or found a page
    // without keys where keys must be).
    bool Moved = false;
    bool Restart = false;
  };
  // Repeats Step from the root while it asks for a restart, inside one read synchronisation.
  template <typename TStep>
  void RepeatNavigation(TStep Step);
  bool NextKey(TKeyWalk& Walk);
  bool PriorKey(TKeyWalk& Walk);
  bool GoToNextPage(TKeyWalk& Walk);
  bool GoToPriorPage(TKeyWalk& Walk);
  // One step to the next (prior) key that the range and the filters let through.
  bool StepVisible(TKeyWalk& Walk, bool Forward);
  bool KeyInRange(const uint8_t* Key) const;
  bool KeyVisible(TKeyWalk& Walk) const;
  // From the root to a leaf, counting: to Key with the search Kind, or with no Key to the first
  // (Last false) or last key of the index. Empty pin in Walk.Page for an empty index.
  TTreeStep DescendCounted(const uint8_t* Key, TPageSearch Kind, bool Last, TKeyWalk& Walk);
  // From the root to the leaf of Key with the search Kind, not counting: Walk.Sequence means
  // nothing after it (for walks that read record numbers only).
  TTreeStep DescendTo(const uint8_t* Key, TPageSearch Kind, TKeyWalk& Walk);
  TTreeStep ScanPageForSequence(int32_t N, TKeyWalk& Walk, bool& Exact);
  template <typename TChooseSlot>
  TTreeStep DescendWith(TKeyWalk& Walk, TChooseSlot ChooseSlot);
  void StandOnPhysicalRecord(int32_t Number);
  // The bytes of the first Fields key fields.
  uint16_t KeyFieldsLength(int32_t Fields) const;
  // One limit of SetRange as a whole key.
  void BuildRangeKey(const uint8_t* Buffer, bool KeysProvided, int32_t FieldCount, bool High,
                     uint8_t* Key) const;
  bool AdjustToRange(TKeyWalk& Walk);
  TTreeStep EdgeKey(bool Last);
  TTreeStep MoveByKeys(int32_t N);
  // The steps of a move of N that are left once the cursor stands on a key again, when the slot
  // it stood on no longer holds its key.
  int32_t ResyncLeftKey(int32_t N);
  // Whether the cursor's copy of its leaf is the cached leaf as it stood when copied: neither was
  // changed since, and no change of another process was taken in (that drops every cached page,
  // and a page read again is a new version).
  bool CurrentLeafUnchanged() const;
  // A move of N that stays on the cursor's leaf, made on its copy when the leaf is unchanged:
  // false, with nothing changed, when the move needs the tree (another leaf, the end of the
  // range, no position). A move that meets the tree's first or last key stops there as the
  // tree's way does.
  bool MoveWithinLeaf(int32_t N);
  // The end of MoveWithinLeaf's move at the leaf's edge when the leaf is the tree's last (or
  // first) one: true, with the flag of the direction set, when the cursor stays where it stands.
  bool StopAtTreeEdge(bool Forward);
  TTreeStep RangeBeginSequence(int64_t& Sequence);
  TTreeStep RangeEndSequence(int64_t& Sequence);
  void MakeWalkCurrent(const TKeyWalk& Walk, bool AtBegin, bool AtEnd);
  // ClearPosition and the range and physical parts of the position.
  void ClearNavigation();
  // In physical order without filters: every slot of the data file not deleted.
  void BuildVisibleBitmap();
  void MovePhysical(int32_t N);
  uint16_t ReadRecordsForward(int32_t& NumRecords, uint8_t* RecordsBuffer,
                              uint8_t* BookmarksBuffer);
  uint16_t ReadRecordsBackward(int32_t& NumRecords, uint8_t* RecordsBuffer,
                               uint8_t* BookmarksBuffer);
  // Not deleted, in the range and passing the filters; every record in physical order.
  bool CurrentRecordVisible();
  // One key on past an invisible current record, the record then loaded.
  void StepPastInvisible(int32_t N, uint8_t Direction);

  // The range's limits, read only while a range is in effect. They stand at zero until either is
  // first set (ZeroRangeKeysOnce), not zeroed when the cursor is made: 8 KB most cursors never use.
  TKeyBuffer FBeginBuffer;
  TKeyBuffer FEndBuffer;
  bool FRangeKeysZeroed = false;
  void ZeroRangeKeysOnce();
  bool FRangeInEffect = false;
  int64_t FBeginSequenceNumber = 0;
  int64_t FEndSequenceNumber = 0;
  int32_t FFilterRecordCount = 0;
  int32_t FCurRecordNumber = 0;
  TDataBitmap FFilterBitmap;
  bool FFiltersInEffect = false;
  int64_t FTotalReadAheads = 0;
  bool FServerSynched = true;
  int64_t FTotalSizeReadAheads = 0;

  // ---- filters (filter.h, cursor_filters.cpp, cursor_filter_sets.cpp, filter_keys.cpp,
  //      filter_optimizer.cpp, filter_ranges.cpp, filter_scans.cpp, cursor_locate_filter.cpp) ----
  //
  // Up to 64 filters, each an expression over the stored fields or a callback of the caller,
  // each with a bitmap of the physical records it keeps. The visible set (FFilterBitmap) is the
  // range's bitmap AND the bitmaps of the active filters; the record count is its number of set
  // bits. Conditions an index serves become key ranges scanned into bitmaps; the rest is read
  // record by record. When few records are visible the cursor keeps their keys sorted, and key
  // navigation walks that list instead of the tree.
 public:
  static constexpr int32_t kMaxFilters = 64;
  // The filter layer's part of the cursor's state; TFilter builds its bitmaps through it.
  friend class TFilter;

  // A new filter takes a text, a ready tree (owned or only linked), or a callback.
  int32_t AddFilter(TFilterSource Source, const TFilterOptions& Options);
  // 10050 for a handle that names no filter.
  TFilter& FindFilter(int32_t FilterHandle) const;
  // Handle 0 acts on every filter. Reposition false leaves the current record unsought, for a
  // caller that moves to the first or last record, or finds a key, next.
  void DropFilter(int32_t FilterHandle, bool Reposition = true);
  void ActivateFilter(int32_t FilterHandle, bool Reposition = true);
  void DeactivateFilter(int32_t FilterHandle);
  // The constants that stand for outside values computed again from RecordBuffer, and the
  // filter's bitmap built again. Reposition false leaves the current record unsought, for a
  // caller that moves to the first or last record next.
  void ResetFilter(int32_t FilterHandle, const uint8_t* RecordBuffer, void* ClientData,
                   pEvaluateFieldCallback FieldCallback, int32_t LocaleID,
                   bool Reposition = true);
  const std::vector<std::unique_ptr<TFilter>>& Filters() const { return FFilters; }
  // Seconds the last ActivateFilter spent building bitmaps.
  double FilterExecutionTime() const { return FFilterExecutionTime; }
  // The AND combination of every filter's level; olNone without filters.
  TOptimizeLevel FilterOptimizeLevel() const;
  bool AnyFilterActive() const;
  // In physical order without an active filter the visible set is every live slot, which each
  // write keeps up to date whether or not its caller asked for a refresh.
  bool VisibleSetIsEveryLiveSlot() const { return IsPhysicalNavigation() && !AnyFilterActive(); }
  const TDataBitmap& FilterBitmap() const { return FFilterBitmap; }
  // The sorted keys of the visible records, while few are visible (FilterIndexThreshhold).
  const std::vector<std::vector<uint8_t>>& FilterKeys() const { return FFilterKeys; }

  void BuildFilterBitmap(TFilter& Filter);
  void BuildFilterBitmaps();
  void CountFilterRecords();
  void BuildFilterKeys();
  // The key list of the visible records, read from the list Visible (ascending) when given
  // rather than from the visible bitmap.
  void BuildFilterKeysOf(const std::vector<int32_t>* Visible);
  void DeleteFilterKey(const uint8_t* Key);
  // Whether record RecordNumber (its buffer given) is visible: not deleted, in the range and kept
  // by every active filter, each of which is asked; its bits are brought up to date.
  bool VerifyRangeAndFilters(int32_t RecordNumber, const uint8_t* RecordBuffer);

  // Record-by-record evaluation of a tree or a callback into Bitmap: with UpperOperator eoAND
  // only the records set in it, else every slot. Listed, when given, holds in ascending order
  // just the records set in Bitmap, which are then visited without scanning it.
  void EvaluateFilterRecords(TDataBitmap& Bitmap, const TFilterTest& Test,
                             TExpOperator UpperOperator,
                             const std::vector<int32_t>* Listed = nullptr);
  bool EvaluateFilterRecord(const uint8_t* RecordBuffer, int32_t RecordNumber,
                            const TFilterTest& Test, TDataBitmap& Bitmap);
  // The evaluator's field callback over a stored record.
  static bool GetFilterFieldValue(void* ClientData, void* RecordData, TExpToken* FieldToken);
  static bool VerifyFilterField(void* ClientData, TExpToken& FieldToken);

  // ---- the optimiser ----
  TOptimizeLevel GetExpressionOptimizeLevel(TExpToken& Token, bool CalculateCosts);
  static TOptimizeLevel EvaluateAndOptimizeLevels(TOptimizeLevel Left, TOptimizeLevel Right);
  static TOptimizeLevel EvaluateOrOptimizeLevels(TOptimizeLevel Left, TOptimizeLevel Right);
  // Moves the cheapest term of every AND chain to its front; whether the tree changed.
  bool RewriteExpression(TExpToken& Token, bool UseCosts);
  TExpToken& GetSmallestCost(TExpToken& UpperToken, TExpToken& Token, bool UseCosts);
  static TExpToken& CompareCosts(TExpToken& Left, TExpToken& Right, bool UseCosts);
  // The index with the smallest key whose first field is FieldNum made current; false (the index
  // unchanged) when there is none.
  bool ChangeToIndexForFields(uint16_t FieldNum, bool IsCaseInsensitive, bool AnyIndex);
  // How an equality on the field is found: a unique index of that field alone (one key), an
  // index led by it (the records of one key), or none. The current index is left alone.
  TFieldIndexing FieldIndexing(uint16_t FieldNum) const;
  // Keys of the current index matching the comparison of the field with the constant.
  int32_t GetOptimizationCount(TExpOperator Operator, const TExpToken& FieldToken,
                               const TExpToken* ConstantToken, int32_t PartialLength);
  // The records whose key in the current index (its first field FieldNum) compares with the
  // constant as Operator says; false, Bitmap untouched, when no key can stand for the constant.
  // Condition (the comparison itself) decides on the records of a prefix range that the locale
  // makes wider than the prefix; without it such a scan answers false.
  bool ComparisonScan(TDataBitmap& Bitmap, TExpOperator Operator, int32_t PartialLength,
                      const TExpToken* Constant, uint16_t FieldNum,
                      TExpToken* Condition = nullptr);
  bool BetweenScan(TDataBitmap& Bitmap, TExpOperator Operator, const TExpToken* Lower,
                   const TExpToken* Upper, uint16_t FieldNum);
  // The records whose key in the current index (its first field FieldNum) satisfies both
  // comparisons with their constants, in one scan; false, Bitmap untouched, when a constant is
  // NULL or no key can stand for it.
  bool RangeIntersectionScan(TDataBitmap& Bitmap, TExpOperator FirstOperator,
                             const TExpToken* First, TExpOperator SecondOperator,
                             const TExpToken* Second, uint16_t FieldNum);
  // The records of the keys of the current index inside Range; Bitmap is cleared first.
  void ScanKeyRange(const TKeyRange& Range, TDataBitmap& Bitmap);
  // The same records listed in key order, those above Limit left out.
  void CollectKeyRange(const TKeyRange& Range, int32_t Limit, std::vector<int32_t>& Records);
  // The records of the keys of the current index equal to the constant (the index's first field
  // FieldNum), above Limit left out; false, Records untouched, when no key can stand for it.
  bool EqualityRecords(const TExpToken* Constant, uint16_t FieldNum, int32_t Limit,
                       std::vector<int32_t>& Records);
  // The same for each of Values (integers, sorted, repeats allowed; the field an integer), in
  // one walk of the keys from the first value's to the last's, the records in key order.
  void IntegerEqualityRecords(std::span<const int32_t> Values, uint16_t FieldNum, int32_t Limit,
                              std::vector<int32_t>& Records);
  // The same keys counted from the key counts of the pages on the way down.
  int32_t CountKeysInRange(const TKeyRange& Range);
  // The key range of a comparison of a key field's value (ValueKey) with the current index's
  // first field.
  TKeyRange BuildRangeKeys(TExpOperator Operator, const TFieldDefinition& Field, bool KeepNulls,
                           bool IsNull, const uint8_t* ValueKey, int32_t PartialLength) const;
  void BuildLowestKey(uint8_t* Key) const;
  void BuildHighestKey(uint8_t* Key) const;
  // Clears the bits of deleted record slots.
  void ClearDeletedBits(TDataBitmap& Bitmap);

  // ---- full-text conditions of filters ----
  // The TEXTSEARCH call of a condition the full-text index answers: "TEXTSEARCH(constant IN
  // field) = TRUE" (or "<> FALSE") on an indexed field; nullptr for any other shape.
  const TExpToken* TextSearchCondition(const TExpToken& Condition) const;
  // The smallest number of keys of one of the search words (stop words dropped) in the field's
  // word keys; 0 without words or without key statistics. Makes the full-text index current.
  int32_t GetTextSearchOptimizationCount(uint16_t FieldNum, const std::string& FieldName,
                                         std::string_view SearchText);
  // The records whose field holds every search word (a word ending in "*" as a beginning), from
  // the word keys: none when only stop words are left. Condition decides on the records of a
  // beginning's range, which a locale makes wider than the beginning. Makes the full-text index
  // current.
  void TextSearchScan(TDataBitmap& Bitmap, uint16_t FieldNum, const std::string& FieldName,
                      std::string_view SearchText, TExpToken* Condition = nullptr);

 private:
  std::unique_ptr<TFilter> CreateFilter(TFilterSource& Source, const TFilterOptions& Options);
  // Keeps the filter among the cursor's (independent ones before those that start from the bitmaps
  // before them) and returns its handle.
  int32_t KeepFilter(std::unique_ptr<TFilter> Filter, bool UseExisting);
  TExpTokenPtr ParseFilterExpression(const std::string& Text);
  void VerifyFilterExpression(TExpToken& Tree);
  // Every filter freed as the cursor closes.
  void FreeFilters();
  // Filters are in effect while one is active, and always in physical order.
  void UpdateFiltersInEffect();
  // The range's sequence numbers, then Build, then the visible set combined and counted, the key
  // list built and the current record found again (unless Reposition is false), inside one read
  // operation.
  template <typename TBuild>
  void RebuildVisibleSet(TBuild Build, bool Reposition = true);
  void BuildOneFilter(TFilter& Filter, bool RangeBuilt);
  bool RangeBitmapInUse() const;
  void BuildRangeBitmap();
  // Count and key list from the filters' bitmaps; in physical order without filters, the slots
  // not deleted.
  void CombineVisibleSet();
  // The visible set made from the one active filter's seek records, touching only the bits that
  // change; false when the set is anything else (a range, several filters, no seek records).
  bool CombineSeekRecords(int32_t Used);
  // The filter part of RefreshRangeAndFilters.
  void RefreshFilters();
  // The key ranges of the search words that are no stop words; Prefix tells whether one of them
  // is a beginning. The full-text index must be current.
  std::vector<TKeyRange> TextSearchRanges(uint16_t FieldNum, const std::string& FieldName,
                                          std::string_view SearchText, bool& Prefix);
  void ClearFilterKeys();
  // The entry equal to Key (true), or where it would go.
  bool SearchFilterKeys(const uint8_t* Key, size_t& Index) const;
  void UpdateFilterKey(int32_t RecordNumber, const uint8_t* NewKey, const uint8_t* OldKey);
  void UpdateRangeAndFilterBits(int32_t RecordNumber, const uint8_t* RecordBuffer);
  // Gives up the table read lock in the middle of a long scan, and at the next call takes it
  // again, so that other processes' writes get in; a change they made empties the caches.
  void PauseReadLock();
  // Records a scan reads between two pauses (MaxReadLockCount).
  int32_t ScanPauseInterval(int32_t Records) const;
  // The key list routes of navigation.
  bool FilterKeysInUse() const;
  void FilterKeysEdge(bool Last);
  void FilterKeysMoveBy(int32_t N);
  void FilterKeysGoToSequence(int32_t N);
  // The entry of the current key (Listed), or the first above it.
  size_t CurrentFilterKeyPos(bool& Listed) const;
  bool StandOnFilterKey(size_t Pos);
  // Whether the cursor already stands on Key, a visible key: its leaf, fetched again, still holds
  // Key and the same record at the cursor's slot. Changed when the fetch found the table changed
  // by another process (the cursor has not yet taken the change in).
  enum class TKeyStanding : uint8_t { No, Yes, Changed };
  TKeyStanding StandsOnVisibleKey(const uint8_t* Key);
  bool FindFilterKeysRoute(const uint8_t* Key, bool SoftSeek);
  // The optimiser's walk, depth-bounded.
  TOptimizeLevel AnalyseToken(TExpToken& T, bool CalculateCosts, int Depth);
  TOptimizeLevel AnalyseServed(TExpToken& T, bool CalculateCosts, int Depth);
  TOptimizeLevel AnalyseAndOr(TExpToken& T, bool CalculateCosts, int Depth);
  static void SetTokenFigures(TExpToken& T, TOptimizeLevel Level, int32_t Count, int64_t Cost,
                              bool CalculateCosts);
  bool KeyServes(const TExpToken& Field, const TExpToken* Constant, TExpOperator Op);
  int64_t IndexCost(int32_t Count) const;
  TExpToken& BestTerm(TExpToken& UpperToken, TExpToken& Token, bool UseCosts, int Depth);
  bool RewriteAnd(TExpToken& T, bool UseCosts, int Depth);
  // The value key of a constant for the current index's first field; false when no key can
  // stand for it (IsNull set for a NULL).
  bool ConstantKey(const TFieldDefinition& Field, const TExpToken* Constant, uint8_t* Key,
                   bool& IsNull) const;
  // The value keys of two constants for one field; false when either has no key or is NULL.
  bool ConstantKeys(const TFieldDefinition& Field, const TExpToken* First, uint8_t* FirstKey,
                    const TExpToken* Second, uint8_t* SecondKey) const;
  void ClampToNonNull(TKeyRange& Range) const;
  TKeyRange IntersectRanges(const TKeyRange& A, const TKeyRange& B) const;
  bool KeyBeforeRange(const uint8_t* Key, const TKeyRange& Range) const;
  bool KeyAfterRange(const uint8_t* Key, const TKeyRange& Range) const;
  bool RangeIsEmpty(const TKeyRange& Range) const;
  TTreeStep RangeEdgeOrdinal(const TKeyRange& Range, bool Last, int64_t& Ordinal);
  void RepeatFilterWalk(const std::function<TTreeStep()>& Step);
  // The walk of ScanKeyRange and CollectKeyRange: Restart at each attempt, Record for every
  // record up to Limit whose key lies in the range. FromProbeLeaf: the walk may start on the leaf
  // the last such walk stopped on instead of descending from the root, and keeps the leaf it
  // stops on for the next.
  void WalkKeyRange(const TKeyRange& Range, int32_t Limit, const std::function<void()>& Restart,
                    const std::function<void(int32_t)>& Record, bool FromProbeLeaf = false);
  // The same handing each record's key over too.
  void WalkRangeKeys(const TKeyRange& Range, int32_t Limit, const std::function<void()>& Restart,
                     const std::function<void(const uint8_t* Key, int32_t Record)>& Record,
                     bool FromProbeLeaf = false);
  // The leaf a probe's walk last stopped on: a join probes its target once per outer row, often
  // in rising key order, so the next probe's first key is mostly on that leaf or the next. The
  // leaf serves while its buffer holds the same version of it (its bytes unchanged since: no
  // write of this process touched it, and a change of another process seen since made the
  // cache read it again) and its index file's update stamp is the same. Only a leaf below a
  // root is kept: a tree of one page has no descent to save.
  struct TProbeLeaf {
    int32_t Page = 0;
    const TPage* Buffer = nullptr;
    uint64_t Version = 0;
    const TIndexFile* File = nullptr;
    int32_t Stamp = 0;
    uint8_t IndexPos = 0;
    // Its first key, then its last, each of the index's key size.
    std::vector<uint8_t> Keys;
  };
  enum class TLeafStart : uint8_t { Started, Unusable, Restart };
  // Stands Walk on the first key at or above Key from the kept leaf, when the leaf still serves
  // and that key lies on it or is the first of the leaf to its right.
  TLeafStart StartAtProbeLeaf(const uint8_t* Key, TKeyWalk& Walk);
  void KeepProbeLeaf(const TKeyWalk& Walk);
  TProbeLeaf FProbeLeaf;

  std::unique_ptr<TExpressionParser> FFilterExpressionParser;
  std::unique_ptr<TExpressionVerifier> FFilterExpressionVerifier;
  // The bitmap of a dropped filter whose set bits were just the records listed beside it, kept
  // for the next filter built from its keys (TFilter): a statement run again drops and adds its
  // filters, and the table-sized bitmap is then neither freed nor cleared word by word. Declared
  // before the filters, which hand it over as they go.
  TDataBitmap FSpareFilterBitmap;
  std::vector<int32_t> FSpareFilterRecords;
  THandleObjects FFilterHandles{kMaxFilters, false};
  std::vector<std::unique_ptr<TFilter>> FFilters;
  TDataBitmap FRangeBitmap;
  std::vector<std::vector<uint8_t>> FFilterKeys;
  int32_t FFilterKeyIndexPos = -1;
  size_t FFilterKeyPos = 0;
  double FFilterExecutionTime = 0;
  // Bitmaps are being built: a refresh the reads set off meanwhile leaves them alone.
  bool FBuildingFilters = false;
  // The records CombineSeekRecords set in the visible bitmap, cleared at the next one; listed
  // while the last count came from them.
  std::vector<int32_t> FVisibleSeekRecords;
  bool FVisibleSeekListed = false;
  // ---- record writes (record_append.cpp, record_modify.cpp, record_delete.cpp,
  //      record_write_shared.cpp, cursor_block_writes.cpp) ----
  //
  // Each write runs as one attempt of RunRecordWrite (record_write_steps.h): the before-trigger,
  // the table's write lock and the record's lock (record_write_scope.h), the checks, then the
  // record, its keys in every index, the counters and the flush, then the after-trigger. Every
  // check comes before the first change, so a refused write leaves the files as they were. On
  // every path the write ends by making its former index current again (with RefreshFilter also
  // taking the record into the range and filters and finding the current record again), then
  // giving back the record lock, then the table's. A read-only cursor raises 11013.
 public:
  struct TAppendOptions {
    // Range and filters take in the new record, and the cursor finds its record again.
    bool RefreshFilter = false;
    // Computes the record's hash; otherwise the caller's hash bytes are kept (copies, streams).
    bool SetRecordHash = false;
    // The caller guarantees unique keys (bulk copies).
    bool SkipKeyChecks = false;
    // Blank auto-increment fields stay blank.
    bool SkipAutoInc = false;
    // Bytes 1-4 of the caller's buffer are kept in the record (else 0).
    bool CopyRecordNo = false;
  };
  struct TModifyOptions {
    // Gives back the lock of a pessimistic edit after the write.
    bool UnlockIt = false;
    bool RefreshFilter = false;
    bool SkipKeyChecks = false;
  };

  // Inserts RecordBuffer (RecordSize bytes) as a new record, which becomes current; its record
  // number goes into bytes 1-4 of RecordBuffer.
  void AppendRecord(uint8_t* RecordBuffer, const TAppendOptions& Options);
  // Replaces the current record by RecordBuffer. Under the optimistic protocol the record is
  // locked only for the write, and a record another writer changed since the edit started
  // (GetCurrentRecord with LockIt) raises 8708.
  void ModifyRecord(uint8_t* RecordBuffer, const TModifyOptions& Options);
  // Abandons an edit: its pessimistic lock goes back and LastRecord is cleared.
  void CancelRecord();
  // Deletes the current record; RecordBuffer's hash bytes must be those of the record as the
  // caller read it (8708 otherwise). No current record raises 8709. The record lock is given
  // back on every path.
  void DeleteRecord(uint8_t* RecordBuffer, bool RefreshFilter);

  // Block writes from parameters and bookmarks; they never raise. Byte 0 of a row is its status:
  // 0 written, 1 gone or deleted (bytes 1-4 8708 when the bookmark found nothing), 2 failed
  // (bytes 1-4 the engine code, 11047 for a failure without one). The parameter buffer holds one
  // entry per cursor field in position order: a flag byte (0 null) and DataSize value bytes, or
  // 9 bytes for a BLOB field (flag, data size, the ParamDataHandles handle of the data), whose
  // data replaces the BLOB's value; the BLOBs opened on RecordBuffer are freed again.
  void AddRecordBlock(int32_t& RecordsAdded, const uint8_t* ParamRecordBuffer,
                      uint8_t* RecordBuffer, uint8_t* BookmarkBuffer);
  void UpdateRecordBlock(int32_t& RecordsUpdated, const uint8_t* ParamRecordBuffer,
                         uint8_t* RecordBuffer, uint8_t* BookmarkBuffer);
  void DeleteRecordBlock(int32_t NumRecords, int32_t& RecordsDeleted, uint8_t* RecordsBuffer,
                         uint8_t* BookmarksBuffer);

 private:
  // A run of appends to a table the writer holds alone (append_run.h).
  friend class TAppendRun;
  void AppendAttempt(uint8_t* RecordBuffer, const TAppendOptions& Options);
  void ModifyAttempt(uint8_t* RecordBuffer, const TModifyOptions& Options);
  void DeleteAttempt(uint8_t* RecordBuffer, bool RefreshFilter);
  void ClearLastRecord();
  // The record slot at the head of the free chain, or record Number's slot, under the write lock.
  // WrittenWhole: the caller copies a whole record over the slot before anything reads it.
  TRecordPin SlotForAppend(bool WrittenWhole = false);
  TRecordPin SlotForWrite(int32_t Number);
  // 9729 for the first unique index (positions 0 .. IndexCount) that already holds Record's key;
  // with OldRecord, only indexes where the key differs from OldRecord's are looked at.
  void CheckUniqueKeys(const uint8_t* Record, const uint8_t* OldRecord);
  // 8965 for the first index that lacks Record's key; with NewRecord, only indexes where the key
  // differs from NewRecord's (those the write will change) are looked at.
  void RequireRecordKeys(const uint8_t* Record, const uint8_t* NewRecord);
  void InsertRecordKeys(const uint8_t* Record, int32_t Number);
  // Fills the current index, which holds no key yet, with Order.size() keys in key order: key k
  // is at Keys + Order[k] * KeySize with record number Numbers[Order[k]] (btree_fill.cpp).
  void FillEmptyIndex(const uint8_t* Keys, const int32_t* Numbers,
                      std::span<const uint32_t> Order);
  // Whether any index changed.
  bool ChangeRecordKeys(const uint8_t* Record, const uint8_t* OldRecord, int32_t Number);
  void DeleteRecordKeys(const uint8_t* Record);
  // The BLOB steps after the record's keys: new signatures, the changed BLOBs written, their
  // final block numbers into Image, the engine's buffers freed. Whether the BLOB header changed.
  bool WriteRecordBlobs(uint8_t* Image);
  // The BLOBs the triggers opened on LastRecord go back.
  void ReleaseTriggerBlobs();
  // The scratch record, as written, becomes the current record.
  void TakeWrittenRecord(int32_t Number);
  // The written record becomes the current record: its stored bytes from Image, the calculated
  // fields' bytes past them from Row (and then calculated anew).
  void TakeWrittenRecord(int32_t Number, const uint8_t* Image, const uint8_t* Row);
  // The values the append assigned (auto-increment fields) from the written current record into
  // RecordBuffer, so that an added row comes back as stored.
  void CopyAssignedValues(uint8_t* RecordBuffer) const;
  // The parameter entries into RecordBuffer's fields.
  void ApplyParamRecord(const uint8_t* ParamRecordBuffer, uint8_t* RecordBuffer);

  // ---- find, locate and index matching (cursor_find.cpp, cursor_locate.cpp) ----
  //
  // Lookups by the values of fields: through the current index, through another index that
  // serves those fields (the cursor comes back to its own index on every path), or without one
  // through a temporary filter (filter layer).
 public:
  using TKeyFields = std::array<uint16_t, kMaxKeyFields>;
  // The fields a record is looked up by, in key order.
  struct TFieldsLookup {
    uint16_t NumberOfFields = 0;
    TKeyFields Fields{};
    bool IsCaseInsensitive = false;
    // Locate only: the leading characters of the last field's text that must match; 0 the whole
    // value.
    int32_t LastPartialLength = 0;
  };
  // How closely a second index definition must follow a first one (CompareIndexDefinitions).
  struct TIndexMatch {
    // The second may have further key fields after the first's.
    bool PartialFieldsMatch = false;
    // The descending flags of the index and of each field must agree.
    bool DescendingFieldsMatch = false;
  };
  // For the SQL engine: with 0 < SearchFieldCount < key fields, whether the cursor stands on a
  // key not above Buffer's over those fields after a soft search; otherwise whether the whole key
  // was found. Never ends at EOF; the current record is loaded.
  bool CompareFind(const uint8_t* Buffer, int32_t SearchFieldCount);
  // Stands on the first visible record with RecordBuffer's values in the fields, in the current
  // index's order; copies it into NewRecordBuffer when given. Whether one was found.
  bool Locate(const TFieldsLookup& Lookup, const uint8_t* RecordBuffer, uint8_t* NewRecordBuffer);
  // The first index position (0 .. IndexCount()) whose leading key fields are the fields, with
  // the letter case rule asked when one of them is a text.
  bool IndexAvailableForFields(const TFieldsLookup& Lookup, bool MatchDescending,
                               uint8_t& AvailableIndexPos) const;
  // Whether the second index serves the first (field numbers, case rule, order).
  bool CompareIndexDefinitions(const TIndexDefinition& First, const TIndexDefinition& Second,
                               const TIndexMatch& Match) const;
  // The range limits already stored (SetRangeBegin, SetRangeEnd) take effect.
  void ActivateRange() {
    ZeroRangeKeysOnce();
    FRangeInEffect = true;
  }

 private:
  // Steps 1 to 5 of Find: builds the search key and its compare length, searches, loads and
  // verifies the current record (never at EOF). Whether the search found a match.
  bool SearchForFind(const uint8_t* Buffer, const TFindOptions& Options, TKeyBuffer& Key,
                     uint16_t& CompareLength);
  // The B-tree part of FindKey (btree_search.cpp).
  bool SeekKey(const uint8_t* Key, bool SoftSeek);
  // On to the next visible key; without one back to the nearest visible key, AtEnd set. False
  // when there is none either, or when the walk must restart (cursor_navigation.cpp).
  bool StepOnOrBack(TKeyWalk& Walk, bool& AtEnd);
  void KeepCrackAfterFind(bool WasBOF, bool WasEOF);
  bool LocateThroughIndex(uint8_t IndexPos, const TFieldsLookup& Lookup,
                          const uint8_t* RecordBuffer, uint8_t* NewRecordBuffer);
  // Without an index: an AND chain of equalities over the fields made a passing filter; the
  // cursor stands on the first record found (copied to NewRecordBuffer when given), or returns
  // to where it stood (cursor_locate_filter.cpp).
  bool LocateThroughFilter(const TFieldsLookup& Lookup, const uint8_t* RecordBuffer,
                           uint8_t* NewRecordBuffer);
  TExpTokenPtr LocateCondition(const TFieldsLookup& Lookup, const uint8_t* RecordBuffer) const;

  // ---- BLOB buffers (blob_buffer.h, cursor_blobs.cpp, cursor_blob_chains.cpp,
  //      cursor_blob_steps.cpp) and the full-text index (text_index.cpp, text_search.cpp) ----
  //
  // A BLOB is opened into a TBlobBuffer of the cursor's handle table; the record buffer's field
  // then holds the negated handle until the last use is freed, when the chain's first block
  // number returns. FieldNum is a cursor field, or a stored field with UsePhysicalFields. Reads
  // and writes of an open BLOB need its handle in the field (10030 otherwise). The record writer
  // calls the steps below in its order; a deleted or shrunk BLOB keeps its chain on the record
  // slot for the next record there. The full-text index (slot 31) keys every word of the indexed
  // string and memo fields that is not a stop word, one key per field, word and record.
 public:
  // The BLOB's size. A BLOB open already in this record buffer only counts a use (a caller's
  // read-write open takes over one the engine opened for itself without one); a chain another
  // session rewrote meanwhile is reloaded once through the record as it now stands (8708 when
  // that record is gone). A failure leaves no buffer behind.
  int32_t OpenBlob(uint16_t FieldNum, uint8_t* RecordBuffer, TBlobOpenMode Mode,
                   const TBlobAccess& Access = {});
  // One use fewer; at the last the chain's block number returns to the field, whose presence
  // byte stays as it is.
  void FreeBlob(uint16_t FieldNum, uint8_t* RecordBuffer, const TBlobAccess& Access = {});
  // The bytes copied: all asked for, what is left after Offset, or none from the end on.
  int32_t GetBlob(uint16_t FieldNum, const uint8_t* RecordBuffer, int32_t Offset, void* Buffer,
                  int32_t ReadBytes, bool UsePhysicalFields = false);
  // Only in read-write mode (else nothing happens); a gap past the end is zero-filled. An offset
  // or count below 0, or an end past 2,147,483,647 bytes, raises 9998.
  void PutBlob(uint16_t FieldNum, uint8_t* RecordBuffer, int32_t Offset, const void* Buffer,
               int32_t WriteBytes, bool UsePhysicalFields = false);
  // Only in read-write mode; a size of 0 makes the field blank.
  void TruncateBlob(uint16_t FieldNum, uint8_t* RecordBuffer, int32_t NewBytes,
                    bool UsePhysicalFields = false);
  int32_t GetBlobSize(uint16_t FieldNum, const uint8_t* RecordBuffer,
                      bool UsePhysicalFields = false);
  bool ValidBlobHandle(uint16_t FieldNum, const uint8_t* RecordBuffer,
                       bool UsePhysicalFields = false) const;
  // Null when no buffer has that handle.
  TBlobBuffer* FindBlobBuffer(int32_t Handle) const;
  int32_t OpenBlobCount() const;
  // Frees the open BLOBs of the cursor's fields in the record buffer that are clean or the
  // engine's own; a caller's changed BLOB stays open.
  void CancelAllBlobs(uint8_t* RecordBuffer);
  // Opens every BLOB of the record buffer as a private copy, never written back.
  void CreateBlobCopies(uint8_t* RecordBuffer, bool UsePhysicalFields);

  // The record writer's steps. CopyBlobBlocks copies every BLOB slot's value and signature (a
  // copied handle leaves the field blank). UpdateBlobBlocks writes the block number of each open
  // buffer of the record (changed, just written, or named by its handle in the record) into its
  // field, or with ReuseBlockNumbers lets such a buffer without a chain take the one its field
  // holds. UpdateBlobSignatures gives each changed buffer the table's next signature.
  // WriteBlobBuffers writes the changed buffers back (all of one record, else 8963) and answers
  // whether any was written. FreeAllBlobs frees every buffer with ForceFree, else the engine's
  // own. ReleaseBlobHandles gives back one use of each open BLOB of the record buffer.
  // DeleteAllBlobs truncates every BLOB of the record to nothing.
  void CopyBlobBlocks(const uint8_t* SourceRecordBuffer, uint8_t* DestRecordBuffer,
                      bool UsePhysicalFields);
  // Before an append: each BLOB the new record holds open on a stored record's chain (a copy of
  // that record with its BLOB opened) leaves that chain and is written as the new record's own,
  // so that no two records share a chain. Every buffer the record holds is numbered Number.
  void DetachBlobChains(uint8_t* RecordBuffer, int32_t Number);
  // Before a change: a BLOB the record buffer does not hold open but names by a chain or
  // signature other than the stored record's is a reference read before another writer changed
  // only that BLOB (which leaves the record hash as it was); it takes the stored field whole.
  void KeepStoredBlobs(const uint8_t* StoredRecordBuffer, uint8_t* RecordBuffer);
  void UpdateBlobBlocks(uint8_t* RecordBuffer, bool ReuseBlockNumbers, bool UsePhysicalFields);
  void UpdateBlobSignatures(uint8_t* RecordBuffer, bool UsePhysicalFields);
  bool WriteBlobBuffers();
  void FreeAllBlobs(bool ForceFree, bool NoRemoteCall);
  void ReleaseBlobHandles(uint8_t* RecordBuffer, bool UsePhysicalFields);
  void DeleteAllBlobs(uint8_t* RecordBuffer);
  // The deletion's steps in its order, for a record of the table: every BLOB emptied on its chain
  // (which stays with the record slot), the record's words out of the full-text index, the final
  // block numbers in the record and the engine's buffers freed (also when a step fails). Whether
  // the BLOB file changed.
  bool DeleteRecordBlobsAndWords(uint8_t* RecordBuffer);

  // The full-text steps of the record writer, each working on index position 31 and giving the
  // cursor back the index it stood on: a memo's words come from the cursor's changed BLOB buffers
  // of that field, its old words from the value the buffer had when it was opened or last written.
  void AddTextIndexWords(const uint8_t* Record);
  // Whether any key was deleted or inserted.
  bool UpdateTextIndexWords(const uint8_t* NewRecord, const uint8_t* OldRecord);
  void DeleteTextIndexWords(const uint8_t* Record);
  // Every word of a record read from the table, memos opened from their chains.
  void RebuildTextIndexWords(const uint8_t* Record);
  // Whether every word of the record has its key for the record. The cursor is left on position
  // 31 (a verification walk chooses its index for each record itself).
  bool VerifyTextIndexWords(const uint8_t* Record);
  bool IsTextIndexField(uint16_t FieldNum) const;
  // The words of Text with the table's space and include characters.
  void BuildTextWordList(const std::string& FieldName, std::string_view Text,
                         const TWordListOptions& Options, TLocaleStringList& List);

  // TEXTSEARCH and TEXTOCCURS on one value: every search word that is not a stop word (a word
  // ending in "*" as a beginning) must be among the value's words; the count adds how often
  // each search word occurs. The value passes the host's text filter, the search text does not.
  bool TextSearch(uint16_t fieldNumber, const std::string& fieldName, std::string_view search,
                  std::string_view text) override;
  int32_t TextOccurs(uint16_t fieldNumber, const std::string& fieldName, std::string_view search,
                     std::string_view text) override;
  int32_t GetLastAutoIncID() override { return LastAutoIncID(); }
  std::string SourceTableName() const override { return FTableName; }

 private:
  // A cursor field, or a stored field (9985 when none).
  const TFieldDefinition& RecordFieldDefinition(uint16_t FieldNum, bool UsePhysicalFields) const;
  // The same, and 10753 for a field that is not a BLOB.
  const TFieldDefinition& BlobFieldDefinition(uint16_t FieldNum, bool UsePhysicalFields) const;
  // The field of the record buffer (cursor or stored) that holds the buffer's BLOB.
  const TFieldDefinition& BlobSlotOf(const TBlobBuffer& Buffer, bool UsePhysicalFields) const;
  // The buffer whose handle the field holds; 10030 when there is none.
  TBlobBuffer& OpenBlobBuffer(const TFieldDefinition& Field, const uint8_t* RecordBuffer) const;
  TBlobBuffer& OpenBlobField(const TFieldDefinition& Field, uint8_t* RecordBuffer,
                             TBlobOpenMode Mode, const TBlobAccess& Access);
  // After a change of its value: -handle into the field, expression fields computed again.
  void StoreBlobHandle(uint16_t FieldNum, uint8_t* RecordBuffer, const TBlobBuffer& Buffer,
                       bool UsePhysicalFields);
  // One use given back; at the last the chain's block number and signature return to the field
  // and the buffer is freed. Whether the buffer is still open.
  bool ReleaseBlobUse(TBlobBuffer& Buffer, const TFieldDefinition& Field, uint8_t* RecordBuffer);
  // False when the chain changed under the cursor (another signature, a fetch interrupted).
  bool LoadBlobBuffer(TBlobBuffer& Buffer);
  void WriteBlobBuffer(TBlobBuffer& Buffer);
  // A block of a chain under the write lock: a next link outside the file, a block met twice or
  // a fetch interrupted by another writer are damage (8963).
  TBlockPin GetChainBlock(int32_t BlockNum, int32_t ReadAheadCount);
  std::vector<TBlobBuffer*> BlobBuffers() const;

  // The indexed string and memo fields (stored definitions).
  std::vector<const TFieldDefinition*> TextIndexFields() const;
  void TextStopWordList(TLocaleStringList& List);
  // The words of a field's value: after the host's text filter, no partial words.
  void ValueWords(const std::string& FieldName, std::string_view Text,
                  const TWordListOptions& Options, TLocaleStringList& List);
  void BuildWordKey(const TFieldDefinition& Field, const std::string& Word, int32_t RecordID,
                    uint8_t* Key) const;
  // Inserts (deletes) the keys of the words that are not stop words and are absent (present);
  // the keys changed.
  int32_t InsertWordKeys(const TFieldDefinition& Field, const TLocaleStringList& Words,
                         const TLocaleStringList& StopWords, int32_t RecordID,
                         int32_t RecordNumber);
  int32_t DeleteWordKeys(const TFieldDefinition& Field, const TLocaleStringList& Words,
                         int32_t RecordID);
  // The dirty buffers of an indexed memo field.
  std::vector<TBlobBuffer*> TextFieldBuffers(const TFieldDefinition& Field) const;
  // A string field's text up to its terminator; "" when blank.
  static std::string_view StringFieldText(const TFieldDefinition& Field, const uint8_t* Record);
  // The whole value of a memo of a record read from the table, opened and freed again.
  std::string StoredMemoText(const TFieldDefinition& Field, const uint8_t* Record);
  // Where a memo's text comes from: the cursor's changed buffers of the field (their value or the
  // value they had when opened or last written), or the record's chain.
  enum class TMemoSource : uint8_t { Changed, Old, Stored };
  using TIndexedTextVisit = std::function<void(const TFieldDefinition&, std::string_view)>;
  // Each text of an indexed field of the record: a string that is not blank, a memo's texts.
  void VisitIndexedTexts(const uint8_t* Record, TMemoSource Source, const TIndexedTextVisit& Visit);
  // The keys of the words of every text of the record that are not stop words.
  void InsertIndexedWords(const uint8_t* Record, TMemoSource Source);

  THandleObjects FBlobBuffers{kMaxBlobBuffers, false};

  // ---- verify, repair and upgrade of whole tables (table_repair.cpp, blob_chain_check.cpp,
  //      table_upgrade.cpp, older_table_files.h) ----
  //
  // RepairTable opens the closed table exclusively with the header checks off, walks the headers,
  // every record with its ID, hash, auto-increment values and BLOB chains, every index and the
  // counters, and logs each fault as one line of fixed text; a repair mends what it finds, a
  // verification writes nothing. UpgradeTable converts a closed table of format versions 0 to 5
  // to the current format and then repairs it, which fills its indexes.
 public:
  struct TRepairOptions {
    bool VerifyOnly = false;
    // A BLOB whose first block carries another signature is taken, its signature rewritten.
    bool FixBlobSignatures = false;
    // Only for a server: whether progress and log lines go back to the client.
    bool SendProgress = false;
    bool SendLog = false;
    bool ForceIndexRebuild = false;
    // Every deleted record live again; this writes, so it always repairs and rebuilds the
    // indexes and the free record chain.
    bool RecoverDeletedRecords = false;
  };
  // True when no fault was found. The cursor ends closed on every path.
  bool RepairTable(const TRepairOptions& Options);
  // One BLOB of physical record PhysicalRecordNumber: its chain from FirstBlock (which a repair
  // may set to 0) checked, and in a repair mended. False when a fault was found.
  struct TBlobChainCheck {
    bool VerifyOnly = false;
    bool FixBlobSignatures = false;
    int32_t RecordID = 0;
    int32_t PhysicalRecordNumber = 0;
    int32_t Signature = 0;
    // The blocks a chain may reach: those both the header counts and the file holds.
    int32_t BlocksHeld = 0;
    // The field's compression level: a value stored compressed must decompress.
    uint8_t Compression = 0;
  };
  bool VerifyBlobChain(const TBlobChainCheck& Check, int32_t& FirstBlock);
  // Binary search of the record IDs met so far; Index is where the ID is or would go.
  bool FindRecordID(int32_t RecordID, size_t& Index) const;
  // Bytes of BLOB blocks the values of the open table take, and the free blocks.
  int64_t GetBlobSpaceUsed();
  // The cursor must be closed, exclusive and writable. The log and stepped-progress callbacks
  // are removed once the upgrade has completed.
  void UpgradeTable(bool SendProgress, bool SendLog);
  // An older default, minimum or maximum text of a field of DataType in its current form; the
  // engine's format settings must be the table locale's (UpgradeTable switches them).
  static std::string ConvertOldValueText(const std::string& Text, uint8_t DataType);
  // The record hash of a converted record: the MD5 digest of its field area with BLOB slots and
  // hidden fields zero.
  static TMD5Digest CalcUpgradeRecordHash(const uint8_t* Record,
                                          std::span<const TFieldDefinition> Fields,
                                          uint16_t RecordLength);

 private:
  // The steps of one upgrade (table_upgrade.cpp).
  friend class TTableUpgrade;
  struct TRepairWalk;
  // After the header check: the cursor's record size and fields as the data file's header now
  // has them (a repair may have changed the record length and the offsets), the records cached
  // under the old layout dropped, and whether every field lies inside the record.
  bool TakeCheckedLayout();
  void RepairRecord(TRepairWalk& Walk, int32_t Number);
  void CheckRecordBlobs(TRepairWalk& Walk, TRecord& Record, uint8_t* Image);
  // After the records' BLOB chains: the chain of free BLOB blocks.
  void CheckFreeBlocks(TRepairWalk& Walk);
  void CheckIndexTrees(TRepairWalk& Walk);
  void RebuildIndexes(TRepairWalk& Walk);
  void CheckTableCounters(TRepairWalk& Walk);

  // The record IDs met by the walk, ascending, and the BLOB blocks already on a chain.
  std::vector<int32_t> FRecordIDList;
  TDataBitmap FBlockOffsetBitmap;

  // ---- table maintenance: optimise, copy and alter (table_optimize.cpp, table_copy.cpp,
  //      table_alter.cpp, table_alter_checks.cpp; the file swap in table_file_swap.h) ----
  //
  // Each rewrites a table record by record into a work table and swaps it in last, so that a
  // failure leaves the source as it was (the partly written work table stays in its folder).
  // Work tables go to the in-memory database for an in-memory table, else to the table's own
  // folder when the engine's TempTablesInDataDirectory is set, else to the session's private
  // folder. Progress goes to the progress callback at every session step and 100 at the end.
 public:
  struct TCopyTableOptions {
    // The indexes whose key fields the copy keeps; without them only the record-ID primary index.
    bool CopyIndexes = true;
    // Whether a server passes progress back to a remote client.
    bool SendProgress = false;
    // Without it the table is made empty.
    bool CopyData = true;
  };
  struct TAlterOptions {
    bool SuppressBackups = false;
    // Whether a server passes progress and data-lost questions back to a remote client.
    bool SendProgress = false;
    bool SendDataLost = false;
  };

  // The table's files renamed to the backup extensions in their folder (older backups go first).
  void InternalBackupTable();
  // The cursor's (work) table's files brought in under ActualTableName in ActualDataDirectory.
  void InternalRestoreTable(TDataDirectory& ActualDataDirectory,
                            const std::string& ActualTableName);
  // Rewrites the closed table in the order of the index named (10022 when none); the records
  // written. The former files stay under the backup extensions unless SuppressBackups.
  int32_t OptimizeTable(const std::string& OptimizeIndexName, bool SuppressBackups,
                        bool SendProgress);
  // The visible records, in the cursor's order, into a new table (an existing one is replaced)
  // of NewDataDirectoryName ("" the cursor's own database, "Memory" the in-memory one). A closed
  // cursor is opened for the copy and closed again.
  void CopyTable(const std::string& NewDataDirectoryName, const std::string& NewTableName,
                 const TCopyTableOptions& Options);
  // New settings and definitions for the closed table: a header update when only names,
  // descriptions or settings kept in the header change, an index rebuild when only indexes or the
  // full-text parameters change, else a restructure through a work table. Settings.LastAutoIncID
  // -1 keeps the counter; OverwriteExisting and LeaveOpen are not used.
  void AlterTable(const TNewTableSettings& Settings, const TAlterOptions& Options,
                  std::span<const TFieldDefinition> FieldDefinitions, uint8_t NumberOfIndexes,
                  const TIndexDefinitionSlots& IndexDefinitions);
  bool FieldDefinitionChanged(const TFieldDefinition& OldField,
                              const TFieldDefinition& NewField) const;
  // 9985 when a key field of NewIndex names no field of NewFields.
  bool IndexDefinitionChanged(const TIndexDefinition& StoredIndex, const TIndexDefinition& NewIndex,
                              std::span<const TFieldDefinition> NewFields) const;
  // In the work table of a restructure: index key fields from field numbers to positions, then
  // every field's number its position.
  void RenumberAlteredDefinitions();
  void MapIndexFieldNumbers(TIndexDefinition& Definition) const;
  // The settings written into the open table's data header.
  void UpdateDataHeader(int32_t NewLocaleID, uint16_t NewUserMajorVersion, int32_t NewLastAutoIncID,
                        int32_t NewBlobBlockSize, int32_t NewIndexPageSize,
                        const std::string& NewDescription, const std::string& NewPassword,
                        bool NewEncrypted, uint16_t NewUserMinorVersion);

 private:
  struct TAlterState;
  using TIndexSlotSet = std::array<bool, kIndexSlotCount>;
  // DeleteRecordAndKeys leaving out every index of Skip (those an index rebuild made anew, which
  // never took the record's keys and may hold an equal key of another record).
  void DeleteRecordAndKeysSkipping(int32_t RecordNumber, uint8_t Count, const TIndexSlotSet& Skip);
  // An index's pages freed and its root cleared, whatever index it is.
  void EmptyIndexSlot(uint8_t Pos);
  bool RestructureTable(TAlterState& State);
  bool RebuildAlteredIndexes(TAlterState& State);
  bool CopyAlteredRecord(TAlterState& State, TDataCursor& Work, uint8_t* WorkBuffer);
  void UpdateAlteredHeader(TAlterState& State);
  bool AskDataLost(TAlterState& State, TDataLossCause Cause, const std::string& Context);
  // AskDataLost for a record the error being handled refused: the whole record would go.
  bool AskRecordLost(TAlterState& State, TDataLossCause Cause, const std::string& Context);

  // Delimited-text import and export (text_import.cpp, text_export.cpp).
 public:
  // Appends one record a line of the file; the records appended. Records appended before an
  // error stay, and the cursor is refreshed on every exit.
  int32_t ImportTable(const std::string& FileToImport, TTextFieldList& FieldDefinitions,
                      const TTextTransferFormat& Format);
  // Writes the visible records in the cursor's order, one a line; the records written.
  int32_t ExportTable(const std::string& ExportToFile, const TTextFieldList& FieldDefinitions,
                      const TTextTransferFormat& Format);

 private:
  // The value of a column of Record as its export text, quoted for a string field.
  std::string ExportValueText(const TFieldDefinition& Field, const uint8_t* Record,
                              const TTextTransferFormat& Format) const;

  // ---- table streams and cached updates (table_stream_save.cpp, table_stream_load.cpp,
  //      cached_updates.cpp; the stream's byte map in table_stream_format.h) ----
  //
  // A stream holds the cursor's fields by name and type and its records (modes below). Loading
  // checks every read against the bytes left and raises 11312 naming what is wrong; records
  // written before a failure stay written. A cursor's cached updates are a private copy of its
  // records in a temporary table of the in-memory database "Memory", opened in a session of
  // its own and reached through the cache cursor, which marks the records written through it
  // (status 3; a deleted one keeps the number of the source record it stood for). Applying
  // writes the marked records back record by record through a mode-2 stream.
 public:
  enum class TStreamMode : uint8_t {
    // The visible records, appended on loading.
    Records = 0,
    // The visible records with their record numbers, IDs and hashes, copied as they are.
    Copy = 1,
    // The marked slots of a cached-updates table, applied as deletions, changes and appends.
    Changes = 2,
  };
  // Operations a failed record of an apply is reported with, and the callback's answers.
  enum TCacheOperation : uint8_t { coAppend = 0, coChange = 1, coDelete = 2 };
  static constexpr uint8_t kCacheErrorFail = 0;   // the error ends the apply
  static constexpr uint8_t kCacheErrorAbort = 1;  // the apply ends with a silent abort
  static constexpr uint8_t kCacheErrorRetry = 2;  // the record again, as the callback left it
  static constexpr uint8_t kCacheErrorSkip = 3;   // on with the next record
  // Asked for each record an apply fails to write (CacheError): OperationType is a
  // TCacheOperation, Response starts as kCacheErrorFail.
  using pCacheErrorCallback = void (*)(void* ClientData, int32_t RecordNumber,
                                       uint16_t RecordSize, uint8_t* RecordBuffer,
                                       uint8_t* OldRecordBuffer, const std::exception& E,
                                       uint8_t OperationType, bool Retrying, uint8_t& Response);

  // Modes 0 and 1 walk the cursor from its beginning (it ends after its last record); mode 2
  // reads the slots of the table in physical order and leaves the cursor where it stands.
  // Progress goes to the progress callback. A database server decides by the callbacks it
  // installs whether progress and cache errors reach its client.
  std::vector<uint8_t> SaveToStream(TStreamMode Mode);
  // Stream fields are found by name (9985 when the cursor has none) and converted when their
  // type or size differs. In mode 2 a record that fails goes to CacheError; in the other modes
  // every failure passes on. The cursor is refreshed at the end.
  void LoadFromStream(std::span<const uint8_t> Source, TStreamMode Mode);
  // Response := kCacheErrorFail, then the callback when one is set; the BLOBs open on
  // OldRecordBuffer are given back after it on every path.
  void CacheError(int32_t RecordNumber, uint8_t* RecordBuffer, uint8_t* OldRecordBuffer,
                  const std::exception& E, TCacheOperation OperationType, bool Retrying,
                  uint8_t& Response);
  // A null callback clears it.
  void SetCacheErrorCallback(void* ClientData, pCacheErrorCallback Callback);

  // The cache cursor, made on first use, filled afresh from this cursor's visible records on
  // every call. A failure while making it leaves no cache behind.
  TDataCursor& GetCachedUpdatesCursor();
  // The cache emptied and filled again from this cursor (its marks gone).
  void PopulateCachedUpdates();
  // Called on the cache cursor: its marked records written into DestCursor, one at a time, the
  // failures going to DestCursor's cache-error callback. Nothing unless CachedUpdates.
  void ApplyCachedUpdatesToCursor(TDataCursor& DestCursor);
  // The cache cursor freed, the in-memory database and the private session closed; each step
  // only when there is something to close. Closing the cursor calls it.
  void FreeCachedUpdates();
  TDataCursor* CacheDataCursor() const { return FCacheDataCursor; }
  // Set on a cache cursor while its writes are marked for the apply.
  bool CachedUpdates() const { return FCachedUpdates; }
  void SetCachedUpdates(bool Value) { FCachedUpdates = Value; }
  // The cursor is a cache cursor: its slots keep the source record numbers they were loaded
  // with, a deleted slot stays off the free chain, and a change keeps the hash the record came
  // with, so that the apply finds the source record and sees whether it changed meanwhile.
  bool CacheTable() const { return FCacheTable; }

 private:
  // With SkipHiddenFields the hidden fields stay out (the cache table has none).
  std::vector<uint8_t> WriteStream(TStreamMode Mode, bool SkipHiddenFields);
  void WriteStreamRecord(TStreamWriter& Writer, uint8_t* Record,
                         std::span<const uint16_t> Positions);
  // The steps of one load (table_stream_load.cpp).
  friend class TStreamLoad;
  // The cache table's structure and settings, from this cursor.
  void CreateCacheTable(TDataCursor& Cache);

  // Owned by the engine, the session and the database they belong to; FreeCachedUpdates gives
  // them back.
  TDataSession* FCacheDataSession = nullptr;
  TDataDirectory* FCacheDataDirectory = nullptr;
  TDataCursor* FCacheDataCursor = nullptr;
  void* FCacheErrorClientData = nullptr;
  pCacheErrorCallback FCacheErrorCallback = nullptr;
  bool FCachedUpdates = false;
  bool FCacheTable = false;

  // ---- a cursor of a remote database (data_cursor_remote.cpp) ----
  // Each operation below has a remote branch: the server cursor does the work through FRemote,
  // and this cursor keeps the position the reply carried (FBOF, FEOF, the sequence and record
  // numbers) while the shared remote table takes the table's changing counts. Records, keys and
  // bookmarks are built and read here as for a local cursor, from the definitions the remote
  // table holds.
 public:
  bool IsRemote() const { return FDataDirectory.IsRemote(); }
  // Records one remote read asks the server for (read-ahead); at least 1.
  int32_t RecordsToRead() const { return FRecordsToRead; }
  void SetRecordsToRead(int32_t Value);
  // The server cursor this one stands for; null for a local cursor and before a remote one is
  // first opened.
  TRemoteTableCursor* RemoteCursor() const { return FRemote.get(); }
  // A statement's result on a remote database (data_cursor_result_set.cpp), read from the
  // statement's reply at hand: the description (the server's handle of the result cursor, its
  // table and flags; nothing is asked of the server, whose statement owns that cursor), then
  // OpenCursor, which takes the definitions and position that follow; a live result not of all
  // columns then reads its field list (computed columns with their trees). After each run the
  // new position: BLOB buffers and filters go without a request.
  void UnpackResultSetInfo();
  void UnpackResultSetFields();
  void UnpackResultSetCursorInfo();

 private:
  enum class TRemoteMove : uint8_t { Begin, End };
  enum class TRemoteRead : uint8_t { Next, Prior, Current };
  enum class TRemoteBlock : uint8_t { First, Next, Prior, Last, Absolute, Bookmark };

  TRemoteTableCursor& EnsureRemote();
  const TCursorPositionBlock& RemotePosition() const;
  void RemoteGetBookmark(uint8_t* BookmarkBuffer) const;
  void OpenRemoteCursor();
  void CloseRemoteCursor();
  // Takes the position of the last reply into this cursor and the table.
  void TakeRemotePosition();
  void RemoteSetIndexName(const std::string& Value);
  void RemoteMove(TRemoteMove Where);
  bool RemoteSetToRecordNumber(int32_t Value);
  uint16_t RemoteGetRecord(TRemoteRead Which, uint8_t* RecordBuffer, bool LockIt);
  uint16_t RemoteCloneCurrentRecord(uint8_t* RecordBuffer);
  bool RemoteSetToBookmark(const uint8_t* BookmarkBuffer, bool NearSet);
  void RemoteSetToDataCursor(TDataCursor& Source);
  bool RemoteFind(const uint8_t* Buffer, const TFindOptions& Options, uint8_t* NewRecordBuffer);
  bool RemoteLocate(const TFieldsLookup& Lookup, const uint8_t* RecordBuffer,
                    uint8_t* NewRecordBuffer);
  void KeepFoundRecord(bool Found, uint8_t* NewRecordBuffer);
  void RemoteSetRange(const TRangeLimits& Limits);
  void RemoteResetRange();
  void RemoteAppendRecord(uint8_t* RecordBuffer, const TAppendOptions& Options);
  void RemoteModifyRecord(uint8_t* RecordBuffer, const TModifyOptions& Options);
  void RemoteDeleteRecord(uint8_t* RecordBuffer, bool RefreshFilter);
  void RemoteCancelRecord();
  void RemoteRefresh();
  void RemoteLockRecord(int32_t RecordToLock);
  void RemoteUnlockRecord(int32_t RecordToUnlock);
  void RemoteLockTable();
  void RemoteUnlockTable();
  uint16_t RemoteReadRecordBlock(TRemoteBlock Start, int32_t ReadOffset,
                                 const uint8_t* BookmarkBuffer, bool ResetPosition,
                                 int32_t& NumRecords, uint8_t* RecordsBuffer,
                                 uint8_t* BookmarksBuffer);
  void RemoteGetTextIndexParams();
  void RemoteWriteRecordBlock(bool Add, int32_t& RecordsWritten, const uint8_t* ParamRecordBuffer,
                              uint8_t* RecordBuffer, uint8_t* BookmarkBuffer);
  void RemoteDeleteRecordBlock(int32_t NumRecords, int32_t& RecordsDeleted, uint8_t* RecordsBuffer,
                               uint8_t* BookmarksBuffer);
  // The table opened again on the server, for the definitions an index change made; the cursor
  // ends on IndexName at the beginning.
  void RemoteReopenTable(const std::string& IndexName);

  // ---- whole-table work, on this machine or on the server (table_work.h) ----
  //
  // The whole-table operations above (create, delete, rename, empty, the closed header, repair,
  // upgrade, optimise, copy, alter, indexes added and deleted, import, export, streams) forward
  // to the work of the database's kind. The Local* steps below are the parts of the local work
  // (the repair and alter walks of the table's maintenance among them) that work on the cursor's
  // own records, keys and BLOB buffers.
  friend class TLocalTableWork;
  friend class TRemoteTableWork;
  friend class TTableMaintenance;
  // Made on first use: a database's session is local or remote for its whole life.
  TTableWork& TableWork();
  void LocalCreateTable(const TNewTableSettings& Settings, std::span<const TFieldDefinition> Fields,
                        uint8_t NumberOfIndexes, const TIndexDefinitionSlots& Indexes);
  bool LocalRepairTable(const TRepairOptions& Options);
  // After a repair: a verification of the closed table, whose findings fail the repair (8961).
  void ConfirmRepaired();
  void LocalAlterTable(const TNewTableSettings& Settings, const TAlterOptions& Options,
                       std::span<const TFieldDefinition> FieldDefinitions,
                       uint8_t NumberOfIndexes, const TIndexDefinitionSlots& IndexDefinitions);
  int32_t LocalImportTable(const std::string& FileToImport, TTextFieldList& FieldDefinitions,
                           const TTextTransferFormat& Format);
  int32_t LocalExportTable(const std::string& ExportToFile, const TTextFieldList& FieldDefinitions,
                           const TTextTransferFormat& Format);
  std::unique_ptr<TTableWork> FTableWork;

  // Filters and BLOBs of a remote cursor (data_cursor_remote_filters.cpp,
  // data_cursor_remote_blobs.cpp). The server keeps the bitmaps and asks this cursor's first
  // callback filter about each record; a BLOB comes whole with its open and mirrors the server
  // cursor's buffer, its changes going back with the record that is written.
 public:
  // A filter question of the server about a record of the cursor with that server handle in the
  // database: the cursor's first callback filter answers; without one, or without such a cursor,
  // the answer is False.
  static bool AnswerRemoteFilter(TDataDirectory& Directory, int32_t RemoteCursorID,
                                 const uint8_t* RecordBuffer, int32_t RecordNumber);

 private:
  int32_t RemoteAddFilter(TFilterSource Source, const TFilterOptions& Options);
  // DROPFILTER, ACTIVATEFILTER or DEACTIVATEFILTER of one filter, or of all with handle 0.
  void RemoteFilterRequest(uint16_t Code, int32_t FilterHandle);
  void SendDropFilter(int32_t RemoteFilterID);
  // Asks the server for the filter (its tree or its callback), setting its handle and level.
  void SendAddFilter(TFilter& Filter, bool OwnsTree);
  // The filters again on a server cursor opened anew, those active activated, in their order.
  void RemoteResendFilters();
  int32_t RemoteOpenBlob(uint16_t FieldNum, uint8_t* RecordBuffer, TBlobOpenMode Mode,
                         const TBlobAccess& Access);
  void RemoteFreeBlob(const TFieldDefinition& Field, uint8_t* RecordBuffer,
                      const TBlobAccess& Access);
  void RemoteCancelAllBlobs(uint8_t* RecordBuffer);
  void SendFreeBlob(const TFieldDefinition& Field, int32_t RemoteBlobID,
                    const uint8_t* RecordBuffer, bool SystemBlob);
  void SendFreeAllBlobs(bool ForceFree);
  // The clone's BLOB list of a CLONECURRECORD reply, each BLOB of the record a buffer here.
  void ReadRemoteCloneBlobs(uint8_t* RecordBuffer);
  // A record write with the record's changed BLOBs: Write gets the record as the server knows it
  // (its BLOB fields naming the server's buffers) and the packer of the BLOB change list.
  using TRemoteRecordWrite =
      std::function<void(uint8_t* Sent, const std::function<void()>& PackBlobs)>;
  void RemoteWriteWithBlobs(uint8_t* RecordBuffer, const TRemoteRecordWrite& Write);
  // The local copy of BLOB field Position of the current record into RecordBuffer, opened for
  // writing as the engine's own (a clone).
  void CloneBlobField(uint16_t Position, const uint8_t* Source, uint8_t* RecordBuffer);

  std::unique_ptr<TRemoteTableCursor> FRemote;
  int32_t FRecordsToRead = 1;
  // The record a find or locate brought with its position: the read of the current record
  // that follows it at once is answered from here. Any other request makes it stale.
  std::vector<uint8_t> FRemoteRecord;
  bool FRemoteRecordValid = false;
};

// One read operation of a cursor: ReadLockOrDetectChanges at the start, ReadUnlockTable at the
// end on every path, so that a lock taken by a cache miss meanwhile is released too.
class TCursorReadOperation {
 public:
  explicit TCursorReadOperation(TDataCursor& Cursor) : FCursor(Cursor) {
    FCursor.ReadLockOrDetectChanges();
  }
  ~TCursorReadOperation() {
    if (FClosed) return;
    try {
      FCursor.ReadUnlockTable();
    } catch (...) {
      // A lock the lock file cannot release is given up with the table's close.
    }
  }
  TCursorReadOperation(const TCursorReadOperation&) = delete;
  TCursorReadOperation& operator=(const TCursorReadOperation&) = delete;

  // Ends the operation on its success path, where a failure to release reaches the caller.
  void Close() {
    FClosed = true;
    FCursor.ReadUnlockTable();
  }

 private:
  TDataCursor& FCursor;
  bool FClosed = false;
};

}  // namespace qdb
