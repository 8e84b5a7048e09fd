// What the data, index and BLOB files ask of the shared open table that owns them, beyond what the
// block cache asks (table_file_contracts.h): the table's cipher and the check of its password.
//
// The table holds the key of an encrypted table; the files call Encrypt and Decrypt for every
// record, page and block and for the definitions and the index and BLOB headers of a table whose
// data header says Encrypted. The data header itself is never enciphered.
#pragma once

#include <cstdint>

#include "engine/base/engine_error.h"
#include "engine/base/md5.h"
#include "engine/storage/table_file_contracts.h"

namespace qdb {

class TTableFormatOwner : public TTableFileOwner {
 public:
  // The engine's cipher with the table's key over the buffer in place, one chain per call.
  virtual void Encrypt(void* buffer, int32_t bufferSize) = 0;
  virtual void Decrypt(void* buffer, int32_t bufferSize) = 0;
  // Called while the data file of an encrypted table opens, with the header's Digest: finds the
  // session's password whose key turns the digest into that password's own digest (asking for a
  // password when none fits) and keeps it as the table's key; raises 10498 when none is found.
  virtual void VerifyDigest(const TMD5Digest& digest) = 0;
};

// The names a table file's errors carry.
inline TErrorNames TableErrorNames(const TTableFileOwner& owner) {
  return {.DatabaseName = owner.ProperDataDirectoryName(), .TableName = owner.ProperTableName()};
}

}  // namespace qdb
