/*
 * Turns an index header into its 512-byte stored image and back. Both functions go through the
 * same offsets, so a changed offset holds for reading and writing alike, but a new field has to be
 * added to each. Neither enciphers the image or checks a range; values are taken as they stand.
 */
#include "engine/storage/index_header.h"

#include <cstring>

#include "engine/storage/stored_layout.h"
#include "engine/storage/table_file_format.h"

namespace qdb {

namespace {

enum : size_t {
  // The offsets follow from the widths: 9 + 16 = 25, 34 + 32 * 4 = 162 and 162 + 128 = 290.
  kNextFreePage = 25,
  kNextEndingPage = 29,
  kIndexCount = 33,
  kRootPages = 34,
  kDataRootPages = 162,
  kIsDirty = 290,
};

}  // namespace

void EncodeIndexHeader(const TIndexHeader& header, uint8_t* image) {
  // Clearing first gives the reserved bytes their zeros; the buffer must hold all 512 bytes.
  std::memset(image, 0, kIndexHeaderSize);
  PutInt32LE(image + kHeaderUpdateStampOffset, header.UpdateStamp);
  image[kHeaderVersionNumOffset] = header.VersionNum;
  const auto signature = MD5DigestToBytes(header.FileSignature);
  std::memcpy(image + kHeaderFileSignatureOffset, signature.data(), signature.size());
  PutInt32LE(image + kNextFreePage, header.NextFreePage);
  PutInt32LE(image + kNextEndingPage, header.NextEndingPage);
  image[kIndexCount] = header.IndexCount;
  for (int i = 0; i < kIndexSlotCount; ++i) {
    PutInt32LE(image + kRootPages + 4 * i, header.RootPages[i]);
    PutInt32LE(image + kDataRootPages + 4 * i, header.DataRootPages[i]);
  }
  image[kIsDirty] = header.IsDirty ? 1 : 0;
}

TIndexHeader DecodeIndexHeader(const uint8_t* image) {
  TIndexHeader header;
  header.UpdateStamp = GetInt32LE(image + kHeaderUpdateStampOffset);
  header.VersionNum = image[kHeaderVersionNumOffset];
  header.FileSignature = MD5DigestFromBytes(image + kHeaderFileSignatureOffset);
  header.NextFreePage = GetInt32LE(image + kNextFreePage);
  header.NextEndingPage = GetInt32LE(image + kNextEndingPage);
  header.IndexCount = image[kIndexCount];
  for (int i = 0; i < kIndexSlotCount; ++i) {
    header.RootPages[i] = GetInt32LE(image + kRootPages + 4 * i);
    header.DataRootPages[i] = GetInt32LE(image + kDataRootPages + 4 * i);
  }
  header.IsDirty = image[kIsDirty] != 0;
  return header;
}

}  // namespace qdb
