// The BLOBs of a remote cursor. Opening a BLOB asks the server cursor to open it, and its reply
// brings the whole value: the buffer here mirrors the server's buffer (its handle in RemoteID),
// and reads, writes, truncations and sizes work on it alone. A record written to the server
// names the server's buffers in its BLOB fields and carries the changed ones whole after it
// (the BLOB change list); the server's own buffers, those of a clone, are freed by the write on
// both sides. The last free of a BLOB frees the server's buffer too; a private copy (a caller's
// old values) is given back to the server at once.
//
// The clone of a record (CLONECURRECORD) comes with its BLOBs: each BLOB field of the clone names
// a buffer the server opened for it, and its value follows the record in field order.
//
// A size or count read from a reply is checked against what is left of the reply before
// anything is sized by it (15002).
#include <cstring>
#include <limits>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/base/request_code_values.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/record_fields.h"
#include "engine/cursor/remote_table_cursor.h"
#include "engine/storage/remote_session.h"

namespace qdb {

namespace {

int32_t BlobValue(const TFieldDefinition& field, const uint8_t* record) {
  int32_t value = 0;
  GetFieldValue(field, record, &value);
  return value;
}

void PutBlobValue(const TFieldDefinition& field, uint8_t* record, int32_t value, bool empty) {
  PutFieldValue(field, record, &value, {.BlobEmpty = empty});
}

int32_t HandleOf(int32_t value) {
  return value < 0 && value != std::numeric_limits<int32_t>::min() ? -value : 0;
}

// The BLOB fields of the cursor's own field list (expression fields hold none).
bool IsStoredBlob(const TFieldDefinition& field) {
  return field.DataType == kTypeBlob && !field.ExpressionField;
}

// `size` bytes of the next reply item, the size checked against what is left of the reply first.
std::vector<uint8_t> UnpackBytes(TRemoteCursorLink& link, int32_t size) {
  if (size < 0 || size > link.Session().Channel().RemainingSize()) RaiseError(QDB_UNCOMPRESS);
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  link.UnpackExactly(bytes.data(), size);
  return bytes;
}

}  // namespace

int32_t TDataCursor::RemoteOpenBlob(uint16_t FieldNum, uint8_t* RecordBuffer, TBlobOpenMode Mode,
                                    const TBlobAccess& Access) {
  const TFieldDefinition& field = BlobFieldDefinition(FieldNum, Access.UsePhysicalFields);
  const int32_t value = BlobValue(field, RecordBuffer);
  // Open already here (or a handle this cursor never gave: 9998), or a copy of no value that
  // the server need not hold.
  if (value < 0 || (value == 0 && Access.NoRemoteCall))
    return OpenBlobField(field, RecordBuffer, Mode, Access).Size();
  TRemoteCursorLink& link = FRemote->Link();
  const int32_t recordSize = FRemote->RecordSize();
  std::vector<uint8_t> reply(static_cast<size_t>(recordSize));
  std::vector<uint8_t> bytes;
  {
    TRemoteCursorLink::TRequest request(link);
    link.Begin(REQUEST_OPENBLOB);
    link.PackWord(FieldNum);
    link.Pack(RecordBuffer, recordSize);
    link.PackByte(Mode);
    link.PackByte(Access.UsePhysicalFields ? 1 : 0);
    link.PackByte(Access.SystemBlob ? 1 : 0);
    link.SendAndReceive();
    link.UnpackExactly(reply.data(), recordSize);
    if (HandleOf(BlobValue(field, reply.data())) == 0) RaiseError(QDB_UNCOMPRESS);
    try {
      bytes = UnpackBytes(link, link.UnpackInteger());
    } catch (...) {
      // The server's buffer is given back: this side never names it.
      try {
        SendFreeBlob(field, HandleOf(BlobValue(field, reply.data())), reply.data(),
                     Access.SystemBlob);
      } catch (...) {
        // The server frees it with the cursor in any case.
      }
      throw;
    }
  }
  int32_t remoteID = HandleOf(BlobValue(field, reply.data()));
  // A private copy is never written back: the server need not keep it.
  if (Mode == bmPrivateCopy) {
    SendFreeBlob(field, remoteID, reply.data(), Access.SystemBlob);
    remoteID = 0;
  }
  auto* buffer = static_cast<TBlobBuffer*>(
      FBlobBuffers.AddObject(std::make_unique<TBlobBuffer>(*this), false));
  buffer->SetFieldDefinition(field);
  buffer->SetBlockNumber(value);
  buffer->SetRecordNumber(GetRecordNo(RecordBuffer));
  buffer->SetOpenMode(Mode);
  buffer->SetEngineAllocated(Access.SystemBlob);
  buffer->SetSignature(GetBlobSignatureValue(field, reply.data()));
  buffer->SetRemoteID(remoteID);
  buffer->Assign(std::move(bytes));
  buffer->IncUseCount();
  PutBlobSignatureValue(field, RecordBuffer, buffer->Signature());
  PutBlobValue(field, RecordBuffer, -buffer->Handle(), buffer->Size() == 0);
  return buffer->Size();
}

void TDataCursor::SendFreeBlob(const TFieldDefinition& Field, int32_t RemoteBlobID,
                               const uint8_t* RecordBuffer, bool SystemBlob) {
  TRemoteCursorLink& link = FRemote->Link();
  const int32_t recordSize = FRemote->RecordSize();
  // The server finds its buffer by the handle in the record's field.
  std::vector<uint8_t> sent(RecordBuffer, RecordBuffer + recordSize);
  PutBlobValue(Field, sent.data(), -RemoteBlobID, false);
  TRemoteCursorLink::TRequest request(link);
  link.Begin(REQUEST_FREEBLOB);
  link.PackWord(Field.FieldNum);
  link.Pack(sent.data(), recordSize);
  link.PackByte(1);  // the stored field's number
  link.PackByte(SystemBlob ? 1 : 0);
  link.SendAndReceive();
}

void TDataCursor::RemoteFreeBlob(const TFieldDefinition& Field, uint8_t* RecordBuffer,
                                 const TBlobAccess& Access) {
  TBlobBuffer& buffer = OpenBlobBuffer(Field, RecordBuffer);
  const int32_t remoteID = buffer.RemoteID();
  // Given back here first: a failed request leaves nothing open on this side.
  if (ReleaseBlobUse(buffer, Field, RecordBuffer) || remoteID == 0 || Access.NoRemoteCall) return;
  SendFreeBlob(Field, remoteID, RecordBuffer, Access.SystemBlob);
}

void TDataCursor::RemoteCancelAllBlobs(uint8_t* RecordBuffer) {
  for (uint16_t num = 1; num <= FFieldCount; ++num) {
    const TFieldDefinition& field = GetFieldDefinition(num);
    if (!IsStoredBlob(field)) continue;
    TBlobBuffer* buffer = FindBlobBuffer(HandleOf(BlobValue(field, RecordBuffer)));
    if (buffer && (!buffer->IsDirty() || buffer->EngineAllocated()))
      RemoteFreeBlob(field, RecordBuffer, {.SystemBlob = true});
  }
}

void TDataCursor::SendFreeAllBlobs(bool ForceFree) {
  TRemoteCursorLink& link = FRemote->Link();
  TRemoteCursorLink::TRequest request(link);
  link.Begin(REQUEST_FREEALLBLOBS);
  link.PackByte(ForceFree ? 1 : 0);
  link.SendAndReceive();
}

void TDataCursor::ReadRemoteCloneBlobs(uint8_t* RecordBuffer) {
  TRemoteCursorLink& link = FRemote->Link();
  std::vector<TBlobBuffer*> made;
  try {
    for (uint16_t position = 1; position <= FFieldCount; ++position) {
      const TFieldDefinition& field = GetFieldDefinition(position);
      if (!IsStoredBlob(field)) continue;
      const int32_t remoteID = HandleOf(BlobValue(field, RecordBuffer));
      if (remoteID == 0) continue;
      const int32_t size = link.UnpackInteger();
      std::vector<uint8_t> bytes = size > 0 ? UnpackBytes(link, size) : std::vector<uint8_t>{};
      if (size < 0) RaiseError(QDB_UNCOMPRESS);
      auto* buffer = static_cast<TBlobBuffer*>(
          FBlobBuffers.AddObject(std::make_unique<TBlobBuffer>(*this), false));
      made.push_back(buffer);
      buffer->SetFieldDefinition(field);
      buffer->SetOpenMode(bmReadWrite);
      buffer->SetEngineAllocated(true);
      buffer->SetRemoteID(remoteID);
      buffer->Assign(std::move(bytes));
      buffer->IncUseCount();
      PutBlobValue(field, RecordBuffer, -buffer->Handle(), buffer->Size() == 0);
    }
  } catch (...) {
    for (TBlobBuffer* buffer : made) FBlobBuffers.RemoveObject(buffer, false);
    throw;
  }
}

void TDataCursor::RemoteWriteWithBlobs(uint8_t* RecordBuffer, const TRemoteRecordWrite& Write) {
  const int32_t recordSize = FRemote->RecordSize();
  std::vector<uint8_t> sent(RecordBuffer, RecordBuffer + recordSize);
  struct TNamed {
    const TFieldDefinition* Field;
    TBlobBuffer* Buffer;
  };
  std::vector<TNamed> named;
  for (uint16_t position = 1; position <= FFieldCount; ++position) {
    const TFieldDefinition& field = GetFieldDefinition(position);
    if (!IsStoredBlob(field)) continue;
    const int32_t value = BlobValue(field, RecordBuffer);
    if (value >= 0) continue;
    TBlobBuffer* buffer = FindBlobBuffer(HandleOf(value));
    if (buffer == nullptr) RaiseCursorError(QDB_INVALIDBLOBHANDLE);
    named.push_back({&field, buffer});
    // The server knows its own buffers; a copy it does not hold goes as the chain it came from.
    if (buffer->RemoteID() != 0)
      PutBlobValue(field, sent.data(), -buffer->RemoteID(), buffer->Size() == 0);
    else
      PutBlobValue(field, sent.data(), buffer->BlockNumber(), false);
  }
  TRemoteCursorLink& link = FRemote->Link();
  auto changed = [](const TBlobBuffer& buffer) {
    return buffer.IsDirty() && buffer.OpenMode() != bmPrivateCopy && buffer.RemoteID() != 0;
  };
  Write(sent.data(), [&] {
    int32_t count = 0;
    for (const TNamed& entry : named) count += changed(*entry.Buffer) ? 1 : 0;
    link.PackInteger(count);
    for (const TNamed& entry : named) {
      TBlobBuffer& buffer = *entry.Buffer;
      if (!changed(buffer)) continue;
      link.PackInteger(buffer.RemoteID());
      link.PackByte(buffer.EngineAllocated() ? 1 : 0);
      link.PackInteger(buffer.Size());
      if (buffer.Size() > 0) link.Pack(buffer.Data(), buffer.Size());
    }
  });
  // An append's record number came back in the record sent.
  std::memcpy(RecordBuffer + 1, sent.data() + 1, 4);
  for (const TNamed& entry : named) {
    TBlobBuffer& buffer = *entry.Buffer;
    if (changed(buffer)) buffer.SetIsDirty(false);
    // The write freed the server's own buffers: these go here too.
    if (buffer.EngineAllocated() && buffer.RemoteID() != 0) {
      PutBlobValue(*entry.Field, RecordBuffer, buffer.BlockNumber(), false);
      FBlobBuffers.RemoveObject(&buffer, false);
    }
  }
}

void TDataCursor::CloneBlobField(uint16_t Position, const uint8_t* Source, uint8_t* RecordBuffer) {
  const TFieldDefinition& field = GetFieldDefinition(Position);
  if (!IsStoredBlob(field) || Source[field.Offset] == 0) return;
  // The source's BLOB is opened on a copy: the current record is the table's, not a caller's.
  std::vector<uint8_t> source(Source, Source + FRecordSize);
  TBlobBuffer& from = OpenBlobField(field, source.data(), bmRead, {.SystemBlob = true});
  const std::vector<uint8_t> bytes = from.Buffer();
  ReleaseBlobUse(from, field, source.data());
  TBlobBuffer& to = OpenBlobField(field, RecordBuffer, bmReadWrite, {.SystemBlob = true});
  to.SetSize(static_cast<int32_t>(bytes.size()));
  if (!bytes.empty()) std::memcpy(to.Data(), bytes.data(), bytes.size());
  to.SetIsDirty(true);
  StoreBlobHandle(Position, RecordBuffer, to, false);
}

}  // namespace qdb
