/*
 * Compresses a repetitive text and checks that it comes back unchanged, then expects an exception
 * for shortened, extended, damaged and oversized input.
 */
#include "engine/base/zlib_compression.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/rtl/exceptions.h"

namespace qdb {
namespace {

TEST(ZlibCompression, RoundTripsAndRefusesWhatIsNotOneWholeStream) {
  std::string text;
  // The numbers repeat every 97 records, so the packed size must come out smaller.
  for (int i = 0; i < 5000; ++i) text += "record " + std::to_string(i % 97) + ";";
  const std::vector<uint8_t> packed = ZlibCompress(text.data(), text.size(), 6);
  ASSERT_LT(packed.size(), text.size());
  const std::vector<uint8_t> unpacked = ZlibDecompress(packed.data(), packed.size());
  EXPECT_EQ(std::string(unpacked.begin(), unpacked.end()), text);

  // A zlib stream ends in a four-byte Adler-32 checksum, so this cut leaves the compressed data
  // whole.
  std::vector<uint8_t> cut(packed.begin(), packed.end() - 4);
  EXPECT_THROW(ZlibDecompress(cut.data(), cut.size()), Exception);
  std::vector<uint8_t> trailing = packed;
  trailing.push_back(0);
  EXPECT_THROW(ZlibDecompress(trailing.data(), trailing.size()), Exception);
  std::vector<uint8_t> damaged = packed;
  damaged[packed.size() / 2] ^= 0xFF;
  EXPECT_THROW(ZlibDecompress(damaged.data(), damaged.size()), Exception);
  // zlib's levels stop at 9.
  EXPECT_THROW(ZlibCompress(text.data(), text.size(), 10), Exception);
}

// The size is refused before a byte is read; the sanitizer build shows that the stream is ended.
TEST(ZlibCompression, AnInputBeyondZlibsCountIsRefusedWithoutALeak) {
  const uint8_t byte = 0;
  // 2^33 exceeds zlib's 32-bit input count; narrowed to it, the size would become 0.
  EXPECT_THROW(ZlibDecompress(&byte, size_t{1} << 33), Exception);
}

}  // namespace
}  // namespace qdb
