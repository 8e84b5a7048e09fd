// CRC-32 (zlib's, the reflected 0xEDB88320 polynomial) of long runs by carry-less multiplication:
// sixty-four bytes folded a step, about five times as fast as zlib's tables on a commit's
// before-images. Only where the processor has the instructions (x86-64 with PCLMULQDQ and
// SSE4.1); the caller asks first.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qdb {

// Whether FoldCrc32 may be called on this processor.
bool CrcFoldingAvailable();

// The CRC register (zlib's value inverted) after Size bytes, from Register; Size is at least 64
// and a multiple of 16.
uint32_t FoldCrc32(uint32_t Register, const uint8_t* Data, size_t Size);

}  // namespace qdb
