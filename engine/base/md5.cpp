/*
 * Computes MD5 digests with Nettle, whose context lives inside the raw bytes of
 * TMD5Context::State. A context goes through MD5Init, then MD5Update for each piece in order, then
 * MD5Final; MD5Buffer does all three. Digests are held as four words and converted to bytes in
 * little-endian order.
 */
#include "engine/base/md5.h"

#include <nettle/md5.h>
#include <string.h>

#include <new>

namespace qdb {

namespace {

// MD5Init builds Nettle's structure in place, so the build must stop if it outgrows the buffer.
static_assert(sizeof(md5_ctx) <= sizeof(TMD5Context::State));
static_assert(alignof(md5_ctx) <= alignof(TMD5Context));

// Valid only after MD5Init has created the md5_ctx in State.
md5_ctx* Nettle(TMD5Context& context) {
  return std::launder(reinterpret_cast<md5_ctx*>(context.State));
}

uint32_t LoadLittleEndian(const uint8_t* bytes) {
  // Widening before the shift keeps a high byte out of an int's sign bit. Bytes 01 02 03 04 give
  // 0x04030201 on any host.
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
         uint32_t{bytes[3]} << 24;
}

void StoreLittleEndian(uint32_t word, uint8_t* bytes) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(word >> (8 * i));
}

}  // namespace

void MD5Init(TMD5Context& context) {
  explicit_bzero(context.State, sizeof(context.State));
  md5_init(::new (context.State) md5_ctx);
}

void MD5Update(TMD5Context& context, const void* bytes, size_t count) {
  md5_update(Nettle(context), count, static_cast<const uint8_t*>(bytes));
}

TMD5Digest MD5Final(TMD5Context& context) {
  uint8_t bytes[MD5_DIGEST_SIZE];
  md5_digest(Nettle(context), sizeof(bytes), bytes);
  // Wipes what remains of the hashed data; the context needs MD5Init before it is used again.
  explicit_bzero(context.State, sizeof(context.State));
  return MD5DigestFromBytes(bytes);
}

TMD5Digest MD5Buffer(const void* bytes, size_t count) {
  TMD5Context context;
  MD5Init(context);
  MD5Update(context, bytes, count);
  return MD5Final(context);
}

TMD5Digest MD5String(std::string_view text) {
  return MD5Buffer(text.data(), text.size());
}

bool MD5DigestsEqual(const TMD5Digest& a, const TMD5Digest& b) {
  return a == b;
}

std::string MD5DigestToHex(const TMD5Digest& digest) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(32);
  // Going through the bytes keeps the usual digest order: a word A of 0x04030201 prints as
  // "01020304".
  for (uint8_t byte : MD5DigestToBytes(digest)) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

std::array<uint8_t, 16> MD5DigestToBytes(const TMD5Digest& digest) {
  std::array<uint8_t, 16> bytes;
  StoreLittleEndian(digest.A, &bytes[0]);
  StoreLittleEndian(digest.B, &bytes[4]);
  StoreLittleEndian(digest.C, &bytes[8]);
  StoreLittleEndian(digest.D, &bytes[12]);
  return bytes;
}

TMD5Digest MD5DigestFromBytes(const uint8_t* bytes) {
  return {LoadLittleEndian(bytes), LoadLittleEndian(bytes + 4), LoadLittleEndian(bytes + 8),
          LoadLittleEndian(bytes + 12)};
}

}  // namespace qdb
