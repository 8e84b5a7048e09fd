/*
 * Converts the file header and the block header between their structs and little-endian images,
 * field by field at fixed offsets. Encoder and decoder share the offsets, so a changed offset
 * moves both. Decoding checks no values; that is left to the callers.
 */
#include "engine/storage/blob_format.h"

#include <cstring>

#include "engine/storage/stored_layout.h"
#include "engine/storage/table_file_format.h"

namespace qdb {

namespace {

enum : size_t {
  kNextFreeBlock = 25,
  kNextEndingBlock = 29,
  kIsDirty = 33,
};

// Packed without padding: Signature follows the two bytes of Length at 10, an unaligned place, so
// the struct cannot simply be copied to the image.
enum : size_t {
  kPrevNumber = 0,
  kNextNumber = 4,
  kLength = 8,
  kSignature = 10,
  kTotalLength = 14,
};

}  // namespace

void EncodeBlobHeader(const TBlobHeader& header, uint8_t* image) {
  // Clears all 512 bytes first, so the reserved ranges are stored as zeros; the image must have
  // that much room.
  std::memset(image, 0, kBlobHeaderSize);
  PutInt32LE(image + kHeaderUpdateStampOffset, header.UpdateStamp);
  image[kHeaderVersionNumOffset] = header.VersionNum;
  const auto signature = MD5DigestToBytes(header.FileSignature);
  std::memcpy(image + kHeaderFileSignatureOffset, signature.data(), signature.size());
  PutInt32LE(image + kNextFreeBlock, header.NextFreeBlock);
  PutInt32LE(image + kNextEndingBlock, header.NextEndingBlock);
  image[kIsDirty] = header.IsDirty ? 1 : 0;
}

TBlobHeader DecodeBlobHeader(const uint8_t* image) {
  TBlobHeader header;
  header.UpdateStamp = GetInt32LE(image + kHeaderUpdateStampOffset);
  header.VersionNum = image[kHeaderVersionNumOffset];
  header.FileSignature = MD5DigestFromBytes(image + kHeaderFileSignatureOffset);
  header.NextFreeBlock = GetInt32LE(image + kNextFreeBlock);
  header.NextEndingBlock = GetInt32LE(image + kNextEndingBlock);
  header.IsDirty = image[kIsDirty] != 0;
  return header;
}

// Writes exactly 18 bytes, the last field ending at 14 + 4, and leaves the data area behind them
// untouched.
void EncodeBlockHeader(const TBlockHeader& header, uint8_t* image) {
  PutInt32LE(image + kPrevNumber, header.PrevNumber);
  PutInt32LE(image + kNextNumber, header.NextNumber);
  PutUInt16LE(image + kLength, header.Length);
  PutInt32LE(image + kSignature, header.Signature);
  PutInt32LE(image + kTotalLength, header.TotalLength);
}

TBlockHeader DecodeBlockHeader(const uint8_t* image) {
  TBlockHeader header;
  header.PrevNumber = GetInt32LE(image + kPrevNumber);
  header.NextNumber = GetInt32LE(image + kNextNumber);
  header.Length = GetUInt16LE(image + kLength);
  header.Signature = GetInt32LE(image + kSignature);
  header.TotalLength = GetInt32LE(image + kTotalLength);
  return header;
}

}  // namespace qdb
