// MD5 message digests (RFC 1321) as the engine uses them.
//
// The engine's 16-byte signatures and keys are MD5 digests: the signature digest stamped into every
// table file, request and reply, the header of compressed copies, the key of every password and the
// record hashes of data files. The digest is held as four 32-bit words A, B, C, D decoded
// little-endian from digest bytes 0-3, 4-7, 8-11 and 12-15, so its byte image (MD5DigestToBytes) is
// exactly the byte string of RFC 1321 on every host. Digests compare word by word.
//
// Text here is 8-bit; a string is digested over its bytes with no terminator and no length prefix.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qdb {

struct TMD5Digest {
  uint32_t A = 0;
  uint32_t B = 0;
  uint32_t C = 0;
  uint32_t D = 0;

  friend bool operator==(const TMD5Digest&, const TMD5Digest&) = default;
};

// A running digest. Opaque: only the functions below touch it. MD5Final wipes it, so a finished
// context holds nothing of the message.
struct TMD5Context {
  alignas(8) unsigned char State[96];
};

void MD5Init(TMD5Context& context);
void MD5Update(TMD5Context& context, const void* bytes, size_t count);
TMD5Digest MD5Final(TMD5Context& context);

TMD5Digest MD5Buffer(const void* bytes, size_t count);
TMD5Digest MD5String(std::string_view text);

bool MD5DigestsEqual(const TMD5Digest& a, const TMD5Digest& b);

// 32 upper-case hexadecimal digits, digest bytes 0 to 15 in order.
std::string MD5DigestToHex(const TMD5Digest& digest);

// The 16 digest bytes as stored in files and messages, and back.
std::array<uint8_t, 16> MD5DigestToBytes(const TMD5Digest& digest);
TMD5Digest MD5DigestFromBytes(const uint8_t* bytes);

}  // namespace qdb
