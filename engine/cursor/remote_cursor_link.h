// TRemoteCursorLink: a cursor's half of the conversation with the server cursor it stands for,
// when its database belongs to a remote session.
//
// Every remote operation runs in one bracket (TRequest): the session's request lock is taken,
// the session connected (asking the user when it must reconnect), the request built with the
// server cursor's handle first, sent and its reply received, and the lock given back on every
// path. While it waits, the callbacks the server sends on the cursor's behalf are served here:
// filter questions (answered False without a filter to ask), progress, stepped progress, log
// lines, data-lost questions and cached-update errors; the session serves the password and
// procedure callbacks itself. A lost connection is reconnected once and the request repeated
// when repeating it is harmless (the session's rule). A callback that cannot be read or answered
// closes the connection, as the rest of the conversation can no longer be told apart.
//
// The link keeps the code of the last request it sent, unless that request leaves the cursor's
// position alone (flushes, unlocks, semaphores, the data header, BLOB and full-text requests,
// filter additions and callback answers). A read-ahead reply is copied whole into the link's own
// reply copy, from which the following reads take their records one group at a time until the
// copy runs out or a request of another code came between (NeedsNewReadRequest).
//
// The position block that ends most replies is read into Position(): the bookmark, BOF and EOF
// go back to the server with the next positioned request as the client's position.
//
// Every length and count read from the reply is checked before use: an item longer than its
// place, or a read past the end of the reply or of the own copy, raises 15002.
#pragma once

#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/remote/cursor_position_block.h"
#include "engine/storage/data_header.h"
#include "engine/storage/index_definition.h"
#include "engine/storage/remote_session.h"

namespace qdb {

class TDataDirectory;

// What the server's callbacks may ask of the cursor; each is optional.
struct TRemoteCursorCallbacks {
  std::function<bool(const uint8_t* record, int32_t recordNumber)> Filter;
  std::function<void(uint16_t percent)> Progress;
  std::function<void(const std::string& step, uint16_t percent)> SteppedProgress;
  std::function<void(const std::string& line)> Log;
  std::function<void(uint8_t cause, const std::string& context, bool& keepGoing, bool& stopAsking)>
      DataLost;
  // A record a cached-updates apply could not write: the record, the stored one, its number, the
  // operation, whether it is a retry and the error; answers the response.
  std::function<uint8_t(uint8_t* record, uint8_t* oldRecord, int32_t recordNumber,
                        uint8_t operation, bool retrying, const std::exception& error)>
      CacheError;
};

class TRemoteCursorLink {
 public:
  explicit TRemoteCursorLink(TDataDirectory& directory);
  ~TRemoteCursorLink();
  TRemoteCursorLink(const TRemoteCursorLink&) = delete;
  TRemoteCursorLink& operator=(const TRemoteCursorLink&) = delete;

  // ---- the bracket and the request ----

  // The session's request lock for one remote operation.
  class TRequest {
   public:
    explicit TRequest(TRemoteCursorLink& link);
    ~TRequest();
    TRequest(const TRequest&) = delete;
    TRequest& operator=(const TRequest&) = delete;

   private:
    TRemoteSession::TRequest session_;
  };

  // Starts a request with this cursor's server handle as its first item.
  void Begin(uint16_t code);
  // A request of the cursor's database (CREATECURSOR names the database, not a cursor).
  void BeginForDirectory(uint16_t code);
  void Pack(const void* data, int32_t size);
  void PackByte(uint8_t value) { Pack(&value, 1); }
  void PackWord(uint16_t value) { Pack(&value, 2); }
  void PackInteger(int32_t value) { Pack(&value, 4); }
  void PackString(const std::string& text);
  // The client position: the bookmark of Position(), then BOF and EOF.
  void PackClientPosition();
  // Sends, serves the callbacks, receives, and raises the server's error.
  void SendAndReceive();
  uint16_t GetLastRequestCode() const { return FLastRequestCode; }
  // Whether a request of this code replaces the last request code.
  static bool KeepsLastRequest(uint16_t code);

  // ---- the reply ----

  int32_t Unpack(void* dest, int32_t capacity);
  void UnpackExactly(void* dest, int32_t size);
  int32_t UnpackInteger();
  uint16_t UnpackWord();
  bool UnpackBoolean();
  std::string UnpackString();
  // With kAnyBookmarkSize the bookmark's length becomes the link's bookmark size (a reply of a
  // request that chose the index).
  void UnpackCursorInfo(int32_t bookmarkSize);
  void UnpackCursorInfo() { UnpackCursorInfo(FBookmarkSize); }

  // ---- the own reply copy ----

  // The rest of the current reply into the own copy, read from its start.
  void SaveLocalReply();
  int32_t LocalUnpack(void* dest, int32_t capacity);
  // One item of exactly `size` bytes (15002 for any other length). Inline: a read-ahead takes a
  // dozen a record.
  void LocalUnpackExact(void* dest, int32_t size) {
    const size_t left = FLocalEnd - FLocalUnpackPos;
    const uint8_t* const item = FLocalReceiveBuffer.data() + FLocalUnpackPos;
    int32_t length = 0;
    if (left < 4) LocalItemDamaged();
    std::memcpy(&length, item, 4);
    if (length != size || size < 0 || static_cast<size_t>(size) > left - 4) LocalItemDamaged();
    std::memcpy(dest, item + 4, static_cast<size_t>(size));
    FLocalUnpackPos += 4 + static_cast<size_t>(size);
  }
  void LocalSkip();
  int32_t LocalBytesLeft() const;
  bool NeedsNewReadRequest(uint16_t code) const;
  void LocalUnpackCursorInfo();
  // A position block of a known bookmark size from the own copy, checked as one piece.
  void LocalUnpackPositionBlock(TCursorPositionBlock& block, int32_t bookmarkSize);
  // Size 0 frees the copy.
  void ResizeLocalReceiveBuffer(int32_t size);
  // Empties the copy but keeps its room for the next read-ahead.
  void ClearLocalReply() {
    FLocalUnpackPos = 0;
    FLocalEnd = 0;
  }

  // ---- state ----

  int32_t RemoteID() const { return FRemoteID; }
  void SetRemoteID(int32_t value) { FRemoteID = value; }
  const TCursorPositionBlock& Position() const { return FPosition; }
  // A position block read elsewhere; its bookmark's length becomes the bookmark size.
  void SetPosition(const TCursorPositionBlock& value) {
    FPosition = value;
    FBookmarkSize = value.BookmarkSize;
  }
  // A statement's run left the server cursor before its first record (the position just read)
  // and no request of this cursor followed: a move to the beginning needs no request.
  void MarkFreshBegin() { FFreshBegin = FPosition.IsBOF; }
  bool TakeFreshBegin() { return std::exchange(FFreshBegin, false); }
  // The bookmark size of the current index: the size of the bookmarks the replies carry.
  int32_t BookmarkSize() const { return FBookmarkSize; }
  void SetBookmarkSize(int32_t value);
  // Records asked for by one read-ahead (at least 1).
  int32_t RecordsToRead() const { return FRecordsToRead; }
  void SetRecordsToRead(int32_t value) { FRecordsToRead = value < 1 ? 1 : value; }
  // The record size of the cursor, for the records a filter callback carries.
  void SetRecordSize(int32_t value) { FRecordSize = value; }
  void SetCallbacks(TRemoteCursorCallbacks callbacks) { FCallbacks = std::move(callbacks); }
  TRemoteCursorCallbacks& Callbacks() { return FCallbacks; }
  TRemoteSession& Session() const { return FSession; }
  TDataDirectory& Directory() const { return FDirectory; }

 private:
  // Reads one callback's items and answers it; false for a type the cursor does not serve.
  bool ServeCallback(uint16_t type);
  [[noreturn]] static void LocalItemDamaged();
  void SendCallbackResponse(const std::vector<uint8_t>& answer);

  TDataDirectory& FDirectory;
  TRemoteSession& FSession;
  int32_t FRemoteID = 0;
  uint16_t FLastRequestCode = 0;
  uint16_t FPendingCode = 0;
  TCursorPositionBlock FPosition;
  int32_t FBookmarkSize = 0;
  int32_t FRecordsToRead = 1;
  int32_t FRecordSize = 0;
  TRemoteCursorCallbacks FCallbacks;
  bool FFreshBegin = false;

  // The own reply copy: items as the wire lays them out from the read position to FLocalEnd (the
  // buffer is the one the reply arrived in, handed over whole).
  std::vector<uint8_t> FLocalReceiveBuffer;
  size_t FLocalUnpackPos = 0;
  size_t FLocalEnd = 0;
};

}  // namespace qdb
