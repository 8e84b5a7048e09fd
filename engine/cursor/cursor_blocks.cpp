// Record blocks: many records per call, forward or backward from a position, each row with its
// bookmark, and blocks of rows read again by their bookmarks. The database server answers its
// clients with these.
#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/record_block_rows.h"
#include "engine/storage/data_session.h"
#include "engine/storage/stored_layout.h"

namespace qdb {

// Fills caller-supplied arrays of records and bookmarks from wherever the cursor stands. Each
// positioned read hands an open remote cursor's request on; otherwise it places the cursor and
// lets one of two fill loops walk from there. Both loops step before they copy, so a placement has
// to be one record short of the first wanted row. The position and its FBOF and FEOF flags stay in
// the cursor between calls, which lets one block continue after another. RefreshRecordBlock
// follows no order: it seeks each row by its own bookmark and reports per row.
uint16_t TDataCursor::ReadRecordsForward(int32_t& NumRecords, uint8_t* RecordsBuffer,
                                         uint8_t* BookmarksBuffer) {
  // NumRecords is the capacity on entry and the row count on return; a negative capacity counts as
  // 0. It is assigned only at the end, so an exception leaves the capacity in it.
  const int32_t capacity = std::max(NumRecords, 0);
  const size_t recordSize = FRecordSize;
  const size_t bookmarkSize = BookmarkSize();
  uint16_t result = 0;
  int32_t filled = 0;
  for (; filled < capacity; ++filled) {
    // Before the first record the step is a jump to the first key, since MoveBy(1) would count
    // from a record. With FEOF already set there is no step at all.
    if (FBOF) {
      GoToFirstKey();
    } else if (!FEOF) {
      MoveBy(1);
    }
    RefreshCurrentRecord(kDirectionForward);
    VerifyCurrentRecord(kDirectionForward);
    // Tested after the move, the refresh and the verification, so that an end met in any of them
    // stops the loop before the copy. A block that fills exactly with the last record returns 0;
    // the end shows on the next call.
    if (FEOF) {
      result = QDB_EOF;
      break;
    }
    std::memcpy(RecordsBuffer + filled * recordSize, FCurrentRecord->Buffer(), recordSize);
    GetBookmark(BookmarksBuffer + filled * bookmarkSize);
  }
  // Slots without a row are zeroed: with room for 5 and 3 rows read, slots 3 and 4 are cleared in
  // both arrays.
  std::memset(RecordsBuffer + filled * recordSize, 0, (capacity - filled) * recordSize);
  std::memset(BookmarksBuffer + filled * bookmarkSize, 0, (capacity - filled) * bookmarkSize);
  NumRecords = filled;
  return result;
}

uint16_t TDataCursor::ReadRecordsBackward(int32_t& NumRecords, uint8_t* RecordsBuffer,
                                          uint8_t* BookmarksBuffer) {
  const int32_t capacity = std::max(NumRecords, 0);
  const size_t recordSize = FRecordSize;
  const size_t bookmarkSize = BookmarkSize();
  uint16_t result = 0;
  int32_t read = 0;
  // Filled from the last slot down, so that rows met in reverse still lie in forward order.
  for (int32_t row = capacity - 1; row >= 0; --row) {
    if (FEOF) {
      GoToLastKey();
    } else if (!FBOF) {
      MoveBy(-1);
    }
    RefreshCurrentRecord(kDirectionBackward);
    VerifyCurrentRecord(kDirectionBackward);
    if (FBOF) {
      result = QDB_BOF;
      break;
    }
    std::memcpy(RecordsBuffer + row * recordSize, FCurrentRecord->Buffer(), recordSize);
    GetBookmark(BookmarksBuffer + row * bookmarkSize);
    ++read;
  }
  if (read < capacity) {
    // The rows read sit at the end of the block: they move to its start, in the same order.
    const int32_t first = capacity - read;
    // With room for 5 and 3 rows read, first is 2: slots 2 to 4 move to 0 to 2, then slots 3 and 4
    // are cleared. Source and target share slot 2, hence memmove, and the clearing has to come
    // after it.
    std::memmove(RecordsBuffer, RecordsBuffer + first * recordSize, read * recordSize);
    std::memmove(BookmarksBuffer, BookmarksBuffer + first * bookmarkSize, read * bookmarkSize);
    std::memset(RecordsBuffer + read * recordSize, 0, first * recordSize);
    std::memset(BookmarksBuffer + read * bookmarkSize, 0, first * bookmarkSize);
  }
  NumRecords = read;
  return result;
}

uint16_t TDataCursor::ReadFirstRecordBlock(int32_t& NumRecords, uint8_t* RecordsBuffer,
                                           uint8_t* BookmarksBuffer) {
  if (FRemote && FIsOpen)
    return RemoteReadRecordBlock(TRemoteBlock::First, 0, nullptr, false, NumRecords, RecordsBuffer,
                                 BookmarksBuffer);
  TCursorReadOperation operation(*this);
  GoToFirstKey();
  // Without this step back the fill's own first step would pass over the first record.
  MoveBy(-1);
  return ReadRecordsForward(NumRecords, RecordsBuffer, BookmarksBuffer);
}

uint16_t TDataCursor::ReadNextRecordBlock(int32_t& NumRecords, uint8_t* RecordsBuffer,
                                          uint8_t* BookmarksBuffer) {
  if (FRemote && FIsOpen)
    return RemoteReadRecordBlock(TRemoteBlock::Next, 0, nullptr, false, NumRecords, RecordsBuffer,
                                 BookmarksBuffer);
  TCursorReadOperation operation(*this);
  // No placement is needed: the cursor still stands on the last row read, and the fill steps off
  // it first.
  return ReadRecordsForward(NumRecords, RecordsBuffer, BookmarksBuffer);
}

uint16_t TDataCursor::ReadPriorRecordBlock(int32_t& NumRecords, uint8_t* RecordsBuffer,
                                           uint8_t* BookmarksBuffer) {
  if (FRemote && FIsOpen)
    return RemoteReadRecordBlock(TRemoteBlock::Prior, 0, nullptr, false, NumRecords, RecordsBuffer,
                                 BookmarksBuffer);
  TCursorReadOperation operation(*this);
  return ReadRecordsBackward(NumRecords, RecordsBuffer, BookmarksBuffer);
}

uint16_t TDataCursor::ReadLastRecordBlock(int32_t& NumRecords, uint8_t* RecordsBuffer,
                                          uint8_t* BookmarksBuffer) {
  if (FRemote && FIsOpen)
    return RemoteReadRecordBlock(TRemoteBlock::Last, 0, nullptr, false, NumRecords, RecordsBuffer,
                                 BookmarksBuffer);
  TCursorReadOperation operation(*this);
  GoToLastKey();
  // Steps past the last record, so that the backward fill begins with that record and not the one
  // before it.
  MoveBy(1);
  return ReadRecordsBackward(NumRecords, RecordsBuffer, BookmarksBuffer);
}

// Both paths stand on the record before ReadOffset, so that the forward fill starts at ReadOffset
// itself; a source table's result set steps there from the nearer end.
uint16_t TDataCursor::ReadAbsoluteRecordBlock(int32_t ReadOffset, int32_t& NumRecords,
                                              uint8_t* RecordsBuffer, uint8_t* BookmarksBuffer) {
  if (FRemote && FIsOpen)
    return RemoteReadRecordBlock(TRemoteBlock::Absolute, ReadOffset, nullptr, false, NumRecords,
                                 RecordsBuffer, BookmarksBuffer);
  TCursorReadOperation operation(*this);
  if (FSourceTable && FResultSet) {
    const int32_t count = RecordCount();
    // With 10 records and ReadOffset 8, it goes to record 10 and moves by 8 - 10 - 1 = -3, to
    // record 7; the fill then starts at 8.
    if (ReadOffset > count / 2) {
      GoToLastKey();
      MoveBy(static_cast<int32_t>(std::max<int64_t>(
          INT32_MIN, static_cast<int64_t>(ReadOffset) - count - 1)));
    } else {
      GoToFirstKey();
      // ReadOffset 3 moves by 1 from the first record to the second; ReadOffset 1 moves by -1, to
      // before the first. The sum is done in 64 bits because a ReadOffset near INT32_MIN less 2
      // does not fit in 32.
      MoveBy(static_cast<int32_t>(std::max<int64_t>(INT32_MIN, int64_t{ReadOffset} - 2)));
    }
  } else {
    GoToSequenceNumber(ReadOffset - 1);
  }
  return ReadRecordsForward(NumRecords, RecordsBuffer, BookmarksBuffer);
}

uint16_t TDataCursor::ReadBookmarkRecordBlock(int32_t ReadOffset, const uint8_t* BookmarkBuffer,
                                              bool ResetPosition, int32_t& NumRecords,
                                              uint8_t* RecordsBuffer, uint8_t* BookmarksBuffer) {
  if (FRemote && FIsOpen)
    return RemoteReadRecordBlock(TRemoteBlock::Bookmark, ReadOffset, BookmarkBuffer, ResetPosition,
                                 NumRecords, RecordsBuffer, BookmarksBuffer);
  TCursorReadOperation operation(*this);
  // A copy, because the bookmark is needed again after the fill, and the caller may have passed a
  // place inside BookmarksBuffer, which the fill overwrites.
  const std::vector<uint8_t> bookmark(BookmarkBuffer, BookmarkBuffer + BookmarkSize());
  if (!SetToBookmark(bookmark.data(), false, true)) {
    // On this return the two output arrays are left as they were, not zeroed.
    NumRecords = 0;
    return QDB_EOF;
  }
  uint16_t result = 0;
  try {
    // ReadOffset 0 makes the bookmarked record the first row, 1 the record after it, -1 the one
    // before it.
    MoveBy(ReadOffset - 1);
    // With the flag still set the fill would skip its step; cleared, it tries MoveBy(1) and finds
    // the end for itself.
    FEOF = false;
    result = ReadRecordsForward(NumRecords, RecordsBuffer, BookmarksBuffer);
  } catch (...) {
    // The position is put back on failure too, before the exception goes on to the caller.
    if (ResetPosition) SetToBookmark(bookmark.data(), true, true);
    throw;
  }
  if (ResetPosition) SetToBookmark(bookmark.data(), true, true);
  return result;
}

void TDataCursor::RefreshRecordBlock(int32_t NumRecords, uint8_t* RecordsBuffer,
                                     uint8_t* BookmarksBuffer) {
  TCursorReadOperation operation(*this);
  if (!DataSession().StrictChangeDetection()) Refresh();
  const size_t recordSize = FRecordSize;
  const size_t bookmarkSize = BookmarkSize();
  for (int32_t row = 0; row < NumRecords; ++row) {
    uint8_t* record = RecordsBuffer + row * recordSize;
    uint8_t* bookmark = BookmarksBuffer + row * bookmarkSize;
    if (!SetToBookmark(bookmark, false, true)) {
      std::memset(record, 0, recordSize);
      SetRowStatus(record, kRowGone, QDB_KEYORRECDELETED);
      continue;
    }
    // From here a failure belongs to its row: an error code or an exception becomes the row's
    // status and the loop goes on to the next.
    try {
      const uint16_t code = GetCurrentRecord(record, false);
      if (code != 0) {
        SetRowStatus(record, kRowFailed, code);
        continue;
      }
      record[0] = kRowRead;
      // The bookmark is rewritten in place from the record just read; a row that is gone or
      // returned an error code keeps the one passed in.
      GetBookmark(bookmark);
    } catch (...) {
      SetRowFailure(record);
    }
  }
}

}  // namespace qdb
