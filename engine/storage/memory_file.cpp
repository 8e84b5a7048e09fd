/*
 * Keeps an in-memory file's bytes in chunks, while the base class keeps the handles, their
 * positions and the file's size. Read and Write note the handle's position, let the base class
 * settle the count, then copy that many bytes out of or into the chunks. They hold the file
 * section throughout, so that size and chunks change together.
 */
#include "engine/storage/memory_file.h"

#include <algorithm>
#include <cstring>

#include "engine/base/buffer_routines.h"

namespace qdb {

using SectionGuard = std::lock_guard<TCriticalSection>;

void TMemoryFile::ResizeFileBuffer(int64_t newSize) {
  if (newSize <= 0) {
    FFileBuffers.clear();
    return;
  }
  // 65,536 bytes need one chunk and 65,537 need two; a smaller size than before adds none and
  // frees none.
  const int64_t chunks = RoundUpToMultiple(newSize, kChunkSize) / kChunkSize;
  while (static_cast<int64_t>(FFileBuffers.size()) < chunks) {
    FFileBuffers.push_back(std::make_unique<uint8_t[]>(kChunkSize));  // value-initialised: zeros
  }
}

void TMemoryFile::CopyOut(int64_t position, uint8_t* buffer, int64_t count) const {
  while (count > 0) {
    const int64_t offset = position % kChunkSize;
    // A piece ends at the chunk's edge: 10 bytes at position 65,530 go as 6 from chunk 0 and 4
    // from chunk 1.
    const int64_t piece = std::min(count, kChunkSize - offset);
    std::memcpy(buffer, FFileBuffers[position / kChunkSize].get() + offset, piece);
    buffer += piece;
    position += piece;
    count -= piece;
  }
}

void TMemoryFile::CopyIn(int64_t position, const uint8_t* buffer, int64_t count) {
  while (count > 0) {
    const int64_t offset = position % kChunkSize;
    const int64_t piece = std::min(count, kChunkSize - offset);
    std::memcpy(FFileBuffers[position / kChunkSize].get() + offset, buffer, piece);
    buffer += piece;
    position += piece;
    count -= piece;
  }
}

void TMemoryFile::Zero(int64_t position, int64_t count) {
  // Clipped to the chunks there are; a position past them gives a negative count and nothing is
  // cleared.
  count = std::min(count, FileBufferSize() - position);
  while (count > 0) {
    const int64_t offset = position % kChunkSize;
    const int64_t piece = std::min(count, kChunkSize - offset);
    std::memset(FFileBuffers[position / kChunkSize].get() + offset, 0, piece);
    position += piece;
    count -= piece;
  }
}

int32_t TMemoryFile::CreateNew() {
  SectionGuard guard(FFileSection);
  ResizeFileBuffer(0);
  return TBaseFile::CreateNew();
}

int32_t TMemoryFile::Read(int32_t fileHandle, void* buffer, int32_t numBytes) {
  SectionGuard guard(FFileSection);
  THandleEntry* entry = FindHandle(fileHandle);
  if (entry == nullptr) return 0;
  const int64_t from = entry->Position;
  const int32_t count = TBaseFile::Read(fileHandle, buffer, numBytes);
  if (count > 0) CopyOut(from, static_cast<uint8_t*>(buffer), count);
  return count;
}

int32_t TMemoryFile::Write(int32_t fileHandle, const void* buffer, int32_t numBytes) {
  SectionGuard guard(FFileSection);
  THandleEntry* entry = FindHandle(fileHandle);
  if (entry == nullptr) return 0;
  const int64_t from = entry->Position;
  const int64_t oldSize = FFileSize;
  if (numBytes == 0) {
    TBaseFile::Write(fileHandle, buffer, 0);
    // The chunks outlive the cut, so the bytes cut off are cleared now, or a later growth would
    // show them again.
    if (FFileSize < oldSize) Zero(FFileSize, oldSize - FFileSize);
    // Adds chunks when the file grew; skipped at size 0, which would free them all.
    if (FFileSize > 0) ResizeFileBuffer(FFileSize);
    return 0;
  }
  if (numBytes < 0 || from < 0) return 0;
  // Room is made before the base class takes the write, so that CopyIn finds every chunk it copies
  // into.
  ResizeFileBuffer(std::max(FFileSize, from + numBytes));
  const int32_t count = TBaseFile::Write(fileHandle, buffer, numBytes);
  if (count > 0) CopyIn(from, static_cast<const uint8_t*>(buffer), count);
  return count;
}

}  // namespace qdb
