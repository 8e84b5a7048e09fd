// One cached block of a table file: a record, an index page or a BLOB block.
//
// A buffer is free (use count 0) or held by the callers that got it from its file's cache and
// have not put it back; clean, dirty (changed since read or written) or dirty and queued for
// writing (write flag). A held buffer is never refreshed from disk nor written, and a dirty one is
// never reused for another block. The read flag marks a buffer written by a flush while a load
// of its block was in progress: the load's older bytes are then skipped once.
//
// Read and Write move one block between the buffer and its slice of a transfer buffer; the
// record, page and block classes override them to unpack and decipher, pack and encipher.
//
// Version: a number taken afresh, unique in the process, whenever the buffer's contents may have
// changed (made, initialised, read, copied into, renumbered or flagged dirty by a change), so that
// a copy of it taken at one version is still a true copy while the version stays.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/base/buffer_routines.h"

namespace qdb {

class TBufferedFile;

class TBuffer {
 public:
  // The memory takes the owner's BufferSize.
  explicit TBuffer(TBufferedFile* owner);
  virtual ~TBuffer() = default;
  TBuffer(const TBuffer&) = delete;
  TBuffer& operator=(const TBuffer&) = delete;

  // Takes the other buffer's dirty flag, number and the bytes of the smaller size.
  virtual void Copy(const TBuffer& toCopy);
  // Copies Size bytes in and flags the buffer dirty.
  virtual void CopyBuffer(const void* bufferToCopy);
  // Copies Size bytes out.
  virtual void CopyToBuffer(void* bufferToCopyTo) const;
  // Zeroes the memory (sized to the owner's BufferSize) and clears the three flags.
  virtual void Initialize(uint8_t definitionPos);
  // Initialize for a buffer whose bytes a Read replaces at once (every kind's Read fills the
  // whole buffer): the memory is not zeroed first.
  void InitializeToBeRead(uint8_t definitionPos);
  // Takes BufferSize bytes from the block's slice of a read, unless the buffer is in use, dirty
  // or has its read flag (which is then cleared).
  virtual void Read(const uint8_t* readBuffer);
  // Puts BufferSize bytes into the block's slice of a write, zeroing the rest of the slice (the
  // transfer buffer is not cleared between writes: every kind fills its whole slice); clears the
  // write and dirty flags.
  virtual void Write(uint8_t* writeBuffer);
  // Compare the first Size bytes; a missing other buffer is different.
  virtual bool IsEqualTo(const TBuffer* toCompare) const;
  virtual bool IsEqualToBuffer(const void* bufferToCompare) const;

  void IncUseCount() { ++FUseCount; }
  // A buffer given back more often than it was got is a fault of the engine, not of the data:
  // it stops the process rather than let a held block be reused.
  void DecUseCount();

  TBufferedFile* BufferedFile() const { return FBufferedFile; }
  uint8_t* Buffer() { return FBuffer.data(); }
  const uint8_t* Buffer() const { return FBuffer.data(); }
  bool IsDirty() const { return FIsDirty; }
  // Every change of the contents ends by flagging the buffer dirty: a new version.
  void SetIsDirty(bool value) {
    FIsDirty = value;
    if (value) NewVersion();
  }
  uint64_t Version() const { return FVersion; }
  bool WriteFlag() const { return FWriteFlag; }
  void SetWriteFlag(bool value) { FWriteFlag = value; }
  bool ReadFlag() const { return FReadFlag; }
  void SetReadFlag(bool value) { FReadFlag = value; }
  uint16_t UseCount() const { return FUseCount; }
  TBuffer* NextBuffer() const { return FNextBuffer; }
  TBuffer* PrevBuffer() const { return FPrevBuffer; }
  int32_t Number() const { return FNumber; }
  void SetNumber(int32_t value) {
    FNumber = value;
    ForgetStoredImage();
    NewVersion();
  }
  int32_t Size() const { return FSize; }
  // A hint for a walk that will read Size and Buffer soon where the buffer lies: the line (or
  // two) they lie on is brought into the processor's cache; nothing is read or changed.
  void PrefetchHeader() const {
    __builtin_prefetch(&FWalkRun);
    __builtin_prefetch(&FBuffer);
  }
  // The same for a read through the cache, which also moves the buffer in the chain: every line
  // of the buffer's own fields.
  void PrefetchForRead() const {
    __builtin_prefetch(this);
    __builtin_prefetch(reinterpret_cast<const uint8_t*>(this) + sizeof(TBuffer) - 1);
  }
  // The memory grows to at least the new size, the new part zeroed; it never shrinks, except that
  // a size of 0 or less frees it.
  void SetSize(int32_t value);

  // The block's bytes as its file holds them, kept by the file (TBufferedFile) as it read or wrote
  // them, whatever the buffer's contents have become since; null when none are kept. They go
  // when the buffer takes another block.
  const uint8_t* StoredImage() const {
    return FStored != nullptr && FStored->Kept ? FStored->Bytes.data() : nullptr;
  }
  void KeepStoredImage(const uint8_t* bytes, int32_t size);
  void ForgetStoredImage() {
    if (FStored != nullptr) FStored->Kept = false;
  }

 protected:
  // For a kind whose buffers start empty (InitializeEmpty): room for a block is taken and no byte
  // of it written, the size is 0, so that a page made for a block read at once or for new keys
  // zero-fills only the slots it uses.
  struct TRoomOnly {};
  TBuffer(TBufferedFile* owner, TRoomOnly);
  void NewVersion();
  // The take-or-skip rule of Read: false (clearing a read flag) when the block's bytes from disk
  // must not replace the buffer's.
  bool AcceptRead();
  // Initialize for a kind whose buffers start empty: the three flags cleared and size 0, the
  // memory's capacity kept, so that growing again zero-fills as a fresh allocation would without
  // allocating (nor filling memory the buffer will not use).
  void InitializeEmpty();
  // SetSize for a kind that writes every byte of the new size at once (a page unpacking the
  // slots it read): growth is not zero-filled first.
  void SetSizeToBeFilled(int32_t value);

 private:
  friend class TBufferedFile;  // keeps the most-recently-used chain

  // What a walk reads of a buffer it finds in the cache (the walk flag, the size and where the
  // bytes are) first and side by side: they share one line of the processor's cache unless the
  // buffer starts in the last 16 bytes of one (PrefetchHeader).
  bool FIsDirty = false;
  bool FWriteFlag = false;
  bool FReadFlag = false;
  bool FClearOnInitialize = true;
  // Loaded by the read-ahead of a walk through a table larger than its cache and not reached by
  // that walk since (kept by the file).
  bool FWalkRun = false;
  uint16_t FUseCount = 0;
  int32_t FSize = 0;
  int32_t FNumber = 0;
  TUnfilledBuffer FBuffer;
  uint64_t FVersion = 0;
  TBufferedFile* FBufferedFile;
  // Made at the first image kept, its memory kept for the buffer's later blocks.
  struct TStoredImage {
    bool Kept = false;
    std::vector<uint8_t> Bytes;
  };
  std::unique_ptr<TStoredImage> FStored;
  TBuffer* FNextBuffer = nullptr;
  TBuffer* FPrevBuffer = nullptr;
};

}  // namespace qdb
