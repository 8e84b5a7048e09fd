// What the cursor and record handlers share: finding the client's cursor by its handle, reading
// the client's position and the fixed-size items (bookmarks, records, keys) exactly, and writing
// the position block and the result word.
//
// Every item read here is checked against the place it goes: a bookmark, record or key that is
// not exactly the size the cursor expects is a damaged request (15002) and nothing is copied past
// the buffer. Handlers read all their items before they call the engine, whose work may call back
// to the client and reuse the codec.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/remote/cursor_position_block.h"
#include "engine/remote/message_buffer.h"
#include "engine/remote/message_codec.h"
#include "server/request_items.h"

namespace qdb {

class TServerSession;
class TServerThread;

// The client's idea of where its cursor stands, sent with most cursor requests.
struct TClientPosition {
  std::array<uint8_t, kMaxBookmarkSize> Bookmark{};
  bool WasBOF = false;
  bool WasEOF = false;
};

struct TCursorTarget {
  TDataCursor& Cursor;
  TDataDirectory& Directory;
};

// The cursor of the handle the request starts with: 11308 for a handle the session does not know.
TCursorTarget ReadCursor(TServerSession& session, TMessageCodec& codec);
// The same, and an open cursor: a request that needs a table on a closed cursor is invalid
// (11308), never a walk of a cursor without its table.
TCursorTarget ReadOpenCursor(TServerSession& session, TMessageCodec& codec);

TClientPosition ReadClientPosition(TMessageCodec& codec, const TDataCursor& cursor);
// Brings the server cursor to the client's position when it is not synchronised.
void ApplyClientPosition(TDataCursor& cursor, const TClientPosition& position);

// One item of exactly `size` bytes.
std::vector<uint8_t> ReadFixed(TMessageCodec& codec, int32_t size);
// A count from the wire that must lie in 0 .. `most` (15002 otherwise).
int32_t ReadCount(TMessageCodec& codec, int32_t most);

TCursorPositionBlock PositionOf(TDataCursor& cursor);
// The same into a block the caller keeps; every field is set, the bookmark's first BookmarkSize
// bytes.
void FillPosition(TDataCursor& cursor, TCursorPositionBlock& block);
void PutPosition(TMessageCodec& codec, TDataCursor& cursor);
void PutResult(TMessageCodec& codec, uint16_t result);

// Room a handler gathers its rows or reply entries in before it begins the reply: a move may call
// back to the client (a callback filter asks about records), and a callback is a message of its
// own built in the same codec, so no reply may stand half-built there meanwhile. Held through
// TReplyScratchHold, reused from request to request: `Room` keeps the bytes already gathered below
// `keep` and grows
// only when `bytes` more do not fit; the gathered bytes lie after a message header's room, so
// that `Reply` makes them the body of a reply without a copy; `Release` gives back what an
// unusually large request took.
class TReplyScratch {
 public:
  static constexpr int64_t kKeptBytes = int64_t{1} << 20;
  uint8_t* Room(int64_t keep, int64_t bytes);
  // A reply of result 0 whose body is the first `bytes` bytes gathered.
  void Reply(TServerThread& thread, int64_t bytes);
  void Release() {
    if (buffer_.Capacity() > kKeptBytes) buffer_.ShrinkToStep();
  }

 private:
  TMessageBuffer buffer_;
};
// A handler's hold on a reply room of its thread: a request the thread serves while the handler
// waits for a callback's answer holds a room of its own, so the handler's gathered bytes stay.
class TReplyScratchHold {
 public:
  TReplyScratchHold();
  ~TReplyScratchHold();
  TReplyScratchHold(const TReplyScratchHold&) = delete;
  TReplyScratchHold& operator=(const TReplyScratchHold&) = delete;
  TReplyScratch& operator*() const { return *scratch_; }
  TReplyScratch* operator->() const { return scratch_; }

 private:
  TReplyScratch* scratch_;
};

// Gathered room as a writer of whole items (PackPositionBlock takes one): each PackItems hands
// out the next bytes.
struct TItemRoom {
  uint8_t* At;
  uint8_t* PackItems(int64_t bytes) {
    uint8_t* const here = At;
    At += bytes;
    return here;
  }
  static void PutItem(uint8_t*& at, const void* data, int32_t size) {
    TMessageCodec::PutItem(at, data, size);
  }
};

// How many entries of `entryBytes` a reply may still take before the codec's ceiling.
int32_t EntriesWithinCeiling(const TMessageCodec& codec, int64_t entryBytes);
// The bytes one position block takes in a reply.
int64_t PositionBlockBytes(const TDataCursor& cursor);

}  // namespace qdb
