// The requests on a client's cursors: make, open, close and free a cursor; choose its index; move
// it; read, write and lock records; search; ranges; semaphores; the data header and the table's
// size. Each request names its cursor by the handle the session gave it (11308 for one it does not
// know), then carries the client's position where the cursor must first come to where the client
// believes it stands.
//
// The table definition block (read-only flags, headers and definitions) goes with the reply of a
// table's first client open in its database only: later opens find the definitions on the client
// already. A user without any of the insert, update and delete rights sees the table read-only.
#include <cstring>

#include "engine/base/char_classes.h"
#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/expr/param_data_handles.h"
#include "engine/remote/request_codes.h"
#include "engine/storage/data_session.h"
#include "engine/storage/data_table.h"
#include "engine/storage/data_header.h"
#include "server/cursor_request_items.h"
#include "server/data_server.h"
#include "server/main_requests.h"
#include "server/server_session.h"
#include "server/table_definition_block.h"

namespace qdb {

namespace {

// GetDataHeader hands EncodeDataHeader a zeroed buffer of this length and replies with the whole
// of it, so the image has the same size for every table.
constexpr int32_t kHeaderImageSize = 512;
// A Locate request carries its field array whole, whatever the number of fields in use: 128 slots
// of 2 bytes, 256 bytes. A search on 3 fields still sends the other 125 slots.
constexpr int32_t kLocateFieldSlots = 128;

// Packs the vector at the size it has now, so callers size it to the full record or header first.
void PutImage(TMessageCodec& codec, const std::vector<uint8_t>& image) {
  codec.Pack(image.data(), static_cast<int32_t>(image.size()));
}

// ---- make, open, close, free ----

void CreateCursor(TServerThread& thread, TServerSession& session, TRequestItems& items) {
  // The directory is looked up among those of this session, so a handle from another session finds
  // nothing here. The cast leaves a null pointer null, and the check below catches it.
  auto* directory = static_cast<TDataDirectory*>(
      session.DataSession().DataDirectories().FindObject(items.Integer()));
  if (directory == nullptr) RaiseError(QDB_REMOTEINVREQUEST, {.UserName = session.UserName});
  TDataCursor* cursor = TDataCursor::Create(*directory);
  int32_t handle = 0;
  // Until AddDataCursor succeeds no handle leads to the cursor. If it raises, the cursor must go
  // back to the directory it was made in, or nobody could free it any more.
  try {
    handle = session.Handles().AddDataCursor(*directory, *cursor);
  } catch (...) {
    directory->FreeDataCursor(cursor);
    throw;
  }
  ReplyWith(thread, [&] { items.PutInteger(handle); });
}

// Takes the cursor with ReadCursor instead of ReadOpenCursor, since it is not open yet. The name
// and both flags are read and the rights checked before the cursor is touched, so a refused open
// leaves its old name and flags in place.
void OpenCursor(TServerThread& thread, TServerSession& session, TRequestItems& items) {
  TCursorTarget target = ReadCursor(session, thread.Codec());
  const std::string name = items.String();
  const bool exclusive = items.Boolean();
  const bool readOnly = items.Boolean();
  session.CheckRead(target.Directory);
  // An exclusive open keeps every other session off the table, read-only or not.
  if (exclusive) session.CheckWrite(target.Directory);
  TDataCursor& cursor = target.Cursor;
  // Tested before SetTableName, which would otherwise rename a cursor in use. The error names the
  // table already open, not the one asked for.
  if (cursor.IsOpen()) RaiseError(QDB_TABLEOPEN, {.TableName = cursor.ProperTableName()});
  cursor.SetTableName(name);
  cursor.SetExclusive(exclusive);
  cursor.SetReadOnly(readOnly);
  cursor.OpenCursor();
  // From here on the cursor is open. If building or sending the reply fails, it is closed again,
  // so that a client told of a failure does not leave an open table behind.
  try {
    // The count already includes this open, so it is read after OpenCursor: the first client open
    // finds 1 and sends the definitions, a second one finds 2 and sends only the position and the
    // index.
    const bool first = cursor.DataTable() != nullptr && cursor.DataTable()->ClientUseCount() == 1;
    ReplyWith(thread, [&] {
      if (first)
        PutTableDefinitionBlock(thread, cursor, target.Directory, TReadOnlySource::Table);
      PutPosition(thread.Codec(), cursor);
      items.PutByte(cursor.IndexPos());
    });
  } catch (...) {
    cursor.CloseCursor(true);
    throw;
  }
}

// Closing keeps the handle, so the same cursor can be opened again until FreeCursor drops it. The
// cursor need not be open for the request to be taken.
void CloseCursor(TServerThread& thread, TServerSession& session, TRequestItems&) {
  ReadCursor(session, thread.Codec()).Cursor.CloseCursor(true);
  thread.ReplyResult(0);
}

// A cursor the sweep freed leaves only its handle, which goes now.
void FreeCursor(TServerThread& thread, TServerSession& session, TRequestItems& items) {
  const int32_t handle = items.Integer();
  // Answered before FindDataCursor is asked, because a retired handle has no cursor left to find.
  if (session.Handles().DropRetiredCursor(handle)) return thread.ReplyResult(0);
  TDataDirectory* directory = nullptr;
  TDirectoryCursor& cursor = session.Handles().FindDataCursor(handle, &directory);
  // The handle goes before the cursor does, so at no moment does a handle lead to a freed cursor.
  session.Handles().RemoveDataCursor(handle);
  // A statement's result cursor belongs to its query: only the handle goes.
  const auto* data = dynamic_cast<const TDataCursor*>(&cursor);
  // A cursor of another class gives a null pointer here and counts as not owned by a statement. It
  // is then freed below, provided FindDataCursor named a directory for it.
  const bool statementOwned = data != nullptr && (data->ResultSet() || data->SourceTable());
  if (directory != nullptr && !statementOwned) directory->FreeDataCursor(&cursor);
  thread.ReplyResult(0);
}

// ---- index and moves ----

void SetIndexName(TServerThread& thread, TServerSession& session, TRequestItems& items) {
  // The message is read in the order sent: handle, position, index name. The position comes from
  // the client's view under the index in use so far, so it is applied before SetIndexName changes
  // the order of the records. The reply gives the position under the new index.
  TCursorTarget target = ReadOpenCursor(session, thread.Codec());
  const TClientPosition position = ReadClientPosition(thread.Codec(), target.Cursor);
  const std::string name = items.String();
  ApplyClientPosition(target.Cursor, position);
  target.Cursor.SetIndexName(name);
  ReplyWith(thread, [&] { PutPosition(thread.Codec(), target.Cursor); });
}

// Move is a template argument, so each instance is a plain function of the handler's signature and
// can be registered as it is. This request carries no position; after the handle nothing more is
// read.
template <void (*Move)(TDataCursor&)>
void MoveCursor(TServerThread& thread, TServerSession& session, TRequestItems&) {
  TDataCursor& cursor = ReadOpenCursor(session, thread.Codec()).Cursor;
  Move(cursor);
  // The request names where the cursor goes: the client's old position no longer matters.
  cursor.SetServerSynched(true);
  ReplyWith(thread, [&] { PutPosition(thread.Codec(), cursor); });
}
// These two give the cursor's member functions the shape that MoveCursor takes as its argument.
void ToBegin(TDataCursor& cursor) { cursor.SetToBegin(); }
void ToEnd(TDataCursor& cursor) { cursor.SetToEnd(); }

// Works as MoveCursor does, with the record number as the one extra item. The client's old
// position is neither sent nor applied, and the flag marks the server's new place as the one both
// sides share once the reply arrives.
void SetToRecordNumber(TServerThread& thread, TServerSession& session, TRequestItems& items) {
  TDataCursor& cursor = ReadOpenCursor(session, thread.Codec()).Cursor;
  const int32_t number = items.Integer();
  cursor.SetToRecordNumber(number);
  cursor.SetServerSynched(true);
  ReplyWith(thread, [&] { PutPosition(thread.Codec(), cursor); });
}

// Puts one cursor where another stands. The message holds two pairs of handle and position, and
// each position can only be read once its cursor is known. Both pairs are read before either
// cursor moves, so a message that ends early changes nothing.
void SetToCursor(TServerThread& thread, TServerSession& session, TRequestItems&) {
  TMessageCodec& codec = thread.Codec();
  TDataCursor& cursor = ReadOpenCursor(session, codec).Cursor;
  const TClientPosition position = ReadClientPosition(codec, cursor);
  TDataCursor& source = ReadOpenCursor(session, codec).Cursor;
  const TClientPosition sourcePosition = ReadClientPosition(codec, source);
  ApplyClientPosition(cursor, position);
  // The source is marked out of step first, because the position sent with this request is the one
  // that must count, not the place where the server last left it.
  source.SetServerSynched(false);
  ApplyClientPosition(source, sourcePosition);
  cursor.SetToDataCursor(source);
  // Only the moved cursor's position goes back; the source ends where the client already believed
  // it to be.
  ReplyWith(thread, [&] { PutPosition(codec, cursor); });
}

// ---- reading ----

// A record lock stops every writer of the record, so it needs a right to write, as a table lock
// does.
void GetCurrentRecord(TServerThread& thread, TServerSession& session, TRequestItems& items) {
  TMessageCodec& codec = thread.Codec();
  const TCursorTarget target = ReadOpenCursor(session, codec);
  TDataCursor& cursor = target.Cursor;
  const TClientPosition position = ReadClientPosition(codec, cursor);
  // One buffer serves both ways: the client's record image comes in, GetCurrentRecord works on it,
  // and the same bytes go back. It must be exactly RecordSize long, as the engine gets only a
  // pointer to it.
  std::vector<uint8_t> record = ReadFixed(codec, cursor.RecordSize());
  const bool lockIt = items.Boolean();
  // Checked before the position is applied, so a refused lock leaves the cursor where it was.
  if (lockIt) session.CheckWrite(target.Directory);
  ApplyClientPosition(cursor, position);
  // The result code is not raised as an error here. It leads the reply, and the position and the
  // record follow whatever its value.
  const uint16_t result = cursor.GetCurrentRecord(record.data(), lockIt);
  ReplyWith(thread, [&] {
    PutResult(codec, result);
    PutPosition(codec, cursor);
    PutImage(codec, record);
  });
}

// The clone's BLOBs, the buffers its BLOB fields name, in field order (the order they were
// opened in, so also their handles'): each its size and, when above 0, its bytes.
void PutCloneBlobs(TMessageCodec& codec, TDataCursor& cursor, const std::vector<uint8_t>& record) {
  // One buffer serves all the fields of the record and is resized for each.
  std::vector<uint8_t> bytes;
  for (uint16_t position = 1; position <= cursor.FieldCount(); ++position) {
    const TFieldDefinition& field = cursor.GetFieldDefinition(position);
    // A skipped field puts nothing in the reply, not even a size of 0. The client has to apply the
    // same test to the record sent just before. With three BLOB fields of which the second has no
    // valid handle, two entries follow, for the first and the third.
    if (field.DataType != kTypeBlob || field.ExpressionField ||
        !cursor.ValidBlobHandle(position, record.data()))
      continue;
    const int32_t size = cursor.GetBlobSize(position, record.data());
    bytes.resize(static_cast<size_t>(size));
    cursor.GetBlob(position, record.data(), 0, bytes.data(), size);
    codec.PackInteger(size);
    if (size > 0) codec.Pack(bytes.data(), size);
  }
}

// Unlike GetCurrentRecord, this starts from a zeroed record, as the client sends none. The record
// is put before the BLOBs because its fields tell which BLOB entries follow.
void CloneCurrentRecord(TServerThread& thread, TServerSession& session, TRequestItems&) {
  TMessageCodec& codec = thread.Codec();
  TDataCursor& cursor = ReadOpenCursor(session, codec).Cursor;
  const TClientPosition position = ReadClientPosition(codec, cursor);
  ApplyClientPosition(cursor, position);
  std::vector<uint8_t> record(cursor.RecordSize());
  const uint16_t result = cursor.CloneCurrentRecord(record.data());
  ReplyWith(thread, [&] {
    PutResult(codec, result);
    PutPosition(codec, cursor);
    PutImage(codec, record);
    PutCloneBlobs(codec, cursor, record);
  });
}

// Up to RecordsToRead moves, each answered by its result, position and record; the first end
// stops the run. The reply never grows past the codec's ceiling: fewer records come back and the
// client asks again. The entries are gathered first and the reply built from them in one step.
template <bool Forward>
void ReadAhead(TServerThread& thread, TServerSession& session, TRequestItems&) {
  TMessageCodec& codec = thread.Codec();
  TDataCursor& cursor = ReadOpenCursor(session, codec).Cursor;
  const TClientPosition position = ReadClientPosition(codec, cursor);
  int32_t count = 0;
  // The number of records the client wants. Anything below 1 is refused before the cursor moves,
  // so the loop below runs at least once.
  UnpackExact(codec, &count, 4);
  if (count < 1) RaiseError(QDB_UNCOMPRESS);
  ApplyClientPosition(cursor, position);
  const int32_t recordSize = cursor.RecordSize();
  // The size of one entry: three items, each with 4 bytes in front of its data. With a position
  // block of 100 bytes and a record of 200 this is 4 + 2 + 100 + 4 + 200 = 310. The ceiling on the
  // count is worked out from this figure.
  const int64_t entryBytes = 4 + 2 + PositionBlockBytes(cursor) + 4 + recordSize;
  count = std::min(count, EntriesWithinCeiling(codec, entryBytes));
  // After several moves the server stands at the end of the run, while the client still goes
  // through the records one by one, so the two no longer agree. A single move leaves both in the
  // same place. The count tested is the one already cut to the ceiling: 50 asked and 1 granted
  // leaves the flag alone.
  if (count > 1) cursor.SetServerSynched(false);
  std::vector<uint8_t> record(recordSize);
  // Kept per thread and filled anew by FillPosition on each round, so it need not be built for
  // every record.
  thread_local TCursorPositionBlock block;
  const TReplyScratchHold entries;
  int64_t gathered = 0;
  for (int32_t i = 0; i < count; ++i) {
    const uint16_t result =
        Forward ? cursor.GetNextRecord(record.data()) : cursor.GetPriorRecord(record.data());
    // A move that failed has no record to give. Zeroing keeps the bytes of the record before it
    // from going out again, while the entry keeps its full length.
    if (result != 0) std::fill(record.begin(), record.end(), 0);
    FillPosition(cursor, block);
    // The true size of this entry, taken from the bookmark size in the block just filled. It must
    // equal what the three puts below write, since the next entry starts at the sum of these
    // sizes.
    const int64_t bytes = 4 + 2 + PositionBlockSize(block.BookmarkSize) + 4 + recordSize;
    TItemRoom room{entries->Room(gathered, bytes)};
    gathered += bytes;
    TMessageCodec::PutItem(room.At, &result, 2);
    PackPositionBlock(room, block);
    TMessageCodec::PutItem(room.At, record.data(), recordSize);
    // The test stands after the puts, so the failing entry is part of the reply and tells the
    // client why the run is short. With 10 asked and only 2 records left, three entries go out:
    // two with result 0 and one with the result that ended the run.
    if (result != 0) break;
  }
  // Only the bytes gathered are sent, which may be fewer than the count allowed for.
  entries->Reply(thread, gathered);
  entries->Release();
}

// ---- writing ----

// The BLOB buffers the client changed since it opened them: their new contents go into the
// cursor's buffers of those handles, and the record's fields name the buffers.
void ApplyBlobChanges(TMessageCodec& codec, TDataCursor& cursor, std::vector<uint8_t>& record) {
  // Every entry takes at least three items (handle, flag and size).
  const int32_t count = ReadCount(codec, codec.RemainingSize() / 13);
  // One entry as read from the message. The buffer belongs to the cursor and is only pointed to;
  // the data is held here until every entry has been checked.
  struct TChange {
    TBlobBuffer* Buffer;
    bool EngineAllocated;
    std::vector<uint8_t> Data;
  };
  // The work is done in two passes. The first reads and checks every entry, the second changes the
  // buffers, so an unknown handle in the third entry raises an error before the first two have
  // altered anything.
  std::vector<TChange> changes;
  changes.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    int32_t handle = 0;
    UnpackExact(codec, &handle, 4);
    uint8_t engineAllocated = 0;
    UnpackExact(codec, &engineAllocated, 1);
    const int32_t size = ReadCount(codec, codec.RemainingSize());
    // A buffer is also refused when it has no field definition, because the second pass takes the
    // field's number from it.
    TBlobBuffer* buffer = cursor.FindBlobBuffer(handle);
    if (buffer == nullptr || buffer->FieldDefinition() == nullptr)
      RaiseError(QDB_INVALIDBLOBHANDLE, {.TableName = cursor.ProperTableName()});
    changes.push_back({buffer, engineAllocated != 0,
                       size > 0 ? ReadFixed(codec, size) : std::vector<uint8_t>{}});
  }
  for (auto& change : changes) {
    const uint16_t field = change.Buffer->FieldDefinition()->FieldNum;
    // Emptied first, so that shorter contents leave no tail: 4 new bytes over 10 old ones must
    // give 4, not 10. For an entry of size 0 the truncation is the whole change.
    cursor.TruncateBlob(field, record.data(), 0);
    if (!change.Data.empty())
      cursor.PutBlob(field, record.data(), 0, change.Data.data(),
                     static_cast<int32_t>(change.Data.size()));
    // Set for emptied contents too, since clearing a BLOB is a change like any other.
    change.Buffer->SetIsDirty(true);
    // The engine's own buffers (a clone's) go with the write, on the client as here.
    change.Buffer->SetEngineAllocated(change.EngineAllocated);
  }
}

// The start every record write shares: its cursor, the right the write needs, the client's
// position and the record.
struct TRecordWrite {
  TCursorTarget Target;
  TClientPosition Position;
  // The client's record image. ApplyBlobChanges and the engine's write calls get a pointer to
  // these bytes, so this object must live until the write is done.
  std::vector<uint8_t> Record;
};

// The right is checked as soon as the cursor is known, before the rest of the message is read. The
// position is only read, not applied: each caller first takes the flags that follow the record and
// then calls ApplyClientPosition.
TRecordWrite ReadRecordWrite(TServerSession& session, TMessageCodec& codec,
                             TDatabaseRight right) {
  TCursorTarget target = ReadOpenCursor(session, codec);
  session.CheckRight(target.Directory, right);
  TClientPosition position = ReadClientPosition(codec, target.Cursor);
  return {target, position, ReadFixed(codec, target.Cursor.RecordSize())};
}

// The BLOB entries are the last part of the message, so the flag must be read before
// ApplyBlobChanges. That call in turn must come before the append, because the record's fields
// only name the buffers and the new contents have to be in them when the record is written.
void AppendRecord(TServerThread& thread, TServerSession& session, TRequestItems& items) {
  TMessageCodec& codec = thread.Codec();
  TRecordWrite write = ReadRecordWrite(session, codec, drInsert);
  TDataCursor& cursor = write.Target.Cursor;
  const bool refreshFilter = items.Boolean();
  ApplyClientPosition(cursor, write.Position);
  ApplyBlobChanges(codec, cursor, write.Record);
  cursor.AppendRecord(write.Record.data(),
                      {.RefreshFilter = refreshFilter, .SetRecordHash = true});
  ReplyWith(thread, [&] { PutPosition(codec, cursor); });
}

// Follows the same order as AppendRecord, with two flags after the record: first unlock, then
// filter. The position is applied first because the change is meant for the record the client
// stands on, not for where the server's cursor was left.
void ModifyRecord(TServerThread& thread, TServerSession& session, TRequestItems& items) {
  TMessageCodec& codec = thread.Codec();
  TRecordWrite write = ReadRecordWrite(session, codec, drUpdate);
  TDataCursor& cursor = write.Target.Cursor;
  const bool unlockIt = items.Boolean();
  const bool refreshFilter = items.Boolean();
  ApplyClientPosition(cursor, write.Position);
  ApplyBlobChanges(codec, cursor, write.Record);
  cursor.ModifyRecord(write.Record.data(), {.UnlockIt = unlockIt, .RefreshFilter = refreshFilter});
  ReplyWith(thread, [&] { PutPosition(codec, cursor); });
}

// No BLOB entries follow in this request, as the record's contents are going away. The client's
// image of the record is handed to the engine with the delete.
void DeleteRecord(TServerThread& thread, TServerSession& session, TRequestItems& items) {
  TMessageCodec& codec = thread.Codec();
  TRecordWrite write = ReadRecordWrite(session, codec, drDelete);
  TDataCursor& cursor = write.Target.Cursor;
  const bool refreshFilter = items.Boolean();
  ApplyClientPosition(cursor, write.Position);
  cursor.DeleteRecord(write.Record.data(), refreshFilter);
  ReplyWith(thread, [&] { PutPosition(codec, cursor); });
}

// Neither reads nor returns a position; the client gets only the result code.
void CancelRecord(TServerThread& thread, TServerSession& session, TRequestItems&) {
  ReadOpenCursor(session, thread.Codec()).Cursor.CancelRecord();
  thread.ReplyResult(0);
}

// ---- buffers and refresh ----

void FlushBuffers(TServerThread& thread, TServerSession& session, TRequestItems& items) {
  TDataCursor& cursor = ReadOpenCursor(session, thread.Codec()).Cursor;
  // Five booleans that look alike on the wire, so only their order tells them apart: force,
  // adjust, then the header flags for data, index and BLOB.
  const bool force = items.Boolean();
  const bool adjust = items.Boolean();
  const bool data = items.Boolean();
  const bool index = items.Boolean();
  const bool blob = items.Boolean();
  cursor.FlushBuffers(force, {.AdjustBuffers = adjust,
                              .ForceHeaders = {.Data = data, .Index = index, .Blob = blob}});
  thread.ReplyResult(0);
}

void FlushOSBuffers(TServerThread& thread, TServerSession& session, TRequestItems&) {
  ReadOpenCursor(session, thread.Codec()).Cursor.FlushOSBuffers();
  thread.ReplyResult(0);
}

// The refresh starts from the client's place, and the position goes back because the cursor may
// stand elsewhere once it has seen the changes of other sessions.
void Refresh(TServerThread& thread, TServerSession& session, TRequestItems&) {
  TDataCursor& cursor = ReadOpenCursor(session, thread.Codec()).Cursor;
  const TClientPosition position = ReadClientPosition(thread.Codec(), cursor);
  ApplyClientPosition(cursor, position);
  cursor.Refresh();
  ReplyWith(thread, [&] { PutPosition(thread.Codec(), cursor); });
}

// ---- bookmarks and searches ----

void SetToBookmark(TServerThread& thread, TServerSession& session, TRequestItems& items) {
  TMessageCodec& codec = thread.Codec();
  TDataCursor& cursor = ReadOpenCursor(session, codec).Cursor;
  // The bookmark has no length of its own that the server goes by: the cursor says how many bytes
  // it must have. The bookmark is itself the destination, so no client position is read.
  const std::vector<uint8_t> bookmark = ReadFixed(codec, cursor.BookmarkSize());
  const bool nearSet = items.Boolean();
  const bool suppress = items.Boolean();
  const bool result = cursor.SetToBookmark(bookmark.data(), nearSet, suppress);
  // Set whether or not the bookmark was found, as the reply carries the cursor's position in
  // either case.
  cursor.SetServerSynched(true);
  ReplyWith(thread, [&] {
    items.PutBoolean(result);
    PutPosition(codec, cursor);
  });
}

// Nothing stands in for a record that was not asked for. The client knows from its own request
// whether to expect one.
void PutWantedRecord(TMessageCodec& codec, bool wanted, const std::vector<uint8_t>& record) {
  if (wanted) PutImage(codec, record);
}

void Find(TServerThread& thread, TServerSession& session, TRequestItems& items) {
  TMessageCodec& codec = thread.Codec();
  TDataCursor& cursor = ReadOpenCursor(session, codec).Cursor;
  const TClientPosition position = ReadClientPosition(codec, cursor);
  // The key buffer has the full size of the cursor's current key, even when fewer fields are
  // searched; the field count that follows tells how much of it is used.
  std::vector<uint8_t> key = ReadFixed(codec, cursor.KeySize());
  const int32_t fieldCount = items.Integer();
  if (fieldCount < 0) RaiseError(QDB_UNCOMPRESS);
  const bool soft = items.Boolean();
  const uint16_t partial = items.Word();
  const bool wanted = items.Boolean();
  ApplyClientPosition(cursor, position);
  // When no record is wanted the buffer stays empty and Find gets a null pointer instead. When one
  // is wanted but nothing is found, the buffer still goes back at its full size.
  std::vector<uint8_t> record(wanted ? cursor.RecordSize() : 0);
  const bool found = cursor.Find(key.data(),
                                 {.KeyProvided = true,
                                  .SearchFieldCount = fieldCount,
                                  .IsSoftSeek = soft,
                                  .PartialLength = partial},
                                 wanted ? record.data() : nullptr);
  ReplyWith(thread, [&] {
    items.PutBoolean(found);
    PutPosition(codec, cursor);
    PutWantedRecord(codec, wanted, record);
  });
}

// Searches by any fields, so the request names them by number and sends the values in a buffer as
// large as a record, where Find sends a key.
void Locate(TServerThread& thread, TServerSession& session, TRequestItems& items) {
  TMessageCodec& codec = thread.Codec();
  TDataCursor& cursor = ReadOpenCursor(session, codec).Cursor;
  const TClientPosition position = ReadClientPosition(codec, cursor);
  TDataCursor::TFieldsLookup lookup;
  lookup.NumberOfFields = items.Word();
  // Exactly 128 fields still pass. A greater number would point past the slots of the array, so it
  // is refused before the array is read.
  if (lookup.NumberOfFields > kLocateFieldSlots) RaiseError(QDB_UNCOMPRESS);
  UnpackExact(codec, lookup.Fields.data(), kLocateFieldSlots * 2);
  std::vector<uint8_t> values = ReadFixed(codec, cursor.RecordSize());
  lookup.IsCaseInsensitive = items.Boolean();
  lookup.LastPartialLength = items.Word();
  const bool wanted = items.Boolean();
  ApplyClientPosition(cursor, position);
  std::vector<uint8_t> record(wanted ? cursor.RecordSize() : 0);
  const bool found = cursor.Locate(lookup, values.data(), wanted ? record.data() : nullptr);
  ReplyWith(thread, [&] {
    items.PutBoolean(found);
    PutPosition(codec, cursor);
    PutWantedRecord(codec, wanted, record);
  });
}

// Both key buffers come at full key size, each followed by the number of fields that count in it.
// A range open in its later fields therefore differs only in the counts. The buffers are passed by
// pointer and stay alive until SetRange returns.
void SetRange(TServerThread& thread, TServerSession& session, TRequestItems& items) {
  TMessageCodec& codec = thread.Codec();
  TDataCursor& cursor = ReadOpenCursor(session, codec).Cursor;
  const TClientPosition position = ReadClientPosition(codec, cursor);
  const std::vector<uint8_t> begin = ReadFixed(codec, cursor.KeySize());
  const int32_t beginCount = items.Integer();
  const std::vector<uint8_t> end = ReadFixed(codec, cursor.KeySize());
  const int32_t endCount = items.Integer();
  ApplyClientPosition(cursor, position);
  cursor.SetRange({.KeysProvided = true,
                   .BeginBuffer = begin.data(),
                   .BeginFieldCount = beginCount,
                   .EndBuffer = end.data(),
                   .EndFieldCount = endCount});
  ReplyWith(thread, [&] { PutPosition(codec, cursor); });
}

// The position is applied while the range still holds, as that is the state in which the client
// took it.
void ResetRange(TServerThread& thread, TServerSession& session, TRequestItems&) {
  TDataCursor& cursor = ReadOpenCursor(session, thread.Codec()).Cursor;
  const TClientPosition position = ReadClientPosition(thread.Codec(), cursor);
  ApplyClientPosition(cursor, position);
  cursor.ResetRange();
  ReplyWith(thread, [&] { PutPosition(thread.Codec(), cursor); });
}

// ---- locks ----

void LockTable(TServerThread& thread, TServerSession& session, TRequestItems&) {
  // The right is checked before the lock is tried. No position is read, yet one goes back with the
  // reply.
  const TCursorTarget target = ReadOpenCursor(session, thread.Codec());
  session.CheckWrite(target.Directory);
  TDataCursor& cursor = target.Cursor;
  cursor.LockTable();
  ReplyWith(thread, [&] { PutPosition(thread.Codec(), cursor); });
}

void UnlockTable(TServerThread& thread, TServerSession& session, TRequestItems&) {
  // Needs no right to write, so a lock once taken can be given back in any case.
  ReadOpenCursor(session, thread.Codec()).Cursor.UnlockTable();
  thread.ReplyResult(0);
}

void UnlockRecord(TServerThread& thread, TServerSession& session, TRequestItems& items) {
  TDataCursor& cursor = ReadOpenCursor(session, thread.Codec()).Cursor;
  const TClientPosition position = ReadClientPosition(thread.Codec(), cursor);
  // The record to unlock is named by its number, read after the position, and the reply is only
  // the result code.
  const int32_t number = items.Integer();
  ApplyClientPosition(cursor, position);
  cursor.UnlockRecord(number);
  thread.ReplyResult(0);
}

// A semaphore held stops whoever waits for it before writing, so taking one needs a right to
// write as well; giving one back needs nothing.
template <bool Lock>
void Semaphore(TServerThread& thread, TServerSession& session, TRequestItems& items) {
  const TCursorTarget target = ReadOpenCursor(session, thread.Codec());
  if (Lock) session.CheckWrite(target.Directory);
  TDataCursor& cursor = target.Cursor;
  const int32_t number = items.Integer();
  // A semaphore that was not obtained is an answer, not an error: the client gets false and
  // decides what to do next.
  const bool result = Lock ? cursor.LockSemaphore(number) : cursor.UnlockSemaphore(number);
  ReplyWith(thread, [&] { items.PutBoolean(result); });
}

// ---- header and size ----

void GetDataHeader(TServerThread& thread, TServerSession& session, TRequestItems& items) {
  // Works on a closed cursor as well, so a client can look at a table's header without opening it.
  TDataCursor& cursor = ReadCursor(session, thread.Codec()).Cursor;
  const std::string name = items.String();
  // On an open cursor the name is read, to keep the message in step, but not used. On a closed one
  // it stays set after the request.
  if (!cursor.IsOpen()) cursor.SetTableName(name);
  TDataHeader header;
  std::string password;
  cursor.GetDataHeader(header, password);
  std::vector<uint8_t> image(kHeaderImageSize);
  EncodeDataHeader(header, image.data());
  ReplyWith(thread, [&] {
    PutImage(thread.Codec(), image);
    items.Put(password);
  });
}

void TableSize(TServerThread& thread, TServerSession& session, TRequestItems&) {
  const int64_t size = ReadCursor(session, thread.Codec()).Cursor.TableSize();
  // Packed as 8 raw bytes because PutInteger takes 32 bits, which a table of more than 2 GB would
  // not fit.
  ReplyWith(thread, [&] { thread.Codec().Pack(&size, 8); });
}

// ---- full-text parameters ----

void TextIndexParams(TServerThread& thread, TServerSession& session, TRequestItems& items) {
  TDataCursor& cursor = ReadOpenCursor(session, thread.Codec()).Cursor;
  // The words and both character sets are fetched before the reply is begun, so an error in
  // fetching them cannot come in the middle of it.
  const std::vector<std::string> words = cursor.TextStopWords();
  const std::string spaces = CharSetToStr(cursor.TextSpaceChars());
  const std::string includes = CharSetToStr(cursor.TextIncludeChars());
  ReplyWith(thread, [&] {
    // The count goes first, so the client knows where the words end and the two character sets
    // begin: for 3 words the reply has 6 items, namely the count, 3 words, the space characters
    // and the include characters.
    items.PutInteger(static_cast<int32_t>(words.size()));
    for (const std::string& word : words) items.Put(word);
    items.Put(spaces);
    items.Put(includes);
  });
}

}  // namespace

// Ties each request code to its function. The server's constructor calls this before a listener
// can be started, so no request arrives while the codes are being entered.
void RegisterCursorRequests(TDataServer& server) {
  RegisterMainRequest(server, REQUEST_CREATECURSOR, CreateCursor);
  RegisterMainRequest(server, REQUEST_OPENCURSOR, OpenCursor);
  RegisterMainRequest(server, REQUEST_CLOSECURSOR, CloseCursor);
  RegisterMainRequest(server, REQUEST_FREECURSOR, FreeCursor);
  RegisterMainRequest(server, REQUEST_SETINDEXNAME, SetIndexName);
  // Pairs of requests that differ only in direction share one template, here and for reading ahead
  // and semaphores. Exchanging the arguments would still compile and would swap what the client
  // gets.
  RegisterMainRequest(server, REQUEST_SETTOBEGIN, MoveCursor<ToBegin>);
  RegisterMainRequest(server, REQUEST_SETTOEND, MoveCursor<ToEnd>);
  RegisterMainRequest(server, REQUEST_SETTORECNO, SetToRecordNumber);
  RegisterMainRequest(server, REQUEST_SETTOCURSOR, SetToCursor);
  RegisterMainRequest(server, REQUEST_GETCURRECORD, GetCurrentRecord);
  RegisterMainRequest(server, REQUEST_CLONECURRECORD, CloneCurrentRecord);
  RegisterMainRequest(server, REQUEST_GETNEXTRECORD, ReadAhead<true>);
  RegisterMainRequest(server, REQUEST_GETPRIORRECORD, ReadAhead<false>);
  RegisterMainRequest(server, REQUEST_APPENDRECORD, AppendRecord);
  RegisterMainRequest(server, REQUEST_MODIFYRECORD, ModifyRecord);
  RegisterMainRequest(server, REQUEST_DELETERECORD, DeleteRecord);
  RegisterMainRequest(server, REQUEST_CANCELRECORD, CancelRecord);
  RegisterMainRequest(server, REQUEST_FLUSHBUFFERS, FlushBuffers);
  RegisterMainRequest(server, REQUEST_FLUSHOSBUFFERS, FlushOSBuffers);
  RegisterMainRequest(server, REQUEST_REFRESH, Refresh);
  RegisterMainRequest(server, REQUEST_SETTOBOOKMARK, SetToBookmark);
  RegisterMainRequest(server, REQUEST_FIND, Find);
  RegisterMainRequest(server, REQUEST_LOCATE, Locate);
  RegisterMainRequest(server, REQUEST_SETRANGE, SetRange);
  RegisterMainRequest(server, REQUEST_RESETRANGE, ResetRange);
  RegisterMainRequest(server, REQUEST_LOCKTABLE, LockTable);
  RegisterMainRequest(server, REQUEST_UNLOCKTABLE, UnlockTable);
  RegisterMainRequest(server, REQUEST_UNLOCKRECORD, UnlockRecord);
  RegisterMainRequest(server, REQUEST_LOCKSEMAPHORE, Semaphore<true>);
  RegisterMainRequest(server, REQUEST_UNLOCKSEMAPHORE, Semaphore<false>);
  RegisterMainRequest(server, REQUEST_GETDATAHEADER, GetDataHeader);
  RegisterMainRequest(server, REQUEST_TABLESIZE, TableSize);
  RegisterMainRequest(server, REQUEST_TEXTINDEXPARAMS, TextIndexParams);
}

}  // namespace qdb
