// The 27-byte header that opens every client/server message, requests and replies alike.
//
//   offset  width  request field       reply field
//   0       16     RequestSignature    ReplySignature    MD5 digest of the sender's signature
//   16      int32  TotalRequestSize    TotalReplySize    bytes of the whole message as sent,
//                                                        header and padding, a multiple of 8
//   20      uint8  RequestCompression  ReplyCompression  the compression byte (below)
//   21      uint16 RequestCode         ResultCode        the request; 0, an engine error code,
//                                                        or 11284 for a callback message
//   23      int32  RequestParamSize    ResultSize        bytes of the body as sent (the
//                                                        compressed size when compressed)
//
// The header is followed by the body and 0 to 7 padding bytes. The compression byte packs two
// levels 0 to 9: below 10 it is both the level used for this body and the sender's session
// level; from 10 on the used level is c mod 10 and the session level c div 10. Used level 0 is a
// plain body, 1 to 9 one zlib stream.
//
// Bytes 0 to 19 always travel in clear. On an encrypted connection, once its first exchange is
// over, a message is instead
//
//   offset  width
//   0       16     signature, in clear
//   16      int32  total, in clear: 20 + a multiple of 8, at least 36
//   20      8      random bytes (the chain start)     enciphered, with all that follows, as
//   28      7      compression byte, code, body size  one chain from offset 20
//   35      ...    body, then zeros to the total
//
// The random block enciphered first makes the rest of the chain differ for equal messages.
#pragma once

#include <cstdint>

#include "engine/base/md5.h"

namespace qdb {

inline constexpr int32_t kMessageHeaderSize = 27;
inline constexpr int32_t kMessageAlignment = 8;
inline constexpr int32_t kMinimumMessageSize = 32;  // a header and an empty body, padded

inline constexpr size_t kHeaderSignatureOffset = 0;
inline constexpr size_t kHeaderTotalSizeOffset = 16;
inline constexpr size_t kHeaderCompressionOffset = 20;
inline constexpr size_t kHeaderCodeOffset = 21;
inline constexpr size_t kHeaderBodySizeOffset = 23;
// Where the cipher starts: the signature and the total travel in clear.
inline constexpr int32_t kEncryptedPartOffset = 20;
// The random chain start of an enciphered message, and its smallest total.
inline constexpr int32_t kChainStartSize = 8;
inline constexpr int32_t kMinimumEncipheredSize = 36;

// One header, read by either side: on a request Code is the request code, on a reply the
// result code.
struct TMessageHeader {
  TMD5Digest Signature;
  int32_t TotalSize = 0;
  uint8_t Compression = 0;
  uint16_t Code = 0;
  int32_t BodySize = 0;
};
using TRequestHeader = TMessageHeader;
using TReplyHeader = TMessageHeader;

void EncodeMessageHeader(const TMessageHeader& header, uint8_t* image);
TMessageHeader DecodeMessageHeader(const uint8_t* image);

// The compression byte's two levels, and the byte a writer puts for them.
uint8_t UsedCompressionLevel(uint8_t compression);
uint8_t SessionCompressionLevel(uint8_t compression);
uint8_t MakeCompressionByte(uint8_t usedLevel, uint8_t sessionLevel);

// 27 + bodySize rounded up to a multiple of 8, in 64 bits.
int64_t PaddedMessageSize(int64_t bodySize);

// The 16 bytes are the given engine digest or the digest of the default signature text, which
// every engine accepts.
bool IsAcceptedSignature(const uint8_t* bytes, const TMD5Digest& ownDigest);

}  // namespace qdb
