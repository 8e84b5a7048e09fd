// A BLOB's chain of blocks loaded into its buffer and written back from it.
//
// The first block carries the chain's total length and its signature; each block's data area
// holds BlobBlockBufferSize bytes of the value (of its compressed image for a compressed field).
// A chain is read only while its signature is the one the record holds: another signature means
// another session rewrote or freed it after the record was read. A damaged chain never loops and
// never sizes a buffer beyond what the file's blocks can hold.
#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "engine/base/error_codes.h"
#include "engine/cursor/blob_buffer.h"
#include "engine/cursor/data_cursor.h"
#include "engine/storage/blob_block.h"

namespace qdb {

namespace {

// The blocks of one chain met so far: a block met twice is a chain that loops.
class TChainWalk {
 public:
  explicit TChainWalk(int32_t first) { FSeen.insert(first); }
  bool Visit(int32_t block) { return FSeen.insert(block).second; }

 private:
  std::unordered_set<int32_t> FSeen;
};

}  // namespace

TBlockPin TDataCursor::GetChainBlock(int32_t BlockNum, int32_t ReadAheadCount) {
  if (BlockNum <= 0 || BlockNum > PhysicalBlocksUsed()) RaiseCursorError(QDB_MEMOCORRUPT);
  return GetBlock(BlockNum, kDirectionForward, ReadAheadCount);
}

bool TDataCursor::LoadBlobBuffer(TBlobBuffer& Buffer) {
  if (Buffer.BlockNumber() == 0) {
    Buffer.Assign({});
    Buffer.SetIsDirty(false);
    return true;
  }
  TBlockPin block = GetChainBlock(Buffer.BlockNumber(), 1);
  if (!block) return false;
  if (block->Signature() != Buffer.Signature()) {
    block.Release();
    // The read lock taken once more takes in another session's changes.
    Refresh();
    return false;
  }
  const int64_t area = BlobBlockBufferSize();
  const int64_t total = block->TotalLength();
  // More than the file's blocks can hold is a chain shorter than its length: nothing is sized
  // for it.
  if (total > static_cast<int64_t>(PhysicalBlocksUsed()) * area) RaiseCursorError(QDB_ENDOFBLOB);
  std::vector<uint8_t> bytes(static_cast<size_t>(total));
  int64_t done = 0;
  TChainWalk walk(Buffer.BlockNumber());
  while (done < total) {
    const auto wanted = static_cast<uint16_t>(std::min(area, total - done));
    const uint16_t got = block->GetBlockData(0, wanted, bytes.data() + done);
    done += got;
    if (got < wanted || done >= total) break;
    const int32_t next = block->NextNumber();
    if (next == 0) break;
    if (!walk.Visit(next)) RaiseCursorError(QDB_MEMOCORRUPT);
    block.Release();
    block = GetChainBlock(next, CalcBlobBlocks(total, done));
    if (!block) return false;
  }
  block.Release();
  if (done < total) RaiseCursorError(QDB_ENDOFBLOB);
  Buffer.Assign(std::move(bytes));
  Buffer.SetIsDirty(false);
  Buffer.DecompressBuffer();
  return true;
}

// The compressed image is made in a copy: a buffer compressed in place would, while it stays open
// after the write, read its image and have it compressed once more by the next write.
void TDataCursor::WriteBlobBuffer(TBlobBuffer& Buffer) {
  std::vector<uint8_t> image;
  const uint8_t* bytes = Buffer.Data();
  int64_t size = Buffer.Size();
  if (Buffer.Compressed()) {
    image = Buffer.CompressedImage();
    bytes = image.data();
    size = static_cast<int64_t>(image.size());
  }
  auto mustHave = [this](TBlockPin pin) {
    // Under the write lock no other writer can have changed the file.
    if (!pin) RaiseCursorError(QDB_MEMOCORRUPT);
    return pin;
  };
  int64_t oldTotal = 0;
  TBlockPin block;
  if (Buffer.BlockNumber() != 0) {
    block = mustHave(GetChainBlock(Buffer.BlockNumber(), 1));
    oldTotal = block->TotalLength();
  } else {
    block = mustHave(AllocateBlock());
    Buffer.SetBlockNumber(block->Number());
  }
  block->SetSignature(Buffer.Signature());
  block->SetTotalLength(static_cast<int32_t>(size));
  block->SetIsDirty(true);
  const int64_t area = BlobBlockBufferSize();
  TChainWalk walk(Buffer.BlockNumber());
  int64_t done = 0;
  while (done < size) {
    const auto piece = static_cast<uint16_t>(std::min(area, size - done));
    const uint16_t put = block->PutBlockData(0, piece, bytes + done);
    done += put;
    if (put < piece || done >= size) break;
    TBlockPin next;
    if (block->NextNumber() != 0) {
      if (!walk.Visit(block->NextNumber())) RaiseCursorError(QDB_MEMOCORRUPT);
      next = mustHave(GetChainBlock(block->NextNumber(), CalcBlobBlocks(oldTotal, done)));
    } else {
      next = mustHave(AllocateBlock());
      walk.Visit(next->Number());
      block->SetNextNumber(next->Number());
      next->SetPrevNumber(block->Number());
    }
    next->SetSignature(0);
    next->SetTotalLength(0);
    next->SetIsDirty(true);
    block = std::move(next);
  }
  block.Release();
  if (done < size) RaiseCursorError(QDB_ENDOFBLOB);
  Buffer.SetIsDirty(false);
  // The value written is the old value of the next change's full-text words.
  if (IsTextIndexField(Buffer.FieldDefinition()->FieldNum)) Buffer.SaveBuffer();
}

bool TDataCursor::WriteBlobBuffers() {
  std::vector<TBlobBuffer*> dirty;
  for (TBlobBuffer* buffer : BlobBuffers()) {
    buffer->SetJustWritten(false);
    if (buffer->IsDirty() && buffer->OpenMode() != bmPrivateCopy) dirty.push_back(buffer);
  }
  for (const TBlobBuffer* buffer : dirty)
    if (buffer->RecordNumber() != dirty.front()->RecordNumber()) RaiseCursorError(QDB_MEMOCORRUPT);
  for (TBlobBuffer* buffer : dirty) {
    buffer->SetJustWritten(true);
    if (buffer->Size() > 0) {
      WriteBlobBuffer(*buffer);
      continue;
    }
    if (buffer->BlockNumber() != 0) {
      TBlockPin first = GetChainBlock(buffer->BlockNumber(), 1);
      if (!first) RaiseCursorError(QDB_MEMOCORRUPT);
      first->SetTotalLength(0);
      first->SetSignature(buffer->Signature());
      first->SetIsDirty(true);
    }
    buffer->SetIsDirty(false);
    if (IsTextIndexField(buffer->FieldDefinition()->FieldNum)) buffer->SaveBuffer();
  }
  return !dirty.empty();
}

}  // namespace qdb
