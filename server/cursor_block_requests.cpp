// The record-block requests: blocks of records read from the server cursor's own position (no
// client position travels with them), read again by their bookmarks, and records added, updated
// and deleted one block entry at a time. A row's status byte tells how the row fared; the request
// itself succeeds.
//
// Counts come from the wire: a block read is cut to what the table can hold and to what the
// codec's ceiling lets one reply carry (the client asks again for the rest), and the records and
// bookmarks of a block write must be exactly as many bytes as their count says. The writes check
// the user's insert, update and delete rights like the single-record writes.
#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/expr/param_data_handles.h"
#include "engine/remote/request_codes.h"
#include "engine/storage/stored_layout.h"
#include "server/cursor_request_items.h"
#include "server/data_server.h"
#include "server/main_requests.h"
#include "server/server_session.h"

namespace qdb {

namespace {

enum class TBlockStart : uint8_t { Next, Prior, First, Last, Absolute, Bookmark };

void PutBytes(TMessageCodec& codec, const uint8_t* data, int64_t size) {
  codec.Pack(data, static_cast<int32_t>(size));
}

// How many rows a block read may fill: at most those asked for, one more than the view holds and
// what one reply can carry.
int32_t BlockCapacity(const TMessageCodec& codec, TDataCursor& cursor, int32_t asked) {
  const int64_t rowBytes = int64_t{cursor.RecordSize()} + cursor.BookmarkSize();
  const int64_t capacity = std::min<int64_t>({asked, EntriesWithinCeiling(codec, rowBytes),
                                              int64_t{cursor.RecordCount()} + 1});
  return static_cast<int32_t>(std::max<int64_t>(capacity, 0));
}

template <TBlockStart Start>
void ReadBlock(TServerThread& thread, TServerSession& session, TRequestItems& items) {
  TMessageCodec& codec = thread.Codec();
  TDataCursor& cursor = ReadOpenCursor(session, codec).Cursor;
  int32_t offset = 0;
  std::vector<uint8_t> bookmark;
  bool resetPosition = false;
  if constexpr (Start == TBlockStart::Absolute || Start == TBlockStart::Bookmark)
    offset = items.Integer();
  if constexpr (Start == TBlockStart::Bookmark) {
    bookmark = ReadFixed(codec, cursor.BookmarkSize());
    resetPosition = items.Boolean();
  }
  const int32_t asked = ReadCount(codec, INT32_MAX);
  int32_t count = BlockCapacity(codec, cursor, asked);
  // The reply is gathered in the thread's reply room, the rows read straight into their places:
  // the result, the position block and the count before them are written once the read is done,
  // and the bookmarks move up to the last row read when fewer rows came than there was room for.
  const int64_t recordSize = cursor.RecordSize();
  const int32_t bookmarkSize = cursor.BookmarkSize();
  const int64_t positionBytes = PositionBlockSize(bookmarkSize);
  const int64_t recordsAt = 4 + 2 + positionBytes + 4 + 4 + 4;
  const int64_t bookmarksAt = recordsAt + count * recordSize + 4;
  const TReplyScratchHold scratch;
  uint8_t* const reply = scratch->Room(0, bookmarksAt + int64_t{count} * bookmarkSize);
  uint8_t* const records = reply + recordsAt;
  uint8_t* const bookmarks = reply + bookmarksAt;
  uint16_t result = 0;
  switch (Start) {
    case TBlockStart::Next:
      result = cursor.ReadNextRecordBlock(count, records, bookmarks);
      break;
    case TBlockStart::Prior:
      result = cursor.ReadPriorRecordBlock(count, records, bookmarks);
      break;
    case TBlockStart::First:
      result = cursor.ReadFirstRecordBlock(count, records, bookmarks);
      break;
    case TBlockStart::Last:
      result = cursor.ReadLastRecordBlock(count, records, bookmarks);
      break;
    case TBlockStart::Absolute:
      result = cursor.ReadAbsoluteRecordBlock(offset, count, records, bookmarks);
      break;
    case TBlockStart::Bookmark:
      result = cursor.ReadBookmarkRecordBlock(offset, bookmark.data(), resetPosition, count,
                                              records, bookmarks);
      break;
  }
  // The client's idea of its position is the last row it received, not where the block left the
  // server cursor.
  cursor.SetServerSynched(false);
  thread_local TCursorPositionBlock block;
  FillPosition(cursor, block);
  // A read keeps the cursor's index: its bookmarks are as long as before.
  if (block.BookmarkSize != bookmarkSize) RaiseError(QDB_COMPRESS);
  const int64_t rowBytes = int64_t{count} * recordSize;
  const int64_t markBytes = int64_t{count} * bookmarkSize;
  uint8_t* const movedBookmarks = records + rowBytes + 4;
  if (movedBookmarks != bookmarks)
    std::memmove(movedBookmarks, bookmarks, static_cast<size_t>(markBytes));
  TItemRoom room{reply};
  TMessageCodec::PutItem(room.At, &result, 2);
  PackPositionBlock(room, block);
  TMessageCodec::PutItem(room.At, &count, 4);
  PutInt32LE(room.At, static_cast<int32_t>(rowBytes));
  PutInt32LE(movedBookmarks - 4, static_cast<int32_t>(markBytes));
  scratch->Reply(thread, movedBookmarks + markBytes - reply);
  scratch->Release();
}

// A count of rows and exactly that many records and bookmarks.
struct TRows {
  int32_t Count = 0;
  std::vector<uint8_t> Records;
  std::vector<uint8_t> Bookmarks;
};

TRows ReadRows(TMessageCodec& codec, const TDataCursor& cursor) {
  TRows rows;
  const int32_t rowBytes = cursor.RecordSize() + cursor.BookmarkSize();
  rows.Count = ReadCount(codec, rowBytes > 0 ? codec.RemainingSize() / rowBytes : 0);
  rows.Records = ReadFixed(codec, rows.Count * cursor.RecordSize());
  rows.Bookmarks = ReadFixed(codec, rows.Count * cursor.BookmarkSize());
  return rows;
}

void RefreshBlock(TServerThread& thread, TServerSession& session, TRequestItems&) {
  TMessageCodec& codec = thread.Codec();
  TDataCursor& cursor = ReadOpenCursor(session, codec).Cursor;
  TRows rows = ReadRows(codec, cursor);
  cursor.RefreshRecordBlock(rows.Count, rows.Records.data(), rows.Bookmarks.data());
  ReplyWith(thread, [&] {
    PutPosition(codec, cursor);
    PutBytes(codec, rows.Records.data(), static_cast<int64_t>(rows.Records.size()));
    PutBytes(codec, rows.Bookmarks.data(), static_cast<int64_t>(rows.Bookmarks.size()));
  });
}

// The field-value buffer of a block write, rebuilt for the engine: every field an entry of a flag
// and its value, a BLOB field's entry a flag, the data's size and a handle of the received data.
// The handles are given back when the buffer goes.
class TFieldValues {
 public:
  TFieldValues(TMessageCodec& codec, const TDataCursor& cursor) {
    for (uint16_t position = 1; position <= cursor.FieldCount(); ++position) {
      const TFieldDefinition& field = cursor.GetFieldDefinition(position);
      const size_t at = buffer_.size();
      if (field.DataType == kTypeBlob) {
        std::array<uint8_t, 9> slot{};
        UnpackExact(codec, slot.data(), 9);
        int32_t size = 0;
        std::memcpy(&size, slot.data() + 1, 4);
        data_.push_back(std::make_unique<std::vector<uint8_t>>(ReadFixed(codec, size)));
        const uint32_t handle = size > 0 ? ParamDataHandles::Acquire(data_.back()->data()) : 0;
        if (handle != 0) handles_.push_back(handle);
        buffer_.resize(at + 9);
        buffer_[at] = slot[0];
        WriteParamDescriptor(buffer_.data() + at + 1, static_cast<uint32_t>(size), handle);
        continue;
      }
      buffer_.resize(at + field.DataSize + 1u);
      UnpackExact(codec, buffer_.data() + at, field.DataSize + 1);
    }
  }
  ~TFieldValues() {
    for (const uint32_t handle : handles_) ParamDataHandles::Release(handle);
  }
  TFieldValues(const TFieldValues&) = delete;
  TFieldValues& operator=(const TFieldValues&) = delete;
  const uint8_t* Data() const { return buffer_.data(); }

 private:
  std::vector<uint8_t> buffer_;
  std::vector<std::unique_ptr<std::vector<uint8_t>>> data_;
  std::vector<uint32_t> handles_;
};

template <bool Add>
void WriteBlock(TServerThread& thread, TServerSession& session, TRequestItems& items) {
  TMessageCodec& codec = thread.Codec();
  TCursorTarget target = ReadOpenCursor(session, codec);
  if (Add)
    session.CheckInsert(target.Directory);
  else
    session.CheckUpdate(target.Directory);
  TDataCursor& cursor = target.Cursor;
  std::vector<uint8_t> record = ReadFixed(codec, cursor.RecordSize());
  std::vector<uint8_t> bookmark = ReadFixed(codec, cursor.BookmarkSize());
  const TFieldValues values(codec, cursor);
  int32_t done = 0;
  if (Add)
    cursor.AddRecordBlock(done, values.Data(), record.data(), bookmark.data());
  else
    cursor.UpdateRecordBlock(done, values.Data(), record.data(), bookmark.data());
  cursor.SetServerSynched(false);
  ReplyWith(thread, [&] {
    PutPosition(codec, cursor);
    items.PutInteger(done);
    PutBytes(codec, record.data(), static_cast<int64_t>(record.size()));
    PutBytes(codec, bookmark.data(), static_cast<int64_t>(bookmark.size()));
  });
}

void DeleteBlock(TServerThread& thread, TServerSession& session, TRequestItems& items) {
  TMessageCodec& codec = thread.Codec();
  TCursorTarget target = ReadOpenCursor(session, codec);
  session.CheckDelete(target.Directory);
  TDataCursor& cursor = target.Cursor;
  TRows rows = ReadRows(codec, cursor);
  int32_t deleted = 0;
  cursor.DeleteRecordBlock(rows.Count, deleted, rows.Records.data(), rows.Bookmarks.data());
  cursor.SetServerSynched(false);
  ReplyWith(thread, [&] {
    PutPosition(codec, cursor);
    items.PutInteger(deleted);
    PutBytes(codec, rows.Records.data(), static_cast<int64_t>(rows.Records.size()));
  });
}

}  // namespace

void RegisterRecordBlockRequests(TDataServer& server) {
  RegisterMainRequest(server, REQUEST_READNEXTRECORDBLOCK, ReadBlock<TBlockStart::Next>);
  RegisterMainRequest(server, REQUEST_READPRIORRECORDBLOCK, ReadBlock<TBlockStart::Prior>);
  RegisterMainRequest(server, REQUEST_READFIRSTRECORDBLOCK, ReadBlock<TBlockStart::First>);
  RegisterMainRequest(server, REQUEST_READLASTRECORDBLOCK, ReadBlock<TBlockStart::Last>);
  RegisterMainRequest(server, REQUEST_READABSOLUTERECORDBLOCK, ReadBlock<TBlockStart::Absolute>);
  RegisterMainRequest(server, REQUEST_READBOOKMARKRECORDBLOCK, ReadBlock<TBlockStart::Bookmark>);
  RegisterMainRequest(server, REQUEST_REFRESHRECORDBLOCK, RefreshBlock);
  RegisterMainRequest(server, REQUEST_ADDRECORDBLOCK, WriteBlock<true>);
  RegisterMainRequest(server, REQUEST_UPDATERECORDBLOCK, WriteBlock<false>);
  RegisterMainRequest(server, REQUEST_DELETERECORDBLOCK, DeleteBlock);
}

}  // namespace qdb
