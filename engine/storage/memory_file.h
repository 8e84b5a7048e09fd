// A file of the in-memory database.
//
// The bytes live in chunks of 65,536 bytes, zero-filled when allocated: byte P lies at offset
// P mod 65,536 of chunk P div 65,536. The chunks only grow while the file lives (cutting the file
// keeps them) and are freed when the file is created afresh or sized to 0 through
// ResizeFileBuffer. The bytes of the chunks beyond the file's size are kept zero, so a file that
// grows again, by a write past its end or a zero-byte write, reads zeros in the gap as a disk file
// does. Byte-range locks are the base class's in-process list.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage/base_file.h"

namespace qdb {

class TMemoryFile : public TBaseFile {
 public:
  static constexpr int64_t kChunkSize = 65536;

  int32_t CreateNew() override;
  int32_t Read(int32_t fileHandle, void* buffer, int32_t numBytes) override;
  int32_t Write(int32_t fileHandle, const void* buffer, int32_t numBytes) override;

  // NewSize 0 frees every chunk; otherwise adds chunks until FileBufferSize reaches NewSize
  // rounded up to a whole chunk. Never shrinks otherwise.
  void ResizeFileBuffer(int64_t newSize);
  int64_t FileBufferSize() const { return static_cast<int64_t>(FFileBuffers.size()) * kChunkSize; }

 private:
  // Copies between the chunks and a buffer, chunk by chunk, from a file position.
  void CopyOut(int64_t position, uint8_t* buffer, int64_t count) const;
  void CopyIn(int64_t position, const uint8_t* buffer, int64_t count);
  void Zero(int64_t position, int64_t count);

  std::vector<std::unique_ptr<uint8_t[]>> FFileBuffers;
};

}  // namespace qdb
