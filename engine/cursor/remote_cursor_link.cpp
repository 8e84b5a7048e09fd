/*
 * Carries a cursor's requests to a remote server through the session's channel and reads what
 * comes back. A request is begun with a code and an ID, filled by the Pack calls and sent by
 * SendAndReceive, which answers the server's callbacks meanwhile. The reply is then read item by
 * item from the channel, or SaveLocalReply takes the rest into an own buffer that the Local
 * methods read later without a round trip. FLastRequestCode ties that copy to its request, and
 * FPosition holds the position both sides exchange.
 */
#include "engine/cursor/remote_cursor_link.h"

#include <algorithm>
#include <cstring>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/base/request_code_values.h"
#include "engine/cursor/data_cursor.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_session.h"

namespace qdb {

namespace {

// Requests that leave the cursor's position and its read-ahead copy as they were.
constexpr uint16_t kPositionNeutralRequests[] = {
    REQUEST_FLUSHBUFFERS,    REQUEST_FLUSHOSBUFFERS,  REQUEST_UNLOCKTABLE,
    REQUEST_UNLOCKRECORD,    REQUEST_LOCKSEMAPHORE,   REQUEST_UNLOCKSEMAPHORE,
    REQUEST_GETDATAHEADER,   640, 650, 660, 670, 680, 690, 700, REQUEST_TEXTINDEXPARAMS, 720, 730,
    REQUEST_CALLBACKRESPONSE};

// The server's filter callback carries its cursor's ID from this version on.
constexpr int64_t kVersionFilterCursorID = 44000;
// From this version on the cached-update callback carries a retrying flag; reading it from an
// older server would take the next item for it.
constexpr int64_t kVersionRetryingFlag = 41900;

constexpr uint16_t kCallbackFilter = 1;
constexpr uint16_t kCallbackProgress = 2;
constexpr uint16_t kCallbackDataLost = 6;
constexpr uint16_t kCallbackCachedUpdateError = 8;

// Leaves out the error code on purpose: the names are raised again under QDB_REMOTECALLBACKERR.
TErrorNames NamesOf(const EQDBEngineError& error) {
  return {.RemoteName = error.ErrorRemoteName(),
          .UserName = error.ErrorUserName(),
          .DatabaseName = error.ErrorDatabaseName(),
          .TableName = error.ErrorTableName(),
          .FieldName = error.ErrorFieldName(),
          .IndexName = error.ErrorIndexName(),
          .Message = error.ErrorMessage(),
          .ProcedureName = error.ErrorProcedureName(),
          .EventName = error.ErrorEventName(),
          .Line = error.ErrorLine(),
          .Column = error.ErrorColumn()};
}

// The own copy as a reader of the position block.
struct TLocalReader {
  TRemoteCursorLink& Link;
  int32_t Unpack(void* dest, int32_t capacity) { return Link.LocalUnpack(dest, capacity); }
  void UnpackExact(void* dest, int32_t size) { Link.LocalUnpackExact(dest, size); }
  void UnpackBlock(TCursorPositionBlock& block, int32_t bookmarkSize) {
    Link.LocalUnpackPositionBlock(block, bookmarkSize);
  }
};

// The session's reply as such a reader.
struct TReplyReader {
  TRemoteCursorLink& Link;
  int32_t Unpack(void* dest, int32_t capacity) { return Link.Unpack(dest, capacity); }
};

}  // namespace

TRemoteCursorLink::TRemoteCursorLink(TDataDirectory& directory)
    : FDirectory(directory), FSession(directory.DataSession()->Remote()) {}

TRemoteCursorLink::~TRemoteCursorLink() = default;

TRemoteCursorLink::TRequest::TRequest(TRemoteCursorLink& link) : session_(link.FSession) {}
TRemoteCursorLink::TRequest::~TRequest() = default;

// True for a code outside the neutral list. An unlock sent between two reads therefore leaves
// FLastRequestCode at the read's code, and the second read can still be served from the own copy.
bool TRemoteCursorLink::KeepsLastRequest(uint16_t code) {
  return std::find(std::begin(kPositionNeutralRequests), std::end(kPositionNeutralRequests),
                   code) == std::end(kPositionNeutralRequests);
}

// The cursor's remote ID goes in as the first item, so a caller packs its own items after Begin
// and then calls SendAndReceive. The code stays pending until that send.
void TRemoteCursorLink::Begin(uint16_t code) {
  FFreshBegin = false;
  FSession.BeginRequest(code);
  FPendingCode = code;
  PackInteger(FRemoteID);
}

// As Begin, but the request is addressed to the database by its remote ID instead of to the
// cursor.
void TRemoteCursorLink::BeginForDirectory(uint16_t code) {
  FFreshBegin = false;
  FSession.BeginRequest(code);
  FPendingCode = code;
  PackInteger(FDirectory.RemoteID());
}

void TRemoteCursorLink::Pack(const void* data, int32_t size) { FSession.Channel().Pack(data, size); }

void TRemoteCursorLink::PackString(const std::string& text) { FSession.PackString(text); }

void TRemoteCursorLink::PackClientPosition() {
  Pack(FPosition.Bookmark.data(), FBookmarkSize);
  PackByte(FPosition.IsBOF ? 1 : 0);
  PackByte(FPosition.IsEOF ? 1 : 0);
}

void TRemoteCursorLink::SendAndReceive() {
  // Noted before the exchange, so the code is replaced even when the exchange fails, and a copy
  // fetched under a different code no longer counts as that code's.
  if (KeepsLastRequest(FPendingCode)) FLastRequestCode = FPendingCode;
  FSession.SendReceiveServing([this](uint16_t type) {
    try {
      return ServeCallback(type);
    } catch (...) {
      // A callback left unread or unanswered puts the conversation out of step: the connection
      // goes, and the next request resumes the session on a new one.
      FSession.Disconnect();
      throw;
    }
  });
}

// The size is held between 0 and kMaxBookmarkSize because PackClientPosition takes that many bytes
// from the bookmark.
void TRemoteCursorLink::SetBookmarkSize(int32_t value) {
  if (value < 0 || value > kMaxBookmarkSize) RaiseError(QDB_UNCOMPRESS);
  FBookmarkSize = value;
}

// ---- the reply ----

int32_t TRemoteCursorLink::Unpack(void* dest, int32_t capacity) {
  return FSession.Channel().Unpack(dest, capacity);
}

void TRemoteCursorLink::UnpackExactly(void* dest, int32_t size) {
  TReplyReader reader{*this};
  UnpackExact(reader, dest, size);
}

int32_t TRemoteCursorLink::UnpackInteger() {
  int32_t value = 0;
  UnpackExactly(&value, 4);
  return value;
}

uint16_t TRemoteCursorLink::UnpackWord() {
  uint16_t value = 0;
  UnpackExactly(&value, 2);
  return value;
}

bool TRemoteCursorLink::UnpackBoolean() {
  uint8_t value = 0;
  UnpackExactly(&value, 1);
  return value != 0;
}

std::string TRemoteCursorLink::UnpackString() { return FSession.UnpackString(); }

// The block is read with the caller's bookmark size, then the size the block itself names becomes
// the one for later packing and local reads.
void TRemoteCursorLink::UnpackCursorInfo(int32_t bookmarkSize) {
  TReplyReader reader{*this};
  UnpackPositionBlock(reader, FPosition, bookmarkSize);
  FBookmarkSize = FPosition.BookmarkSize;
}

// ---- the own copy ----

void TRemoteCursorLink::SaveLocalReply() {
  // The reply's items are already laid out as the copy keeps them: they are taken at once, and
  // each is checked again as it is read.
  FSession.Channel().TakeRemainingItems(FLocalReceiveBuffer, FLocalUnpackPos, FLocalEnd);
  // Whatever was handed over, the copy never reads past its buffer.
  FLocalEnd = std::min(FLocalEnd, FLocalReceiveBuffer.size());
  // Clamped after the end has been, since the readers subtract the position from the end unsigned:
  // a position past the end would wrap to a huge count.
  FLocalUnpackPos = std::min(FLocalUnpackPos, FLocalEnd);
}

void TRemoteCursorLink::LocalItemDamaged() { RaiseError(QDB_UNCOMPRESS); }

// An item is a 4-byte length followed by that many bytes. With the position at 10 and a length of
// 6, the data starts at 14 and the position moves to 20. An item longer than the capacity raises
// and is not cut short, and a failed read leaves the position at the item.
int32_t TRemoteCursorLink::LocalUnpack(void* dest, int32_t capacity) {
  const size_t size = FLocalEnd;
  if (size - FLocalUnpackPos < 4) RaiseError(QDB_UNCOMPRESS);
  int32_t length = 0;
  std::memcpy(&length, FLocalReceiveBuffer.data() + FLocalUnpackPos, 4);
  // The negative test comes first because the cast would turn such a length into a huge one. The 4
  // length bytes are known to be there, so the subtraction cannot wrap: with 20 bytes left a
  // length of 16 passes and 17 raises.
  if (length < 0 || static_cast<size_t>(length) > size - FLocalUnpackPos - 4 || length > capacity)
    RaiseError(QDB_UNCOMPRESS);
  // An empty item leaves dest untouched, and the caller learns of it from the returned 0.
  if (length > 0)
    std::memcpy(dest, FLocalReceiveBuffer.data() + FLocalUnpackPos + 4,
                static_cast<size_t>(length));
  FLocalUnpackPos += 4 + static_cast<size_t>(length);
  return length;
}

// Makes the same checks as LocalUnpack except the capacity, as nothing is copied.
void TRemoteCursorLink::LocalSkip() {
  const size_t size = FLocalEnd;
  if (size - FLocalUnpackPos < 4) RaiseError(QDB_UNCOMPRESS);
  int32_t length = 0;
  std::memcpy(&length, FLocalReceiveBuffer.data() + FLocalUnpackPos, 4);
  if (length < 0 || static_cast<size_t>(length) > size - FLocalUnpackPos - 4)
    RaiseError(QDB_UNCOMPRESS);
  FLocalUnpackPos += 4 + static_cast<size_t>(length);
}

// Counts the length prefixes too, so it tells whether items remain, not how much data they hold.
int32_t TRemoteCursorLink::LocalBytesLeft() const {
  return static_cast<int32_t>(FLocalEnd - FLocalUnpackPos);
}

// The copy serves a read only while it has items left and the last position-changing request had
// the same code.
bool TRemoteCursorLink::NeedsNewReadRequest(uint16_t code) const {
  return LocalBytesLeft() == 0 || FLastRequestCode != code;
}

void TRemoteCursorLink::LocalUnpackPositionBlock(TCursorPositionBlock& block,
                                                 int32_t bookmarkSize) {
  // The block is decoded straight from the buffer, and the position advances by the size the call
  // returns; if it raises, the position stays.
  FLocalUnpackPos +=
      UnpackPositionBlockAt(FLocalReceiveBuffer.data() + FLocalUnpackPos,
                            FLocalEnd - FLocalUnpackPos, block, bookmarkSize);
}

// Uses the bookmark size already held and, unlike UnpackCursorInfo, does not replace it.
void TRemoteCursorLink::LocalUnpackCursorInfo() {
  TLocalReader reader{*this};
  UnpackPositionBlock(reader, FPosition, FBookmarkSize);
}

// A smaller size cuts off items at the end, and 0 or less empties the copy, so the next read needs
// a request. Growing does not move FLocalEnd, so the added bytes are not read as items.
void TRemoteCursorLink::ResizeLocalReceiveBuffer(int32_t size) {
  FLocalReceiveBuffer.resize(static_cast<size_t>(std::max(size, 0)));
  FLocalReceiveBuffer.shrink_to_fit();
  FLocalEnd = std::min(FLocalEnd, FLocalReceiveBuffer.size());
  FLocalUnpackPos = std::min(FLocalUnpackPos, FLocalEnd);
}

// ---- callbacks ----

void TRemoteCursorLink::SendCallbackResponse(const std::vector<uint8_t>& answer) {
  FSession.AnswerCallback(answer);
}

// Each known callback has its items read in the order sent even when no handler is set, which
// keeps the conversation in step. Filter, data-lost and cached-update callbacks are answered;
// progress and log ones are not. An unknown type returns false with nothing read.
bool TRemoteCursorLink::ServeCallback(uint16_t type) {
  switch (type) {
    case kCallbackFilter: {
      std::vector<uint8_t> record(static_cast<size_t>(std::max(FRecordSize, 0)));
      UnpackExactly(record.data(), FRecordSize);
      const int32_t recordNumber = UnpackInteger();
      int32_t cursorID = FRemoteID;
      // An older server sends no ID, so the call is taken as meant for this cursor.
      if (FSession.RemoteEngineVersion() >= kVersionFilterCursorID) cursorID = UnpackInteger();
      bool answer = false;
      // The database's cursor with that handle answers; without one, or without a filter to
      // ask, the answer is False.
      if (cursorID == FRemoteID && FCallbacks.Filter)
        answer = FCallbacks.Filter(record.data(), recordNumber);
      else
        answer = TDataCursor::AnswerRemoteFilter(FDirectory, cursorID, record.data(), recordNumber);
      SendCallbackResponse({static_cast<uint8_t>(answer ? 1 : 0)});
      return true;
    }
    case kCallbackProgress: {
      const uint16_t percent = UnpackWord();
      if (FCallbacks.Progress) FCallbacks.Progress(percent);
      return true;
    }
    case kCallbackSteppedProgress: {
      const std::string step = UnpackString();
      const uint16_t percent = UnpackWord();
      if (FCallbacks.SteppedProgress) FCallbacks.SteppedProgress(step, percent);
      return true;
    }
    case kCallbackLog: {
      const std::string line = UnpackString();
      if (FCallbacks.Log) FCallbacks.Log(line);
      return true;
    }
    case kCallbackDataLost: {
      uint8_t cause = 0;
      UnpackExactly(&cause, 1);
      const std::string context = UnpackString();
      // The server's two flags serve as defaults: without a handler they go back as they came.
      bool keepGoing = UnpackBoolean();
      bool stopAsking = UnpackBoolean();
      if (FCallbacks.DataLost) FCallbacks.DataLost(cause, context, keepGoing, stopAsking);
      SendCallbackResponse(
          {static_cast<uint8_t>(keepGoing ? 1 : 0), static_cast<uint8_t>(stopAsking ? 1 : 0)});
      return true;
    }
    case kCallbackCachedUpdateError: {
      const size_t size = static_cast<size_t>(std::max(FRecordSize, 0));
      std::vector<uint8_t> record(size);
      std::vector<uint8_t> oldRecord(size);
      UnpackExactly(record.data(), FRecordSize);
      UnpackExactly(oldRecord.data(), FRecordSize);
      const int32_t recordNumber = UnpackInteger();
      uint8_t operation = 0;
      UnpackExactly(&operation, 1);
      bool retrying = false;
      if (FSession.RemoteEngineVersion() >= kVersionRetryingFlag) retrying = UnpackBoolean();
      // The error's names and message follow, but not its code (the message's result is the
      // callback's): the record's error is a server callback error naming what it concerns.
      TErrorNames names;
      // The error arrives as items of the same message, and CheckForException turns them into an
      // exception, caught here only for its names.
      try {
        FSession.Channel().CheckForException(FSession.GetRemoteLocation());
      } catch (const EQDBEngineError& error) {
        // A damaged item is this side's failure, not the record's.
        if (error.ErrorCode() == QDB_UNCOMPRESS) throw;
        names = NamesOf(error);
      }
      uint8_t response = 0;
      // Raised and caught at once to give the handler a real exception object; it lives only
      // inside this catch block. What the handler raises goes on to SendAndReceive, which
      // disconnects.
      try {
        RaiseError(QDB_REMOTECALLBACKERR, names);
      } catch (const EQDBEngineError& error) {
        if (FCallbacks.CacheError)
          response = FCallbacks.CacheError(record.data(), oldRecord.data(), recordNumber,
                                           operation, retrying, error);
      }
      // Without a handler the response is still sent, as 0.
      SendCallbackResponse({response});
      return true;
    }
    default:
      return false;
  }
}

}  // namespace qdb
