#include "engine/storage/journal_format.h"

#include <array>

namespace qdb {

namespace {

constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

}  // namespace

std::string JournalFileName(const std::string& LockFileName) {
  const size_t dot = LockFileName.rfind('.');
  const std::string base =
      dot == std::string::npos || dot == 0 ? LockFileName : LockFileName.substr(0, dot);
  return "." + base + "-rollback.jnl";
}

uint32_t JournalCrc(uint32_t Crc, const void* Data, size_t Size) {
  const auto* bytes = static_cast<const uint8_t*>(Data);
  uint32_t c = ~Crc;
  for (size_t i = 0; i < Size; ++i) c = kCrcTable[(c ^ bytes[i]) & 0xFF] ^ (c >> 8);
  return ~c;
}

}  // namespace qdb
