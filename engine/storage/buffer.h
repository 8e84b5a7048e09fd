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
//
// The bytes: a buffer made by MakeWithRoom holds room for its file's BufferSize in its own
// allocation, right after its fields, so that a walk reading the fields mostly finds the record's
// first bytes on the same line of the processor's cache (SizeWithRoom); grown past that room (a
// cursor's record longer than the stored one), or made without it (an index page, whose slots
// outgrow the stored page), its bytes are taken from the heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace qdb {

class TBufferedFile;

class TBuffer {
 public:
  // Room for a buffer's bytes in its own allocation; made only by MakeWithRoom.
  class TRoom {
    friend class TBuffer;
    TRoom(uint8_t* bytes, int32_t size) : Bytes(bytes), Size(size) {}
    uint8_t* Bytes;
    int32_t Size;
  };

  // The memory takes the owner's BufferSize.
  explicit TBuffer(TBufferedFile* owner);
  // The same in the room given.
  TBuffer(TBufferedFile* owner, TRoom room);
  virtual ~TBuffer() = default;
  TBuffer(const TBuffer&) = delete;
  TBuffer& operator=(const TBuffer&) = delete;

  // A buffer made with room is freed whole, whatever the size its kind declares.
  static void* operator new(std::size_t size) { return ::operator new(size); }
  static void operator delete(void* memory) noexcept { ::operator delete(memory); }
  // A buffer of kind T (constructed from the owner and a TRoom) with room for the owner's
  // BufferSize bytes in the same allocation.
  template <typename T, typename Owner>
  static std::unique_ptr<T> MakeWithRoom(Owner* owner);
  // The size asked of the heap for a buffer of `fields` bytes with `room` bytes of room. The heap
  // gives 16-byte aligned memory in steps of 16 bytes, a word of its own before each: buffers made
  // one after another lie one after another, and a step of whole lines of the processor's cache
  // would put all of them at one place on a line, for a walk the one place in four where the
  // fields it reads and the bytes' first line lie on two lines (for all of them at once). A size
  // whose step is not whole lines spreads them over the four places.
  static std::size_t SizeWithRoom(std::size_t fields, int32_t room);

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
  uint8_t* Buffer() { return FData; }
  const uint8_t* Buffer() const { return FData; }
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
  // A hint for a walk that will read Size and Buffer soon where the buffer lies: the line they
  // lie on (with the first bytes of a buffer made with room) is brought into the processor's
  // cache; nothing is read or changed.
  void PrefetchHeader() const {
    __builtin_prefetch(&FWalkRun);
    __builtin_prefetch(reinterpret_cast<const uint8_t*>(&FData) + sizeof(FData) - 1);
  }
  // The same for a read through the cache, which also moves the buffer in the chain: every line
  // of the buffer's own fields.
  void PrefetchForRead() const {
    __builtin_prefetch(this);
    __builtin_prefetch(reinterpret_cast<const uint8_t*>(this) + sizeof(TBuffer) - 1);
  }
  // The memory grows to at least the new size, the new part zeroed; it never shrinks, except that
  // a size of 0 or less frees it (a buffer's own room is kept for it).
  void SetSize(int32_t value);
  // Whether the bytes lie in the buffer's own allocation.
  bool BytesInOwnRoom() const { return FData != nullptr && FOwned == nullptr; }
  // The memory the buffer's bytes take (what there is room for, an index page's unpacked slots
  // included) with its kept image, besides the buffer's own fields.
  int64_t HeldBytes() const {
    return int64_t{FCapacity} + (FStored != nullptr ? int64_t(FStored->Bytes.capacity()) : 0);
  }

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

  // The memory grows to at least `extent` bytes (the new part zeroed where asked), moving to the
  // heap when the room it has is too small.
  void GrowMemory(int32_t extent, bool zeroFill);
  void ReserveMemory(int32_t capacity);
  void FreeMemory();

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
  // The bytes' heap memory, null while they lie in the buffer's own room (or nowhere).
  std::unique_ptr<uint8_t[]> FOwned;
  int32_t FNumber = 0;
  // The bytes made (zeroed or written) at FData, and the most there is room for.
  int32_t FExtent = 0;
  int32_t FCapacity = 0;
  uint16_t FUseCount = 0;
  bool FIsDirty = false;
  bool FWriteFlag = false;
  bool FReadFlag = false;
  bool FClearOnInitialize = true;
  // What a walk reads of a buffer it finds in the cache (the walk flag, the size and where the
  // bytes are) last and side by side, for a buffer made with room mostly on the line where its
  // bytes begin (PrefetchHeader).
  //
  // The walk flag: loaded by the read-ahead of a walk through a table larger than its cache and
  // not reached by that walk since (kept by the file).
  bool FWalkRun = false;
  int32_t FSize = 0;
  uint8_t* FData = nullptr;
};

template <typename T, typename Owner>
std::unique_ptr<T> TBuffer::MakeWithRoom(Owner* owner) {
  const int32_t room = owner != nullptr && owner->BufferSize() > 0 ? owner->BufferSize() : 0;
  void* memory = T::operator new(SizeWithRoom(sizeof(T), room));
  try {
    return std::unique_ptr<T>(
        ::new (memory) T(owner, TRoom(static_cast<uint8_t*>(memory) + sizeof(T), room)));
  } catch (...) {
    T::operator delete(memory);
    throw;
  }
}

}  // namespace qdb
