#include "engine/storage/buffer.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/storage/buffered_file.h"

namespace qdb {

namespace {

// Versions are handed to each thread in blocks: a buffer's change takes the next number of its
// thread's block without a locked instruction, which at a cache miss would wait for the stores to
// the victim's cold lines. Numbers stay unique in the process (each block is taken once), though
// not increasing across threads; nothing compares them but for equality.
constexpr uint64_t kVersionBlock = 4096;
std::atomic<uint64_t> gBufferVersions{0};
thread_local uint64_t tNextVersion = 0;
thread_local uint64_t tVersionsEnd = 0;

}  // namespace

TBuffer::TBuffer(TBufferedFile* owner) : FBufferedFile(owner) {
  SetSize(owner != nullptr ? owner->BufferSize() : 0);
  NewVersion();
}

TBuffer::TBuffer(TBufferedFile* owner, TRoom room)
    : FBufferedFile(owner), FCapacity(room.Size), FData(room.Size > 0 ? room.Bytes : nullptr) {
  SetSize(owner != nullptr ? owner->BufferSize() : 0);
  NewVersion();
}

TBuffer::TBuffer(TBufferedFile* owner, TRoomOnly) : FBufferedFile(owner) {
  const int32_t room = owner != nullptr ? owner->BufferSize() : 0;
  if (room > 0) ReserveMemory(room);
  NewVersion();
}

std::size_t TBuffer::SizeWithRoom(std::size_t fields, int32_t room) {
  constexpr std::size_t kLine = 64;
  constexpr std::size_t kStep = 16;
  const std::size_t size = fields + static_cast<std::size_t>(room);
  // The step the heap takes for it: the size and its word, rounded up to 16 bytes.
  const std::size_t step = (size + sizeof(std::size_t) + kStep - 1) / kStep * kStep;
  return step % kLine == 0 ? size + kStep : size;
}

void TBuffer::NewVersion() {
  if (tNextVersion == tVersionsEnd) {
    tNextVersion = gBufferVersions.fetch_add(kVersionBlock, std::memory_order_relaxed);
    tVersionsEnd = tNextVersion + kVersionBlock;
  }
  FVersion = ++tNextVersion;
}

void TBuffer::DecUseCount() {
  if (FUseCount == 0) {
    std::fprintf(stderr, "block %d given back more often than it was got\n", FNumber);
    std::abort();
  }
  --FUseCount;
}

void TBuffer::ReserveMemory(int32_t capacity) {
  if (capacity <= FCapacity) return;
  // Left unwritten: only the FExtent bytes made so far are ever read.
  std::unique_ptr<uint8_t[]> memory(new uint8_t[static_cast<size_t>(capacity)]);
  if (FExtent > 0) std::memcpy(memory.get(), FData, static_cast<size_t>(FExtent));
  FOwned = std::move(memory);
  FData = FOwned.get();
  FCapacity = capacity;
}

void TBuffer::GrowMemory(int32_t extent, bool zeroFill) {
  if (extent <= FExtent) return;
  // Growth at least doubles, as a vector's does, for a page sized slot by slot.
  if (extent > FCapacity) ReserveMemory(std::max(extent, 2 * FExtent));
  if (zeroFill) std::memset(FData + FExtent, 0, static_cast<size_t>(extent - FExtent));
  FExtent = extent;
}

void TBuffer::FreeMemory() {
  if (FOwned != nullptr) {
    FOwned.reset();
    FData = nullptr;
    FCapacity = 0;
  }
  FExtent = 0;
}

void TBuffer::SetSize(int32_t value) {
  if (value <= 0) {
    FreeMemory();
    FSize = 0;
    return;
  }
  GrowMemory(value, true);
  FSize = value;
}

void TBuffer::SetSizeToBeFilled(int32_t value) {
  if (value <= 0) {
    SetSize(value);
    return;
  }
  GrowMemory(value, false);
  FSize = value;
}

void TBuffer::KeepStoredImage(const uint8_t* bytes, int32_t size) {
  if (FStored == nullptr) FStored = std::make_unique<TStoredImage>();
  FStored->Bytes.assign(bytes, bytes + size);
  FStored->Kept = true;
}

void TBuffer::Copy(const TBuffer& toCopy) {
  NewVersion();
  FIsDirty = toCopy.FIsDirty;
  if (FNumber != toCopy.FNumber) ForgetStoredImage();
  FNumber = toCopy.FNumber;
  const int32_t count = std::min(FSize, toCopy.FSize);
  if (count > 0) std::memcpy(FData, toCopy.FData, count);
}

void TBuffer::CopyBuffer(const void* bufferToCopy) {
  if (FSize > 0) std::memcpy(FData, bufferToCopy, FSize);
  SetIsDirty(true);
}

void TBuffer::CopyToBuffer(void* bufferToCopyTo) const {
  if (FSize > 0) std::memcpy(bufferToCopyTo, FData, FSize);
}

void TBuffer::Initialize(uint8_t) {
  if (FBufferedFile != nullptr) SetSize(FBufferedFile->BufferSize());
  if (FClearOnInitialize && FExtent > 0) std::memset(FData, 0, static_cast<size_t>(FExtent));
  NewVersion();
  FIsDirty = false;
  FWriteFlag = false;
  FReadFlag = false;
}

void TBuffer::InitializeToBeRead(uint8_t definitionPos) {
  FClearOnInitialize = false;
  Initialize(definitionPos);
  FClearOnInitialize = true;
}

void TBuffer::InitializeEmpty() {
  NewVersion();
  FExtent = 0;
  FSize = 0;
  FIsDirty = false;
  FWriteFlag = false;
  FReadFlag = false;
}

bool TBuffer::AcceptRead() {
  if (FUseCount > 0 || FIsDirty) return false;
  if (FReadFlag) {
    FReadFlag = false;
    return false;
  }
  NewVersion();
  return true;
}

void TBuffer::Read(const uint8_t* readBuffer) {
  if (!AcceptRead()) return;
  const int32_t count = std::min(FSize, FBufferedFile->BufferSize());
  if (count > 0) std::memcpy(FData, readBuffer, count);
  FIsDirty = false;
}

void TBuffer::Write(uint8_t* writeBuffer) {
  const int32_t count = std::max(0, std::min(FSize, FBufferedFile->BufferSize()));
  if (count > 0) std::memcpy(writeBuffer, FData, count);
  const int32_t blockSize = FBufferedFile->IOBlockSize();
  if (blockSize > count) {
    std::memset(writeBuffer + count, 0, static_cast<size_t>(blockSize - count));
  }
  FWriteFlag = false;
  FIsDirty = false;
}

bool TBuffer::IsEqualTo(const TBuffer* toCompare) const {
  if (toCompare == nullptr) return false;
  if (toCompare->FSize < FSize) return false;
  return FSize == 0 || std::memcmp(FData, toCompare->FData, FSize) == 0;
}

bool TBuffer::IsEqualToBuffer(const void* bufferToCompare) const {
  if (bufferToCompare == nullptr) return false;
  return FSize == 0 || std::memcmp(FData, bufferToCompare, FSize) == 0;
}

}  // namespace qdb
