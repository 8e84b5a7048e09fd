// Record blocks that write: a record added or changed from a parameter buffer, and rows deleted
// by their bookmarks. The database server applies its clients' inserts, updates and deletes with
// these. They never raise: each row's failure is its status (record_block_rows.h).
#include <cstring>

#include "engine/base/error_codes.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/record_block_rows.h"
#include "engine/expr/param_data_handles.h"

namespace qdb {

namespace {

// A BLOB field's entry: a flag byte (not consulted), the data's size and the handle of the
// in-process buffer that holds it (param_data_handles.h), 32 bits each.
constexpr size_t kBlobParamSize = 9;

}  // namespace

void TDataCursor::CopyAssignedValues(uint8_t* RecordBuffer) const {
  const uint8_t* written = CurrentRecordBuffer();
  if (written == nullptr) return;
  for (uint16_t position = 1; position <= FFieldCount; ++position) {
    const TFieldDefinition& field = GetFieldDefinition(position);
    if (field.DataType == kTypeInteger && field.SubType == kSubTypeAutoInc)
      std::memcpy(RecordBuffer + field.Offset, written + field.Offset, field.DataSize + 1u);
  }
}

void TDataCursor::ApplyParamRecord(const uint8_t* ParamRecordBuffer, uint8_t* RecordBuffer) {
  const uint8_t* entry = ParamRecordBuffer;
  for (uint16_t position = 1; position <= FFieldCount; ++position) {
    const TFieldDefinition& field = GetFieldDefinition(position);
    if (field.DataType == kTypeBlob) {
      uint32_t size = 0;
      uint32_t handle = 0;
      ReadParamDescriptor(entry + 1, size, handle);
      const uint8_t* bytes = size > 0 ? ParamDataHandles::Resolve(handle) : nullptr;
      if (size > 0 && bytes == nullptr) RaiseCursorError(QDB_INVALIDBLOBHANDLE);
      OpenBlob(position, RecordBuffer, bmReadWrite);
      TruncateBlob(position, RecordBuffer, 0);
      // A size beyond 31 bits is refused by the write as an offset out of range.
      PutBlob(position, RecordBuffer, 0, bytes, static_cast<int32_t>(size));
      entry += kBlobParamSize;
      continue;
    }
    PutField(position, RecordBuffer, entry[0] != 0 ? entry + 1 : nullptr, false, false);
    entry += static_cast<size_t>(field.DataSize) + 1;
  }
}

void TDataCursor::AddRecordBlock(int32_t& RecordsAdded, const uint8_t* ParamRecordBuffer,
                                 uint8_t* RecordBuffer, uint8_t* BookmarkBuffer) {
  if (FRemote && FIsOpen)
    return RemoteWriteRecordBlock(true, RecordsAdded, ParamRecordBuffer, RecordBuffer,
                                  BookmarkBuffer);
  RecordsAdded = 0;
  try {
    ApplyParamRecord(ParamRecordBuffer, RecordBuffer);
    AppendRecord(RecordBuffer, {.RefreshFilter = true, .SetRecordHash = true});
    ReleaseBlobHandles(RecordBuffer, false);
    CopyAssignedValues(RecordBuffer);
    RecordBuffer[0] = kRowRead;
    GetBookmark(BookmarkBuffer);
    RecordsAdded = 1;
  } catch (...) {
    SetRowFailure(RecordBuffer);
    try {
      ReleaseBlobHandles(RecordBuffer, false);
      CancelRecord();
    } catch (...) {
      // The row already tells of the failure.
    }
  }
}

void TDataCursor::UpdateRecordBlock(int32_t& RecordsUpdated, const uint8_t* ParamRecordBuffer,
                                    uint8_t* RecordBuffer, uint8_t* BookmarkBuffer) {
  if (FRemote && FIsOpen)
    return RemoteWriteRecordBlock(false, RecordsUpdated, ParamRecordBuffer, RecordBuffer,
                                  BookmarkBuffer);
  RecordsUpdated = 0;
  try {
    if (!SetToBookmark(BookmarkBuffer, false, true)) {
      std::memset(RecordBuffer, 0, FRecordSize);
      SetRowStatus(RecordBuffer, kRowGone, QDB_KEYORRECDELETED);
      return;
    }
    const uint16_t code = GetCurrentRecord(RecordBuffer, true);
    if (code != 0) RaiseCursorError(code);
    try {
      ApplyParamRecord(ParamRecordBuffer, RecordBuffer);
      ModifyRecord(RecordBuffer, {.UnlockIt = true, .RefreshFilter = true});
    } catch (...) {
      ReleaseBlobHandles(RecordBuffer, false);
      // A pessimistic edit left locked would refuse the client's next try at the record.
      CancelRecord();
      throw;
    }
    ReleaseBlobHandles(RecordBuffer, false);
    RecordBuffer[0] = kRowRead;
    GetBookmark(BookmarkBuffer);
    RecordsUpdated = 1;
  } catch (...) {
    SetRowFailure(RecordBuffer);
  }
}

void TDataCursor::DeleteRecordBlock(int32_t NumRecords, int32_t& RecordsDeleted,
                                    uint8_t* RecordsBuffer, uint8_t* BookmarksBuffer) {
  if (FRemote && FIsOpen)
    return RemoteDeleteRecordBlock(NumRecords, RecordsDeleted, RecordsBuffer, BookmarksBuffer);
  RecordsDeleted = 0;
  const size_t recordSize = FRecordSize;
  const size_t bookmarkSize = BookmarkSize();
  for (int32_t row = 0; row < NumRecords; ++row) {
    uint8_t* record = RecordsBuffer + row * recordSize;
    const uint8_t* bookmark = BookmarksBuffer + row * bookmarkSize;
    try {
      if (!SetToBookmark(bookmark, false, true)) {
        std::memset(record, 0, recordSize);
        SetRowStatus(record, kRowGone, QDB_KEYORRECDELETED);
        continue;
      }
      DeleteRecord(record, true);
    } catch (...) {
      SetRowFailure(record);
      continue;
    }
    record[0] = kRowGone;
    ++RecordsDeleted;
    try {
      // Back onto the record before the deleted one, so that reading on finds the one after it.
      GetPriorRecord(nullptr);
    } catch (...) {
      // The row is deleted whatever the position; the next row finds its own by its bookmark.
    }
  }
}

}  // namespace qdb
