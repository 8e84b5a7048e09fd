/*
 * Holds one block of a BLOB file in memory as a decoded header plus a data buffer, and converts it
 * to and from the block image on disk. Read deciphers and checks an image before taking it over;
 * Write builds one and enciphers it last. In between, the setters and the block data methods
 * change the header and buffer and mark the block dirty, which both Read and Write clear again.
 */
#include "engine/storage/blob_block.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/base/error_codes.h"
#include "engine/storage/blob_file.h"
#include "engine/storage/table_file_header.h"

namespace qdb {

TBlock::TBlock(TBlobFile* blobFile) : TBuffer(blobFile), FBlobFile(blobFile) {}

TBlock::TBlock(TBlobFile* blobFile, TRoom room) : TBuffer(blobFile, room), FBlobFile(blobFile) {}

void TBlock::RaiseInvalidLength() const {
  FBlobFile->RaiseTableError(QDB_INVALIDBLOBLEN);
}

void TBlock::Initialize(uint8_t definitionPos) {
  TBuffer::Initialize(definitionPos);
  FHeader = TBlockHeader{};
  FDamaged = false;
}

void TBlock::Read(const uint8_t* readBuffer) {
  if (!AcceptRead()) return;
  const int32_t blockSize = FBlobFile->IOBlockSize();
  // The data part of a block, as opposed to blockSize, which is the whole image that gets
  // deciphered.
  const int32_t bufferSize = FBlobFile->BufferSize();
  // Only an enciphered block needs a copy to decipher; a plain one is taken from the slice.
  std::vector<uint8_t> deciphered;
  const uint8_t* image =
      PlainImage(*FBlobFile->Owner(), FBlobFile->Encrypted(), readBuffer, blockSize, deciphered);
  FHeader = DecodeBlockHeader(image);
  if (Size() < bufferSize) SetSize(bufferSize);
  // Length is unsigned, so only its upper bound needs a test; the other fields are signed and must
  // not be negative.
  FDamaged = FHeader.Length > bufferSize || FHeader.PrevNumber < 0 || FHeader.NextNumber < 0 ||
             FHeader.TotalLength < 0;
  if (FDamaged) {
    // A damaged block is kept as an empty one with no links, so its bad length and block numbers
    // cannot be followed; FDamaged is what tells it from a block that is really empty.
    FHeader = TBlockHeader{};
    std::memset(Buffer(), 0, static_cast<size_t>(bufferSize));
  } else {
    std::memcpy(Buffer(), image + kBlockHeaderSize, static_cast<size_t>(bufferSize));
  }
  SetIsDirty(false);
}

void TBlock::Write(uint8_t* writeBuffer) {
  const int32_t blockSize = FBlobFile->IOBlockSize();
  const int32_t bufferSize = FBlobFile->BufferSize();
  EncodeBlockHeader(FHeader, writeBuffer);
  const int32_t count = std::max(0, std::min(Size(), bufferSize));
  std::memcpy(writeBuffer + kBlockHeaderSize, Buffer(), static_cast<size_t>(count));
  const int32_t end = kBlockHeaderSize + count;
  // The rest of the image is zeroed so that whatever writeBuffer held before does not reach the
  // file. This must come before the encryption, which covers the whole block.
  if (blockSize > end) std::memset(writeBuffer + end, 0, static_cast<size_t>(blockSize - end));
  if (FBlobFile->Encrypted()) FBlobFile->Owner()->Encrypt(writeBuffer, blockSize);
  SetWriteFlag(false);
  SetIsDirty(false);
}

void TBlock::Copy(const TBuffer& toCopy) {
  // The cast is unchecked, so the caller must pass a TBlock.
  const TBlock& other = static_cast<const TBlock&>(toCopy);
  TBuffer::Copy(other);
  FHeader = other.FHeader;
  FDamaged = other.FDamaged;
}

void TBlock::SetPrevNumber(int32_t value) {
  // Setting the value it already has does not make the block dirty, which spares a needless write;
  // the other header setters do the same.
  if (FHeader.PrevNumber == value) return;
  FHeader.PrevNumber = value;
  SetIsDirty(true);
}

void TBlock::SetNextNumber(int32_t value) {
  if (FHeader.NextNumber == value) return;
  FHeader.NextNumber = value;
  SetIsDirty(true);
}

void TBlock::SetLength(uint16_t value) {
  // Growing comes before the equality test, so the buffer covers the length even when the length
  // itself does not change.
  if (value > Size()) SetSize(value);
  if (FHeader.Length == value) return;
  FHeader.Length = value;
  SetIsDirty(true);
}

void TBlock::SetSignature(int32_t value) {
  if (FHeader.Signature == value) return;
  FHeader.Signature = value;
  SetIsDirty(true);
}

void TBlock::SetTotalLength(int32_t value) {
  if (FHeader.TotalLength == value) return;
  FHeader.TotalLength = value;
  SetIsDirty(true);
}

uint16_t TBlock::GetBlockData(uint16_t offset, uint16_t lengthToGet, void* blobBuffer) const {
  const int32_t bufferSize = FBlobFile->BufferSize();
  if (lengthToGet > bufferSize) RaiseInvalidLength();
  const uint16_t count = std::min(lengthToGet, FHeader.Length);
  // The sum is computed as int, so two large 16-bit values cannot wrap round and pass the test.
  if (offset + count > std::min(Size(), bufferSize)) RaiseInvalidLength();
  if (count > 0) std::memcpy(blobBuffer, Buffer() + offset, count);
  return count;
}

uint16_t TBlock::PutBlockData(uint16_t offset, uint16_t lengthToSet, const void* blobBuffer) {
  const int32_t bufferSize = FBlobFile->BufferSize();
  if (lengthToSet > bufferSize || offset + lengthToSet > bufferSize) RaiseInvalidLength();
  if (Size() < bufferSize) SetSize(bufferSize);
  if (lengthToSet > 0) std::memcpy(Buffer() + offset, blobBuffer, lengthToSet);
  // The data now ends where this piece ends, even if it reached further before: 20 bytes put at
  // offset 30 of a block holding 100 leave a length of 50. Pieces of one block must therefore be
  // put in ascending order.
  FHeader.Length = static_cast<uint16_t>(offset + lengthToSet);
  SetIsDirty(true);
  return lengthToSet;
}

void TBlock::TruncateBlockData(uint16_t offset) {
  const int32_t bufferSize = FBlobFile->BufferSize();
  if (offset >= bufferSize) RaiseInvalidLength();
  if (Size() < bufferSize) SetSize(bufferSize);
  FHeader.Length = offset;
  // Write copies the buffer without regard to Length, so the cut bytes are cleared here to keep
  // them out of the file. With a 500-byte buffer and offset 120, 380 bytes are zeroed.
  std::memset(Buffer() + offset, 0, static_cast<size_t>(bufferSize - offset));
  SetIsDirty(true);
}

}  // namespace qdb
