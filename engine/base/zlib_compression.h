// The engine's own compression when no host hook replaces it: one complete zlib stream (RFC 1950)
// per buffer, as BLOB values, compressed copies, backups and client/server messages store it.
//
// Both functions raise Exception on any failure (a bad level, a damaged or incomplete stream, data
// after the stream's end); the engine turns that into its compression error codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qdb {

// The whole input as one zlib stream at zlib level Level (0 to 9).
std::vector<uint8_t> ZlibCompress(const void* inBuffer, size_t inBytes, int level);

// Inflates exactly one zlib stream that fills the whole input; the output grows as needed, and a
// stream that inflates beyond maxOutBytes is refused before more than that is allocated.
std::vector<uint8_t> ZlibDecompress(const void* inBuffer, size_t inBytes,
                                    size_t maxOutBytes = SIZE_MAX);

}  // namespace qdb
