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

// How many entries of `entryBytes` a reply may still take before the codec's ceiling.
int32_t EntriesWithinCeiling(const TMessageCodec& codec, int64_t entryBytes);
// The bytes one position block takes in a reply.
int64_t PositionBlockBytes(const TDataCursor& cursor);

}  // namespace qdb
