#include "engine/base/zlib_compression.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

#include "platform/rtl/exceptions.h"

namespace qdb {

namespace {

// zlib counts in uInt; buffers beyond that are refused rather than cut.
uInt CheckedSize(size_t bytes) {
  if (bytes > std::numeric_limits<uInt>::max()) throw Exception("Buffer too large to compress");
  return static_cast<uInt>(bytes);
}

}  // namespace

std::vector<uint8_t> ZlibCompress(const void* inBuffer, size_t inBytes, int level) {
  uLong bound = compressBound(CheckedSize(inBytes));
  std::vector<uint8_t> out(bound);
  const int rc = compress2(out.data(), &bound, static_cast<const Bytef*>(inBuffer),
                           static_cast<uLong>(inBytes), level);
  if (rc != Z_OK) throw Exception(FormatText("zlib compress failed (%d)", rc));
  out.resize(bound);
  return out;
}

std::vector<uint8_t> ZlibDecompress(const void* inBuffer, size_t inBytes, size_t maxOutBytes) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) throw Exception("zlib inflateInit failed");
  // Ends the stream on every way out, a refused size or a failed allocation among them.
  struct TInflateEnd {
    z_stream& Stream;
    ~TInflateEnd() { inflateEnd(&Stream); }
  } ending{stream};
  stream.next_in = const_cast<Bytef*>(static_cast<const Bytef*>(inBuffer));
  stream.avail_in = CheckedSize(inBytes);
  // One byte beyond the limit shows that the stream is longer than allowed.
  const size_t room = maxOutBytes == SIZE_MAX ? SIZE_MAX : maxOutBytes + 1;
  std::vector<uint8_t> out(std::min(std::max<size_t>(inBytes * 4, 1024), room));
  int rc = Z_OK;
  while (true) {
    if (stream.total_out == out.size()) {
      if (out.size() >= room) throw Exception("zlib stream inflates beyond its limit");
      out.resize(std::min(out.size() * 2, room));
    }
    stream.next_out = out.data() + stream.total_out;
    stream.avail_out = CheckedSize(out.size() - stream.total_out);
    rc = inflate(&stream, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) break;
    // Z_BUF_ERROR with input left means only that the output was full.
    if (rc != Z_OK && !(rc == Z_BUF_ERROR && stream.avail_out == 0)) break;
    if (rc == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) {
      rc = Z_DATA_ERROR;  // the input ended inside the stream
      break;
    }
  }
  const bool whole = rc == Z_STREAM_END && stream.avail_in == 0;
  out.resize(stream.total_out);
  if (!whole) throw Exception(FormatText("zlib inflate failed (%d)", rc));
  if (out.size() > maxOutBytes) throw Exception("zlib stream inflates beyond its limit");
  return out;
}

}  // namespace qdb
