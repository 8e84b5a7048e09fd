// TCipherKey: an owned cipher context of the engine's block cipher (engine_crypto.h), keyed with
// the MD5 digest of a password's 8-bit text.
//
// The context's chain value changes with every block, so a key serves one thread at a time: a
// server gives every connection its own key made from the same password.
#pragma once

#include <cstdint>
#include <string_view>

namespace qdb {

class TCipherKey {
 public:
  explicit TCipherKey(std::string_view password);
  ~TCipherKey();
  TCipherKey(const TCipherKey&) = delete;
  TCipherKey& operator=(const TCipherKey&) = delete;

  // Whole 8-byte blocks from the start of the buffer as one fresh chain; the last size mod 8
  // bytes stay as they are.
  void Encrypt(uint8_t* buffer, int64_t size);
  void Decrypt(uint8_t* buffer, int64_t size);

 private:
  void* data_ = nullptr;
  int32_t dataSize_ = 0;
};

}  // namespace qdb
