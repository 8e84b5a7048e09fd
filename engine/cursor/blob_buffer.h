// TBlobBuffer: one open BLOB of a cursor, the whole value in memory.
//
// A cursor loads a BLOB's chain of blocks into a buffer when the BLOB is opened; the record
// buffer's field then holds the buffer's handle, negated, in place of the chain's first block.
// Reads and writes work on the buffer; the record writer writes changed buffers back to their
// chains. A buffer of a compressed field always holds the value uncompressed: the chain holds one
// compressed image of it, made afresh for every write.
//
// The buffer belongs to its cursor's table of BLOB handles (at most kMaxBlobBuffers per cursor),
// which frees it when it leaves.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/base/field_definition.h"
#include "engine/base/handle_objects.h"

namespace qdb {

class TDataCursor;

// How a BLOB is opened.
enum TBlobOpenMode : uint8_t {
  bmRead = 1,
  bmReadWrite = 2,
  // A copy of the value as it was, never written back.
  bmPrivateCopy = 3,
};

inline constexpr int32_t kMaxBlobBuffers = 256;

// How a BLOB is opened and freed.
struct TBlobAccess {
  // FieldNum names a stored field of the table, not a field of the cursor.
  bool UsePhysicalFields = false;
  // Opened by the engine for its own work (a system BLOB), not by the caller.
  bool SystemBlob = false;
  // No request to a server for a remote cursor.
  bool NoRemoteCall = false;
};

class TBlobBuffer final : public THandleObject {
 public:
  explicit TBlobBuffer(TDataCursor& Owner) : FDataCursor(Owner) {}
  TBlobBuffer(const TBlobBuffer&) = delete;
  TBlobBuffer& operator=(const TBlobBuffer&) = delete;

  TDataCursor& DataCursor() const { return FDataCursor; }
  const std::vector<uint8_t>& Buffer() const { return FBuffer; }
  uint8_t* Data() { return FBuffer.data(); }
  // The value as it was loaded, kept for the full-text index.
  const std::vector<uint8_t>& OldBuffer() const { return FOldBuffer; }
  bool IsDirty() const { return FIsDirty; }
  void SetIsDirty(bool Value) { FIsDirty = Value; }
  int32_t Signature() const { return FSignature; }
  void SetSignature(int32_t Value) { FSignature = Value; }
  // The field of the cursor, or of the table, the BLOB was opened through: a copy, which a new
  // field mapping of the cursor leaves valid. Null before one is set.
  const TFieldDefinition* FieldDefinition() const {
    return FFieldDefinition ? &*FFieldDefinition : nullptr;
  }
  void SetFieldDefinition(const TFieldDefinition& Value) { FFieldDefinition = Value; }
  // The chain's first block; 0 when the value has no chain yet.
  int32_t BlockNumber() const { return FBlockNumber; }
  void SetBlockNumber(int32_t Value) { FBlockNumber = Value; }
  // The physical record the BLOB belongs to.
  int32_t RecordNumber() const { return FRecordNumber; }
  void SetRecordNumber(int32_t Value) { FRecordNumber = Value; }
  int32_t Size() const { return static_cast<int32_t>(FBuffer.size()); }
  // A new size marks the buffer dirty; growth is zero-filled, 0 or less empties it.
  void SetSize(int32_t Value);
  int32_t OldSize() const { return static_cast<int32_t>(FOldBuffer.size()); }
  uint8_t OpenMode() const { return FOpenMode; }
  void SetOpenMode(uint8_t Value) { FOpenMode = Value; }
  uint16_t UseCount() const { return FUseCount; }
  void IncUseCount() { ++FUseCount; }
  // Never below 0.
  void DecUseCount() {
    if (FUseCount > 0) --FUseCount;
  }
  // Written back by the cursor's last WriteBlobBuffers.
  bool JustWritten() const { return FJustWritten; }
  void SetJustWritten(bool Value) { FJustWritten = Value; }
  // Opened by the engine for its own work rather than by the caller.
  bool EngineAllocated() const { return FEngineAllocated; }
  void SetEngineAllocated(bool Value) { FEngineAllocated = Value; }
  // On a remote cursor: the handle of the server cursor's buffer this one mirrors (0 for a copy
  // the server does not hold).
  int32_t RemoteID() const { return FRemoteID; }
  void SetRemoteID(int32_t Value) { FRemoteID = Value; }

  // Replaces the whole value (the buffer stays clean: a load).
  void Assign(std::vector<uint8_t> Value) { FBuffer = std::move(Value); }
  // The value as loaded becomes the old value.
  void SaveBuffer() { FOldBuffer = FBuffer; }
  // Whether the chain holds a compressed image: the field is compressed and the value not empty.
  bool Compressed() const {
    return FFieldDefinition.has_value() && FFieldDefinition->Compression != 0 && !FBuffer.empty();
  }
  // The compressed image of the value, at the field's level; the buffer keeps the value, so that
  // a buffer still open after a write reads its value and a second write compresses it again
  // from the value, not from its image.
  std::vector<uint8_t> CompressedImage() const;
  // Turns a loaded compressed image back into the value.
  void DecompressBuffer();

 private:
  TDataCursor& FDataCursor;
  bool FIsDirty = false;
  int32_t FSignature = 0;
  std::optional<TFieldDefinition> FFieldDefinition;
  int32_t FBlockNumber = 0;
  int32_t FRecordNumber = 0;
  std::vector<uint8_t> FBuffer;
  std::vector<uint8_t> FOldBuffer;
  uint8_t FOpenMode = bmRead;
  uint16_t FUseCount = 0;
  bool FEngineAllocated = false;
  bool FJustWritten = false;
  int32_t FRemoteID = 0;
};

}  // namespace qdb
