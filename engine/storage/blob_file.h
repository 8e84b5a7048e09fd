// TBlobFile: the BLOB file of a table with BLOB fields, read and written through the block cache.
//
// The file holds the 512-byte TBlobHeader, then blocks of BlobBlockSize bytes (blob_format.h,
// blob_block.h); block N starts at 512 + (N - 1) x BlobBlockSize. The block size is the data
// file's BlobBlockSize, taken when the file is created or opened. For an encrypted table the
// header is enciphered as one 512-byte unit and each block on its own.
//
// Free blocks form a chain headed by NextFreeBlock and linked through their NextNumber. The
// values themselves, chains of blocks tied to their record by the first block's signature, are
// read and written by the cursors block by block through GetBlock and PutBlock.
#pragma once

#include <cstdint>
#include <string>

#include "engine/storage/blob_block.h"
#include "engine/storage/blob_format.h"
#include "engine/storage/buffered_file.h"
#include "engine/storage/table_file_header.h"
#include "engine/storage/table_format_owner.h"

namespace qdb {

class TDataFile;

using TBlockPin = TBufferPin<TBlock>;

class TBlobFile : public TTableFile<TBlobHeader> {
 public:
  // The data file gives the block size and the encryption.
  TBlobFile(TTableFormatOwner* owner, TDataFile* dataFile);

  TTableFormatOwner* Owner() const { return FOwner; }
  std::string ProperFileName() const override;
  bool Encrypted() const;
  [[noreturn]] void RaiseTableError(uint16_t code) const;

  // A new file: header zeroed but for format 6, the engine's signature digest and
  // NextEndingBlock 1; the header is dirty. A block size outside 64 - 65,536 raises 8961.
  void CreateFile() override;
  // Opens, reads and checks the header (format, signature, a block size the data file may have)
  // and initialises the cache. A failure closes the file.
  void OpenFile() override;
  // OpenFile in its two steps, for a table open that reads the header under the table's read
  // lock: the file opened (its presence taken), then read. A failure of either closes the file.
  void OpenUnread();
  void ReadAtOpen();

  // Block cache.
  std::unique_ptr<TBuffer> CreateBuffer() override;
  [[noreturn]] void RaiseCorruptError() override;  // 8963
  void CheckFileLimits() override;
  void AddIOBlock() override;
  int32_t GetMaxBuffers() override;
  int32_t GetDefaultReadAheadBuffers() override { return 1; }
  int32_t IOBlockSize() const override { return FBlobBlockSize; }
  int32_t BufferSize() const override { return FBlobBlockSize - kBlockHeaderSize; }
  int64_t HeaderSize() const override { return kBlobHeaderSize; }
  int32_t IOBlocksUsed() const override { return FHeader.NextEndingBlock - 1; }
  int32_t BufferExpand() const override { return 32; }
  // The blocks the cursor says its value still needs, at most ReadAheadBuffers.
  int32_t GetReadAheadCount(TTableFileCursor* dataCursor, uint8_t direction) override;

  // Header (TBufferedFile's steps): enciphered on disk for an encrypted table.
  // Cuts the file after the header; empty chains, NextEndingBlock 1.
  void ClearHeader() override;
  // Raises 8961 unless NextFreeBlock is a valid block pointer.
  void CheckHeader() override;
  bool RepairHeader(TTableFileCursor* dataCursor, bool verifyOnly) override;
  const TBlobHeader& Header() const { return FHeader; }
  void GetHeader(TBlobHeader& header) const { header = FHeader; }

  // NextFreeBlock when the chain is not empty, else NextEndingBlock.
  int32_t GetNextFreeBlockNumber() const;
  void SetNextFreeBlockNumber(int32_t value);
  // 0, or 1 .. NextEndingBlock - 1 when the file has blocks.
  bool ValidBlockPointer(int32_t block) const;

  // Blocks. GetBlock is GetBuffer for a block; an empty pin when the table changed on disk; a
  // damaged block raises 8963.
  TBlockPin GetBlock(TTableFileCursor* dataCursor, int32_t blockNum, uint8_t readAhead);
  // The block at the head of the free chain, or a new one at the end, initialised, with the head
  // moved on; an empty pin when the table changed on disk. A head or link outside the file raises
  // 8963.
  TBlockPin AllocateBlock(TTableFileCursor* dataCursor);
  // Pushes a block onto the free chain; it keeps no value, so a stale reference to it no longer
  // finds its signature.
  void ReleaseBlock(TBlock* block);

  // A remote table's BLOB file: the header only, taken without a file (remote_table_files.cpp).
  void UnpackStaticTableInfo(const TBlobHeader& header) { FHeader = header; }

 protected:
  int32_t HeaderImageSize() const override { return kBlobHeaderSize; }
  void HeaderFromImage(const uint8_t* image) override;
  void HeaderToImage(uint8_t* image) override;
  void CipherHeader(uint8_t* image, int32_t size, bool encipher) override;

 private:
  void TakeBlockSize();

  TTableFormatOwner* FOwner;
  TDataFile* FDataFile;
  int32_t FBlobBlockSize = 0;
};

}  // namespace qdb
