// Sortable key forms: numbers and dates written into index keys so that comparing the key bytes
// as unsigned bytes gives the order of the values. Index keys are compared bytewise, so every
// numeric field goes through one of these.
//
// All forms are big-endian. Signed integers and money have their top bit inverted (the most
// negative value becomes all zero bits). A double that compares below 0 has every bit inverted;
// any other double (+0, -0, positive, NaN) has its sign bit set, so -0 and +0 share a key.
//
// Also here: the shared-prefix count of index page compression and the engine's self-inverse byte
// scrambling of stored configuration and header data.
#pragma once

#include <cstdint>

#include "platform/rtl/currency.h"

namespace qdb {

void SmallIntToKey(int16_t value, uint8_t* key);   // 2 bytes
void IntegerToKey(int32_t value, uint8_t* key);    // 4 bytes
void LargeIntToKey(int64_t value, uint8_t* key);   // 8 bytes
void CurrencyToKey(Currency value, uint8_t* key);  // 8 bytes, from the image
void WordToKey(uint16_t value, uint8_t* key);      // 2 bytes
void FloatToKey(double value, uint8_t* key);       // 8 bytes

// The number of leading bytes A and B share, at most count and at most 254.
int CountEqualPrefix(const uint8_t* a, const uint8_t* b, int count);

// XORs byte i with (seedDown - i) and (seedUp + i), both mod 256. Applying it twice with the same
// seeds restores the buffer; each stored format fixes its own seed pair.
void ScrambleBuffer(uint8_t* buffer, int length, uint8_t seedUp, uint8_t seedDown);

}  // namespace qdb
