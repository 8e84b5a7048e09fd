// An engine file read and written in fixed-size blocks through a block cache.
//
// The three files of a table (records, index pages, BLOB blocks) are buffered files; the data,
// index and BLOB file classes fill in the per-kind operations (block and header sizes, limits,
// the buffer class, the corruption error). Block N of a file starts at
// HeaderSize + (N - 1) x IOBlockSize; block numbers start at 1.
//
// The cache holds:
//   - every cached buffer in a hash table by block number (TBlockMap), so that a look-up, an
//     install and a reuse cost the same whatever the cache's size; the capacity is the cache's
//     current size limit, which grows in steps of BufferExpand when no buffer can be reused and
//     shrinks only in AdjustBuffers;
//   - a most-recently-used chain through the same buffers, head most recent, which owns them and
//     gives the victims from its tail; a walk through a file larger than the cache (of a kind
//     that allows it, WalksReuseTheirBuffers) sends the blocks it read ahead to the tail once it
//     has reached them, so that it reuses its own buffers instead of pushing out everything the
//     cache held;
//   - a list of dirty buffers given back and waiting to be written, put in block order only when
//     a flush writes them.
// A cache belongs to one open table of one session and is used by one thread at a time; the
// transfers take the file's section, on which the read-flag rule relies when a flush runs inside
// a load.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <span>
#include <vector>

#include "engine/base/buffer_routines.h"
#include "engine/storage/block_map.h"
#include "engine/storage/buffer.h"
#include "engine/storage/buffer_pin.h"
#include "engine/storage/engine_file.h"
#include "engine/storage/table_file_contracts.h"

namespace qdb {

class TBufferedFile : public TEngineFile {
 public:
  explicit TBufferedFile(TTableFileOwner* dataTable) : FDataTable(dataTable) {}
  ~TBufferedFile() override;

  // Block BufferNum, pinned. ReadAhead is the cursor's direction of travel (kDirectionForward or
  // kDirectionBackward) when a miss may read the blocks ahead too, else kDirectionNone;
  // DefinitionPos goes to Initialize of new buffers. An empty pin means the table changed on disk
  // and the caller must start its operation again. Block IOBlocksUsed + 1 is a new zeroed block
  // at the end; block 0, or a block the file does not hold, is corruption. A null cursor (the
  // table's own work) skips change detection; GetReadAheadCount must allow it too.
  TBufferPin<TBuffer> GetBuffer(TTableFileCursor* dataCursor, uint8_t definitionPos,
                                int32_t bufferNum, uint8_t readAhead);
  // Block IOBlocksUsed + 1, new at the end, pinned, as GetBuffer hands it. FilledByCaller: the
  // caller writes every byte of it at once, so its bytes are not zeroed first and may be those
  // of a block the buffer held before.
  TBufferPin<TBuffer> AddBlock(uint8_t definitionPos, bool filledByCaller);
  // Writes the queued buffers in runs of consecutive blocks; true when something was written.
  bool FlushBuffers();
  // Whether the next FlushBuffers and WriteHeader write anything, and the places (position and
  // size) they write: the header's when it is dirty (or always with Header) and every queued
  // block's. The rollback journal saves them first.
  bool HasQueuedWrites() const;
  template <typename Visit>
  void ForEachQueuedWrite(bool header, Visit visit) const {
    if (header || HeaderDirty()) visit(int64_t{0}, HeaderImageSize());
    for (const TBuffer* b : FWriteBuffers) {
      if (b->WriteFlag() && b->UseCount() == 0) visit(BlockPosition(b->Number()), IOBlockSize());
    }
  }
  // The bytes the file holds as last read or written, where the owner journals its writes
  // (JournalsWrites): the header's, whenever it is read or written, and a block's, when it is
  // written or loaded inside a transaction (a walk's read-ahead aside). They are kept as long as
  // the header or the block's buffer, and a change by another process is seen as it is for the
  // cache: the buffers go, the header is read again.
  int32_t StoredBytesAt(int64_t position, int32_t size, const uint8_t*& kept) const override;
  // What the file holds may differ from what was kept (a failed flush, rolled back): none of it
  // is used again.
  void ForgetStoredImages();
  // Frees every buffer, the chain and the write list.
  void FreeBuffers();
  // Frees the least recently used reusable buffers down to GetMaxBuffers and sets the capacity.
  void AdjustBuffers();
  // Zeroes the statistics (TotalReads keeps counting), sets the capacity to GetMaxBuffers and
  // the read-ahead to GetDefaultReadAheadBuffers.
  virtual void InitializeBuffers();

  void OpenFile() override;
  void CloseFile() override;
  void CreateFile() override;
  // Cuts the file right after the header, flushing to the operating system when the session
  // forces it, and flags the table as written to.
  virtual void ClearHeader();

  // Per kind.
  virtual std::unique_ptr<TBuffer> CreateBuffer() = 0;
  [[noreturn]] virtual void RaiseCorruptError() = 0;
  // Raises 9479 when the file may not grow by another block.
  virtual void CheckFileLimits() = 0;
  // Counts a new block at the end in the header (which becomes dirty).
  virtual void AddIOBlock() = 0;
  virtual int32_t GetMaxBuffers() = 0;
  virtual int32_t GetDefaultReadAheadBuffers() = 0;
  virtual int32_t IOBlockSize() const = 0;
  virtual int32_t BufferSize() const = 0;
  virtual int64_t HeaderSize() const = 0;
  virtual int32_t IOBlocksUsed() const = 0;
  virtual int32_t LastUpdateStamp() const = 0;
  virtual int32_t BufferExpand() const = 0;
  // Blocks to read on a miss in a direction before the limits of the cache apply.
  virtual int32_t GetReadAheadCount(TTableFileCursor* dataCursor, uint8_t direction);
  // Whether a walk through the file, when the file is larger than its cache, reuses the buffers
  // of the blocks it has reached (records: a walk reads each once) rather than pushing out the
  // least recently used ones.
  virtual bool WalksReuseTheirBuffers() const { return false; }
  // A walk read a block the cache holds without GetBuffer (a record asked where it lies): a block
  // the walk's read-ahead loaded goes to the cold end, as GetBuffer sends it, so that the walk's
  // next misses reuse it rather than what the cache held before.
  void WalkReached(const TBuffer& buffer) {
    // The file's own buffer: only its place in the chain changes.
    if (buffer.FWalkRun) MoveToTail(const_cast<TBuffer*>(&buffer));
  }
  virtual void CheckHeader() = 0;
  virtual bool RepairHeader(TTableFileCursor* dataCursor, bool verifyOnly) = 0;
  // Writes what the kind keeps beside its header (field or index definitions) when it changed;
  // whether it wrote.
  virtual bool WriteDefinitions() { return false; }

  // The header, in the same steps for every kind, under the file's section; the kind supplies
  // the image and its checks (HeaderFromImage, HeaderToImage). ReadHeader reads the image,
  // deciphers it when the kind enciphers its header, and keeps what HeaderFromImage accepts,
  // clean. WriteHeader, when forced or when the header is dirty, advances the update stamp,
  // writes the enciphered image, flags the table written to and answers whether it wrote.
  // UpdateHeaderStamp advances the stamp (by Steps, as that many calls would) and marks the
  // header dirty. CheckForChanges re-reads the header and answers whether the stamp moved:
  // another process wrote the table.
  void ReadHeader();
  // What a data file's open reads after its header of 512 bytes in the same read: 32 KB in all,
  // the definitions of a table of up to 41 fields and the records after them (a table filled in
  // key order holds its first rows there). A read of 32 KB costs little more than one of 8 KB;
  // each further read costs a call.
  static constexpr int32_t kOpeningReadAhead = (32 << 10) - 512;
  // A file no larger than this when it was opened is read whole by its opening read: a second
  // call costs more than the copy of the rest, and the blocks serve the first reads.
  static constexpr int32_t kWholeFileAtOpen = 64 << 10;
  // ReadHeader for an open: the same read brings up to `ahead` bytes that follow the header
  // (the whole file when it is small), which the file's definitions start with; answers what the
  // file holds of them. The image stays with the file until KeepOpeningBlocks.
  std::span<const uint8_t> ReadHeaderAndFollowing(int32_t ahead);
  // Once the definitions are decoded: the whole blocks the opening read brought stay with the file
  // as its cache's first blocks (GetBuffer takes a block it misses from them instead of reading
  // it); an image that holds none is let go.
  void KeepOpeningBlocks();
  // The opening read's blocks are given up: a header read again without a look at its stamp
  // makes them stale. Writes, a change seen (FreeBuffers) and the close give them up too.
  void ForgetOpeningBlocks();
  // How many of the opening read's blocks the file still holds.
  int32_t OpeningBlocks() const;
  bool WriteHeader(bool forceHeader);
  void UpdateHeaderStamp(int32_t Steps = 1);
  bool CheckForChanges();

  // max(1, min(SizeLimit div the memory of one buffer, CountLimit)); the count limit alone for a
  // BufferSize of 0.
  int32_t MaxBuffersFor(int32_t sizeLimit, int32_t countLimit) const;

  TTableFileOwner* DataTable() const { return FDataTable; }
  // Computed from the header, not asked of the operating system.
  int64_t FileSize() const { return HeaderSize() + int64_t{IOBlocksUsed()} * IOBlockSize(); }
  // The whole blocks past the header that the file holds, asked of the operating system: what a
  // count from a header that may be damaged is held to before anything is sized by it.
  int32_t BlocksHeld();
  int32_t CacheHits() const { return FCacheHits; }
  // A block read where the cache holds it, without GetBuffer, counted as GetBuffer counts a hit.
  void CountCacheHit() { ++FCacheHits; }
  int32_t CacheMisses() const { return FCacheMisses; }
  int32_t Reads() const { return FReads; }
  int64_t TotalReads() const { return FTotalReads; }
  int32_t Writes() const { return FWrites; }
  // Moves whenever the cached blocks' bytes or the header may have changed: a changed block given
  // back, blocks loaded from the file, the cache emptied, the header read, written or restamped.
  // Unmoved, every block and the update stamp read as they did.
  uint64_t ChangeCount() const { return FChangeCount; }
  // The most dirty buffers an exclusive file's miss passes looking for one to reuse before it
  // writes out its queued blocks.
  static constexpr int32_t kMostDirtyPassed = 64;
  int32_t ReadAheadBuffers() const { return FReadAheadBuffers; }
  // The most blocks one miss reads in one transfer. A read-ahead count is a number of blocks the
  // cursor asks for, and blocks are up to 64 KB: without a bound in bytes a long file and a
  // generous setting would ask for gigabytes at once (and wrap a 32-bit size).
  int32_t MaxReadAheadBlocks() const {
    constexpr int64_t kMaxReadAheadBytes = int64_t{16} << 20;
    return static_cast<int32_t>(kMaxReadAheadBytes / std::max(1, IOBlockSize()));
  }
  void SetReadAheadBuffers(int32_t value) { FReadAheadBuffers = value; }
  bool BufferAll() const { return FBufferAll; }
  void SetBufferAll(bool value) { FBufferAll = value; }

  // Inspection of the cache.
  int32_t BufferCount() const { return static_cast<int32_t>(FBlocks.Size()); }
  int32_t BufferCapacity() const { return FBufferCapacity; }
  int32_t WriteBufferCount() const { return static_cast<int32_t>(FWriteBuffers.size()); }
  // The cached buffer of a block, or null; changes nothing.
  TBuffer* CachedBuffer(int32_t bufferNum) const { return FBlocks.Find(bufferNum); }
  // A hint for a walk that knows its next blocks: the map's entry of block BufferNum is brought
  // into the processor's cache; nothing is looked up or loaded.
  void PrefetchBlockEntry(int32_t bufferNum) const { FBlocks.Prefetch(bufferNum); }
  TBuffer* FirstBuffer() const { return FFirstBuffer; }
  TBuffer* LastBuffer() const { return FLastBuffer; }
  // The memory the cached buffers take: their bytes (TBuffer::HeldBytes) and a fixed charge for
  // each buffer's fields and its entries in the cache. Walks every buffer.
  int64_t CachedBytes() const;

 protected:
  // The kind's side of the header steps above.
  virtual int32_t HeaderImageSize() const = 0;
  // Decodes and checks an image (raising the kind's error) and keeps it as the clean header.
  virtual void HeaderFromImage(const uint8_t* image) = 0;
  // The current header's image; the kind may refresh what it records of the write first.
  virtual void HeaderToImage(uint8_t* image) = 0;
  virtual void SetLastUpdateStamp(int32_t stamp) = 0;
  virtual bool HeaderDirty() const = 0;
  virtual void SetHeaderDirty(bool dirty) = 0;
  // Enciphers or deciphers a header image in place; nothing for a kind whose header is plain.
  virtual void CipherHeader(uint8_t* /*image*/, int32_t /*size*/, bool /*encipher*/) {}

  int64_t BlockPosition(int32_t bufferNum) const {
    return HeaderSize() + int64_t{bufferNum - 1} * IOBlockSize();
  }
  void BeforeWrite() override { ForgetOpeningBlocks(); }

  TTableFileOwner* FDataTable;

 private:
  friend void ReleaseBufferPin(TBufferedFile& file, TBuffer& buffer);
  // Gives a buffer back; a dirty one joins the write list. Only a pin does this.
  void PutBuffer(TBuffer* bufferToRelease);
  // A buffer for block N, which is not cached, entered in the map at the head of the chain: a
  // new one while the capacity allows, else the victim moved to the new number, else a new one
  // with the capacity grown. ToBeRead: the caller's Read (or the caller itself) replaces its
  // bytes at once, so they are not zeroed first.
  TBuffer* ObtainBuffer(int32_t bufferNum, uint8_t definitionPos, bool toBeRead = false);
  TBuffer* NewBuffer(int32_t bufferNum, uint8_t definitionPos, bool toBeRead);
  TBufferPin<TBuffer> Pinned(TBuffer* buffer);
  // The least recently used buffer that may take another block (clean, free, no read flag), or
  // null; also null once more than MostDirtyPassed dirty buffers were passed on the way.
  TBuffer* FindVictim(int32_t mostDirtyPassed = INT32_MAX) const;
  // Loads Count blocks ending (backward) or starting (otherwise) at BufferNum; the buffer handed
  // the last block, which is BufferNum's after a full read.
  TBuffer* LoadBuffers(uint8_t definitionPos, int32_t bufferNum, int32_t count, uint8_t direction);
  // How many blocks from BufferNum on in the direction of travel (down to block 1 backward) the
  // opening read's image holds whole; 0 when it does not hold BufferNum's.
  int32_t OpeningBlocksFrom(int32_t bufferNum, uint8_t direction) const;
  void WriteRun(size_t first, size_t last);
  bool KeepsStoredImages() const { return FDataTable != nullptr && FDataTable->JournalsWrites(); }
  // The header's image as the file holds it (enciphered), when KeepsStoredImages.
  void KeepStoredHeader(const uint8_t* image);
  // Takes a buffer out of the map and the chain and hands over its ownership.
  std::unique_ptr<TBuffer> Remove(TBuffer* buffer);

  void LinkAtHead(TBuffer* buffer);
  void Unlink(TBuffer* buffer);
  void MoveToHead(TBuffer* buffer);
  void MoveToTail(TBuffer* buffer);

  // Transfer buffers: a read hands on only the whole blocks it returned, and every kind of
  // block fills its whole slice of a write, so neither is zero-filled as it grows for a read.
  TUnfilledBuffer FReadBuffer;
  int32_t FReadSize = 0;
  int64_t FReadFilePos = 0;
  TUnfilledBuffer FWriteBuffer;
  std::vector<uint8_t> FHeaderImage;  // ReadHeader's
  // The header's bytes as the file holds them (StoredBytesAt), when FStoredHeaderKept.
  std::vector<uint8_t> FStoredHeader;
  bool FStoredHeaderKept = false;
  // The opening read's image, from the file's first byte, and its size.
  std::unique_ptr<uint8_t[]> FOpeningImage;
  int32_t FOpeningSize = 0;
  TBuffer* FFirstBuffer = nullptr;
  TBuffer* FLastBuffer = nullptr;
  TBlockMap FBlocks;  // by Number; the chain owns the buffers
  // Blocks freed from the cache while still pinned, kept until their last pin is given back.
  std::vector<std::unique_ptr<TBuffer>> FDetachedBuffers;
  // The free buffers FreeBuffers gave up (as many as the cache may hold), taken again for the
  // next new blocks so that a cache emptied and filled again (a result table emptied at every run
  // of its statement) makes no buffer anew; given up when the file closes.
  std::vector<std::unique_ptr<TBuffer>> FSpareBuffers;
  int32_t FBufferCapacity = 0;
  std::vector<TBuffer*> FWriteBuffers;
  int32_t FCacheHits = 0;
  int32_t FCacheMisses = 0;
  int32_t FReads = 0;
  int32_t FWrites = 0;
  uint64_t FChangeCount = 0;
  int64_t FTotalReads = 0;
  int32_t FReadAheadBuffers = 1;
  bool FBufferAll = false;
};

}  // namespace qdb
