/*
 * Turns a password into a cipher context, runs buffers through it in place, and frees it with the
 * object.
 */
#include "engine/remote/cipher_key.h"

#include <array>
#include <limits>

#include "engine/base/md5.h"
#include "engine/storage/engine_crypto.h"
#include "platform/rtl/exceptions.h"

namespace qdb {

namespace {

// The cipher takes 32-bit sizes, so 2147483648 raises here instead of wrapping to a negative
// length in the cast. Zero passes.
int32_t CipherRange(int64_t size) {
  if (size < 0 || size > std::numeric_limits<int32_t>::max()) {
    throw Exception("Cipher range out of bounds");
  }
  return static_cast<int32_t>(size);
}

}  // namespace

TCipherKey::TCipherKey(std::string_view password) {
  const std::array<uint8_t, 16> key = MD5DigestToBytes(MD5String(password));
  CryptoInit(key.data(), static_cast<int32_t>(key.size()), data_, dataSize_);
}

TCipherKey::~TCipherKey() {
  if (data_ != nullptr) CryptoFree(data_);
}

void TCipherKey::Encrypt(uint8_t* buffer, int64_t size) {
  qdb::Encrypt(data_, buffer, CipherRange(size));
}

void TCipherKey::Decrypt(uint8_t* buffer, int64_t size) {
  qdb::Decrypt(data_, buffer, CipherRange(size));
}

}  // namespace qdb
