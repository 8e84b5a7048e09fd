/*
 * Encrypts and decrypts buffers in place in 8-byte blocks, through hooks or the built-in Blowfish.
 * CryptoInit makes the context, which carries the chain from block to block until CryptoReset.
 * Each hook is chosen separately, so hooks must be set together: the built-in functions read any
 * context as a TBlowfishContext.
 */
#include "engine/storage/engine_crypto.h"

#include <cstdlib>
#include <new>

#include "engine/base/blowfish.h"
#include "engine/storage/data_engine.h"

namespace qdb {

namespace {

TBlowfishContext& Context(void* data) {
  return *static_cast<TBlowfishContext*>(data);
}

// Runs a block operation over the whole blocks of a buffer and resets the chain however it ends.
template <typename BlockOperation>
void ForEachBlock(void* data, void* buffer, int32_t bufferSize, BlockOperation operation) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  try {
    // The division drops the remainder: of 20 bytes, two blocks are processed and bytes 16 to 19
    // stay unchanged.
    for (int32_t block = 0; block < bufferSize / 8; ++block) operation(data, bytes + 8 * block);
  } catch (...) {
    // Without this, the next buffer would continue a half-finished chain.
    CryptoReset(data);
    throw;
  }
  CryptoReset(data);
}

}  // namespace

void CryptoInit(const void* key, int32_t keyLen, void*& outData, int32_t& outDataBytes) {
  const auto& hook = GetDataEngine().Hooks().CryptoInit;
  if (hook) {
    hook(key, keyLen, outData, outDataBytes);
    return;
  }
  void* block = std::malloc(sizeof(TBlowfishContext));
  if (block == nullptr) throw std::bad_alloc();
  try {
    // A negative key length counts as 0.
    BlowfishInit(Context(block), key, keyLen < 0 ? 0 : static_cast<size_t>(keyLen));
  } catch (...) {
    std::free(block);
    throw;
  }
  outData = block;
  outDataBytes = static_cast<int32_t>(sizeof(TBlowfishContext));
}

// Hook contexts are released here too, so they must come from malloc. Nulling the pointer makes a
// second call harmless.
void CryptoFree(void*& data) {
  std::free(data);
  data = nullptr;
}

void EncryptBlock(void* data, void* blockBuffer) {
  const auto& hook = GetDataEngine().Hooks().EncryptBlock;
  if (hook) {
    hook(data, blockBuffer);
  } else {
    BlowfishEncryptCBC(Context(data), static_cast<uint8_t*>(blockBuffer));
  }
}

void DecryptBlock(void* data, void* blockBuffer) {
  const auto& hook = GetDataEngine().Hooks().DecryptBlock;
  if (hook) {
    hook(data, blockBuffer);
  } else {
    BlowfishDecryptCBC(Context(data), static_cast<uint8_t*>(blockBuffer));
  }
}

void CryptoReset(void* data) {
  const auto& hook = GetDataEngine().Hooks().CryptoReset;
  if (hook) {
    hook(data);
  } else {
    BlowfishResetChain(Context(data));
  }
}

void Encrypt(void* data, void* buffer, int32_t bufferSize) {
  ForEachBlock(data, buffer, bufferSize, EncryptBlock);
}

void Decrypt(void* data, void* buffer, int32_t bufferSize) {
  ForEachBlock(data, buffer, bufferSize, DecryptBlock);
}

}  // namespace qdb
