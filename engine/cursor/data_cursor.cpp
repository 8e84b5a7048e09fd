/*
 * Opens, refreshes and closes a cursor on one database table, and answers for its fields, header
 * values and guards. Opening obtains the shared table, copies its shape and field definitions,
 * makes the record buffers, then chooses an index and stands on the first record; closing undoes
 * this and leaves the cursor without table, buffers, fields or callbacks. While open, the saved
 * update stamps are compared with the table's, and a difference rebuilds range, filters and
 * position. Field lookups share one list, whose stamp tells holders of definition addresses when
 * it was replaced and whose ready count tells whether the origin texts are filled in.
 */
#include "engine/cursor/data_cursor.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <memory>
#include <utility>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/base/path_routines.h"
#include "engine/cursor/local_table_work.h"
#include "engine/cursor/record_fields.h"
#include "engine/cursor/remote_table_cursor.h"
#include "engine/cursor/remote_table_work.h"
#include "engine/expr/expression_evaluator.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_file.h"
#include "engine/storage/data_record.h"
#include "engine/storage/data_session.h"
#include "engine/storage/data_table.h"
#include "platform/rtl/string_utils.h"

namespace qdb {

namespace {

// Bounds two texts separately: the database origin, and the "table.field" origin built in
// SetFieldOrigin. Longer text is cut without an error.
constexpr size_t kMaxOriginLength = 100;

}  // namespace

// The database receives ownership through the unique_ptr and hands back a pointer of a more
// general type. The static cast holds because the object was made here as a TDataCursor.
TDataCursor* TDataCursor::Create(TDataDirectory& Owner) {
  return static_cast<TDataCursor*>(Owner.AddDataCursor(std::make_unique<TDataCursor>(Owner)));
}

TDataCursor::TDataCursor(TDataDirectory& Owner) : FDataDirectory(Owner) {}

// The database takes the cursor off its list before it is destroyed.
TDataCursor::~TDataCursor() {
  // An exception leaving a destructor would end the program, so failures stop here.
  // FreeCachedUpdates is called in addition to Reset because CloseCursor returns early on a closed
  // cursor, before it reaches its own call.
  try {
    Reset();
    FreeCachedUpdates();
  } catch (...) {
    // A table that cannot be closed cleanly is closed by its database's own end.
  }
}

TDataSession& TDataCursor::DataSession() const { return *FDataDirectory.DataSession(); }

TTableWork& TDataCursor::TableWork() {
  // The kind is decided once, at the first whole-table operation, and the object is kept for the
  // cursor's life; closing and opening again does not replace it.
  if (!FTableWork) {
    if (IsRemote())
      FTableWork = std::make_unique<TRemoteTableWork>(*this);
    else
      FTableWork = std::make_unique<TLocalTableWork>(*this);
  }
  return *FTableWork;
}

uint16_t TDataCursor::ProgressPercent() const {
  return DataSession().ProgressPercent();
}

// The database and table names in Extra are overwritten with the cursor's own, while its other
// members, such as a field name, pass through to the error as the caller set them.
void TDataCursor::RaiseCursorError(uint16_t Code, TErrorNames Extra) const {
  Extra.DatabaseName = ProperDataDirectoryName();
  Extra.TableName = ProperTableName();
  RaiseError(Code, Extra);
}

TDefinitionNames TDataCursor::DefinitionNames() const {
  return {.DatabaseName = ProperDataDirectoryName(), .TableName = ProperTableName()};
}

// ---- names ----

namespace {

// The extension is removed before the cut, so it uses up none of the permitted length. Cutting
// first could leave part of an extension at the end of a long name.
std::string BareName(const TDataCursor& cursor, const std::string& value) {
  const TDataEngine& engine = *cursor.DataSession().DataEngine();
  return ExtractBaseName(value, engine.DataExtension).substr(0, TDataDirectory::kMaxNameLength);
}

}  // namespace

void TDataCursor::SetTableName(const std::string& Value) {
  CheckNotOpen();
  FTableName = BareName(*this, Value);
}

void TDataCursor::SetErrorTableName(const std::string& Value) {
  FErrorTableName = BareName(*this, Value);
}

// The error name, once set, takes the place of the real one in messages raised through
// RaiseCursorError. Opening passes both names to the database, so the file is still found by
// FTableName.
std::string TDataCursor::ProperTableName() const {
  return FErrorTableName.empty() ? FTableName : FErrorTableName;
}

// ---- lifetime ----

void TDataCursor::OpenCursor(const TOpenCursor& Options) {
  if (FIsOpen) return;
  // With InitializeOnly even a remote cursor takes the path below, because its table has already
  // been assigned and only the cursor's own state is left to prepare.
  if (IsRemote() && !Options.InitializeOnly) return OpenRemoteCursor();
  FFieldDefinitions.clear();
  StampFieldList();
  FIndexPos = kIndexPosUnset;
  if (!Options.InitializeOnly) {
    // A repair or a structure change must be able to open a table whose header would be refused,
    // hence no header checks for them. KeepReadLock is the counterpart of the EndOpeningReadLock
    // calls below.
    FDataTable = FDataDirectory.OpenDataTable(
        FTableName, FErrorTableName,
        {.Exclusive = FExclusive,
         .Temporary = FTemporary,
         .IsResultSet = FResultSet,
         .IsSourceTable = FSourceTable,
         .SystemOpen = FSystemOpen,
         .HeaderChecks = !(FRepairing || FAlteringStructure),
         .KeepReadLock = true});
  }
  // Set before the preparation, not after it: CloseCursor returns at once while this is false, so
  // a failure in PrepareOpenCursor would otherwise leave the table, buffers and field list behind.
  FIsOpen = true;
  // The first positioning reads under the read lock the table's open read its headers under,
  // when that open took one: no lock of its own and no look for changes. It goes by the end.
  try {
    PrepareOpenCursor();
    if (FDataTable) FDataTable->EndOpeningReadLock();
  } catch (...) {
    try {
      if (FDataTable) FDataTable->EndOpeningReadLock();
    } catch (...) {
      // The first failure is the one raised; closing gives the lock back in any case.
    }
    // Passing true also frees a temporary table, so a failed open does not leave one behind.
    CloseCursor(true);
    throw;
  }
}

// FReadOnly is raised here but not lowered, so a cursor the caller set read-only stays so on a
// writable table. FRecordSize starts as the stored record length; expression fields enlarge it
// later in PlaceExpressionFields.
void TDataCursor::TakeTableShape() {
  if (FDataTable->ReadOnly()) FReadOnly = true;
  FMarkedReadOnly = FDataTable->MarkedReadOnly();
  if (FMarkedReadOnly) FReadOnly = true;
  TDataHeader header;
  FDataTable->GetDataHeader(header);
  FLocaleID = header.LocaleID;
  FFieldCount = FDataTable->FieldCount();
  FRecordSize = header.RecordLength;
}

// The order matters. The shape supplies the field count and record size that the list and buffers
// are built from, and the stamps are saved before the first records are read, so a stamp that
// moves afterwards shows as a change.
void TDataCursor::PrepareOpenCursor() {
  TakeTableShape();
  SynchLastUpdateStamps();
  BuildFieldList();
  CreateRecordBuffers();
  // A missing index must be rebuilt before SelectOpeningIndex, since the positioning that follows
  // walks the index chosen there.
  if (FDataTable->MissingIndex()) RebuildPrimaryIndex();
  // A repair opens no further than this: its indexes may be damaged, so no index is chosen, no
  // range computed and no record sought.
  if (FRepairing) return;
  SelectOpeningIndex();
  RefreshRangeAndFilters();
  SetToBegin();
}

// The cursor ends closed whatever fails; the first failure (writing the full-text parameters,
// closing the table) is passed on afterwards.
void TDataCursor::CloseCursor(bool FreeIfTemporary) {
  // While the cursor is whole: the record object reads through it as it closes.
  FCallbackRecordObject.reset();
  // The record object above is released even for a cursor that is already closed; the rest of the
  // work needs an open one.
  if (!FIsOpen) return;
  if (FRemote) CloseRemoteCursor();
  std::exception_ptr failure;
  try {
    FreeCachedUpdates();
  } catch (...) {
    failure = std::current_exception();
  }
  // Before the read lock goes: reaching the parameter chain may take it.
  try {
    WriteTextIndexParams();
  } catch (...) {
    failure = std::current_exception();
  }
  // However deeply read operations were nested, the table lock is held once, so the depth is
  // dropped to zero and a single release follows.
  FReadDepth = 0;
  if (FReadLockHeld && FDataTable) {
    // Cleared before the call, so that a release that throws does not leave the cursor believing
    // it still holds the lock.
    FReadLockHeld = false;
    try {
      FDataTable->ReadUnlockTable();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  FReadLockHeld = false;
  // Filters, BLOB buffers and record buffers go while FDataTable is still set. They were made for
  // this table and its files, so they must not outlive the cursor's use of it.
  FreeFilters();
  FreeAllBlobs(true, true);
  FreeRecordBuffers();
  FTextParamsDirty = false;
  FTextParamsRead = false;
  // The member is emptied first and the table closed last through the local pointer. If that close
  // throws, the cursor is already in its complete closed state: no table, no fields, no callbacks.
  TDataTable* table = std::exchange(FDataTable, nullptr);
  FIsOpen = false;
  FLocaleID = 0;
  FreeFieldList();
  ClearCallbacks();
  if (table) {
    try {
      FDataDirectory.CloseDataTable(table, {.FreeIfTemporary = FreeIfTemporary,
                                            .IsResultSet = FResultSet,
                                            .IsSourceTable = FSourceTable,
                                            .SystemOpen = FSystemOpen});
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  // Raised only after the whole state is cleared, so a caller that catches it can open the cursor
  // again.
  if (failure) std::rethrow_exception(failure);
}

void TDataCursor::CreateRecordBuffers() {
  TDataFile* dataFile = FDataTable->DataFile();
  // Three separate buffers, so that an edit can keep the record as it was found while the current
  // one and the work copy change. They are sized afterwards, because a new record need not have
  // room for the cursor's record size.
  for (std::unique_ptr<TRecord>* record :
       {&FCurrentRecord, &FLastRecord, &FScratchRecord})
    *record = std::make_unique<TRecord>(dataFile);
  FCurrentPage = std::make_unique<TPage>(FDataTable->IndexFile());
  SizeRecordBuffers();
}

// Buffers grow but do not shrink: when a new mapping makes the record shorter, the larger buffer
// stays. Null buffers are skipped, so a mapping may be installed before the buffers exist.
void TDataCursor::SizeRecordBuffers() {
  for (TRecord* record : {FCurrentRecord.get(), FLastRecord.get(), FScratchRecord.get()})
    if (record && record->Size() < FRecordSize) record->SetSize(FRecordSize);
}

void TDataCursor::FreeRecordBuffers() {
  FCurrentRecord.reset();
  FLastRecord.reset();
  FScratchRecord.reset();
  FCurrentPage.reset();
}

void TDataCursor::Reset() { CloseCursor(true); }

// The same client data goes to whichever callbacks are set. A callback that is not set keeps its
// old data pointer, so setting one later must supply its own.
void TDataCursor::CheckCallbacks(void* NewClientData) {
  if (FSteppedProgressCallback) FSteppedProgressClientData = NewClientData;
  if (FLogCallback) FLogClientData = NewClientData;
  if (FProgressCallback) FProgressClientData = NewClientData;
  if (FDataLostCallback) FDataLostClientData = NewClientData;
}

// ---- change detection ----

void TDataCursor::SynchLastUpdateStamps() {
  if (!FDataTable) return;
  FLastDataUpdateStamp = FDataTable->LastDataUpdateStamp();
  FLastIndexUpdateStamp = FDataTable->LastIndexUpdateStamp();
  FLastBlobUpdateStamp = FDataTable->LastBlobUpdateStamp();
}

// Only reports a difference; the saved stamps are left alone, so the answer stays true until
// SynchLastUpdateStamps runs. Comparing for inequality also catches a stamp that moved backwards,
// for example after wrapping round.
bool TDataCursor::PerformChangeDetection() const {
  if (!FDataTable || FExclusive || FMarkedReadOnly) return false;
  return FDataTable->LastDataUpdateStamp() != FLastDataUpdateStamp ||
         FDataTable->LastIndexUpdateStamp() != FLastIndexUpdateStamp ||
         FDataTable->LastBlobUpdateStamp() != FLastBlobUpdateStamp;
}

// Each condition names a case where equal counts would not prove equal bytes: calculated fields
// are worked out at the read, strict detection makes a read consult the files, and a pending
// change would be taken in by the next read.
TRecordsMark TDataCursor::RecordsMark() const {
  if (!FDataTable || IsRemote() || FHasExpressionFields || StrictChangeDetection() ||
      PerformChangeDetection())
    return {};
  return ChangeCounts();
}

// Dereferences FDataTable unchecked, so callers test it first. A table without BLOB fields reports
// 0 for them, which compares equal from mark to mark.
TRecordsMark TDataCursor::ChangeCounts() const {
  const TBlobFile* blobs = FDataTable->HasBlobFields() ? FDataTable->BlobFile() : nullptr;
  return {.DataChanges = FDataTable->DataFile()->ChangeCount(),
          .IndexChanges = FDataTable->IndexFile()->ChangeCount(),
          .BlobChanges = blobs != nullptr ? blobs->ChangeCount() : 0,
          .Valid = true};
}

bool TDataCursor::RecordsUnchangedSince(const TRecordsMark& mark) const {
  // Unmoved counts leave the stamps, and so the cursor's change detection, as the mark found them.
  return mark.Valid && FDataTable && ChangeCounts() == mark;
}

// FNoCursorChangeDetection silences just this automatic route. ForceRefresh, called directly, does
// its work regardless of that flag.
void TDataCursor::DetectChanges() {
  if (FNoCursorChangeDetection || !PerformChangeDetection()) return;
  ForceRefresh();
}

void TDataCursor::ForceRefresh() {
  // The full-text slot is current only while a full-text step or search works on it, and the
  // cursor's position belongs to the index it stood on before. The refresh waits for that index:
  // the update stamps stay as they were, so the next read after it sees the change.
  if (FIndexPos == kTextIndexSlot) return;
  // Stamps first: if one moves while the range and filters are being rebuilt, it differs from the
  // saved value and the next detection refreshes again. The reposition comes last because it
  // depends on the rebuilt range and visible set.
  SynchLastUpdateStamps();
  RefreshRangeAndFilters();
  RepositionCurrentRecord();
}

bool TDataCursor::StrictChangeDetection() const { return DataSession().StrictChangeDetection(); }

void TDataCursor::DoLog(const std::string& logMessage) {
  if (FLogCallback) FLogCallback(FLogClientData, logMessage);
}

// ---- fields ----

std::string TDataCursor::FieldDatabaseOrigin() const {
  const std::string& origin =
      DataSession().IsServer() ? FDataDirectory.Name() : FDataDirectory.Directory();
  return origin.substr(0, kMaxOriginLength);
}

void TDataCursor::SetFieldOrigin(TFieldDefinition& Field, const std::string& DatabaseOrigin) const {
  // "table.field" cut to the limit, built in place at its final size: the open of every table
  // does this per field, and a string grown piece by piece may take its room twice.
  const size_t tableLength = std::min<size_t>(FTableName.size(), kMaxOriginLength);
  // No dot when the table name alone fills the limit; with one, the unsigned subtraction below
  // would wrap. For example, a 60-character table name and a 50-character field name give 60 + 1 +
  // 39 = 100, the field name losing 11 characters.
  const size_t dotLength = tableLength < kMaxOriginLength ? 1 : 0;
  const size_t nameLength =
      std::min<size_t>(Field.FieldName.size(), kMaxOriginLength - tableLength - dotLength);
  std::string& origin = Field.FieldOrigin;
  origin.clear();
  origin.reserve(tableLength + dotLength + nameLength);
  origin.append(FTableName, 0, tableLength);
  origin.append(dotLength, '.');
  origin.append(Field.FieldName, 0, nameLength);
  Field.OriginFieldNum = Field.FieldNum;
  Field.FieldDatabaseOrigin = DatabaseOrigin;
}

void TDataCursor::FillFieldOrigins() const {
  // Only the origin texts are written, into the cursor's own list (never a const object's), and
  // no definition moves: the addresses handed out and the list's stamp stay as they are.
  auto& fields = const_cast<std::vector<TFieldDefinition>&>(FFieldDefinitions);
  const std::string databaseOrigin = FieldDatabaseOrigin();
  for (TFieldDefinition& field : fields) SetFieldOrigin(field, databaseOrigin);
  // Set last, since this count opens the quick path in GetFieldDefinitionByPos. Should building a
  // text throw, the count stays unchanged and the next request fills the origins again.
  FReadyFieldCount = FFieldDefinitions.size();
}

const TFieldDefinition& TDataCursor::FieldDefinitionWithOrigins(uint16_t FieldIndex) const {
  // Position 0 arrives here too, because the inline getter subtracts 1 in size_t and 0 wraps to
  // the largest value. The range is checked before the texts are built, so a wrong position costs
  // nothing more than the error.
  if (FieldIndex < 1 || FieldIndex > FFieldDefinitions.size()) RaiseNoFieldAt(FieldIndex);
  FillFieldOrigins();
  return FFieldDefinitions[FieldIndex - 1];
}

void TDataCursor::BuildFieldList() {
  FHasValidityChecks = false;
  FHasDefaultValues = false;
  FHasExpressionFields = false;
  FHasAutoIncFields = false;
  FFieldDefinitions.clear();
  // Stamped while the list is empty, which also brings FReadyFieldCount down to 0; the quick
  // getter therefore cannot hand out an entry of the list before its origins are settled.
  StampFieldList();
  FFieldExpressions.Clear();
  const std::span<const TFieldDefinition> tableFields = FDataTable->DataFile()->FieldDefinitions();
  // Reserving the full count keeps the entries from moving as they are added, so the addresses
  // stay put for the life of the list.
  FFieldDefinitions.reserve(FFieldCount);
  for (uint16_t position = 1; position <= FFieldCount; ++position) {
    TFieldDefinition& field = FFieldDefinitions.emplace_back(tableFields[position - 1]);
    if (field.DataType == kTypeInteger && field.SubType == kSubTypeAutoInc)
      FHasAutoIncFields = true;
    if (field.Required || !field.Minimum.empty() || !field.Maximum.empty())
      FHasValidityChecks = true;
    if (!field.Default.empty()) FHasDefaultValues = true;
    // A cursor that is both result set and source table keeps the origin number stored with the
    // field. Otherwise the field is its own origin.
    if (!FResultSet || !FSourceTable) field.OriginFieldNum = field.FieldNum;
  }
  // The origin texts of a table's own fields wait for the first definition handed out.
  FReadyFieldCount = FResultSet ? FFieldDefinitions.size() : 0;
}

void TDataCursor::FreeFieldList() {
  FFieldDefinitions.clear();
  StampFieldList();
  FFieldExpressions.Clear();
  FFieldCount = 0;
  FRecordSize = 0;
  FHasValidityChecks = false;
  FHasDefaultValues = false;
  FHasExpressionFields = false;
  FHasAutoIncFields = false;
}

// The counter is shared by the whole process and atomic, since cursors on different threads stamp
// their lists. The first value given is 1, so 0 means a list not yet stamped. The ready count can
// only fall here; code that installs a complete list raises it after this call.
void TDataCursor::StampFieldList() {
  static std::atomic<uint64_t> stamps{0};
  FFieldListStamp = ++stamps;
  FReadyFieldCount = std::min(FReadyFieldCount, FFieldDefinitions.size());
}

namespace {

[[noreturn]] void RaiseNoField(const TDataCursor& cursor, const std::string& field) {
  RaiseError(QDB_OUTOFRANGE, {.DatabaseName = cursor.ProperDataDirectoryName(),
                              .TableName = cursor.TableName(),
                              .FieldName = field});
}

}  // namespace

void TDataCursor::RaiseNoFieldAt(uint16_t FieldIndex) const {
  RaiseNoField(*this, std::to_string(FieldIndex));
}

const TFieldDefinition& TDataCursor::GetFieldDefinitionByNumber(uint16_t FieldNum) const {
  // An empty list has both values at 0 and skips the filling. The search goes by FieldNum because
  // numbers and positions can differ while a structure is being altered.
  if (FReadyFieldCount != FFieldDefinitions.size()) FillFieldOrigins();
  for (const TFieldDefinition& field : FFieldDefinitions)
    if (field.FieldNum == FieldNum) return field;
  RaiseNoField(*this, std::to_string(FieldNum));
}

const TFieldDefinition& TDataCursor::GetFieldDefinitionByName(
    const std::string& NameOfField) const {
  if (FReadyFieldCount != FFieldDefinitions.size()) FillFieldOrigins();
  for (const TFieldDefinition& field : FFieldDefinitions)
    if (SameText(field.FieldName, NameOfField)) return field;
  RaiseNoField(*this, NameOfField);
}

// Hands out no definition, so pending origin texts stay unfilled, and a missing name is an answer
// here, not an error.
bool TDataCursor::FieldExists(const std::string& NameOfField) const {
  for (const TFieldDefinition& field : FFieldDefinitions)
    if (SameText(field.FieldName, NameOfField)) return true;
  return false;
}

const TFieldDefinition* TDataCursor::GetPhysicalFieldDefinition(uint16_t FieldNum) const {
  // The record ID and hash pseudo fields are looked up by position even during an alteration;
  // ordinary numbers then go by field number.
  if (FAlteringStructure && FieldNum != kRecordIDFieldNum && FieldNum != kRecordHashFieldNum)
    return GetPhysicalFieldDefinitionByNumber(FieldNum);
  return GetPhysicalFieldDefinitionByPos(FieldNum);
}

const TFieldDefinition* TDataCursor::GetPhysicalFieldDefinitionByPos(uint16_t FieldIndex) const {
  return FDataTable ? FDataTable->DataFile()->GetFieldDefinitionByPos(FieldIndex) : nullptr;
}

const TFieldDefinition* TDataCursor::GetPhysicalFieldDefinitionByNumber(uint16_t FieldNum) const {
  return FDataTable ? FDataTable->DataFile()->GetFieldDefinitionByNumber(FieldNum) : nullptr;
}

const TFieldDefinition* TDataCursor::GetPhysicalFieldDefinitionByName(
    const std::string& NameOfField) const {
  return FDataTable ? FDataTable->DataFile()->GetFieldDefinitionByName(NameOfField) : nullptr;
}

uint16_t TDataCursor::GetPhysicalFieldNumber(const std::string& NameOfField) const {
  return FDataTable ? FDataTable->DataFile()->GetFieldNumber(NameOfField) : 0;
}

const TFieldDefinition* TDataCursor::GetPhysicalFieldDefinitionForFieldName(
    const std::string& NameOfField) const {
  const TFieldDefinition& field = GetFieldDefinitionByName(NameOfField);
  // A computed field has origin number 0 and gives null, while an unknown name has already raised
  // in the line above. Callers must tell these two outcomes apart.
  return field.OriginFieldNum == 0 ? nullptr : GetPhysicalFieldDefinition(field.OriginFieldNum);
}

void TDataCursor::UpdateFieldDefinitionByPos(uint16_t FieldIndex,
                                             const TFieldDefinition& Definition) {
  // Called for its effects: it raises for a bad position, and it fills pending origins now, so
  // that a later filling cannot overwrite those in the new definition. The entry is replaced in
  // place, so its address and the list's stamp stay valid.
  GetFieldDefinitionByPos(FieldIndex);
  FFieldDefinitions[FieldIndex - 1] = Definition;
}

namespace {

const TFieldDefinition& RequirePhysicalField(const TDataCursor& cursor, uint16_t FieldNum) {
  const TFieldDefinition* field = cursor.GetPhysicalFieldDefinition(FieldNum);
  if (!field) RaiseNoField(cursor, std::to_string(FieldNum));
  return *field;
}

}  // namespace

void TDataCursor::PutField(uint16_t FieldNum, uint8_t* Record, const void* Value,
                           bool WriteToExpressions, bool BlobEmpty) {
  const TFieldDefinition& field = GetFieldDefinition(FieldNum);
  PutFieldValue(field, Record, Value,
                {.WriteToExpressions = WriteToExpressions, .BlobEmpty = BlobEmpty,
                 .LocaleID = FLocaleID});
  // Skipped when an expression field itself was written, as evaluating the expressions again would
  // replace the value just stored.
  if (!field.ExpressionField) CalculateFields(Record);
}

bool TDataCursor::GetPhysicalField(uint16_t FieldNum, const uint8_t* Record, void* Value) const {
  return GetFieldValue(RequirePhysicalField(*this, FieldNum), Record, Value);
}

void TDataCursor::PutPhysicalField(uint16_t FieldNum, uint8_t* Record, const void* Value,
                                   bool BlobEmpty) {
  const TFieldDefinition& field = RequirePhysicalField(*this, FieldNum);
  PutFieldValue(field, Record, Value,
                {.WriteToExpressions = false, .BlobEmpty = BlobEmpty, .LocaleID = FLocaleID});
  if (!field.ExpressionField) CalculateFields(Record);
}

namespace {

const TFieldDefinition& BlobField(const TDataCursor& cursor, uint16_t FieldNum,
                                  bool UsePhysicalFields) {
  return UsePhysicalFields ? RequirePhysicalField(cursor, FieldNum)
                           : cursor.GetFieldDefinition(FieldNum);
}

}  // namespace

int32_t TDataCursor::GetBlobSignature(uint16_t FieldNum, const uint8_t* Record,
                                      bool UsePhysicalFields) const {
  return GetBlobSignatureValue(BlobField(*this, FieldNum, UsePhysicalFields), Record);
}

void TDataCursor::PutBlobSignature(uint16_t FieldNum, uint8_t* Record, int32_t BlobSignature,
                                   bool UsePhysicalFields) const {
  PutBlobSignatureValue(BlobField(*this, FieldNum, UsePhysicalFields), Record, BlobSignature);
}

void TDataCursor::ResetBlobNull(uint16_t FieldNum, uint8_t* Record, bool UsePhysicalFields) const {
  // The field's Offset points at its null byte, with the BLOB's value and signature after it;
  // those stay as they are.
  Record[BlobField(*this, FieldNum, UsePhysicalFields).Offset] = 1;
}

// The buffer must have room for FRecordSize bytes, which includes the expression fields behind the
// stored record.
void TDataCursor::ClearRecord(uint8_t* Record) const { std::memset(Record, 0, FRecordSize); }

const TIndexDefinition* TDataCursor::GetIndexDefinition(uint8_t CurIndexPos) const {
  // The bound also catches the two positions that name no slot, physical order and unset, so they
  // give null and do not reach the index file.
  if (!FDataTable || CurIndexPos >= kIndexSlotCount) return nullptr;
  return FDataTable->IndexFile()->GetIndexDefinition(CurIndexPos);
}

// Expression fields follow the stored record, in list order; a mapping given again replaces the
// area of the one before instead of adding to it.
void TDataCursor::PlaceExpressionFields(std::span<TFieldDefinition* const> Fields) {
  // A first pass adds up the sizes in 64 bits and raises before anything is changed; the second
  // assigns offsets. Each field takes its data size plus one null byte: after a stored record of
  // 100 bytes, fields of 4 and 20 bytes go to offsets 100 and 105, and the record size becomes
  // 126.
  int64_t recordSize = FDataTable ? PhysicalRecordSize() : FRecordSize;
  for (const TFieldDefinition* field : Fields)
    if (field->ExpressionField) recordSize += field->DataSize + 1;
  if (recordSize > kMaxRecordLength) RaiseCursorError(QDB_RECTOOBIG);
  FRecordSize = FDataTable ? PhysicalRecordSize() : FRecordSize;
  FHasExpressionFields = false;
  for (TFieldDefinition* field : Fields) {
    if (!field->ExpressionField) continue;
    field->Offset = FRecordSize;
    FRecordSize = static_cast<uint16_t>(FRecordSize + field->DataSize + 1);
    FHasExpressionFields = true;
  }
  SizeRecordBuffers();
}

void TDataCursor::SetFieldMapping(std::span<const TFieldDefinition> NewFieldDefinitions,
                                  TFieldExpressions Expressions) {
  // The checks and the placing work on a copy, so a mapping that is refused leaves the former list
  // in force. Stored fields keep the offsets they came with; only expression fields are placed.
  std::vector<TFieldDefinition> checked(NewFieldDefinitions.begin(), NewFieldDefinitions.end());
  ValidateFieldDefinitions(DefinitionNames(), {.SetOffsets = false, .AllowExpressionFields = true},
                           checked);
  std::vector<TFieldDefinition*> fields;
  for (TFieldDefinition& field : checked) fields.push_back(&field);
  PlaceExpressionFields(fields);
  FFieldDefinitions = std::move(checked);
  StampFieldList();
  // Must follow the stamp, which would hold the count at that of the former list. The definitions
  // bring their own origins, so nothing is left to fill.
  FReadyFieldCount = FFieldDefinitions.size();
  FFieldExpressions = std::move(Expressions);
  FFieldCount = static_cast<uint16_t>(FFieldDefinitions.size());
}

// Keeps the present list, places its expression fields again and fills the origins at once instead
// of waiting for the first lookup.
void TDataCursor::SetDefaultFieldMapping() {
  std::vector<TFieldDefinition*> fields;
  for (TFieldDefinition& field : FFieldDefinitions) fields.push_back(&field);
  PlaceExpressionFields(fields);
  const std::string databaseOrigin = FieldDatabaseOrigin();
  for (TFieldDefinition* field : fields) SetFieldOrigin(*field, databaseOrigin);
  FReadyFieldCount = FFieldDefinitions.size();
}

// ---- guards ----

void TDataCursor::ValidateTableDefinitions(const TTableSettings& Settings,
                                           std::span<TFieldDefinition> FieldDefinitions,
                                           uint8_t NumberOfIndexes,
                                           TIndexDefinitionSlots& IndexDefinitions) {
  // The qualified name reaches the free function; inside the class the unqualified one would find
  // this member instead.
  qdb::ValidateTableDefinitions(DefinitionNames(), Settings, FieldDefinitions, NumberOfIndexes,
                                IndexDefinitions);
}

void TDataCursor::CheckExclusive() const {
  if (!FExclusive) RaiseCursorError(QDB_NEEDEXCLACCESS);
}

void TDataCursor::CheckNotReadOnly() const {
  // The checks below run from the most specific cause to the least: each may raise an error naming
  // a particular file, and the general access error is left for when neither does.
  if (!FReadOnly) return;
  // A database whose lock file cannot be written opened read-only: that file is the one to name.
  FDataDirectory.CheckLockFileWritable(ProperTableName());
  // So is a file of the table that another system user's mode keeps from this one.
  if (FDataTable) FDataTable->CheckFilesWritable();
  RaiseCursorError(QDB_OSEACCES);
}

void TDataCursor::CheckNotOpen() const {
  if (FIsOpen) RaiseCursorError(QDB_TABLEOPEN);
}

void TDataCursor::CheckTransaction() {
  // A result set that is not a source table is exempt from the database's transaction check; other
  // cursors go through it.
  if (!FResultSet || FSourceTable) FDataDirectory.CheckTransaction();
}

// ---- callbacks ----

void TDataCursor::SetSteppedProgressCallback(void* ClientData, pSteppedProgressCallback Callback) {
  FSteppedProgressClientData = ClientData;
  FSteppedProgressCallback = Callback;
}

void TDataCursor::SetLogCallback(void* ClientData, pLogCallback Callback) {
  FLogClientData = ClientData;
  FLogCallback = Callback;
}

void TDataCursor::SetProgressCallback(void* ClientData, pProgressCallback Callback) {
  FProgressClientData = ClientData;
  FProgressCallback = Callback;
}

bool TDataCursor::HasCallbacks() const {
  return FSteppedProgressCallback || FLogCallback || FProgressCallback || FDataLostCallback;
}

void TDataCursor::ClearCallbacks() {
  SetSteppedProgressCallback(nullptr, nullptr);
  SetLogCallback(nullptr, nullptr);
  SetProgressCallback(nullptr, nullptr);
  SetDataLostCallback(nullptr, nullptr);
}

// ---- header values ----

TDataHeader TDataCursor::ClosedDataHeader() {
  TDataHeader header;
  std::string password;
  GetDataHeader(header, password);
  return header;
}

int32_t TDataCursor::LocaleID() { return FIsOpen ? FLocaleID : ClosedDataHeader().LocaleID; }

TDateTime TDataCursor::LastUpdated() { return ClosedDataHeader().LastUpdated + kLastUpdatedBias; }

std::string TDataCursor::Description() { return ClosedDataHeader().Description; }

bool TDataCursor::Encrypted() { return ClosedDataHeader().Encrypted; }

int32_t TDataCursor::IndexPageSize() { return ClosedDataHeader().IndexPageSize; }

int32_t TDataCursor::BlobBlockSize() { return ClosedDataHeader().BlobBlockSize; }

uint16_t TDataCursor::UserMajorVersion() { return ClosedDataHeader().UserMajorVersion; }

uint16_t TDataCursor::UserMinorVersion() { return ClosedDataHeader().UserMinorVersion; }

int32_t TDataCursor::LastAutoIncID() {
  // An open table answers from the live counter in its data file object, which appends advance; a
  // closed one answers from the stored header.
  return FDataTable ? FDataTable->DataFile()->GetLastAutoIncID() : ClosedDataHeader().LastAutoIncID;
}

std::string TDataCursor::VersionNum() {
  return TDataEngine::VersionToStr(ClosedDataHeader().VersionNum);
}

std::string TDataCursor::Password() {
  TDataHeader header;
  std::string password;
  GetDataHeader(header, password);
  return password;
}

void TDataCursor::SetLastAutoIncID(int32_t Value) {
  // Like the other counter setters here, does nothing without a table: the value is dropped, not
  // kept for the next open.
  if (FDataTable) FDataTable->DataFile()->SetLastAutoIncID(Value);
}

int32_t TDataCursor::LastRecordID() const {
  return FDataTable ? FDataTable->DataFile()->GetLastRecordID() : 0;
}

void TDataCursor::SetLastRecordID(int32_t Value) {
  if (FDataTable) FDataTable->DataFile()->SetLastRecordID(Value);
}

int32_t TDataCursor::NextRecordID() {
  return FDataTable ? FDataTable->DataFile()->GetNextRecordID() : 0;
}

int32_t TDataCursor::LastBlobSignature() const {
  return FDataTable ? FDataTable->DataFile()->GetLastBlobSignature() : 0;
}

void TDataCursor::SetLastBlobSignature(int32_t Value) {
  if (FDataTable) FDataTable->DataFile()->SetLastBlobSignature(Value);
}

int32_t TDataCursor::NextBlobSignature() {
  return FDataTable ? FDataTable->DataFile()->GetNextBlobSignature() : 0;
}

void TDataCursor::SetNextFreeRecordNumber(int32_t Value) {
  if (FDataTable) FDataTable->DataFile()->SetNextFreeRecordNumber(Value);
}

uint16_t TDataCursor::PhysicalFieldCount() const {
  return FDataTable ? FDataTable->FieldCount() : 0;
}

uint16_t TDataCursor::PhysicalRecordSize() const {
  // The stored length without expression fields, in contrast to FRecordSize. PlaceExpressionFields
  // starts from it each time, which keeps repeated mappings from adding up.
  return FDataTable ? static_cast<uint16_t>(FDataTable->DataFile()->Header().RecordLength) : 0;
}

uint16_t TDataCursor::BlobFieldCount() const {
  return FDataTable ? FDataTable->BlobFieldCount() : 0;
}

int32_t TDataCursor::PhysicalRecordsUsed() const {
  return FDataTable ? FDataTable->DataFile()->IOBlocksUsed() : 0;
}

int32_t TDataCursor::PhysicalPagesUsed() const {
  return FDataTable ? FDataTable->IndexFile()->IOBlocksUsed() : 0;
}

int32_t TDataCursor::PhysicalBlocksUsed() const {
  // The BLOB test comes before BlobFile is used, so a table without BLOB fields answers 0 without
  // touching that file object.
  return FDataTable && FDataTable->HasBlobFields() ? FDataTable->BlobFile()->IOBlocksUsed() : 0;
}

int64_t TDataCursor::DataFileSize() const { return FDataTable ? FDataTable->DataFileSize() : 0; }

int64_t TDataCursor::IndexFileSize() const {
  return FDataTable ? FDataTable->IndexFileSize() : 0;
}

int64_t TDataCursor::BlobFileSize() const { return FDataTable ? FDataTable->BlobFileSize() : 0; }

int64_t TDataCursor::TableSize() const {
  // FRemote can still exist on a closed cursor, hence the second test; without it a closed cursor
  // would ask the server instead of answering 0.
  if (FRemote && FIsOpen) return FRemote->TableSize();
  if (!FDataTable) return 0;
  return FDataTable->DataFileSize() + FDataTable->IndexFileSize() + FDataTable->BlobFileSize();
}

// ---- steps of the index, positioning and range layers ----

// FIndexPos is still unset here, so the descriptor of the index chosen is always loaded.
void TDataCursor::SelectOpeningIndex() {
  // A source table opened for a result set is read in physical order; other cursors start on
  // position 0, the primary index.
  SetCurrentIndex(FSourceTable && FResultSet ? kPhysicalOrderPos : 0);
}

}  // namespace qdb
