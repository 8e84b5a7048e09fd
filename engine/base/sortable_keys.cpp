/*
 * The signed integer forms flip the sign bit, the float form adjusts the whole bit pattern, and
 * PutBigEndian then stores the most significant byte first, so the first differing byte decides
 * the order. The prefix count and the scrambling work on plain byte buffers.
 */
#include "engine/base/sortable_keys.h"

#include <bit>
#include <cstring>

#include "engine/base/unaligned.h"

namespace qdb {

namespace {

void PutBigEndian(uint64_t bits, int width, uint8_t* key) {
  for (int i = width - 1; i >= 0; --i) {
    key[i] = static_cast<uint8_t>(bits);
    bits >>= 8;
  }
}

}  // namespace

void SmallIntToKey(int16_t value, uint8_t* key) {
  // -1 (0xFFFF) becomes 7F FF and 0 becomes 80 00, so -1 sorts first.
  PutBigEndian(static_cast<uint16_t>(value) ^ 0x8000u, 2, key);
}

void IntegerToKey(int32_t value, uint8_t* key) {
  PutBigEndian(static_cast<uint32_t>(value) ^ 0x80000000u, 4, key);
}

void LargeIntToKey(int64_t value, uint8_t* key) {
  PutBigEndian(static_cast<uint64_t>(value) ^ 0x8000000000000000ull, 8, key);
}

void CurrencyToKey(Currency value, uint8_t* key) {
  LargeIntToKey(value.Image, key);
}

void WordToKey(uint16_t value, uint8_t* key) {
  PutBigEndian(value, 2, key);
}

void FloatToKey(double value, uint8_t* key) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  // Among negative doubles larger bits mean a smaller value; inverting them reverses that order
  // and clears the sign bit, which keeps them below the other branch's keys.
  if (value < 0)
    bits = ~bits;
  else
    bits |= 0x8000000000000000ull;
  PutBigEndian(bits, 8, key);
}

int CountEqualPrefix(const uint8_t* a, const uint8_t* b, int count) {
  const int limit = count < 254 ? count : 254;
  int n = 0;
  // Eight bytes at a time; the first differing byte is the lowest set byte of the difference
  // read in the machine's order.
  for (; n + 8 <= limit; n += 8) {
    const uint64_t difference = LoadValue<uint64_t>(a + n) ^ LoadValue<uint64_t>(b + n);
    if (difference != 0) {
      // On a little-endian machine a first difference in byte 2 leaves 16 to 23 trailing zero
      // bits, and dividing by 8 gives 2.
      const int bit = std::endian::native == std::endian::little ? std::countr_zero(difference)
                                                                 : std::countl_zero(difference);
      return n + bit / 8;
    }
  }
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

void ScrambleBuffer(uint8_t* buffer, int length, uint8_t seedUp, uint8_t seedDown) {
  for (int i = 0; i < length; ++i) {
    buffer[i] ^= seedDown;
    buffer[i] ^= seedUp;
    ++seedUp;
    --seedDown;
  }
}

}  // namespace qdb
