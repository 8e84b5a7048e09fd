// Record blocks that write: a record added or changed from a parameter buffer, and rows deleted
// by their bookmarks. The database server applies its clients' inserts, updates and deletes with
// these. They never raise: each row's failure is its status (record_block_rows.h).
#include <cstring>
#include <stdexcept>

#include "engine/base/error_codes.h"
#include "engine/base/unaligned.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/record_block_rows.h"

namespace qdb {

namespace {

// A BLOB field's entry: a flag byte, the data size and the data's address (32 bits each).
constexpr size_t kBlobParamSize = 9;

}  // namespace

void TDataCursor::ApplyParamRecord(const uint8_t* ParamRecordBuffer, uint8_t* RecordBuffer) {
  const uint8_t* entry = ParamRecordBuffer;
  for (uint16_t position = 1; position <= FFieldCount; ++position) {
    const TFieldDefinition& field = GetFieldDefinition(position);
    if (field.DataType == kTypeBlob) {
      // The BLOB layer writes the data; until it exists an entry with data fails the row rather
      // than losing it.
      if (LoadValue<int32_t>(entry + 1) != 0)
        throw std::runtime_error("BLOB data in a block write needs the BLOB buffers");
      entry += kBlobParamSize;
      continue;
    }
    PutField(position, RecordBuffer, entry[0] != 0 ? entry + 1 : nullptr, false, false);
    entry += static_cast<size_t>(field.DataSize) + 1;
  }
}

void TDataCursor::AddRecordBlock(int32_t& RecordsAdded, const uint8_t* ParamRecordBuffer,
                                 uint8_t* RecordBuffer, uint8_t* BookmarkBuffer) {
  RecordsAdded = 0;
  try {
    ApplyParamRecord(ParamRecordBuffer, RecordBuffer);
    AppendRecord(RecordBuffer, {.RefreshFilter = true, .SetRecordHash = true});
    RecordBuffer[0] = kRowRead;
    GetBookmark(BookmarkBuffer);
    RecordsAdded = 1;
  } catch (...) {
    SetRowFailure(RecordBuffer);
    try {
      CancelRecord();
    } catch (...) {
      // The row already tells of the failure.
    }
  }
}

void TDataCursor::UpdateRecordBlock(int32_t& RecordsUpdated, const uint8_t* ParamRecordBuffer,
                                    uint8_t* RecordBuffer, uint8_t* BookmarkBuffer) {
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
      // A pessimistic edit left locked would refuse the client's next try at the record.
      CancelRecord();
      throw;
    }
    RecordBuffer[0] = kRowRead;
    GetBookmark(BookmarkBuffer);
    RecordsUpdated = 1;
  } catch (...) {
    SetRowFailure(RecordBuffer);
  }
}

void TDataCursor::DeleteRecordBlock(int32_t NumRecords, int32_t& RecordsDeleted,
                                    uint8_t* RecordsBuffer, uint8_t* BookmarksBuffer) {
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
