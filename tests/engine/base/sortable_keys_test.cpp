/*
 * Checks that values encoded as byte keys sort, compared byte by byte from the front, in the order
 * of the values themselves. Fixed vectors pin the exact bytes, and ascending lists then compare
 * neighbouring keys. The other tests cover two buffer helpers: counting the equal leading bytes of
 * two keys, and an XOR scrambling that undoes itself when run again with the same seeds.
 */
#include "engine/base/sortable_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace qdb {
namespace {

using Bytes = std::vector<uint8_t>;

// The encoder writes through a bare pointer, so width must be at least the size it writes. Vectors
// of uint8_t compare as unsigned bytes from the first one on, which is the order the keys are
// meant for.
template <typename T>
Bytes Key(void (*encode)(T, uint8_t*), T value, int width) {
  Bytes key(width);
  encode(value, key.data());
  return key;
}

TEST(SortableKeys, IntegerFormsMatchTheirVectors) {
  // Signed values are stored high byte first with the sign bit flipped, which puts negatives below
  // zero: -1 is FF FF FF FF and becomes 7F FF FF FF.
  EXPECT_EQ(Key(IntegerToKey, -1, 4), (Bytes{0x7F, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(Key(IntegerToKey, 0, 4), (Bytes{0x80, 0, 0, 0}));
  EXPECT_EQ(Key(IntegerToKey, 1, 4), (Bytes{0x80, 0, 0, 1}));
  EXPECT_EQ(Key(IntegerToKey, 0x12345678, 4), (Bytes{0x92, 0x34, 0x56, 0x78}));
  // The type is named because the literal is an int, and deduction from both arguments would
  // conflict.
  EXPECT_EQ(Key<int16_t>(SmallIntToKey, -32768, 2), (Bytes{0, 0}));
  EXPECT_EQ(Key<int16_t>(SmallIntToKey, 32767, 2), (Bytes{0xFF, 0xFF}));
  // Unsigned words need no flipped bit, just the high byte first.
  EXPECT_EQ(Key<uint16_t>(WordToKey, 65535, 2), (Bytes{0xFF, 0xFF}));
  EXPECT_EQ(Key<uint16_t>(WordToKey, 0x0102, 2), (Bytes{0x01, 0x02}));
  EXPECT_EQ(Key<int64_t>(LargeIntToKey, std::numeric_limits<int64_t>::min(), 8), Bytes(8, 0));
  EXPECT_EQ(Key<int64_t>(LargeIntToKey, -2, 8),
            (Bytes{0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}));
  EXPECT_EQ(Key<Currency>(CurrencyToKey, Currency::FromImage(15000), 8),
            (Bytes{0x80, 0, 0, 0, 0, 0, 0x3A, 0x98}));
}

TEST(SortableKeys, FloatKeysSortLikeTheirValues) {
  EXPECT_EQ(Key(FloatToKey, 0.0, 8), (Bytes{0x80, 0, 0, 0, 0, 0, 0, 0}));
  // Negative zero has its sign bit set, yet must give the key of plain zero, since the two values
  // compare equal.
  EXPECT_EQ(Key(FloatToKey, -0.0, 8), (Bytes{0x80, 0, 0, 0, 0, 0, 0, 0}));
  // 1.5 is 3F F8 followed by zeros; a positive number gets its sign bit set, giving BF F8.
  EXPECT_EQ(Key(FloatToKey, 1.5, 8), (Bytes{0xBF, 0xF8, 0, 0, 0, 0, 0, 0}));
  // -1.5 is BF F8 followed by zeros; a negative number has all its bits inverted, so that a larger
  // magnitude gives a smaller key.
  EXPECT_EQ(Key(FloatToKey, -1.5, 8), (Bytes{0x40, 0x07, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));

  // Must stay in ascending order: the loop compares neighbours, and the order of the rest follows
  // from that.
  const double ordered[] = {-std::numeric_limits<double>::infinity(),
                            -1e300,
                            -2.0,
                            -1.0,
                            -1e-300,
                            0.0,
                            1e-300,
                            1.5,
                            2.0,
                            1e300,
                            std::numeric_limits<double>::infinity()};
  for (size_t i = 1; i < std::size(ordered); ++i) {
    SCOPED_TRACE(ordered[i]);
    EXPECT_LT(Key(FloatToKey, ordered[i - 1], 8), Key(FloatToKey, ordered[i], 8));
  }
}

TEST(SortableKeys, SignedKeysSortLikeTheirValues) {
  const int64_t ordered[] = {std::numeric_limits<int64_t>::min(), -65536, -256, -1, 0, 1, 255,
                             std::numeric_limits<int64_t>::max()};
  for (size_t i = 1; i < std::size(ordered); ++i) {
    EXPECT_LT(Key(LargeIntToKey, ordered[i - 1], 8), Key(LargeIntToKey, ordered[i], 8));
    const auto narrow = [](int64_t v) {
      return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
    };
    // Clamping can turn two different 64-bit values into the same 32-bit one, so equal keys are
    // allowed here.
    EXPECT_LE(Key(IntegerToKey, narrow(ordered[i - 1]), 4),
              Key(IntegerToKey, narrow(ordered[i]), 4));
  }
}

TEST(SortableKeys, EqualPrefixStopsAt254) {
  const Bytes a(300, 7);
  Bytes b = a;
  // The count is capped at 254 even though all 300 bytes match.
  EXPECT_EQ(CountEqualPrefix(a.data(), b.data(), 300), 254);
  EXPECT_EQ(CountEqualPrefix(a.data(), b.data(), 10), 10);
  b[5] = 8;
  EXPECT_EQ(CountEqualPrefix(a.data(), b.data(), 300), 5);
  EXPECT_EQ(CountEqualPrefix(a.data(), b.data(), 0), 0);
}

// Every place of the first difference, in lengths around the eight-byte steps, and differences
// both in a byte's high and low bits, as the byte-by-byte count finds them.
TEST(SortableKeys, EqualPrefixFindsTheFirstDifferenceAtEveryPlace) {
  for (int length : {0, 1, 7, 8, 9, 15, 16, 17, 63, 64, 65, 253, 254, 255, 300}) {
    // The spare byte lets the difference also fall just past the compared length, where the count
    // must not notice it.
    const Bytes a(static_cast<size_t>(length) + 1, 0x5A);
    for (int at = 0; at <= length; ++at) {
      for (uint8_t flip : {uint8_t{0x01}, uint8_t{0x80}}) {
        Bytes b = a;
        b[static_cast<size_t>(at)] ^= flip;
        // The smallest limit wins: with length 300, a difference at 5 gives 5 and one at 299 gives
        // 254; with length 8, one at 8 gives 8.
        const int expected = std::min({at, length, 254});
        ASSERT_EQ(CountEqualPrefix(a.data(), b.data(), length), expected)
            << "length " << length << ", difference at " << at;
      }
    }
  }
}

TEST(SortableKeys, ScramblingIsItsOwnInverse) {
  Bytes plain(600);
  // The factor 37 is odd, so the pattern runs through all 256 byte values before it repeats.
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 37 + 11);
  Bytes buffer = plain;
  ScrambleBuffer(buffer.data(), static_cast<int>(buffer.size()), 0xF3, 0x1C);
  EXPECT_NE(buffer, plain);
  // Byte 0 is XORed with the two seeds, byte 1 with the seeds moved one step each.
  EXPECT_EQ(buffer[0], plain[0] ^ 0x1C ^ 0xF3);
  // One seed steps down, 1C to 1B, and the other up, F3 to F4.
  EXPECT_EQ(buffer[1], plain[1] ^ 0x1B ^ 0xF4);
  ScrambleBuffer(buffer.data(), static_cast<int>(buffer.size()), 0xF3, 0x1C);
  EXPECT_EQ(buffer, plain);
  ScrambleBuffer(buffer.data(), 0, 1, 2);
  EXPECT_EQ(buffer, plain);
}

}  // namespace
}  // namespace qdb
