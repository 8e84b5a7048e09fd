/*
 * Turns parameter definitions and their record into message items and back, replacing each BLOB's
 * in-process handle by its bytes on the way out and by a fresh handle on the way in. Packing
 * writes the count, the definitions and then the values, and unpacking reads in that same order.
 * The block being read owns each BLOB from the moment AddBlob takes it, so a refusal midway still
 * gives back the handles acquired so far. Sizes announced by the peer are checked before memory is
 * allocated for them.
 */
#include "engine/remote/parameter_block.h"

#include <cstring>
#include <limits>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/expr/param_data_handles.h"
#include "engine/storage/field_definition_image.h"
#include "engine/storage/stored_layout.h"
#include "platform/rtl/exceptions.h"

namespace qdb {

TParameterBlock::~TParameterBlock() {
  ReleaseBlobs();
}

TParameterBlock::TParameterBlock(TParameterBlock&& other) noexcept
    : Definitions(std::move(other.Definitions)),
      RecordBuffer(std::move(other.RecordBuffer)),
      blobs_(std::move(other.blobs_)) {
  // A handle has one owner: entries left in the source would be released by both destructors.
  other.blobs_.clear();
}

TParameterBlock& TParameterBlock::operator=(TParameterBlock&& other) noexcept {
  if (this != &other) {
    // Overwriting blobs_ alone would free the old bytes but leave their handles acquired.
    ReleaseBlobs();
    Definitions = std::move(other.Definitions);
    RecordBuffer = std::move(other.RecordBuffer);
    blobs_ = std::move(other.blobs_);
    other.blobs_.clear();
  }
  return *this;
}

void TParameterBlock::ReleaseBlobs() {
  // Handles go back before clear() frees the bytes, so none resolves to freed memory.
  for (const TBlobValue& blob : blobs_) ParamDataHandles::Release(blob.Handle);
  blobs_.clear();
}

uint32_t TParameterBlock::AddBlob(std::unique_ptr<uint8_t[]> bytes) {
  // Room is made first: push_back then cannot throw after the handle is acquired and leave it
  // without an owner.
  blobs_.reserve(blobs_.size() + 1);
  const uint32_t handle = ParamDataHandles::Acquire(bytes.get());
  blobs_.push_back({std::move(bytes), handle});
  return handle;
}

void PackParameters(TMessageCodec& codec, std::span<const TFieldDefinition> definitions,
                    std::span<const uint8_t> record) {
  if (record.empty()) {
    codec.PackWord(0);
    return;
  }
  if (definitions.size() > std::numeric_limits<uint16_t>::max()) {
    throw Exception("Too many parameters");
  }
  codec.PackWord(static_cast<uint16_t>(definitions.size()));
  uint8_t image[kFieldDefinitionSize];
  for (const TFieldDefinition& definition : definitions) {
    EncodeFieldDefinition(definition, image, true);
    codec.Pack(image, sizeof image);
  }
  for (const TFieldDefinition& definition : definitions) {
    const bool blob = definition.DataType == kTypeBlob;
    // The null flag adds one byte, and a BLOB's DataSize is ignored: a 4-byte INTEGER takes 5
    // bytes, a BLOB 9.
    const size_t slotSize = 1 + (blob ? kBlobSlotSize : definition.DataSize);
    if (size_t{definition.Offset} + slotSize > record.size()) {
      throw Exception("Parameter slot outside its record");
    }
    const uint8_t* slot = record.data() + definition.Offset;
    if (!blob) {
      codec.Pack(slot, static_cast<int32_t>(slotSize));
      continue;
    }
    uint32_t length = 0;
    uint32_t handle = 0;
    ReadParamDescriptor(slot + 1, length, handle);
    const uint8_t* bytes = ParamDataHandles::Resolve(handle);
    // An empty BLOB may have no bytes behind its handle; a longer one must.
    if (length > 0 && bytes == nullptr) throw Exception("BLOB parameter without its bytes");
    if (length > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) {
      throw Exception("BLOB parameter too long");
    }
    // The reference means nothing to the peer.
    uint8_t wireSlot[1 + kBlobSlotSize] = {};
    wireSlot[0] = slot[0];
    PutUInt32LE(wireSlot + 1, length);
    codec.Pack(wireSlot, sizeof wireSlot);
    codec.Pack(bytes, static_cast<int32_t>(length));
  }
}

TParameterBlock UnpackParameters(TMessageCodec& codec) {
  TParameterBlock block;
  const int32_t count = codec.UnpackWord();
  if (count > kMaxParameters) RaiseError(QDB_UNCOMPRESS);
  uint8_t image[kFieldDefinitionSize];
  int64_t recordSize = 0;
  block.Definitions.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    // The buffer serves every definition, so it is cleared lest bytes of the previous one remain.
    std::memset(image, 0, sizeof image);
    codec.Unpack(image, sizeof image);
    TFieldDefinition definition = DecodeFieldDefinition(image, true);
    if (definition.DataType == kTypeBlob) definition.DataSize = kBlobSlotSize;
    // Offsets are 16-bit in a definition: a later slot must not wrap onto an earlier one.
    if (recordSize > std::numeric_limits<uint16_t>::max()) RaiseError(QDB_UNCOMPRESS);
    definition.Offset = static_cast<uint16_t>(recordSize);
    // A 4-byte INTEGER followed by a BLOB gets offsets 0 and 5 and a record of 14 bytes.
    recordSize += int64_t{definition.DataSize} + 1;
    block.Definitions.push_back(std::move(definition));
  }
  if (recordSize > codec.Limits().MaxMessageSize) RaiseError(QDB_UNCOMPRESS);
  block.RecordBuffer.assign(static_cast<size_t>(recordSize), 0);
  for (const TFieldDefinition& definition : block.Definitions) {
    uint8_t* slot = block.RecordBuffer.data() + definition.Offset;
    if (definition.DataType != kTypeBlob) {
      codec.Unpack(slot, definition.DataSize + 1);
      continue;
    }
    uint8_t scratch[kBlobSlotScratchSize] = {};
    codec.Unpack(scratch, sizeof scratch);
    const int32_t length = GetInt32LE(scratch + 1);
    // The announced length must match the waiting item before it decides the size of an
    // allocation.
    if (length < 0 || length > codec.Limits().MaxMessageSize || codec.PeekItemLength() != length) {
      RaiseError(QDB_UNCOMPRESS);
    }
    auto bytes = std::make_unique<uint8_t[]>(static_cast<size_t>(length));
    codec.Unpack(bytes.get(), length);
    slot[0] = scratch[0];
    WriteParamDescriptor(slot + 1, static_cast<uint32_t>(length), block.AddBlob(std::move(bytes)));
  }
  return block;
}

}  // namespace qdb
