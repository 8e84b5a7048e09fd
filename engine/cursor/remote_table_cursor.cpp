/*
 * Turns the calls on a remote table cursor into requests to its server cursor and reads the
 * replies item by item. An operation opens a request bracket, begins with a code, packs its
 * arguments, sends, and unpacks in the order the server wrote: items carry a length but no name,
 * so a skipped or swapped one would shift what follows. Replies with a position block renew the
 * link's Position(), from which record numbers, bookmarks and the client position of later
 * requests are taken. The cursor must be open before records are read or written, because the
 * record size comes from the shared table definition. Locks are noted only once the server has
 * answered without an error.
 */
#include "engine/cursor/remote_table_cursor.h"

#include <array>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/base/request_code_values.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/field_definition_image.h"
#include "platform/rtl/string_utils.h"

namespace qdb {

namespace {

constexpr int32_t kHeaderImageSize = 512;
constexpr int64_t kVersionTablePassword = 41600;
constexpr uint16_t kIndexImageSize = 768;
// Index positions must stay below this one: ReadDefinitionBlock refuses a table whose count would
// reach it, so ordinary indexes use 0 to 30 at most.
constexpr uint8_t kTextIndexPos = 31;
// Stands for no index at all, so OpenCursor accepts it although it lies outside the list of
// definitions.
constexpr uint8_t kPhysicalPos = 255;
// The field list of a locate travels at this fixed length, however few of its slots are used.
constexpr int32_t kLocateFieldSlots = 128;

// Ends a find or locate: asks for the record when `record` is given, sends, then reads whether
// the search found, the position block and the record.
bool SendSearch(TRemoteCursorLink& link, uint8_t* record, int32_t recordSize) {
  // Runs inside the caller's bracket, after the caller has packed the search arguments. This flag
  // decides the shape of the reply: with 0 the server sends no record item, so none is read below.
  link.PackByte(record != nullptr ? 1 : 0);
  link.SendAndReceive();
  const bool found = link.UnpackBoolean();
  link.UnpackCursorInfo();
  // Read whether or not the search found anything, so the caller's buffer is overwritten even when
  // the answer is false.
  if (record != nullptr) link.UnpackExactly(record, recordSize);
  return found;
}

// The definitions of the remote tables open in each database of this process, shared by the
// cursors on them and gone with the last one.
class TInfoRegistry {
 public:
  // Gives null both for a table never kept and for one whose last cursor has closed, as the weak
  // pointer can no longer be locked. The name is compared in lower case, so "Orders" and "ORDERS"
  // share one entry.
  std::shared_ptr<TRemoteTableInfo> Find(const TDataDirectory& directory,
                                         const std::string& table) {
    std::lock_guard<std::mutex> guard(lock_);
    auto found = entries_.find({&directory, LowerCase(table)});
    return found == entries_.end() ? nullptr : found->second.lock();
  }
  void Keep(const TDataDirectory& directory, const std::string& table,
            const std::shared_ptr<TRemoteTableInfo>& info) {
    std::lock_guard<std::mutex> guard(lock_);
    // Sweeps out the entries of closed tables on each open, which keeps the map from growing with
    // every table ever used. erase returns the next iterator, so the loop advances only when
    // nothing was removed.
    for (auto it = entries_.begin(); it != entries_.end();)
      it = it->second.expired() ? entries_.erase(it) : std::next(it);
    entries_[{&directory, LowerCase(table)}] = info;
  }

 private:
  // Guards the map, not the definitions in it: those are shared by pointer and used outside this
  // lock.
  std::mutex lock_;
  // Keyed by the database's address and the lower-case table name. The pointers are weak so that
  // the registry itself never keeps a definition alive; the open cursors own it.
  std::map<std::pair<const TDataDirectory*, std::string>, std::weak_ptr<TRemoteTableInfo>>
      entries_;
};

// Built on first use, which the language makes safe between threads.
TInfoRegistry& Registry() {
  static TInfoRegistry registry;
  return registry;
}

// The reply with its first item already read, for the position block that starts with it.
struct TReplayReader {
  // OpenCursor has to take the first item off the reply to learn which kind of reply it is. This
  // reader hands that item out again on the first Unpack and passes later calls to the link, so
  // UnpackPositionBlock sees the block from its start. First is borrowed and must outlive the
  // reader.
  TRemoteCursorLink& Link;
  const uint8_t* First;
  int32_t FirstLength;
  bool Replayed = false;
  int32_t Unpack(void* dest, int32_t capacity) {
    if (Replayed) return Link.Unpack(dest, capacity);
    Replayed = true;
    // Keeps the same rule as the link's own Unpack: an item longer than its place is refused, not
    // cut.
    if (FirstLength > capacity) RaiseError(QDB_UNCOMPRESS);
    std::memcpy(dest, First, static_cast<size_t>(FirstLength));
    return FirstLength;
  }
};

}  // namespace

// The server cursor exists from here on, before any table is opened; a failure to create it leaves
// the constructor as an exception.
TRemoteTableCursor::TRemoteTableCursor(TDataDirectory& directory) : FLink(directory) {
  CreateServerCursor();
}

// Takes over a handle the server already made, so no request is sent. The flag set here keeps
// OpenCursor, CloseCursor and FreeServerCursor from sending theirs.
TRemoteTableCursor::TRemoteTableCursor(TDataDirectory& directory, int32_t resultID)
    : FLink(directory), FStatementResult(true) {
  FLink.SetRemoteID(resultID);
}

TRemoteTableCursor::~TRemoteTableCursor() {
  // An exception that left a destructor would end the process, and freeing needs a round trip that
  // can fail.
  try {
    FreeServerCursor();
  } catch (...) {
    // The server frees its cursors with the database or the session in any case.
  }
}

void TRemoteTableCursor::CreateServerCursor() {
  TRemoteCursorLink::TRequest request(FLink);
  // There is no handle to put first yet, so the request names the database. The reply's integer
  // becomes the handle that Begin sends from now on.
  FLink.BeginForDirectory(REQUEST_CREATECURSOR);
  FLink.SendAndReceive();
  FLink.SetRemoteID(FLink.UnpackInteger());
}

void TRemoteTableCursor::FreeServerCursor() {
  // A handle of 0 means there is nothing to free. It is set back to 0 only after the server has
  // answered, so a second call sends nothing.
  if (FLink.RemoteID() == 0 || FStatementResult) return;
  TRemoteCursorLink::TRequest request(FLink);
  FLink.Begin(REQUEST_FREECURSOR);
  FLink.SendAndReceive();
  FLink.SetRemoteID(0);
}

// Gives 0 while the cursor is closed. The sizes of record buffers here come from this value, so
// callers must provide at least this many bytes for each record.
uint16_t TRemoteTableCursor::RecordSize() const {
  return FInfo != nullptr ? FInfo->DataHeader.RecordLength : 0;
}

std::shared_ptr<TRemoteTableInfo> TRemoteTableCursor::ReadDefinitionBlock() {
  auto info = std::make_shared<TRemoteTableInfo>();
  // Continues after the forced read-only flag, which OpenCursor has already consumed. The two
  // buffers are reused from item to item, which works because each image is decoded before the
  // next one overwrites it.
  info->MarkedReadOnly = FLink.UnpackBoolean();
  std::vector<uint8_t> image(kHeaderImageSize);
  FLink.UnpackExactly(image.data(), kHeaderImageSize);
  info->DataHeader = DecodeDataHeader(image.data());
  // An older server sends no password item; asking it for one would take the first field
  // definition instead.
  if (FLink.Session().RemoteEngineVersion() >= kVersionTablePassword)
    info->Password = FLink.UnpackString();
  // Checked before the loop, so a damaged header cannot make it read on for a senseless number of
  // fields.
  if (info->DataHeader.FieldCount > kMaxFieldCount) RaiseError(QDB_UNCOMPRESS);
  std::vector<uint8_t> definition(kFieldDefinitionSize);
  for (uint16_t i = 0; i < info->DataHeader.FieldCount; ++i) {
    FLink.UnpackExactly(definition.data(), static_cast<int32_t>(kFieldDefinitionSize));
    info->Fields.push_back(DecodeFieldDefinition(definition.data(), true));
  }
  FLink.UnpackExactly(image.data(), kHeaderImageSize);
  info->IndexHeader = DecodeIndexHeader(image.data());
  if (info->IndexHeader.IndexCount >= kTextIndexPos) RaiseError(QDB_UNCOMPRESS);
  // The count leaves out the primary index at position 0, hence the <=: a count of 2 gives three
  // definitions, at 0, 1 and 2. The check above limits the count to 30, so the 8-bit counter
  // cannot wrap.
  for (uint8_t i = 0; i <= info->IndexHeader.IndexCount; ++i) {
    FLink.UnpackExactly(definition.data(), kIndexImageSize);
    info->Indexes.push_back(DecodeIndexDefinition(definition.data()));
  }
  // The full-text index has a definition of its own, kept apart from the list so that it takes up
  // no position there.
  FLink.UnpackExactly(definition.data(), kIndexImageSize);
  info->TextIndex = DecodeIndexDefinition(definition.data());
  FLink.UnpackExactly(image.data(), kHeaderImageSize);
  info->BlobHeader = DecodeBlobHeader(image.data());
  return info;
}

void TRemoteTableCursor::OpenCursor(const std::string& tableName, bool exclusive, bool readOnly) {
  // A cursor already open is left as it is, whatever name or flags are given.
  if (IsOpen()) return;
  // A statement's result reads the reply its statement holds under its own request: leaving a
  // request here would drop the rest of that reply.
  std::optional<TRemoteCursorLink::TRequest> request;
  if (!FStatementResult) {
    request.emplace(FLink);
    FLink.Begin(REQUEST_OPENCURSOR);
    FLink.PackString(tableName);
    FLink.PackByte(exclusive ? 1 : 0);
    FLink.PackByte(readOnly ? 1 : 0);
    FLink.SendAndReceive();
  }
  // The definition block starts with a 1-byte item, the position block with a 4-byte one.
  std::array<uint8_t, 4> first{};
  // The length alone tells the two replies apart. The first open of a table in the database yields
  // a 1-byte flag and the definitions; a second cursor on the same table gets the position block
  // straight away.
  const int32_t firstLength = FLink.Unpack(first.data(), 4);
  std::shared_ptr<TRemoteTableInfo> info;
  TCursorPositionBlock position;
  if (firstLength == 1) {
    const bool forcedReadOnly = first[0] != 0;
    info = ReadDefinitionBlock();
    info->ReadOnly = forcedReadOnly;
    // Opening chooses the index, so the bookmark's length is not known beforehand and is learned
    // from the block.
    FLink.UnpackCursorInfo(kAnyBookmarkSize);
  } else {
    // The server left the definitions out, so another cursor here must still hold them. Without
    // them the rest of the reply could not be used, and the open fails.
    info = Registry().Find(FLink.Directory(), tableName);
    if (info == nullptr || firstLength != 4) RaiseError(QDB_UNCOMPRESS);
    TReplayReader reader{FLink, first.data(), firstLength};
    UnpackPositionBlock(reader, position, kAnyBookmarkSize);
    FLink.SetPosition(position);
  }
  uint8_t indexPos = 0;
  FLink.UnpackExactly(&indexPos, 1);
  // With three definitions, 0, 1, 2 and 255 pass and anything else is refused, so a position other
  // than 255 can be used to index the list.
  if (indexPos != kPhysicalPos && indexPos >= info->Indexes.size()) RaiseError(QDB_UNCOMPRESS);
  FIndexPos = indexPos;
  FLink.SetRecordSize(info->DataHeader.RecordLength);
  FTableName = tableName;
  // Must come before the move below, which empties info. Keeping a definition that was just found
  // only renews its entry.
  Registry().Keep(FLink.Directory(), tableName, info);
  // Makes IsOpen() true. It comes after all the checks, so a reply refused above leaves the cursor
  // closed.
  FInfo = std::move(info);
  FLink.ResizeLocalReceiveBuffer(0);
}

void TRemoteTableCursor::CloseCursor() {
  if (!IsOpen()) return;
  // Closed here whatever the server answers: it closes the cursor with its database anyway.
  FInfo.reset();
  FLockedRecords.clear();
  FTableLocked = false;
  FLink.ResizeLocalReceiveBuffer(0);
  if (FStatementResult) return;
  TRemoteCursorLink::TRequest request(FLink);
  FLink.Begin(REQUEST_CLOSECURSOR);
  FLink.SendAndReceive();
}

void TRemoteTableCursor::SetIndexName(const std::string& name) {
  TRemoteCursorLink::TRequest request(FLink);
  FLink.Begin(REQUEST_SETINDEXNAME);
  // The server needs the client position to stay on the same record while the order changes. The
  // new index may have bookmarks of another length, so the reply is read with any size accepted.
  FLink.PackClientPosition();
  FLink.PackString(name);
  FLink.SendAndReceive();
  FLink.UnpackCursorInfo(kAnyBookmarkSize);
  // The index chosen: the one of that name, the primary one for no name.
  FIndexPos = 0;
  for (size_t i = 0; i < FInfo->Indexes.size(); ++i)
    if (!name.empty() && SameText(FInfo->Indexes[i].IndexName, name))
      FIndexPos = static_cast<uint8_t>(i);
}

// Shared by the operations whose reply is just a position block. pack runs between Begin and the
// send, so it may only add items; an error from the server leaves before Position() is renewed.
void TRemoteTableCursor::Move(uint16_t code, const std::function<void()>& pack) {
  TRemoteCursorLink::TRequest request(FLink);
  FLink.Begin(code);
  if (pack) pack();
  FLink.SendAndReceive();
  FLink.UnpackCursorInfo();
}

void TRemoteTableCursor::SetToBegin() {
  // Taking the mark also clears it: the first move after a fresh statement run is free, a second
  // one goes to the server.
  if (FLink.TakeFreshBegin()) return;
  Move(REQUEST_SETTOBEGIN);
}

void TRemoteTableCursor::Refresh() {
  Move(REQUEST_REFRESH, [&] { FLink.PackClientPosition(); });
  // The records read ahead may be out of date after a refresh, so they are dropped.
  FLink.ResizeLocalReceiveBuffer(0);
}
void TRemoteTableCursor::SetToEnd() { Move(REQUEST_SETTOEND); }

bool TRemoteTableCursor::SetToRecordNumber(int32_t number) {
  Move(REQUEST_SETTORECNO, [&] { FLink.PackInteger(number); });
  // The server may end up on another record, so success is judged by the number it reports back.
  return RecordNumber() == number;
}

uint16_t TRemoteTableCursor::ReadAhead(uint16_t code, uint8_t* record) {
  // The own copy belongs to this cursor: only a new request takes the session's lock.
  if (FLink.NeedsNewReadRequest(code)) {
    TRemoteCursorLink::TRequest request(FLink);
    // What is left of an older copy never answers this request, even when it fails.
    FLink.ClearLocalReply();
    FLink.Begin(code);
    // The server cursor has run ahead by the records it sent, while Position() follows the one
    // last handed out. Sending it makes the new read go on from where the caller really is.
    FLink.PackClientPosition();
    FLink.PackInteger(FLink.RecordsToRead());
    FLink.SendAndReceive();
    FLink.SaveLocalReply();
  }
  // A group is the result word, the position block and the record item. All three are consumed
  // even when the record is not wanted, or the next call would start in the middle of a group.
  uint16_t result = 0;
  FLink.LocalUnpackExact(&result, 2);
  FLink.LocalUnpackCursorInfo();
  if (result != 0 || record == nullptr) {
    FLink.LocalSkip();
    if (record != nullptr) std::memset(record, 0, RecordSize());
  } else {
    FLink.LocalUnpackExact(record, RecordSize());
  }
  // The end ends the copy: the next read asks the server again.
  if (result != 0) FLink.ResizeLocalReceiveBuffer(0);
  return result;
}

uint16_t TRemoteTableCursor::GetNextRecord(uint8_t* record) {
  return ReadAhead(REQUEST_GETNEXTRECORD, record);
}

uint16_t TRemoteTableCursor::GetPriorRecord(uint8_t* record) {
  return ReadAhead(REQUEST_GETPRIORRECORD, record);
}

uint16_t TRemoteTableCursor::GetCurrentRecord(uint8_t* record, bool lockIt) {
  TRemoteCursorLink::TRequest request(FLink);
  FLink.Begin(REQUEST_GETCURRECORD);
  FLink.PackClientPosition();
  // The record travels both ways: the caller's buffer is sent and then overwritten by the reply,
  // so it must hold RecordSize() readable bytes on entry.
  FLink.Pack(record, RecordSize());
  FLink.PackByte(lockIt ? 1 : 0);
  FLink.SendAndReceive();
  const uint16_t result = FLink.UnpackWord();
  FLink.UnpackCursorInfo();
  FLink.UnpackExactly(record, RecordSize());
  if (result == 0 && lockIt) {
    // Taken after the position block was read, so it is the number of the record just locked and
    // not of the one before.
    int32_t number = FLink.Position().PhysicalRecordNumber;
    FLockedRecords.insert(number);
  }
  return result;
}

bool TRemoteTableCursor::Find(const uint8_t* key, int32_t keySize, int32_t searchFieldCount,
                              bool softSeek, uint8_t* record, uint16_t partialLength) {
  TRemoteCursorLink::TRequest request(FLink);
  FLink.Begin(REQUEST_FIND);
  FLink.PackClientPosition();
  // The key goes as a single item of keySize bytes; searchFieldCount and partialLength tell the
  // server how much of it counts.
  FLink.Pack(key, keySize);
  FLink.PackInteger(searchFieldCount);
  FLink.PackByte(softSeek ? 1 : 0);
  FLink.PackWord(partialLength);
  return SendSearch(FLink, record, RecordSize());
}

bool TRemoteTableCursor::Locate(uint16_t numberOfFields, const uint16_t* fields,
                                const uint8_t* values, bool caseInsensitive,
                                uint16_t lastPartialLength, uint8_t* record) {
  TRemoteCursorLink::TRequest request(FLink);
  FLink.Begin(REQUEST_LOCATE);
  FLink.PackClientPosition();
  FLink.PackWord(numberOfFields);
  // Always 256 bytes, even when numberOfFields is 2, so the caller's array must have all 128
  // slots.
  FLink.Pack(fields, kLocateFieldSlots * 2);
  FLink.Pack(values, RecordSize());
  FLink.PackByte(caseInsensitive ? 1 : 0);
  FLink.PackWord(lastPartialLength);
  return SendSearch(FLink, record, RecordSize());
}

void TRemoteTableCursor::SetRange(const uint8_t* begin, int32_t beginFieldCount, const uint8_t* end,
                                  int32_t endFieldCount, int32_t keySize) {
  // Both keys are sent at the full keySize even if fewer fields are used; the two field counts say
  // how much of each one matters.
  Move(REQUEST_SETRANGE, [&] {
    FLink.PackClientPosition();
    FLink.Pack(begin, keySize);
    FLink.PackInteger(beginFieldCount);
    FLink.Pack(end, keySize);
    FLink.PackInteger(endFieldCount);
  });
}

void TRemoteTableCursor::ResetRange() {
  Move(REQUEST_RESETRANGE, [&] { FLink.PackClientPosition(); });
}

uint16_t TRemoteTableCursor::CloneCurrentRecord(uint8_t* record,
                                                const std::function<void()>& readBlobs) {
  TRemoteCursorLink::TRequest request(FLink);
  FLink.Begin(REQUEST_CLONECURRECORD);
  FLink.PackClientPosition();
  FLink.SendAndReceive();
  const uint16_t result = FLink.UnpackWord();
  FLink.UnpackCursorInfo();
  FLink.UnpackExactly(record, RecordSize());
  // Must run before the bracket ends, as the BLOB list is still part of the reply that the lock
  // protects.
  if (readBlobs) readBlobs();
  return result;
}

void TRemoteTableCursor::SetToCursor(TRemoteTableCursor& source) {
  Move(REQUEST_SETTOCURSOR, [&] {
    FLink.PackClientPosition();
    FLink.PackInteger(source.FLink.RemoteID());
    // The source's position is packed by hand in the layout of PackClientPosition, which could
    // only send this cursor's own. Its bookmark is measured by the source's index, which may
    // differ from the one here.
    const TCursorPositionBlock& at = source.FLink.Position();
    FLink.Pack(at.Bookmark.data(), source.FLink.BookmarkSize());
    FLink.PackByte(at.IsBOF ? 1 : 0);
    FLink.PackByte(at.IsEOF ? 1 : 0);
  });
}

bool TRemoteTableCursor::SetToBookmark(const uint8_t* bookmark, bool nearSet) {
  TRemoteCursorLink::TRequest request(FLink);
  FLink.Begin(REQUEST_SETTOBOOKMARK);
  // The bookmark must have been taken under the current index, since exactly that index's size is
  // read from it.
  FLink.Pack(bookmark, FLink.BookmarkSize());
  FLink.PackByte(nearSet ? 1 : 0);
  FLink.PackByte(0);
  FLink.SendAndReceive();
  const bool result = FLink.UnpackBoolean();
  FLink.UnpackCursorInfo();
  return result;
}

uint16_t TRemoteTableCursor::ReadRecordBlock(uint16_t code, int32_t offset, const uint8_t* bookmark,
                                             bool resetPosition, int32_t& NumRecords,
                                             uint8_t* records, uint8_t* bookmarks) {
  TRemoteCursorLink::TRequest request(FLink);
  FLink.Begin(code);
  // Optional items go out only for the codes that expect them, so bookmark may be null for the
  // other reads.
  if (code == REQUEST_READABSOLUTERECORDBLOCK || code == REQUEST_READBOOKMARKRECORDBLOCK)
    FLink.PackInteger(offset);
  if (code == REQUEST_READBOOKMARKRECORDBLOCK) {
    FLink.Pack(bookmark, FLink.BookmarkSize());
    FLink.PackByte(resetPosition ? 1 : 0);
  }
  FLink.PackInteger(NumRecords);
  FLink.SendAndReceive();
  const uint16_t result = FLink.UnpackWord();
  FLink.UnpackCursorInfo();
  const int32_t count = FLink.UnpackInteger();
  // Never more rows than the caller has room for, and exactly the bytes the count says.
  if (count < 0 || count > NumRecords) RaiseError(QDB_UNCOMPRESS);
  // Asked for 50 rows with 12 left, the reply carries 12 records and 12 bookmarks, each set as one
  // item, and NumRecords becomes 12. Both buffers must have room for the number asked for.
  FLink.UnpackExactly(records, count * RecordSize());
  FLink.UnpackExactly(bookmarks, count * FLink.BookmarkSize());
  NumRecords = count;
  return result;
}

void TRemoteTableCursor::GetBookmark(uint8_t* bookmark) const {
  std::memcpy(bookmark, FLink.Position().Bookmark.data(),
              static_cast<size_t>(FLink.BookmarkSize()));
}

void TRemoteTableCursor::AppendRecord(uint8_t* record, bool refreshFilter,
                                      const std::function<void()>& packBlobs) {
  // When packBlobs is given it must write the whole change list, count included, because the 0 is
  // sent only in its absence.
  Move(REQUEST_APPENDRECORD, [&] {
    FLink.PackClientPosition();
    FLink.Pack(record, RecordSize());
    FLink.PackByte(refreshFilter ? 1 : 0);
    if (packBlobs)
      packBlobs();
    else
      FLink.PackInteger(0);  // no BLOB changed
  });
  // The reply's position block names the new record. Its number is copied bytewise, as offset 1 is
  // not aligned for an integer.
  const int32_t number = FLink.Position().PhysicalRecordNumber;
  std::memcpy(record + 1, &number, 4);
}

void TRemoteTableCursor::ModifyRecord(const uint8_t* record, bool unlockIt, bool refreshFilter,
                                      const std::function<void()>& packBlobs) {
  // Saved before the move, because the reply replaces Position() and may name another record; the
  // lock note has to go for the record that was modified.
  const int32_t number = FLink.Position().PhysicalRecordNumber;
  Move(REQUEST_MODIFYRECORD, [&] {
    FLink.PackClientPosition();
    FLink.Pack(record, RecordSize());
    FLink.PackByte(unlockIt ? 1 : 0);
    FLink.PackByte(refreshFilter ? 1 : 0);
    if (packBlobs)
      packBlobs();
    else
      FLink.PackInteger(0);  // no BLOB changed
  });
  if (unlockIt) FLockedRecords.erase(number);
}

void TRemoteTableCursor::DeleteRecord(const uint8_t* record, bool refreshFilter) {
  // Saved first for the same reason as in ModifyRecord: after the delete the position is that of
  // another record.
  const int32_t number = FLink.Position().PhysicalRecordNumber;
  Move(REQUEST_DELETERECORD, [&] {
    FLink.PackClientPosition();
    FLink.Pack(record, RecordSize());
    FLink.PackByte(refreshFilter ? 1 : 0);
  });
  FLockedRecords.erase(number);
}

void TRemoteTableCursor::CancelRecord() {
  TRemoteCursorLink::TRequest request(FLink);
  FLink.Begin(REQUEST_CANCELRECORD);
  FLink.SendAndReceive();
  // No position block is read from this reply, so Position() still names the record whose edit was
  // cancelled.
  FLockedRecords.erase(FLink.Position().PhysicalRecordNumber);
}

void TRemoteTableCursor::UnlockRecord(int32_t number) {
  TRemoteCursorLink::TRequest request(FLink);
  FLink.Begin(REQUEST_UNLOCKRECORD);
  FLink.PackClientPosition();
  FLink.PackInteger(number);
  FLink.SendAndReceive();
  // Reached only when the server raised no error; after a failed unlock the record still counts as
  // locked.
  FLockedRecords.erase(number);
}

int64_t TRemoteTableCursor::TableSize() {
  TRemoteCursorLink::TRequest request(FLink);
  FLink.Begin(REQUEST_TABLESIZE);
  FLink.SendAndReceive();
  int64_t size = 0;
  FLink.UnpackExactly(&size, 8);
  return size;
}

void TRemoteTableCursor::FlushBuffers(bool force, bool adjust, bool data, bool index, bool blob) {
  TRemoteCursorLink::TRequest request(FLink);
  FLink.Begin(REQUEST_FLUSHBUFFERS);
  // Five separate one-byte items, in the order of the parameters.
  for (const bool flag : {force, adjust, data, index, blob}) FLink.PackByte(flag ? 1 : 0);
  FLink.SendAndReceive();
}

void TRemoteTableCursor::FlushOSBuffers() {
  TRemoteCursorLink::TRequest request(FLink);
  FLink.Begin(REQUEST_FLUSHOSBUFFERS);
  FLink.SendAndReceive();
}

int32_t TRemoteTableCursor::WriteRecordBlock(uint16_t code, uint8_t* record, uint8_t* bookmark,
                                             const std::function<void()>& packValues) {
  TRemoteCursorLink::TRequest request(FLink);
  FLink.Begin(code);
  FLink.Pack(record, RecordSize());
  FLink.Pack(bookmark, FLink.BookmarkSize());
  // Called without a test, so an empty function would throw here; a row with no values still needs
  // a callback that packs an empty list.
  packValues();
  FLink.SendAndReceive();
  FLink.UnpackCursorInfo();
  const int32_t done = FLink.UnpackInteger();
  // One row is sent per request, so only 0 or 1 can be a true count. The record and bookmark are
  // read back in either case.
  if (done < 0 || done > 1) RaiseError(QDB_UNCOMPRESS);
  FLink.UnpackExactly(record, RecordSize());
  FLink.UnpackExactly(bookmark, FLink.BookmarkSize());
  return done;
}

int32_t TRemoteTableCursor::DeleteRecordBlock(int32_t count, uint8_t* records,
                                              const uint8_t* bookmarks) {
  TRemoteCursorLink::TRequest request(FLink);
  FLink.Begin(REQUEST_DELETERECORDBLOCK);
  FLink.PackInteger(count);
  FLink.Pack(records, count * RecordSize());
  FLink.Pack(bookmarks, count * FLink.BookmarkSize());
  FLink.SendAndReceive();
  FLink.UnpackCursorInfo();
  const int32_t deleted = FLink.UnpackInteger();
  if (deleted < 0 || deleted > count) RaiseError(QDB_UNCOMPRESS);
  // All the records come back, not just the deleted ones: with 5 sent and 3 deleted, 5 are read,
  // so the caller can look at the status of each.
  FLink.UnpackExactly(records, count * RecordSize());
  return deleted;
}

void TRemoteTableCursor::GetTextIndexParams(std::vector<std::string>& stopWords,
                                            std::string& spaceChars, std::string& includeChars) {
  TRemoteCursorLink::TRequest request(FLink);
  FLink.Begin(REQUEST_TEXTINDEXPARAMS);
  FLink.SendAndReceive();
  // The count is checked against what remains of the reply before any word is kept.
  stopWords.clear();
  FLink.Session().UnpackStrings(stopWords);
  spaceChars = FLink.UnpackString();
  includeChars = FLink.UnpackString();
}

void TRemoteTableCursor::GetDataHeader(const std::string& tableName, TDataHeader& header,
                                       std::string& password) {
  TRemoteCursorLink::TRequest request(FLink);
  FLink.Begin(REQUEST_GETDATAHEADER);
  // The table is named in the request itself, and neither the position nor the shared definition
  // of this cursor is touched.
  FLink.PackString(tableName);
  FLink.SendAndReceive();
  std::vector<uint8_t> image(kHeaderImageSize);
  FLink.UnpackExactly(image.data(), kHeaderImageSize);
  header = DecodeDataHeader(image.data());
  password = FLink.UnpackString();
}

void TRemoteTableCursor::LockTable() {
  Move(REQUEST_LOCKTABLE);
  // Set only when the request did not raise. Unlike the unlock, this reply carries a position
  // block, which is why it goes through Move.
  FTableLocked = true;
}

void TRemoteTableCursor::UnlockTable() {
  TRemoteCursorLink::TRequest request(FLink);
  FLink.Begin(REQUEST_UNLOCKTABLE);
  FLink.SendAndReceive();
  FTableLocked = false;
}

// Semaphore requests leave the last request code alone, so one sent between two GetNextRecord
// calls does not cost the records already read ahead.
bool TRemoteTableCursor::Semaphore(uint16_t code, int32_t number) {
  TRemoteCursorLink::TRequest request(FLink);
  FLink.Begin(code);
  FLink.PackInteger(number);
  FLink.SendAndReceive();
  return FLink.UnpackBoolean();
}

bool TRemoteTableCursor::LockSemaphore(int32_t number) {
  return Semaphore(REQUEST_LOCKSEMAPHORE, number);
}

bool TRemoteTableCursor::UnlockSemaphore(int32_t number) {
  return Semaphore(REQUEST_UNLOCKSEMAPHORE, number);
}

}  // namespace qdb
