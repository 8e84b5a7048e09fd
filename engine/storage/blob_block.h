// TBlock: the cache buffer that holds one block of a BLOB file: its 18-byte TBlockHeader and its
// data area of BlobBlockSize - 18 bytes (blob_format.h). The buffer's memory is the data area.
//
// A block read with a Length past its data area, or a negative link or total length, is left
// empty and marked Damaged; TBlobFile::GetBlock refuses it with 8963 for as long as it stays in
// the cache. Transfers longer than the data area raise 10029.
#pragma once

#include <cstdint>

#include "engine/storage/blob_format.h"
#include "engine/storage/buffer.h"

namespace qdb {

class TBlobFile;

class TBlock : public TBuffer {
 public:
  explicit TBlock(TBlobFile* blobFile);
  TBlock(TBlobFile* blobFile, TRoom room);

  // Zeroes the data area and the header.
  void Initialize(uint8_t definitionPos) override;
  void Read(const uint8_t* readBuffer) override;
  void Write(uint8_t* writeBuffer) override;
  // Takes the other block's bytes and header.
  void Copy(const TBuffer& toCopy) override;
  bool Damaged() const { return FDamaged; }

  const TBlockHeader& Header() const { return FHeader; }
  int32_t PrevNumber() const { return FHeader.PrevNumber; }
  void SetPrevNumber(int32_t value);
  int32_t NextNumber() const { return FHeader.NextNumber; }
  void SetNextNumber(int32_t value);
  uint16_t Length() const { return FHeader.Length; }
  void SetLength(uint16_t value);
  int32_t Signature() const { return FHeader.Signature; }
  void SetSignature(int32_t value);
  int32_t TotalLength() const { return FHeader.TotalLength; }
  void SetTotalLength(int32_t value);

  // Copies min(lengthToGet, Length) bytes from `offset` of the data area; the count copied.
  uint16_t GetBlockData(uint16_t offset, uint16_t lengthToGet, void* blobBuffer) const;
  // Copies the bytes to `offset`, sets Length to offset + lengthToSet; lengthToSet.
  uint16_t PutBlockData(uint16_t offset, uint16_t lengthToSet, const void* blobBuffer);
  // Sets Length to `offset` and zeroes the data area from there.
  void TruncateBlockData(uint16_t offset);

 private:
  [[noreturn]] void RaiseInvalidLength() const;

  TBlobFile* FBlobFile;
  TBlockHeader FHeader;
  bool FDamaged = false;
};

}  // namespace qdb
