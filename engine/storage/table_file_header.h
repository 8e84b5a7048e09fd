// TTableFile<Header>: a buffered table file with its header kept in memory as a Header record.
//
// The data, index and BLOB files derive from it; it answers the header steps of TBufferedFile
// that are the same for every kind (the update stamp and the dirty flag live in the record), so
// that each kind supplies only its image, its checks and its cipher.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/storage/buffered_file.h"
#include "engine/storage/table_format_owner.h"

namespace qdb {

template <typename Header>
class TTableFile : public TBufferedFile {
 public:
  using TBufferedFile::TBufferedFile;

  int32_t LastUpdateStamp() const override { return FHeader.UpdateStamp; }

 protected:
  void SetLastUpdateStamp(int32_t stamp) override { FHeader.UpdateStamp = stamp; }
  bool HeaderDirty() const override { return FHeader.IsDirty; }
  void SetHeaderDirty(bool dirty) override { FHeader.IsDirty = dirty; }
  void SetHeaderDirty() { FHeader.IsDirty = true; }

  Header FHeader;
};

// Enciphers or deciphers a header image with the table's cipher, for a kind whose header is
// enciphered in an encrypted table.
inline void CipherHeaderImage(TTableFormatOwner& owner, uint8_t* image, int32_t size,
                              bool encipher) {
  if (encipher) {
    owner.Encrypt(image, size);
  } else {
    owner.Decrypt(image, size);
  }
}

// The plain image of a page or block read from a file: the slice itself, or for an encrypted
// table a deciphered copy made in `copy` (a plain slice is used where it lies, without a copy).
inline const uint8_t* PlainImage(TTableFormatOwner& owner, bool encrypted, const uint8_t* slice,
                                 int32_t size, std::vector<uint8_t>& copy) {
  if (!encrypted) return slice;
  copy.assign(slice, slice + size);
  owner.Decrypt(copy.data(), size);
  return copy.data();
}

}  // namespace qdb
