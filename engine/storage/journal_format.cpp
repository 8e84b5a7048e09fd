#include "engine/storage/journal_format.h"

#include <zlib.h>

#include "engine/storage/crc32_folding.h"

namespace qdb {

std::string JournalFileName(const std::string& LockFileName) {
  const size_t dot = LockFileName.rfind('.');
  const std::string base =
      dot == std::string::npos || dot == 0 ? LockFileName : LockFileName.substr(0, dot);
  return "." + base + "-rollback.jnl";
}

uint32_t JournalCrc(uint32_t Crc, const void* Data, size_t Size) {
  const auto* bytes = static_cast<const uint8_t*>(Data);
  // The before-images of a commit are checksummed whole: their runs of 16 bytes by carry-less
  // multiplication where the processor can, the rest with zlib's, which is the same CRC-32.
  if (Size >= 64 && CrcFoldingAvailable()) {
    const size_t folded = Size & ~size_t{15};
    Crc = ~FoldCrc32(~Crc, bytes, folded);
    bytes += folded;
    Size -= folded;
  }
  return static_cast<uint32_t>(crc32_z(Crc, bytes, static_cast<z_size_t>(Size)));
}

}  // namespace qdb
