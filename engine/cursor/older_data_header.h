// The data-file header of table format versions 0 to 5, read only to report such a table's
// header and to upgrade it. Its first 127 bytes, little-endian:
//
//   offset  width  field                      becomes
//   0       int32  update stamp               UpdateStamp
//   4       int32  BLOB block size            BlobBlockSize
//   8       uint8  format version (0..5)      VersionNum
//   9       int32  next free record           NextFreeRecord
//   13      int32  next ending record         NextEndingRecord
//   17      int32  last record ID             LastRecordID and LastAutoIncID
//   21      uint16 record length              RecordLength
//   23      uint16 field count                FieldCount
//   25      uint16 BLOB field count           BlobFieldCount
//   27      double last updated               LastUpdated
//   35      51     description, length-prefixed, at most 50 characters
//   86      uint8  encrypted flag             Encrypted
//   87      16     password, length-prefixed, at most 15 characters
//   103     uint16 locale language identifier LocaleID = sort << 16 | language
//   105     uint16 locale sort identifier
//   107     uint16 user major version         UserMajorVersion
//   109     uint16 user minor version         UserMinorVersion
//   111     1      not read
//   112     int32  last BLOB signature        LastBlobSignature
//   116     11     not read
//
// In an encrypted table the description's and the password's characters are scrambled
// (kOlderHeaderSeedUp, kOlderHeaderSeedDown).
#pragma once

#include <cstdint>
#include <string>

#include "engine/base/md5.h"
#include "engine/storage/data_header.h"

namespace qdb {

constexpr int32_t kOlderDataHeaderSize = 127;
constexpr uint8_t kLastOlderVersion = 5;
constexpr int32_t kOlderIndexPageSize = 4096;

struct TOlderDataHeader {
  TDataHeader Header;
  std::string Password;
};

// The current header an older one stands for: otherwise zero, with the engine's signature, no
// record count and 4096-byte index pages.
TOlderDataHeader ConvertOlderDataHeader(const uint8_t* image, const TMD5Digest& engineSignature);

}  // namespace qdb
