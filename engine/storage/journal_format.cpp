#include "engine/storage/journal_format.h"

#include <zlib.h>

namespace qdb {

std::string JournalFileName(const std::string& LockFileName) {
  const size_t dot = LockFileName.rfind('.');
  const std::string base =
      dot == std::string::npos || dot == 0 ? LockFileName : LockFileName.substr(0, dot);
  return "." + base + "-rollback.jnl";
}

uint32_t JournalCrc(uint32_t Crc, const void* Data, size_t Size) {
  // zlib's CRC-32 is this one (same polynomial, same inversions), several bytes a step: the
  // before-images of a commit are checksummed whole, and a table at a time was a sixth of a loan.
  return static_cast<uint32_t>(
      crc32_z(Crc, static_cast<const Bytef*>(Data), static_cast<z_size_t>(Size)));
}

}  // namespace qdb
