// TDataHeader: the 512-byte header at the start of a table's data file, and its stored form.
//
//   offset  width  field
//   0       int32  UpdateStamp        incremented on every header write
//   4       4      reserved, zero
//   8       uint8  VersionNum         6
//   9       16     FileSignature      MD5 digest of the engine's signature text
//   25      int32  NextFreeRecord     head of the chain of deleted records, 0 when empty
//   29      int32  NextEndingRecord   number of the next record appended at the end
//   33      int32  LastRecordID
//   37      int32  LastAutoIncID
//   41      int32  RecordCount        active (not deleted) records
//   45      uint16 RecordLength       bytes per record, a multiple of 8
//   47      uint16 FieldCount         at most 1,024
//   49      uint16 BlobFieldCount     at most 256
//   51      int32  BlobBlockSize
//   55      int32  LastBlobSignature
//   59      int32  IndexPageSize
//   63      double LastUpdated        local date-time of the last write, less 693,594
//   71      101    Description        length-prefixed, at most 100 characters
//   172     uint8  Encrypted
//   173     16     Digest             for an encrypted table: the password's digest, enciphered
//   189     int32  LocaleID
//   193     uint16 UserMajorVersion
//   195     uint16 UserMinorVersion
//   197     uint8  IsDirty
//   198     314    reserved, zero
//
// The data header is never enciphered, so the header of an encrypted table can be read without
// its password.
#pragma once

#include <cstdint>
#include <string>

#include "engine/base/md5.h"

namespace qdb {

constexpr int32_t kDataHeaderSize = 512;
constexpr uint16_t kMaxFieldCount = 1024;
constexpr uint16_t kMaxBlobFieldCount = 256;
constexpr size_t kMaxDescriptionLength = 100;
// The stored LastUpdated is the date-time less this many days.
constexpr double kLastUpdatedBias = 693594;
// Data files of format versions 0 to 5 keep the description and password of an encrypted table's
// header scrambled (ScrambleBuffer over the text's characters) with this seed pair.
constexpr uint8_t kOlderHeaderSeedUp = 0x3C;
constexpr uint8_t kOlderHeaderSeedDown = 0xC3;
// Every other structure of an encrypted table of those versions (the field definitions as one
// buffer, each record, the index file's header area and each of its pages, the BLOB header, and
// each BLOB block's header and, separately, its data) is scrambled with this pair.
constexpr uint8_t kOlderTableSeedUp = 0x5A;
constexpr uint8_t kOlderTableSeedDown = 0xA7;

struct TDataHeader {
  int32_t UpdateStamp = 0;
  uint8_t VersionNum = 0;
  TMD5Digest FileSignature;
  int32_t NextFreeRecord = 0;
  int32_t NextEndingRecord = 0;
  int32_t LastRecordID = 0;
  int32_t LastAutoIncID = 0;
  int32_t RecordCount = 0;
  uint16_t RecordLength = 0;
  uint16_t FieldCount = 0;
  uint16_t BlobFieldCount = 0;
  int32_t BlobBlockSize = 0;
  int32_t LastBlobSignature = 0;
  int32_t IndexPageSize = 0;
  double LastUpdated = 0;  // stored form
  std::string Description;
  bool Encrypted = false;
  TMD5Digest Digest;
  int32_t LocaleID = 0;
  uint16_t UserMajorVersion = 0;
  uint16_t UserMinorVersion = 0;
  bool IsDirty = false;
};

// The 512 bytes of the header; the description is cut to 100 characters, reserved bytes zero.
void EncodeDataHeader(const TDataHeader& header, uint8_t* image);
TDataHeader DecodeDataHeader(const uint8_t* image);

}  // namespace qdb
