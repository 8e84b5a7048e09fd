/*
 * Turns a TDataHeader into the 512 stored bytes at the start of a data file and back again. Both
 * directions use one set of byte offsets, partly named here and partly taken from
 * table_file_format.h, so a field moved for one moves for the other. Nothing is checked,
 * enciphered or counted up on the way: values pass through as the caller or the file gives them.
 */
#include "engine/storage/data_header.h"

#include <cstring>

#include "engine/storage/stored_layout.h"
#include "engine/storage/table_file_format.h"

namespace qdb {

namespace {

// Offsets from the start of the image. The fields are packed with no alignment gaps, so most
// numbers sit at odd addresses and must go through the byte-wise Put and Get helpers, not a cast
// pointer. Each offset is the previous one plus that field's width: kRecordLength at 45 takes 2
// bytes, so kFieldCount is 47.
enum : size_t {
  kNextFreeRecord = 25,
  kNextEndingRecord = 29,
  kLastRecordID = 33,
  kLastAutoIncID = 37,
  kRecordCount = 41,
  kRecordLength = 45,
  kFieldCount = 47,
  kBlobFieldCount = 49,
  kBlobBlockSize = 51,
  kLastBlobSignature = 55,
  kIndexPageSize = 59,
  kLastUpdated = 63,
  kDescription = 71,
  // A width, not an offset: one length byte and 100 characters. 71 + 101 = 172, which is where
  // kEncrypted begins.
  kDescriptionArea = 101,
  kEncrypted = 172,
  kDigest = 173,
  kLocaleID = 189,
  kUserMajorVersion = 193,
  kUserMinorVersion = 195,
  kIsDirty = 197,
};

}  // namespace

// The caller's buffer must hold kDataHeaderSize bytes, as all of them are overwritten.
void EncodeDataHeader(const TDataHeader& header, uint8_t* image) {
  // Clearing first gives the reserved bytes their zeros, since no line below writes them.
  std::memset(image, 0, kDataHeaderSize);
  PutInt32LE(image + kHeaderUpdateStampOffset, header.UpdateStamp);
  image[kHeaderVersionNumOffset] = header.VersionNum;
  const auto signature = MD5DigestToBytes(header.FileSignature);
  std::memcpy(image + kHeaderFileSignatureOffset, signature.data(), signature.size());
  PutInt32LE(image + kNextFreeRecord, header.NextFreeRecord);
  PutInt32LE(image + kNextEndingRecord, header.NextEndingRecord);
  PutInt32LE(image + kLastRecordID, header.LastRecordID);
  PutInt32LE(image + kLastAutoIncID, header.LastAutoIncID);
  PutInt32LE(image + kRecordCount, header.RecordCount);
  PutUInt16LE(image + kRecordLength, header.RecordLength);
  PutUInt16LE(image + kFieldCount, header.FieldCount);
  PutUInt16LE(image + kBlobFieldCount, header.BlobFieldCount);
  PutInt32LE(image + kBlobBlockSize, header.BlobBlockSize);
  PutInt32LE(image + kLastBlobSignature, header.LastBlobSignature);
  PutInt32LE(image + kIndexPageSize, header.IndexPageSize);
  PutDoubleLE(image + kLastUpdated, header.LastUpdated);
  PutStoredText(image + kDescription, kDescriptionArea, header.Description);
  image[kEncrypted] = header.Encrypted ? 1 : 0;
  // The digest is copied as it stands; for an encrypted table the caller must already have
  // enciphered it.
  const auto digest = MD5DigestToBytes(header.Digest);
  std::memcpy(image + kDigest, digest.data(), digest.size());
  PutInt32LE(image + kLocaleID, header.LocaleID);
  PutUInt16LE(image + kUserMajorVersion, header.UserMajorVersion);
  PutUInt16LE(image + kUserMinorVersion, header.UserMinorVersion);
  image[kIsDirty] = header.IsDirty ? 1 : 0;
}

TDataHeader DecodeDataHeader(const uint8_t* image) {
  TDataHeader header;
  header.UpdateStamp = GetInt32LE(image + kHeaderUpdateStampOffset);
  header.VersionNum = image[kHeaderVersionNumOffset];
  header.FileSignature = MD5DigestFromBytes(image + kHeaderFileSignatureOffset);
  header.NextFreeRecord = GetInt32LE(image + kNextFreeRecord);
  header.NextEndingRecord = GetInt32LE(image + kNextEndingRecord);
  header.LastRecordID = GetInt32LE(image + kLastRecordID);
  header.LastAutoIncID = GetInt32LE(image + kLastAutoIncID);
  header.RecordCount = GetInt32LE(image + kRecordCount);
  header.RecordLength = GetUInt16LE(image + kRecordLength);
  header.FieldCount = GetUInt16LE(image + kFieldCount);
  header.BlobFieldCount = GetUInt16LE(image + kBlobFieldCount);
  header.BlobBlockSize = GetInt32LE(image + kBlobBlockSize);
  header.LastBlobSignature = GetInt32LE(image + kLastBlobSignature);
  header.IndexPageSize = GetInt32LE(image + kIndexPageSize);
  header.LastUpdated = GetDoubleLE(image + kLastUpdated);
  // The description never reaches past its own area into the flags after it.
  header.Description = GetStoredText(image + kDescription, kDescriptionArea);
  // Any nonzero byte counts as set, while encoding writes only 0 or 1.
  header.Encrypted = image[kEncrypted] != 0;
  header.Digest = MD5DigestFromBytes(image + kDigest);
  header.LocaleID = GetInt32LE(image + kLocaleID);
  header.UserMajorVersion = GetUInt16LE(image + kUserMajorVersion);
  header.UserMinorVersion = GetUInt16LE(image + kUserMinorVersion);
  header.IsDirty = image[kIsDirty] != 0;
  return header;
}

}  // namespace qdb
