/*
 * Wraps nettle's Blowfish with a chain for CBC mode. BlowfishInit must run first, since it builds
 * the key schedule and sets both the IV and the chain. The buffer calls run the matching
 * single-block CBC call over whole blocks through ChainBuffer, and every CBC call changes the
 * context's chain.
 */
#include "engine/base/blowfish.h"

#include <nettle/blowfish.h>

#include <cstring>
#include <new>

#include "platform/rtl/exceptions.h"

namespace qdb {

namespace {

// nettle's key schedule is the S-boxes followed by the P-array, the order the context keeps.
static_assert(sizeof(blowfish_ctx) == sizeof(TBlowfishContext::KeySchedule));
static_assert(alignof(blowfish_ctx) <= 4);

const blowfish_ctx* Schedule(const TBlowfishContext& context) {
  // BlowfishInit creates the blowfish_ctx inside this byte array, so launder is needed to reach
  // that object through the array's address.
  return std::launder(reinterpret_cast<const blowfish_ctx*>(context.KeySchedule));
}

constexpr size_t kBlock = BLOWFISH_BLOCK_SIZE;

void ChainBuffer(TBlowfishContext& context, void* buffer, size_t size,
                 void (*transformBlock)(TBlowfishContext&, uint8_t*)) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  // For 20 bytes, offsets 0 and 8 are transformed and the last 4 bytes are skipped.
  for (size_t offset = 0; offset + kBlock <= size; offset += kBlock)
    transformBlock(context, bytes + offset);
  // The reset comes after the blocks, so a caller that has used the single-block CBC calls needs
  // its own reset before a buffer.
  BlowfishResetChain(context);
}

}  // namespace

void BlowfishInit(TBlowfishContext& context, const void* key, size_t keyLength, const uint8_t* iv) {
  if (keyLength == 0) throw Exception("A Blowfish key needs at least one byte");
  auto* schedule = ::new (context.KeySchedule) blowfish_ctx;
  // nettle answers 0 for a weak key but has built the schedule all the same; the engine keeps it.
  (void)blowfish_set_key(schedule, keyLength, static_cast<const uint8_t*>(key));
  if (iv)
    std::memcpy(context.IV, iv, kBlock);
  else
    std::memset(context.IV, 0, kBlock);
  std::memcpy(context.Chain, context.IV, kBlock);
}

void BlowfishEncryptBlock(const TBlowfishContext& context, const uint8_t* in, uint8_t* out) {
  blowfish_encrypt(Schedule(context), kBlock, out, in);
}

void BlowfishDecryptBlock(const TBlowfishContext& context, const uint8_t* in, uint8_t* out) {
  blowfish_decrypt(Schedule(context), kBlock, out, in);
}

void BlowfishEncryptCBC(TBlowfishContext& context, uint8_t* block) {
  for (size_t i = 0; i < kBlock; ++i) block[i] ^= context.Chain[i];
  BlowfishEncryptBlock(context, block, block);
  std::memcpy(context.Chain, block, kBlock);
}

void BlowfishDecryptCBC(TBlowfishContext& context, uint8_t* block) {
  uint8_t cipher[kBlock];
  // The block is decrypted in place, so its cipher bytes are saved first: they are the next chain
  // value.
  std::memcpy(cipher, block, kBlock);
  BlowfishDecryptBlock(context, block, block);
  for (size_t i = 0; i < kBlock; ++i) block[i] ^= context.Chain[i];
  std::memcpy(context.Chain, cipher, kBlock);
}

void BlowfishResetChain(TBlowfishContext& context) {
  std::memcpy(context.Chain, context.IV, kBlock);
}

void BlowfishEncryptBuffer(TBlowfishContext& context, void* buffer, size_t size) {
  ChainBuffer(context, buffer, size, BlowfishEncryptCBC);
}

void BlowfishDecryptBuffer(TBlowfishContext& context, void* buffer, size_t size) {
  ChainBuffer(context, buffer, size, BlowfishDecryptCBC);
}

}  // namespace qdb
