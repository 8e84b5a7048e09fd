// What the three files of a table (data, index, BLOB) have in common.
//
// Each file starts with a 512-byte header whose first 25 bytes are laid out alike:
//
//   offset  width  field
//   0       int32  UpdateStamp    incremented on every header write
//   4       4      reserved, zero
//   8       uint8  VersionNum     the format number: 0 "1.00" .. 5 "3.00", 6 "4.00"
//   9       16     FileSignature  MD5 digest of the engine's signature text
//
// The engine writes format 6 and opens only format 6. Block, page and record numbers start at 1;
// 0 means none.
#pragma once

#include <cstdint>

#include "engine/base/engine_error.h"
#include "engine/base/md5.h"

namespace qdb {

constexpr uint8_t kTableFileVersion = 6;
constexpr int32_t kTableFileHeaderSize = 512;

constexpr size_t kHeaderUpdateStampOffset = 0;
constexpr size_t kHeaderVersionNumOffset = 8;
constexpr size_t kHeaderFileSignatureOffset = 9;

// The digest of the default signature text "NASIRY_QHH", which every engine accepts besides its
// own.
const TMD5Digest& DefaultSignatureDigest();

// Whether a header is of this format: this format number and the engine's or the default signature.
bool TableFileFormatMatches(uint8_t versionNum, const TMD5Digest& fileSignature,
                            const TMD5Digest& engineSignature);

// Refuses a header that is not of this format: an older format number (0-5) raises 12035, any
// other number, or a signature that is neither the engine's digest (engineSignature) nor the
// default one, raises 12036; both with the names given.
void CheckTableFileFormat(uint8_t versionNum, const TMD5Digest& fileSignature,
                          const TMD5Digest& engineSignature, const TErrorNames& names);

}  // namespace qdb
