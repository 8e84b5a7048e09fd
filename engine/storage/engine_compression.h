// The engine's Compress and Decompress: through the host's hooks when set, else one zlib stream
// per buffer. Any failure inside, from a hook or from zlib, becomes engine error 15001
// ("Error compressing data") or 15002 ("Error uncompressing data"); the message of the original
// failure is not kept.
//
// A hook allocates its output with malloc; the engine copies it and releases it with free. A hook
// that answers a negative size, or no buffer for a non-empty output, has failed.
#pragma once

#include <cstdint>
#include <vector>

namespace qdb {

std::vector<uint8_t> Compress(const void* inBuffer, int32_t inBytes, uint8_t level);
// An output longer than maxOutBytes is a failure; the engine's own inflater stops there, a hook's
// output is checked when it returns.
std::vector<uint8_t> Decompress(const void* inBuffer, int32_t inBytes,
                                int64_t maxOutBytes = INT32_MAX);

}  // namespace qdb
