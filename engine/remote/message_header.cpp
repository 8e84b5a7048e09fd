/*
 * Converts message headers to and from their byte image, folds two compression levels into one
 * byte and rounds plain messages to their full size. The codec encodes a header after its sizes
 * are settled and decodes it after its tail is deciphered. Decoding judges nothing: range checks
 * on the sizes are left to the codec, and the signature to IsAcceptedSignature.
 */
#include "engine/remote/message_header.h"

#include <algorithm>

#include "engine/storage/stored_layout.h"
#include "engine/storage/table_file_format.h"

namespace qdb {

void EncodeMessageHeader(const TMessageHeader& header, uint8_t* image) {
  const auto signature = MD5DigestToBytes(header.Signature);
  std::copy(signature.begin(), signature.end(), image + kHeaderSignatureOffset);
  PutInt32LE(image + kHeaderTotalSizeOffset, header.TotalSize);
  image[kHeaderCompressionOffset] = header.Compression;
  PutUInt16LE(image + kHeaderCodeOffset, header.Code);
  PutInt32LE(image + kHeaderBodySizeOffset, header.BodySize);
}

TMessageHeader DecodeMessageHeader(const uint8_t* image) {
  TMessageHeader header;
  header.Signature = MD5DigestFromBytes(image + kHeaderSignatureOffset);
  header.TotalSize = GetInt32LE(image + kHeaderTotalSizeOffset);
  header.Compression = image[kHeaderCompressionOffset];
  header.Code = GetUInt16LE(image + kHeaderCodeOffset);
  header.BodySize = GetInt32LE(image + kHeaderBodySizeOffset);
  return header;
}

uint8_t UsedCompressionLevel(uint8_t compression) {
  // A value below 10 stands for both levels at once; otherwise the units are the used level and
  // the tens the session level.
  return compression < 10 ? compression : compression % 10;
}

uint8_t SessionCompressionLevel(uint8_t compression) {
  return compression < 10 ? compression : compression / 10;
}

uint8_t MakeCompressionByte(uint8_t usedLevel, uint8_t sessionLevel) {
  // Used level 1 in a session at 6 gives 61, and a plain body there gives 60. Session level 0
  // needs used level 0 too, as 1 + 10 * 0 would read back as session level 1.
  return usedLevel == sessionLevel ? usedLevel
                                   : static_cast<uint8_t>(usedLevel + 10 * sessionLevel);
}

int64_t PaddedMessageSize(int64_t bodySize) {
  const int64_t size = kMessageHeaderSize + bodySize;
  return (size + kMessageAlignment - 1) / kMessageAlignment * kMessageAlignment;
}

bool IsAcceptedSignature(const uint8_t* bytes, const TMD5Digest& ownDigest) {
  const TMD5Digest digest = MD5DigestFromBytes(bytes);
  return digest == ownDigest || digest == DefaultSignatureDigest();
}

}  // namespace qdb
