/*
 * Compresses and expands buffers by one pattern: check the size, run the hook or zlib, and turn
 * any exception into a single engine error. The hook is looked up on the global engine at each
 * call. Data written under one hook therefore needs its matching counterpart when read.
 */
#include "engine/storage/engine_compression.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/base/zlib_compression.h"
#include "engine/storage/data_engine.h"

namespace qdb {

namespace {

// Takes over a hook's output buffer.
std::vector<uint8_t> TakeHookOutput(void* outBuffer, int32_t outBytes) {
  // Ownership is taken before the checks, so the buffer is freed even when they throw.
  std::unique_ptr<void, decltype(&std::free)> owned(outBuffer, &std::free);
  if (outBytes < 0 || (outBytes > 0 && outBuffer == nullptr)) {
    throw Exception("The compression hook gave no output");
  }
  const auto* bytes = static_cast<const uint8_t*>(outBuffer);
  return std::vector<uint8_t>(bytes, bytes + outBytes);
}

}  // namespace

std::vector<uint8_t> Compress(const void* inBuffer, int32_t inBytes, uint8_t level) {
  std::vector<uint8_t> out;
  try {
    // Thrown inside the try, so it surfaces as QDB_COMPRESS; it also keeps -1 from becoming a huge
    // size_t below.
    if (inBytes < 0) throw Exception("Negative size");
    const auto& hook = GetDataEngine().Hooks().Compress;
    if (hook) {
      void* outBuffer = nullptr;
      int32_t outBytes = 0;
      hook(inBuffer, inBytes, level, outBuffer, outBytes);
      out = TakeHookOutput(outBuffer, outBytes);
    } else {
      out = ZlibCompress(inBuffer, static_cast<size_t>(inBytes), level);
    }
  } catch (...) {
    RaiseError(QDB_COMPRESS);
  }
  return out;
}

std::vector<uint8_t> Decompress(const void* inBuffer, int32_t inBytes, int64_t maxOutBytes) {
  std::vector<uint8_t> out;
  try {
    if (inBytes < 0) throw Exception("Negative size");
    const auto& hook = GetDataEngine().Hooks().Decompress;
    if (hook) {
      void* outBuffer = nullptr;
      int32_t outBytes = 0;
      hook(inBuffer, inBytes, outBuffer, outBytes);
      out = TakeHookOutput(outBuffer, outBytes);
    } else {
      out = ZlibDecompress(inBuffer, static_cast<size_t>(inBytes),
                           static_cast<size_t>(std::max<int64_t>(maxOutBytes, 0)));
    }
    // With a limit of 10, 10 bytes pass and 11 fail. A negative limit fails even for empty output,
    // since 0 > -1.
    if (static_cast<int64_t>(out.size()) > maxOutBytes) throw Exception("Output too long");
  } catch (...) {
    RaiseError(QDB_UNCOMPRESS);
  }
  return out;
}

}  // namespace qdb
