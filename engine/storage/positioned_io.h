// Whole transfers at a position of an engine file, each one step under the file's section so that
// no other handle moves the position in between (a disk file uses one positioned call), and the
// counters of the table-file headers, which step without overflow whatever a damaged header holds.
#pragma once

#include <cstdint>
#include <span>

#include "engine/storage/engine_file.h"

namespace qdb {

// Reads `size` bytes at `position`; a short read raises 9217.
void ReadAt(TEngineFile& file, int64_t position, void* buffer, int32_t size);
// ReadAt of `size` bytes at `position`, taking those of them that `held` already holds: `held`
// is what a read starting at `heldFrom` brought; only the rest is read from the file.
void ReadAtHeld(TEngineFile& file, int64_t position, uint8_t* buffer, int32_t size,
                std::span<const uint8_t> held, int64_t heldFrom);
// Writes `size` bytes at `position`; a short write raises 9218.
void WriteAt(TEngineFile& file, int64_t position, const void* buffer, int32_t size);
// Sets the end of the file at `position`.
void CutAt(TEngineFile& file, int64_t position);
// The size of the file on disk or in memory.
int64_t SizeOf(TEngineFile& file);

// value + delta, wrapping around instead of overflowing.
inline int32_t WrappingAdd(int32_t value, int32_t delta) {
  return static_cast<int32_t>(static_cast<uint32_t>(value) + static_cast<uint32_t>(delta));
}

}  // namespace qdb
