/*
 * Checks how index page entries are packed into a page's data area and unpacked again, and how the
 * page header is encoded. Leaf tests start from MakeLeafSlots, which lays sorted keys out as
 * fixed-size slots and adds up the packed size their counts imply. That sum is then compared with
 * hand-worked sizes or with what PackPageEntries writes, and UnpackPageEntries must give back the
 * same slots. Non-leaf entries and damaged pages build their own input, since they need child
 * counts or bytes no packer would write.
 */
#include "engine/storage/index_page_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/storage/index_definition.h"
#include "engine/storage/stored_layout.h"

namespace qdb {
namespace {

using Key = std::vector<uint8_t>;

// Unpacked entries in slot form, one after another at PageSlotSize intervals, together with the
// attributes needed to find the fields inside a slot.
struct TSlots {
  TPageKeyAttributes Attributes;
  std::vector<uint8_t> Bytes;
  int32_t EntryBytes = 0;  // the packed size the counts give
  uint16_t Count = 0;
};

// Slots for the keys in order, with the record numbers 101, 102, ... and the counts a leaf keeps.
TSlots MakeLeafSlots(const TPageKeyAttributes& attributes, const std::vector<Key>& keys) {
  TSlots slots{attributes, {}, 0, static_cast<uint16_t>(keys.size())};
  const int32_t slotSize = PageSlotSize(attributes.KeySize);
  // The zero fill matters: leaf slots never set their lower count, and the round trip compares
  // whole slots, that field included.
  slots.Bytes.assign(keys.size() * slotSize, 0);
  for (size_t i = 0; i < keys.size(); ++i) {
    uint8_t* slot = slots.Bytes.data() + i * slotSize;
    std::memcpy(slot, keys[i].data(), attributes.KeySize);
    PutInt32LE(slot + SlotNumberOffset(attributes.KeySize), static_cast<int32_t>(101 + i));
    // Each key is compared with the one before it, so keys must come in page order. The first has
    // no predecessor and stores its key without a shared prefix.
    const uint8_t prefix =
        KeyPrefixCount(attributes, i == 0 ? nullptr : keys[i - 1].data(), keys[i].data());
    // The trailing count depends on the prefix already taken, so the prefix has to be worked out
    // first.
    const uint8_t trailing = KeyTrailingCount(attributes, keys[i].data(), prefix);
    slot[SlotPrefixOffset(attributes.KeySize)] = prefix;
    slot[SlotTrailingOffset(attributes.KeySize)] = trailing;
    slots.EntryBytes += LeafEntrySize(attributes, prefix, trailing);
  }
  return slots;
}

// Sizes are worked out from the counts stored in the slots, so a test can check each entry and not
// just the sum.
std::vector<int32_t> EntrySizes(const TSlots& slots) {
  std::vector<int32_t> sizes;
  const int32_t slotSize = PageSlotSize(slots.Attributes.KeySize);
  for (uint16_t i = 0; i < slots.Count; ++i) {
    const uint8_t* slot = slots.Bytes.data() + i * slotSize;
    sizes.push_back(LeafEntrySize(slots.Attributes,
                                  slot[SlotPrefixOffset(slots.Attributes.KeySize)],
                                  slot[SlotTrailingOffset(slots.Attributes.KeySize)]));
  }
  return sizes;
}

TEST(IndexPageFormat, PrefixCompressionTakesTheBytesOfTheExample) {
  const TPageKeyAttributes attributes{4, true, kKeyCompressionPrefix, false};
  const TSlots slots = MakeLeafSlots(
      attributes, {{0x41, 0x42, 0x43, 0x44}, {0x41, 0x42, 0x43, 0x45}, {0x41, 0x42, 0x44, 0x00}});
  // An entry is one count byte, the key bytes not shared, and a 4-byte record number. The first
  // takes 1 + 4 + 4 = 9, the second shares three bytes and takes 1 + 1 + 4 = 6, the third shares
  // two and takes 1 + 2 + 4 = 7.
  EXPECT_EQ(EntrySizes(slots), (std::vector<int32_t>{9, 6, 7}));
  EXPECT_EQ(slots.EntryBytes, 22);
}

TEST(IndexPageFormat, TrailingCompressionKeepsTheRecordIDOfANonUniqueKey) {
  // A unique 10-byte key ending in four zero bytes: T, 6 key bytes, the record number.
  const TPageKeyAttributes unique{10, true, kKeyCompressionTrailing, false};
  const TSlots one = MakeLeafSlots(unique, {{1, 2, 3, 4, 5, 6, 0, 0, 0, 0}});
  EXPECT_EQ(one.EntryBytes, 1 + 6 + 4);

  // A non-unique key whose record-ID suffix is zero keeps those 4 bytes.
  const TPageKeyAttributes nonUnique{9, false, kKeyCompressionTrailing, false};
  const TSlots two = MakeLeafSlots(nonUnique, {{1, 0, 0, 0, 0, 0, 0, 0, 0}});
  EXPECT_EQ(two.EntryBytes, 1 + 1 + 4 + 4);
  // Filling with 0xEE shows that the zeros expected below were written by the packer and were not
  // there before.
  std::vector<uint8_t> data(64, 0xEE);
  const TPageHeader header{kPageLeaf, 1, 0, 0, 0};
  ASSERT_TRUE(PackPageEntries(header, nonUnique, two.Bytes.data(), data.data(), 64));
  // Count 4 covers only the zeros between the leading 1 and the suffix. Then come key byte 1, the
  // four suffix bytes and record number 101, low byte first.
  EXPECT_EQ(Key(data.begin(), data.begin() + 10), (Key{4, 1, 0, 0, 0, 0, 101, 0, 0, 0}));
}

// Every compression type, unique and not, round-trips through its packed form and takes exactly
// the bytes its counts say.
TEST(IndexPageFormat, LeafEntriesOfEveryTypeRoundTrip) {
  // The keys ascend and mix long shared prefixes, long zero tails and a last key with neither. The
  // sixth shares six bytes with the fifth and also ends in zeros, so both kinds of compression
  // apply to one entry.
  const std::vector<Key> keys = {
      {1, 0, 0, 0, 0, 0, 0, 0, 0, 7}, {1, 0, 0, 0, 0, 0, 0, 0, 0, 8},
      {1, 5, 5, 0, 0, 0, 0, 0, 0, 0}, {1, 5, 5, 1, 2, 3, 4, 5, 6, 9},
      {2, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {2, 0, 0, 0, 0, 0, 1, 0, 0, 0},
      {9, 9, 9, 9, 9, 9, 9, 9, 9, 9},
  };
  for (uint8_t type = kKeyCompressionNone; type <= kKeyCompressionBoth; ++type) {
    for (const bool unique : {true, false}) {
      SCOPED_TRACE(testing::Message() << "type " << int{type} << (unique ? " unique" : ""));
      const TPageKeyAttributes attributes{10, unique, type, false};
      const TSlots slots = MakeLeafSlots(attributes, keys);
      std::vector<uint8_t> data(500, 0);
      const TPageHeader header{kPageRootLeaf, slots.Count, 0, 0, 0};
      ASSERT_TRUE(PackPageEntries(header, attributes, slots.Bytes.data(), data.data(), 500));
      // Nothing is written after the last entry.
      for (size_t i = slots.EntryBytes; i < data.size(); ++i) ASSERT_EQ(data[i], 0) << i;
      if (type != kKeyCompressionNone) {
        // Seven uncompressed entries take 10 key bytes and a 4-byte number each, 98 bytes in all;
        // every other type must save something on these keys.
        EXPECT_LT(slots.EntryBytes, 7 * 14);
      }

      // The 0xCC fill makes the comparison fail if unpacking leaves any slot byte unwritten.
      std::vector<uint8_t> unpacked(slots.Bytes.size(), 0xCC);
      ASSERT_TRUE(UnpackPageEntries(header, attributes, data.data(), 500, unpacked.data()));
      EXPECT_EQ(unpacked, slots.Bytes);
      // The packed entries must fill exactly their area: one byte less does not hold them.
      EXPECT_FALSE(PackPageEntries(header, attributes, slots.Bytes.data(), data.data(),
                                   slots.EntryBytes - 1));
    }
  }
}

// Without statistics the lower count stays zero in the source slots, so unpacking must write zeros
// there over the 0xCC fill.
TEST(IndexPageFormat, NonLeafEntriesCarryChildAndCount) {
  for (const bool noStatistics : {false, true}) {
    const TPageKeyAttributes attributes{5, true, kKeyCompressionBoth, noStatistics};
    std::vector<uint8_t> slots(2 * PageSlotSize(5), 0);
    for (int i = 0; i < 2; ++i) {
      uint8_t* slot = slots.data() + i * PageSlotSize(5);
      std::memset(slot, 0x30 + i, 5);
      PutInt32LE(slot + SlotNumberOffset(5), 7 + i);
      if (!noStatistics) PutInt32LE(slot + SlotLowerCountOffset(5), 1000 + i);
    }
    const TPageHeader header{kPageInternal, 2, 0, 0, 0};
    std::vector<uint8_t> data(2 * NonLeafEntrySize(attributes), 0);
    ASSERT_TRUE(PackPageEntries(header, attributes, slots.data(), data.data(),
                                static_cast<int32_t>(data.size())));
    // The child number directly follows the five full key bytes although the attributes ask for
    // both compressions: non-leaf entries carry neither count bytes nor shortened keys.
    EXPECT_EQ(GetInt32LE(data.data() + 5), 7);
    std::vector<uint8_t> unpacked(slots.size(), 0xCC);
    ASSERT_TRUE(UnpackPageEntries(header, attributes, data.data(),
                                  static_cast<int32_t>(data.size()), unpacked.data()));
    EXPECT_EQ(unpacked, slots);
  }
}

TEST(IndexPageFormat, PageHeaderIsThirteenBytesLittleEndian) {
  // Every byte of the multi-byte values differs, so a swapped byte or shifted field shows up in
  // the image.
  uint8_t image[kPageHeaderSize];
  EncodePageHeader({kPageLeaf, 0x0102, 0x03040506, 0x0708090A, 0x0B0C}, image);
  EXPECT_EQ(Key(image, image + kPageHeaderSize),
            (Key{2, 0x02, 0x01, 0x06, 0x05, 0x04, 0x03, 0x0A, 0x09, 0x08, 0x07, 0x0C, 0x0B}));
  const TPageHeader header = DecodePageHeader(image);
  EXPECT_EQ(header.NumberOfKeys, 0x0102);
  EXPECT_EQ(header.RightNumber, 0x0708090A);
  EXPECT_EQ(header.CompressedSize, 0x0B0C);
}

// Damaged pages are refused before a byte outside the data area or the slots is touched.
TEST(IndexPageFormat, DamagedEntriesAreRefused) {
  struct TCase {
    const char* What;
    TPageKeyAttributes Attributes;
    uint8_t PageType;
    uint16_t NumberOfKeys;
    std::vector<uint8_t> Data;
  };
  const TPageKeyAttributes prefix{4, true, kKeyCompressionPrefix, false};
  const TPageKeyAttributes both{9, false, kKeyCompressionBoth, false};
  // Each case breaks one rule. Three plain leaf entries need 3 * 8 = 24 bytes of 20; a prefix of 5
  // exceeds a 4-byte key; counts adding up to 6 leave 3 of 9 key bytes, fewer than the 4 of the
  // record ID. Two non-leaf entries with child and count need 2 * 12 = 24 bytes.
  const std::vector<TCase> cases = {
      {"more keys than the page holds", {4, true, 0, false}, kPageLeaf, 3, Key(20, 0)},
      {"key count past the page", prefix, kPageLeaf, 60000, Key(20, 0)},
      {"prefix above the key size", prefix, kPageLeaf, 2, {0, 1, 2, 3, 4, 0, 0, 0, 0, 5, 9}},
      {"last entry runs past the area", prefix, kPageLeaf, 2, {0, 1, 2, 3, 4, 0, 0, 0, 0, 0, 9}},
      {"trailing count above the key size", {4, true, 2, false}, kPageLeaf, 1, Key{5, 0, 0, 0, 0}},
      {"counts leave no room for the record ID",
       both,
       kPageLeaf,
       1,
       {0, 6, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"unknown compression type", {4, true, 7, false}, kPageLeaf, 1, Key(20, 0)},
      {"non-leaf entries past the area", {4, true, 0, false}, kPageRoot, 2, Key(20, 0)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const TPageHeader header{c.PageType, c.NumberOfKeys, 0, 0, 0};
    const int32_t bufferSize = static_cast<int32_t>(c.Data.size());
    // The slot buffer is sized by what the page could hold, not by the key count it claims, so
    // 60000 keys do not call for 60000 slots.
    const int32_t slotCount =
        std::min<int32_t>(c.NumberOfKeys, MaxPageEntries(c.PageType, c.Attributes, bufferSize));
    // At least one slot is allocated, so data() points at real storage even when the bound is
    // zero.
    std::vector<uint8_t> slots(std::max(1, slotCount) * PageSlotSize(c.Attributes.KeySize));
    EXPECT_FALSE(UnpackPageEntries(header, c.Attributes, c.Data.data(), bufferSize, slots.data()));
  }
}

}  // namespace
}  // namespace qdb
