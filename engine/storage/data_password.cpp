/*
 * Holds a password as text, digest and cipher key context, and tests other texts or enciphered
 * digests against it.
 */
#include "engine/storage/data_password.h"

#include <array>

#include "engine/storage/engine_crypto.h"

namespace qdb {

TDataPassword::~TDataPassword() {
  FreeData();
}

void TDataPassword::FreeData() {
  // A size above 0 marks an owned context; a borrowed one is merely forgotten.
  if (FDataSize > 0) CryptoFree(FData);
  FData = nullptr;
  FDataSize = 0;
}

void TDataPassword::Initialize(const std::string& password) {
  FreeData();
  FPassword = password;
  FDigest = MD5String(password);
  const std::array<uint8_t, 16> key = MD5DigestToBytes(FDigest);
  CryptoInit(key.data(), static_cast<int32_t>(key.size()), FData, FDataSize);
}

// Byte equality: a collation that ignores accents would take "senha" for "sénha", whose keys
// differ.
bool TDataPassword::ComparePassword(const std::string& value) const {
  return FPassword == value;
}

bool TDataPassword::CompareDigest(const TMD5Digest& value) const {
  if (FData == nullptr) return false;
  // Decrypting works in place on this local array, so the caller's digest stays enciphered.
  std::array<uint8_t, 16> bytes = MD5DigestToBytes(value);
  Decrypt(FData, bytes.data(), static_cast<int32_t>(bytes.size()));
  return MD5DigestFromBytes(bytes.data()) == FDigest;
}

// FDataSize stays 0 after FreeData, so Value must outlive this copy's use of the context.
void TDataPassword::Copy(const TDataPassword& value) {
  FreeData();
  FPassword = value.FPassword;
  FDigest = value.FDigest;
  FData = value.FData;
}

}  // namespace qdb
