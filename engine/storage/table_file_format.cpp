#include "engine/storage/table_file_format.h"

#include "engine/storage/data_engine.h"

namespace qdb {

const TMD5Digest& DefaultSignatureDigest() {
  static const TMD5Digest digest = MD5String("NASIRY_QHH");
  return digest;
}

void CheckTableFileFormat(uint8_t versionNum, const TMD5Digest& fileSignature,
                          const TErrorNames& names) {
  if (versionNum != kTableFileVersion) {
    RaiseError(TDataEngine::ValidVersion(versionNum) ? 12035 : 12036, names);
  }
  if (fileSignature != GetDataEngine().SignatureDigest() &&
      fileSignature != DefaultSignatureDigest()) {
    RaiseError(12036, names);
  }
}

}  // namespace qdb
