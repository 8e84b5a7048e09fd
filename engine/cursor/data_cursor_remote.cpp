// The remote branches of TDataCursor: a cursor of a remote session's database does no table work
// itself. Its server cursor (TRemoteTableCursor, one request per operation) reads, writes, locks
// and searches; this cursor keeps the position each reply carried, and its shared table (a remote
// TDataTable, which opens no file) keeps the definitions of the table's first open and the counts
// of the last reply. Record images, keys and bookmarks are built here exactly as for a local
// cursor, so the layers above see no difference.
#include <cstring>
#include <utility>
#include <vector>

#include "engine/base/char_classes.h"
#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/base/request_code_values.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/record_block_rows.h"
#include "engine/cursor/remote_table_cursor.h"
#include "engine/expr/param_data_handles.h"
#include "engine/storage/data_session.h"
#include "engine/storage/data_table.h"

namespace qdb {

namespace {

// A BLOB field's entry in a block write's field values: flag, size, data handle.
constexpr int32_t kBlobParamSize = 9;

}  // namespace

void TDataCursor::SetRecordsToRead(int32_t Value) {
  FRecordsToRead = std::max(1, Value);
  if (FRemote) FRemote->Link().SetRecordsToRead(FRecordsToRead);
}

TRemoteTableCursor& TDataCursor::EnsureRemote() {
  // The server cursor is made when it is first needed and lives as long as this cursor.
  if (!FRemote) FRemote = std::make_unique<TRemoteTableCursor>(FDataDirectory);
  FRemote->Link().SetRecordsToRead(FRecordsToRead);
  return *FRemote;
}

const TCursorPositionBlock& TDataCursor::RemotePosition() const {
  return FRemote->Link().Position();
}

void TDataCursor::TakeRemotePosition() {
  FRemoteRecordValid = false;
  const TCursorPositionBlock& position = RemotePosition();
  FSequenceNumber = position.RecordNumber;
  FCurRecordNumber = position.PhysicalRecordNumber;
  FBOF = position.IsBOF;
  FEOF = position.IsEOF;
  if (FDataTable != nullptr)
    FDataTable->UnpackVariableTableInfo({.PhysicalRecordsUsed = position.PhysicalRecordsUsed,
                                         .LastAutoIncID = position.LastAutoIncID,
                                         .LastUpdated = position.LastUpdated,
                                         .RecordCount = position.TotalRecordCount});
}

// ---- open and close ----

void TDataCursor::OpenRemoteCursor() {
  TRemoteTableCursor& remote = EnsureRemote();
  FFieldDefinitions.clear();
  StampFieldList();
  FIndexPos = kIndexPosUnset;
  FDataTable = FDataDirectory.OpenDataTable(FTableName, FErrorTableName,
                                            {.Exclusive = FExclusive,
                                             .Temporary = FTemporary,
                                             .IsResultSet = FResultSet,
                                             .IsSourceTable = FSourceTable,
                                             .SystemOpen = FSystemOpen,
                                             .HeaderChecks = true});
  FIsOpen = true;
  try {
    remote.OpenCursor(FTableName, FExclusive, FReadOnly);
    // The first client cursor on the shared table brings the definitions; the others find them.
    if (!FDataTable->HasStaticTableInfo() || FDataTable->ClientUseCount() <= 1)
      FDataTable->UnpackStaticTableInfo(remote.Info());
    TakeTableShape();
    BuildFieldList();
    CreateRecordBuffers();
    SetCurrentIndex(remote.IndexPos());
    TakeRemotePosition();
  } catch (...) {
    CloseCursor(true);
    throw;
  }
}

void TDataCursor::CloseRemoteCursor() {
  try {
    FRemote->CloseCursor();
  } catch (...) {
    // The server closes the cursor with its database or session in any case.
  }
}

// ---- index and moves ----

void TDataCursor::RemoteSetIndexName(const std::string& Value) {
  FRemote->SetIndexName(Value);
  SetCurrentIndex(FRemote->IndexPos());
  TakeRemotePosition();
}

void TDataCursor::RemoteMove(TRemoteMove Where) {
  if (Where == TRemoteMove::Begin)
    FRemote->SetToBegin();
  else
    FRemote->SetToEnd();
  TakeRemotePosition();
}

bool TDataCursor::RemoteSetToRecordNumber(int32_t Value) {
  const bool result = FRemote->SetToRecordNumber(Value);
  TakeRemotePosition();
  return result;
}

// ---- reading ----

uint16_t TDataCursor::RemoteGetRecord(TRemoteRead Which, uint8_t* RecordBuffer, bool LockIt) {
  uint16_t result = 0;
  if (Which == TRemoteRead::Next) {
    result = FRemote->GetNextRecord(RecordBuffer);
  } else if (Which == TRemoteRead::Prior) {
    result = FRemote->GetPriorRecord(RecordBuffer);
  } else {
    if (!LockIt && FRemoteRecordValid) {
      if (RecordBuffer != nullptr)
        std::memcpy(RecordBuffer, FRemoteRecord.data(), FRemoteRecord.size());
      return 0;
    }
    std::vector<uint8_t> scratch;
    if (RecordBuffer == nullptr) {
      // A lock is checked against the record as the caller last read it: without a buffer, as
      // it is now.
      scratch.assign(FRecordSize, 0);
      RecordBuffer = scratch.data();
      if (LockIt) FRemote->GetCurrentRecord(RecordBuffer, false);
    }
    result = FRemote->GetCurrentRecord(RecordBuffer, LockIt);
    // Under the optimistic protocol the server locks the record only for the write.
    if (result == 0 && LockIt && DataSession().LockProtocol() == lpPessimistic)
      FDataTable->NoteRemoteRecordLock(RemotePosition().PhysicalRecordNumber, true);
  }
  TakeRemotePosition();
  return result;
}

uint16_t TDataCursor::RemoteCloneCurrentRecord(uint8_t* RecordBuffer) {
  std::vector<uint8_t> scratch(RecordBuffer == nullptr ? FRecordSize : 0);
  uint8_t* record = RecordBuffer != nullptr ? RecordBuffer : scratch.data();
  const uint16_t result =
      FRemote->CloneCurrentRecord(record, [&] { ReadRemoteCloneBlobs(record); });
  TakeRemotePosition();
  return result;
}

void TDataCursor::RemoteGetBookmark(uint8_t* BookmarkBuffer) const {
  FRemote->GetBookmark(BookmarkBuffer);
}

bool TDataCursor::RemoteSetToBookmark(const uint8_t* BookmarkBuffer, bool NearSet) {
  const bool result = FRemote->SetToBookmark(BookmarkBuffer, NearSet);
  TakeRemotePosition();
  return result;
}

void TDataCursor::RemoteSetToDataCursor(TDataCursor& Source) {
  if (!Source.FRemote || !Source.FIsOpen) RaiseCursorError(QDB_RECNOTFOUND);
  FRemote->SetToCursor(*Source.FRemote);
  TakeRemotePosition();
}

uint16_t TDataCursor::RemoteReadRecordBlock(TRemoteBlock Start, int32_t ReadOffset,
                                            const uint8_t* BookmarkBuffer, bool ResetPosition,
                                            int32_t& NumRecords, uint8_t* RecordsBuffer,
                                            uint8_t* BookmarksBuffer) {
  static constexpr uint16_t kCodes[] = {
      REQUEST_READFIRSTRECORDBLOCK,    REQUEST_READNEXTRECORDBLOCK,
      REQUEST_READPRIORRECORDBLOCK,    REQUEST_READLASTRECORDBLOCK,
      REQUEST_READABSOLUTERECORDBLOCK, REQUEST_READBOOKMARKRECORDBLOCK};
  const int32_t capacity = NumRecords;
  const uint16_t result =
      FRemote->ReadRecordBlock(kCodes[static_cast<uint8_t>(Start)], ReadOffset, BookmarkBuffer,
                               ResetPosition, NumRecords, RecordsBuffer, BookmarksBuffer);
  // Rows past those filled are cleared, as a local block read leaves them.
  if (NumRecords < capacity) {
    std::memset(RecordsBuffer + static_cast<size_t>(NumRecords) * FRecordSize, 0,
                static_cast<size_t>(capacity - NumRecords) * FRecordSize);
    std::memset(BookmarksBuffer + static_cast<size_t>(NumRecords) * BookmarkSize(), 0,
                static_cast<size_t>(capacity - NumRecords) * BookmarkSize());
  }
  TakeRemotePosition();
  return result;
}

// ---- searches and ranges ----

// A search always brings the record it stops on, so that the read of the current record that
// usually follows costs no second request.
void TDataCursor::KeepFoundRecord(bool Found, uint8_t* NewRecordBuffer) {
  if (NewRecordBuffer != nullptr)
    std::memcpy(NewRecordBuffer, FRemoteRecord.data(), FRemoteRecord.size());
  FRemoteRecordValid = Found;
}

bool TDataCursor::RemoteFind(const uint8_t* Buffer, const TFindOptions& Options,
                             uint8_t* NewRecordBuffer) {
  std::vector<uint8_t> key(kKeyBufferSize, 0);
  if (Options.KeyProvided)
    std::memcpy(key.data(), Buffer, FKeySize);
  else
    GetKeyValues(Buffer, key.data());
  FRemoteRecord.resize(FRecordSize);
  const bool found =
      FRemote->Find(key.data(), FKeySize, Options.SearchFieldCount, Options.IsSoftSeek,
                    FRemoteRecord.data(), static_cast<uint16_t>(Options.PartialLength));
  TakeRemotePosition();
  KeepFoundRecord(found, NewRecordBuffer);
  return found;
}

bool TDataCursor::RemoteLocate(const TFieldsLookup& Lookup, const uint8_t* RecordBuffer,
                               uint8_t* NewRecordBuffer) {
  // The values are sent before the record found is written, so both may be one buffer.
  const std::vector<uint8_t> values(RecordBuffer, RecordBuffer + FRecordSize);
  FRemoteRecord.resize(FRecordSize);
  const bool found = FRemote->Locate(
      Lookup.NumberOfFields, Lookup.Fields.data(), values.data(), Lookup.IsCaseInsensitive,
      static_cast<uint16_t>(Lookup.LastPartialLength), FRemoteRecord.data());
  TakeRemotePosition();
  KeepFoundRecord(found, NewRecordBuffer);
  return found;
}

void TDataCursor::RemoteSetRange(const TRangeLimits& Limits) {
  auto keyOf = [&](const uint8_t* buffer) {
    std::vector<uint8_t> key(kKeyBufferSize, 0);
    if (buffer == nullptr) return key;
    if (Limits.KeysProvided)
      std::memcpy(key.data(), buffer, FKeySize);
    else
      GetKeyValues(buffer, key.data());
    return key;
  };
  const std::vector<uint8_t> begin = keyOf(Limits.BeginBuffer);
  const std::vector<uint8_t> end = keyOf(Limits.EndBuffer);
  FRemote->SetRange(begin.data(), Limits.BeginFieldCount, end.data(), Limits.EndFieldCount,
                    FKeySize);
  ZeroRangeKeysOnce();
  FRangeInEffect = true;
  TakeRemotePosition();
}

void TDataCursor::RemoteResetRange() {
  FRemote->ResetRange();
  FRangeInEffect = false;
  TakeRemotePosition();
}

// ---- writing ----

void TDataCursor::RemoteAppendRecord(uint8_t* RecordBuffer, const TAppendOptions& Options) {
  CheckNotReadOnly();
  RemoteWriteWithBlobs(RecordBuffer, [&](uint8_t* Sent, const std::function<void()>& PackBlobs) {
    FRemote->AppendRecord(Sent, Options.RefreshFilter, PackBlobs);
  });
  TakeRemotePosition();
}

void TDataCursor::RemoteModifyRecord(uint8_t* RecordBuffer, const TModifyOptions& Options) {
  CheckNotReadOnly();
  const int32_t number = RemotePosition().PhysicalRecordNumber;
  RemoteWriteWithBlobs(RecordBuffer, [&](uint8_t* Sent, const std::function<void()>& PackBlobs) {
    FRemote->ModifyRecord(Sent, Options.UnlockIt, Options.RefreshFilter, PackBlobs);
  });
  if (Options.UnlockIt) FDataTable->NoteRemoteRecordLock(number, false);
  TakeRemotePosition();
}

void TDataCursor::RemoteDeleteRecord(uint8_t* RecordBuffer, bool RefreshFilter) {
  CheckNotReadOnly();
  const int32_t number = RemotePosition().PhysicalRecordNumber;
  FRemote->DeleteRecord(RecordBuffer, RefreshFilter);
  FDataTable->NoteRemoteRecordLock(number, false);
  TakeRemotePosition();
}

void TDataCursor::RemoteCancelRecord() {
  FRemote->CancelRecord();
  FDataTable->NoteRemoteRecordLock(RemotePosition().PhysicalRecordNumber, false);
}

// A block write never raises, as a local one: a failure becomes the row's status 2 with the
// engine's code. The field-value entries travel as items, a BLOB entry's data after its slot.
void TDataCursor::RemoteWriteRecordBlock(bool Add, int32_t& RecordsWritten,
                                         const uint8_t* ParamRecordBuffer, uint8_t* RecordBuffer,
                                         uint8_t* BookmarkBuffer) {
  RecordsWritten = 0;
  try {
    TRemoteCursorLink& link = FRemote->Link();
    RecordsWritten = FRemote->WriteRecordBlock(
        Add ? REQUEST_ADDRECORDBLOCK : REQUEST_UPDATERECORDBLOCK, RecordBuffer, BookmarkBuffer,
        [&] {
          const uint8_t* entry = ParamRecordBuffer;
          for (uint16_t position = 1; position <= FFieldCount; ++position) {
            const TFieldDefinition& field = GetFieldDefinition(position);
            if (field.DataType != kTypeBlob) {
              link.Pack(entry, field.DataSize + 1);
              entry += static_cast<size_t>(field.DataSize) + 1;
              continue;
            }
            uint32_t size = 0;
            uint32_t handle = 0;
            ReadParamDescriptor(entry + 1, size, handle);
            const uint8_t* bytes = size > 0 ? ParamDataHandles::Resolve(handle) : nullptr;
            if (size > 0 && bytes == nullptr) RaiseCursorError(QDB_INVALIDBLOBHANDLE);
            link.Pack(entry, kBlobParamSize);
            link.Pack(bytes, static_cast<int32_t>(size));
            entry += kBlobParamSize;
          }
        });
    TakeRemotePosition();
  } catch (...) {
    SetRowFailure(RecordBuffer);
  }
}

void TDataCursor::RemoteDeleteRecordBlock(int32_t NumRecords, int32_t& RecordsDeleted,
                                          uint8_t* RecordsBuffer, uint8_t* BookmarksBuffer) {
  RecordsDeleted = 0;
  try {
    RecordsDeleted = FRemote->DeleteRecordBlock(NumRecords, RecordsBuffer, BookmarksBuffer);
    TakeRemotePosition();
  } catch (...) {
    for (int32_t row = 0; row < NumRecords; ++row)
      SetRowFailure(RecordsBuffer + static_cast<size_t>(row) * FRecordSize);
  }
}

// ---- refresh and locks ----

void TDataCursor::RemoteRefresh() {
  FRemote->Refresh();
  TakeRemotePosition();
}

void TDataCursor::RemoteLockRecord(int32_t RecordToLock) {
  // An exclusive cursor, or one on a table marked read-only, takes no locks, as a local one.
  if (!TakesLocks()) return;
  // The server locks a record only as the read that starts an edit of its cursor's current
  // record, and no request stands a server cursor on a record by its number: no other record
  // can be locked.
  const int32_t current = RemotePosition().PhysicalRecordNumber;
  if (RecordToLock != 0 && RecordToLock != current) RaiseCursorError(QDB_RECLOCKFAILED);
  const uint16_t result = RemoteGetRecord(TRemoteRead::Current, nullptr, true);
  if (result != 0) RaiseCursorError(result);
}

void TDataCursor::RemoteUnlockRecord(int32_t RecordToUnlock) {
  FRemote->UnlockRecord(RecordToUnlock);
  FDataTable->NoteRemoteRecordLock(RecordToUnlock, false);
}

void TDataCursor::RemoteLockTable() {
  FRemote->LockTable();
  FDataTable->NoteRemoteTableLock(true);
  TakeRemotePosition();
}

void TDataCursor::RemoteUnlockTable() {
  FRemote->UnlockTable();
  FDataTable->NoteRemoteTableLock(false);
}

void TDataCursor::RemoteGetTextIndexParams() {
  std::string spaces;
  std::string includes;
  FRemote->GetTextIndexParams(FTextStopWords, spaces, includes);
  FTextSpaceChars = StrToCharSet(spaces);
  FTextIncludeChars = StrToCharSet(includes);
  FTextParamsDirty = false;
}


void TDataCursor::RemoteReopenTable(const std::string& IndexName) {
  FRemote->CloseCursor();
  TDataTable* table = std::exchange(FDataTable, nullptr);
  FIsOpen = false;
  FreeRecordBuffers();
  FreeFieldList();
  if (table != nullptr)
    FDataDirectory.CloseDataTable(
        table,
        {.IsResultSet = FResultSet, .IsSourceTable = FSourceTable, .SystemOpen = FSystemOpen});
  OpenRemoteCursor();
  // The server cursor opened anew has no filters: this cursor's go to it again.
  RemoteResendFilters();
  if (!IndexName.empty()) RemoteSetIndexName(IndexName);
  RemoteMove(TRemoteMove::Begin);
}

}  // namespace qdb
