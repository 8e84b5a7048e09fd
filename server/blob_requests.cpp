// The BLOB requests on a client's cursor. The client sends its record buffer with each; while a
// BLOB is open the record's field holds the negated handle of the cursor's BLOB buffer, so the
// record goes back to the client after every request that opens or changes one. Opening sends
// the whole BLOB at once; the client then reads and writes its own copy and sends the changed
// bytes back with PUTBLOB.
//
// Counts from the wire never size an allocation by themselves: PUTBLOB's count must be the
// length of its data item and its offset within the BLOB or at its end, GETBLOB's is held to
// what the BLOB holds past the offset, and TRUNCATEBLOB never grows the BLOB.
#include <algorithm>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/cursor/blob_buffer.h"
#include "engine/remote/request_codes.h"
#include "server/cursor_request_items.h"
#include "server/main_requests.h"
#include "server/server_session.h"

namespace qdb {

namespace {

// What every BLOB request but FREEALLBLOBS starts with: the cursor, the field and the record.
struct TBlobTarget {
  TDataCursor& Cursor;
  uint16_t FieldNum;
  std::vector<uint8_t> Record;
};

TBlobTarget ReadBlobTarget(TServerThread& thread, TServerSession& session, TRequestItems& items) {
  TDataCursor& cursor = ReadOpenCursor(session, thread.Codec()).Cursor;
  const uint16_t fieldNum = items.Word();
  return {cursor, fieldNum, ReadFixed(thread.Codec(), cursor.RecordSize())};
}

void PutRecord(TServerThread& thread, const std::vector<uint8_t>& record) {
  thread.Codec().Pack(record.data(), static_cast<int32_t>(record.size()));
}

void OpenBlob(TServerThread& thread, TServerSession& session, TRequestItems& items) {
  TBlobTarget target = ReadBlobTarget(thread, session, items);
  const uint8_t mode = items.Byte();
  const TBlobAccess access{.UsePhysicalFields = items.Boolean()};
  if (mode < bmRead || mode > bmPrivateCopy) RaiseError(QDB_UNCOMPRESS);
  TDataCursor& cursor = target.Cursor;
  const int32_t size = cursor.OpenBlob(target.FieldNum, target.Record.data(),
                                       static_cast<TBlobOpenMode>(mode), access);
  try {
    // Counted with the BLOB now open, so that no open takes the session past its budget.
    session.CheckMemoryBudget();
    std::vector<uint8_t> bytes(static_cast<size_t>(std::max(size, 0)));
    const int32_t read = cursor.GetBlob(target.FieldNum, target.Record.data(), 0, bytes.data(),
                                        size, access.UsePhysicalFields);
    ReplyWith(thread, [&] {
      PutRecord(thread, target.Record);
      items.PutInteger(read);
      thread.Codec().Pack(bytes.data(), read);
    });
  } catch (...) {
    // The client never hears of the handle: the use it would free goes now.
    cursor.FreeBlob(target.FieldNum, target.Record.data(), access);
    throw;
  }
}

void FreeBlob(TServerThread& thread, TServerSession& session, TRequestItems& items) {
  TBlobTarget target = ReadBlobTarget(thread, session, items);
  const TBlobAccess access{.UsePhysicalFields = items.Boolean()};
  target.Cursor.FreeBlob(target.FieldNum, target.Record.data(), access);
  ReplyWith(thread, [] {});
}

void FreeAllBlobs(TServerThread& thread, TServerSession& session, TRequestItems& items) {
  TDataCursor& cursor = ReadOpenCursor(session, thread.Codec()).Cursor;
  const bool forceFree = items.Boolean();
  cursor.FreeAllBlobs(forceFree, false);
  ReplyWith(thread, [] {});
}

void GetBlob(TServerThread& thread, TServerSession& session, TRequestItems& items) {
  TBlobTarget target = ReadBlobTarget(thread, session, items);
  const int32_t offset = items.Integer();
  const int32_t readBytes = items.Integer();
  const bool physical = items.Boolean();
  if (offset < 0 || readBytes < 0)
    RaiseError(QDB_INVALIDBLOBOFFSET, {.TableName = target.Cursor.ProperTableName()});
  const int32_t size = target.Cursor.GetBlobSize(target.FieldNum, target.Record.data(), physical);
  const int32_t count = std::clamp(size - offset, 0, readBytes);
  std::vector<uint8_t> bytes(static_cast<size_t>(count));
  const int32_t read = count == 0 ? 0
                                  : target.Cursor.GetBlob(target.FieldNum, target.Record.data(),
                                                          offset, bytes.data(), count, physical);
  ReplyWith(thread, [&] {
    items.PutInteger(read);
    thread.Codec().Pack(bytes.data(), read);
  });
}

void PutBlob(TServerThread& thread, TServerSession& session, TRequestItems& items) {
  TBlobTarget target = ReadBlobTarget(thread, session, items);
  const int32_t offset = items.Integer();
  const int32_t writeBytes = items.Integer();
  const std::vector<uint8_t> data = ReadFixed(thread.Codec(), writeBytes);
  const bool physical = items.Boolean();
  // A write starts within the BLOB or at its end: a gap to fill would be sized by the offset.
  const int32_t size = target.Cursor.GetBlobSize(target.FieldNum, target.Record.data(), physical);
  if (offset < 0 || offset > size)
    RaiseError(QDB_INVALIDBLOBOFFSET, {.TableName = target.Cursor.ProperTableName()});
  target.Cursor.PutBlob(target.FieldNum, target.Record.data(), offset, data.data(), writeBytes,
                        physical);
  ReplyWith(thread, [&] { PutRecord(thread, target.Record); });
}

void TruncateBlob(TServerThread& thread, TServerSession& session, TRequestItems& items) {
  TBlobTarget target = ReadBlobTarget(thread, session, items);
  const int32_t newBytes = items.Integer();
  const bool physical = items.Boolean();
  // Truncating never grows the BLOB, so a count from the wire sizes nothing.
  const int32_t size = target.Cursor.GetBlobSize(target.FieldNum, target.Record.data(), physical);
  target.Cursor.TruncateBlob(target.FieldNum, target.Record.data(), std::min(newBytes, size),
                             physical);
  ReplyWith(thread, [&] { PutRecord(thread, target.Record); });
}

void GetBlobSize(TServerThread& thread, TServerSession& session, TRequestItems& items) {
  TBlobTarget target = ReadBlobTarget(thread, session, items);
  const bool physical = items.Boolean();
  const int32_t size = target.Cursor.GetBlobSize(target.FieldNum, target.Record.data(), physical);
  ReplyWith(thread, [&] { items.PutInteger(size); });
}

}  // namespace

void RegisterBlobRequests(TDataServer& server) {
  RegisterMainRequest(server, REQUEST_OPENBLOB, OpenBlob);
  RegisterMainRequest(server, REQUEST_FREEBLOB, FreeBlob);
  RegisterMainRequest(server, REQUEST_FREEALLBLOBS, FreeAllBlobs);
  RegisterMainRequest(server, REQUEST_GETBLOB, GetBlob);
  RegisterMainRequest(server, REQUEST_PUTBLOB, PutBlob);
  RegisterMainRequest(server, REQUEST_TRUNCATEBLOB, TruncateBlob);
  RegisterMainRequest(server, REQUEST_GETBLOBSIZE, GetBlobSize);
}

}  // namespace qdb
