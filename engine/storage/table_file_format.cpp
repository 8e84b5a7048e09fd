/*
 * Judges whether a table file header is of the format this engine opens, once as a yes or no and
 * once by raising an error. Both ways accept the caller's signature digest or the default one.
 */
#include "engine/storage/table_file_format.h"

#include "engine/base/error_codes.h"
#include "engine/storage/data_engine.h"

namespace qdb {

const TMD5Digest& DefaultSignatureDigest() {
  static const TMD5Digest digest = MD5String("NASIRY_QHH");
  return digest;
}

bool TableFileFormatMatches(uint8_t versionNum, const TMD5Digest& fileSignature,
                            const TMD5Digest& engineSignature) {
  return versionNum == kTableFileVersion &&
         (fileSignature == engineSignature || fileSignature == DefaultSignatureDigest());
}

void CheckTableFileFormat(uint8_t versionNum, const TMD5Digest& fileSignature,
                          const TMD5Digest& engineSignature, const TErrorNames& names) {
  // The version is tested before the signature, so an old file is reported as QDB_OLDVERSION even
  // when its signature does not match either.
  if (versionNum != kTableFileVersion) {
    RaiseError(TDataEngine::ValidVersion(versionNum) ? QDB_OLDVERSION : QDB_BADSIGNATURE, names);
  }
  if (fileSignature != engineSignature && fileSignature != DefaultSignatureDigest()) {
    RaiseError(QDB_BADSIGNATURE, names);
  }
}

}  // namespace qdb
