// Reads one member of a zip archive (an xlsx file is one) for the tests: the central directory
// gives the member's place and sizes, zlib inflates it. Stored and deflated members only;
// anything else, or a damaged archive, gives an empty optional.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

inline std::optional<std::string> ReadZipMember(const std::string& archive,
                                                const std::string& member) {
  std::ifstream in(archive, std::ios::binary);
  const std::vector<uint8_t> zip((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
  auto u16 = [&](size_t at) -> uint32_t {
    return at + 2 <= zip.size() ? zip[at] | zip[at + 1] << 8 : 0;
  };
  auto u32 = [&](size_t at) -> uint32_t {
    return at + 4 <= zip.size() ? u16(at) | u16(at + 2) << 16 : 0;
  };
  // The end-of-central-directory record: the last signature 06054b50 in the file.
  if (zip.size() < 22) return std::nullopt;
  size_t end = zip.size() - 22;
  while (end > 0 && u32(end) != 0x06054b50) --end;
  if (u32(end) != 0x06054b50) return std::nullopt;
  size_t entry = u32(end + 16);
  for (uint32_t i = 0; i < u16(end + 10); ++i) {
    if (u32(entry) != 0x02014b50) return std::nullopt;
    const uint32_t method = u16(entry + 10), packed = u32(entry + 20), size = u32(entry + 24);
    const uint32_t name_length = u16(entry + 28), extra = u16(entry + 30), comment = u16(entry + 32);
    const size_t local = u32(entry + 42);
    if (entry + 46 + name_length > zip.size()) return std::nullopt;
    const std::string name(zip.begin() + entry + 46, zip.begin() + entry + 46 + name_length);
    entry += 46 + name_length + extra + comment;
    if (name != member) continue;
    const size_t data = local + 30 + u16(local + 26) + u16(local + 28);
    if (data + packed > zip.size()) return std::nullopt;
    if (method == 0) return std::string(zip.begin() + data, zip.begin() + data + packed);
    if (method != 8) return std::nullopt;
    std::string out(size, '\0');
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return std::nullopt;
    stream.next_in = const_cast<Bytef*>(zip.data() + data);
    stream.avail_in = packed;
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = size;
    const int status = inflate(&stream, Z_FINISH);
    inflateEnd(&stream);
    if (status != Z_STREAM_END) return std::nullopt;
    return out;
  }
  return std::nullopt;
}
