#include "engine/storage/engine_compression.h"

#include <exception>

#include "engine/base/engine_error.h"
#include "engine/base/zlib_compression.h"

namespace qdb {

std::vector<uint8_t> Compress(const void* inBuffer, int32_t inBytes, uint8_t level) {
  std::vector<uint8_t> out;
  try {
    if (inBytes < 0) throw Exception("Negative size");
    out = ZlibCompress(inBuffer, static_cast<size_t>(inBytes), level);
  } catch (const std::exception&) {
    RaiseError(15001);
  }
  return out;
}

std::vector<uint8_t> Decompress(const void* inBuffer, int32_t inBytes) {
  std::vector<uint8_t> out;
  try {
    if (inBytes < 0) throw Exception("Negative size");
    out = ZlibDecompress(inBuffer, static_cast<size_t>(inBytes));
  } catch (const std::exception&) {
    RaiseError(15002);
  }
  return out;
}

}  // namespace qdb
