/*
 * Passes each transfer to one positioned call of the engine file once the position is known not to
 * be negative. ReadAtHeld first copies what an earlier read brought and fetches only the rest.
 * Cutting the file is a write of no bytes, so it takes the same check.
 */
#include "engine/storage/positioned_io.h"

#include <algorithm>
#include <cstring>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"

namespace qdb {

namespace {

// A transfer happens at its position or not at all: a position before the file's start raises.
void CheckPosition(const TEngineFile& file, int64_t position, uint16_t errorCode) {
  if (position >= 0) return;
  TErrorNames names;
  names.TableName = file.ProperFileName();
  RaiseError(errorCode, names);
}

}  // namespace

void ReadAt(TEngineFile& file, int64_t position, void* buffer, int32_t size) {
  CheckPosition(file, position, QDB_READERR);
  file.ReadAtPosition(position, buffer, size);
}

void ReadAtHeld(TEngineFile& file, int64_t position, uint8_t* buffer, int32_t size,
                std::span<const uint8_t> held, int64_t heldFrom) {
  // Only a request that starts inside the held bytes uses them. With held covering 100 to 149, 30
  // bytes at 140 copy 10 and read 20 from 150; a request at 90 is read whole from the file.
  int64_t taken = 0;
  const int64_t heldEnd = heldFrom + static_cast<int64_t>(held.size());
  if (position >= heldFrom && position < heldEnd) {
    taken = std::min<int64_t>(size, heldEnd - position);
    std::memcpy(buffer, held.data() + (position - heldFrom), static_cast<size_t>(taken));
  }
  if (taken < size)
    ReadAt(file, position + taken, buffer + taken, size - static_cast<int32_t>(taken));
}

void WriteAt(TEngineFile& file, int64_t position, const void* buffer, int32_t size) {
  CheckPosition(file, position, QDB_WRITEERR);
  file.WriteAtPosition(position, buffer, size);
}

void CutAt(TEngineFile& file, int64_t position) {
  WriteAt(file, position, nullptr, 0);
}

int64_t SizeOf(TEngineFile& file) {
  TEngineFileLock hold(file);
  return file.GetSize();
}

}  // namespace qdb
