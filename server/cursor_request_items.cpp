#include "server/cursor_request_items.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/storage/data_file.h"
#include "engine/storage/data_table.h"
#include "server/server_session.h"
#include "server/server_thread.h"

namespace qdb {

TCursorTarget ReadCursor(TServerSession& session, TMessageCodec& codec) {
  TDataDirectory* directory = nullptr;
  TDirectoryCursor& member = session.FindDataCursor(codec.UnpackInteger(), &directory);
  auto* cursor = dynamic_cast<TDataCursor*>(&member);
  if (cursor == nullptr || directory == nullptr)
    RaiseError(QDB_REMOTEINVREQUEST, {.UserName = session.UserName});
  return {*cursor, *directory};
}

TCursorTarget ReadOpenCursor(TServerSession& session, TMessageCodec& codec) {
  TCursorTarget target = ReadCursor(session, codec);
  if (!target.Cursor.IsOpen()) RaiseError(QDB_REMOTEINVREQUEST, {.UserName = session.UserName});
  return target;
}

TClientPosition ReadClientPosition(TMessageCodec& codec, const TDataCursor& cursor) {
  TClientPosition position;
  UnpackExact(codec, position.Bookmark.data(), cursor.BookmarkSize());
  uint8_t flag = 0;
  UnpackExact(codec, &flag, 1);
  position.WasBOF = flag != 0;
  UnpackExact(codec, &flag, 1);
  position.WasEOF = flag != 0;
  return position;
}

void ApplyClientPosition(TDataCursor& cursor, const TClientPosition& position) {
  cursor.VerifyBookmarkPosition(position.Bookmark.data(), position.WasBOF, position.WasEOF);
}

std::vector<uint8_t> ReadFixed(TMessageCodec& codec, int32_t size) {
  // The item's own length is checked against the bytes left before anything is reserved.
  if (size < 0 || codec.PeekItemLength() != size) RaiseError(QDB_UNCOMPRESS);
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  UnpackExact(codec, bytes.data(), size);
  return bytes;
}

int32_t ReadCount(TMessageCodec& codec, int32_t most) {
  int32_t count = 0;
  UnpackExact(codec, &count, 4);
  if (count < 0 || count > most) RaiseError(QDB_UNCOMPRESS);
  return count;
}

TCursorPositionBlock PositionOf(TDataCursor& cursor) {
  TCursorPositionBlock block;
  FillPosition(cursor, block);
  return block;
}

void FillPosition(TDataCursor& cursor, TCursorPositionBlock& block) {
  block.RecordNumber = cursor.RecordNumber();
  block.PhysicalRecordNumber = cursor.PhysicalRecordNumber();
  block.RecordCount = cursor.RecordCount();
  block.PhysicalRecordsUsed = cursor.PhysicalRecordsUsed();
  block.LastAutoIncID = cursor.LastAutoIncID();
  // Straight from the open table's data file: the cursor's own accessor copies the whole header
  // and looks up the table's password, too much for every record of a read-ahead.
  block.LastUpdated = cursor.DataTable() != nullptr
                          ? cursor.DataTable()->DataFile()->LastUpdated()
                          : cursor.LastUpdated();
  block.TotalRecordCount = cursor.TotalRecordCount();
  block.BookmarkSize = std::min<int32_t>(cursor.BookmarkSize(), kMaxBookmarkSize);
  cursor.GetBookmark(block.Bookmark.data());
  block.IsBOF = cursor.AtBOF();
  block.IsEOF = cursor.AtEOF();
}

void PutPosition(TMessageCodec& codec, TDataCursor& cursor) {
  // One block per thread, filled anew each time: a read-ahead puts one for every record, and a
  // fresh block would clear its bookmark's 4 KB room each time.
  thread_local TCursorPositionBlock block;
  FillPosition(cursor, block);
  PackPositionBlock(codec, block);
}

void PutResult(TMessageCodec& codec, uint16_t result) { codec.Pack(&result, 2); }

uint8_t* TReplyScratch::Room(int64_t keep, int64_t bytes) {
  const int64_t end = kMessageHeaderSize + keep + bytes;
  // Doubling keeps a reply of many entries from growing it entry by entry.
  if (end > buffer_.Capacity()) buffer_.Reserve(std::max(end, 2 * buffer_.Capacity()));
  buffer_.SetLength(end);
  return buffer_.Data() + kMessageHeaderSize + keep;
}

void TReplyScratch::Reply(TServerThread& thread, int64_t bytes) {
  thread.BeginReply();
  thread.Codec().TakeGatheredBody(buffer_, bytes);
  thread.EndReply();
}

namespace {

// The thread's rooms, one for each handler in the chain of nested requests.
struct TReplyRooms {
  std::vector<std::unique_ptr<TReplyScratch>> Rooms;
  size_t Held = 0;
};

TReplyRooms& ThreadReplyRooms() {
  thread_local TReplyRooms rooms;
  return rooms;
}

}  // namespace

TReplyScratchHold::TReplyScratchHold() {
  TReplyRooms& rooms = ThreadReplyRooms();
  if (rooms.Held == rooms.Rooms.size()) rooms.Rooms.push_back(std::make_unique<TReplyScratch>());
  scratch_ = rooms.Rooms[rooms.Held++].get();
}

TReplyScratchHold::~TReplyScratchHold() { --ThreadReplyRooms().Held; }

int32_t EntriesWithinCeiling(const TMessageCodec& codec, int64_t entryBytes) {
  // Room for the header, the compression's worst case and the cipher's padding.
  constexpr int64_t kReserve = 64 * 1024;
  const int64_t room = codec.Limits().MaxMessageSize - kReserve;
  if (entryBytes <= 0 || room <= entryBytes) return 1;
  return static_cast<int32_t>(std::min<int64_t>(room / entryBytes, INT32_MAX));
}

int64_t PositionBlockBytes(const TDataCursor& cursor) {
  return PositionBlockSize(cursor.BookmarkSize());
}

}  // namespace qdb
