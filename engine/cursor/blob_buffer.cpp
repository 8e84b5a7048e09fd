// The open BLOB's value, and its compressed image in the chain.
#include "engine/cursor/blob_buffer.h"

#include "engine/base/buffer_routines.h"
#include "engine/storage/engine_compression.h"

namespace qdb {

void TBlobBuffer::SetSize(int32_t Value) {
  if (Value == Size()) return;
  FIsDirty = true;
  ResizeBuffer(Value, FBuffer, true);
}

std::vector<uint8_t> TBlobBuffer::CompressedImage() const {
  return Compress(FBuffer.data(), Size(), FFieldDefinition->Compression);
}

void TBlobBuffer::DecompressBuffer() {
  if (Compressed()) FBuffer = Decompress(FBuffer.data(), Size());
}

}  // namespace qdb
