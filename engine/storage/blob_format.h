// The stored forms of a BLOB file: its 512-byte TBlobHeader and the 18-byte TBlockHeader that
// starts every block.
//
// TBlobHeader:
//   offset  width  field
//   0       int32  UpdateStamp      incremented on every header write
//   4       4      reserved, zero
//   8       uint8  VersionNum       6
//   9       16     FileSignature    MD5 digest of the engine's signature text
//   25      int32  NextFreeBlock    head of the chain of free blocks, 0 when empty
//   29      int32  NextEndingBlock  number of the next block added at the end
//   33      uint8  IsDirty
//   34      478    reserved, zero
//
// A block of BlobBlockSize bytes is a TBlockHeader and a data area of BlobBlockSize - 18 bytes:
//   offset  width   field
//   0       int32   PrevNumber   previous block of the value's chain, 0 for the first
//   4       int32   NextNumber   next block of the chain, 0 for the last; next free block while
//                                the block is on the free chain
//   8       uint16  Length       bytes of the value in this block's data area
//   10      int32   Signature    first block: the value's BLOB signature; else 0
//   14      int32   TotalLength  first block: the value's length in bytes; else 0
//
// A value is the concatenation of the Length bytes of its blocks along NextNumber, TotalLength
// bytes in all, every block but the last filled. A reader takes the chain only when the first
// block's Signature equals the signature stored beside the block number in the record: a block
// that was freed and reused carries another signature.
#pragma once

#include <cstdint>

#include "engine/base/md5.h"

namespace qdb {

constexpr int32_t kBlobHeaderSize = 512;
constexpr int32_t kBlockHeaderSize = 18;
// The block sizes a table may be created with.
constexpr int32_t kMinBlobBlockSize = 64;
constexpr int32_t kMaxBlobBlockSize = 65536;

struct TBlobHeader {
  int32_t UpdateStamp = 0;
  uint8_t VersionNum = 0;
  TMD5Digest FileSignature;
  int32_t NextFreeBlock = 0;
  int32_t NextEndingBlock = 0;
  bool IsDirty = false;
};

void EncodeBlobHeader(const TBlobHeader& header, uint8_t* image);
TBlobHeader DecodeBlobHeader(const uint8_t* image);

struct TBlockHeader {
  int32_t PrevNumber = 0;
  int32_t NextNumber = 0;
  uint16_t Length = 0;
  int32_t Signature = 0;
  int32_t TotalLength = 0;
};

void EncodeBlockHeader(const TBlockHeader& header, uint8_t* image);
TBlockHeader DecodeBlockHeader(const uint8_t* image);

}  // namespace qdb
