#include "engine/storage/index_page_format.h"

#include <algorithm>
#include <cstring>

#include "engine/base/locale_compare.h"
#include "engine/base/sortable_keys.h"
#include "engine/storage/index_definition.h"
#include "engine/storage/stored_layout.h"

namespace qdb {

namespace {

enum : size_t {
  kPageType = 0,
  kNumberOfKeys = 1,
  kLeftNumber = 3,
  kRightNumber = 7,
  kCompressedSize = 11,
};

constexpr int kMaxCount = 254;  // a prefix or trailing count fits one byte and leaves 255 unused

// Whether a leaf entry stores the last 4 key bytes (the record-ID suffix of a non-unique key)
// apart, after the shortened part of the key.
bool StoresSuffixApart(const TPageKeyAttributes& attributes, int prefix) {
  if (attributes.KeyUnique) return false;
  const int rest = attributes.KeySize - prefix;
  switch (attributes.KeyCompressionType) {
    case kKeyCompressionTrailing:
      return rest >= 4;
    case kKeyCompressionBoth:
      return rest >= 5;
    default:
      return false;
  }
}

bool UsesPrefix(uint8_t compressionType) {
  return compressionType == kKeyCompressionPrefix || compressionType == kKeyCompressionBoth;
}

bool UsesTrailing(uint8_t compressionType) {
  return compressionType == kKeyCompressionTrailing || compressionType == kKeyCompressionBoth;
}

// The key bytes stored between the counts and the suffix; negative when the counts are
// impossible for the key size.
int StoredMiddleLength(const TPageKeyAttributes& attributes, int prefix, int trailing) {
  const bool apart = StoresSuffixApart(attributes, prefix);
  return attributes.KeySize - prefix - trailing - (apart ? 4 : 0);
}

// Copies `count` entries of `size` bytes each into slots of `slotSize` bytes, the Tail bytes after
// each entry zeroed; the zeros go in as one store, not a call.
template <int32_t Tail>
void SpreadEntries(const uint8_t* data, int32_t size, int32_t slotSize, int32_t count,
                   uint8_t* slots) {
  static constexpr uint8_t kZeros[Tail] = {};
  for (int32_t i = 0; i < count; ++i) {
    uint8_t* slot = slots + int64_t{i} * slotSize;
    std::memcpy(slot, data + int64_t{i} * size, static_cast<size_t>(size));
    std::memcpy(slot + size, kZeros, Tail);
  }
}

}  // namespace

void EncodePageHeader(const TPageHeader& header, uint8_t* image) {
  image[kPageType] = header.PageType;
  PutUInt16LE(image + kNumberOfKeys, header.NumberOfKeys);
  PutInt32LE(image + kLeftNumber, header.LeftNumber);
  PutInt32LE(image + kRightNumber, header.RightNumber);
  PutUInt16LE(image + kCompressedSize, header.CompressedSize);
}

TPageHeader DecodePageHeader(const uint8_t* image) {
  TPageHeader header;
  header.PageType = image[kPageType];
  header.NumberOfKeys = GetUInt16LE(image + kNumberOfKeys);
  header.LeftNumber = GetInt32LE(image + kLeftNumber);
  header.RightNumber = GetInt32LE(image + kRightNumber);
  header.CompressedSize = GetUInt16LE(image + kCompressedSize);
  return header;
}

int32_t LeafEntrySize(const TPageKeyAttributes& attributes, uint8_t prefix, uint8_t trailing) {
  const int32_t keySize = attributes.KeySize;
  switch (attributes.KeyCompressionType) {
    case kKeyCompressionPrefix:
      return keySize - prefix + 5;
    case kKeyCompressionTrailing:
      return keySize - trailing + 5;
    case kKeyCompressionBoth:
      return keySize - prefix - trailing + 6;
    default:
      return keySize + 4;
  }
}

int32_t NonLeafEntrySize(const TPageKeyAttributes& attributes) {
  return int32_t{attributes.KeySize} + (attributes.NoKeyStatistics ? 4 : 8);
}

uint8_t KeyPrefixCount(const TPageKeyAttributes& attributes, const uint8_t* previous,
                       const uint8_t* key) {
  if (previous == nullptr || !UsesPrefix(attributes.KeyCompressionType)) return 0;
  return static_cast<uint8_t>(CountEqualPrefix(previous, key, attributes.KeySize));
}

uint8_t KeyTrailingCount(const TPageKeyAttributes& attributes, const uint8_t* key, uint8_t prefix) {
  if (!UsesTrailing(attributes.KeyCompressionType)) return 0;
  const int start = attributes.KeyCompressionType == kKeyCompressionBoth ? prefix : 0;
  const int compressible =
      attributes.KeySize - start - (StoresSuffixApart(attributes, start) ? 4 : 0);
  if (!attributes.KeyUnique && !StoresSuffixApart(attributes, start)) return 0;
  if (compressible <= 0) return 0;
  return CountTrailingNulls(key + start + compressible - 1, static_cast<uint32_t>(compressible));
}

bool PackPageEntries(const TPageHeader& header, const TPageKeyAttributes& attributes,
                     const uint8_t* slots, uint8_t* data, int32_t bufferSize) {
  const int32_t keySize = attributes.KeySize;
  const int32_t slotSize = PageSlotSize(attributes.KeySize);
  const bool leaf = IsLeafPageType(header.PageType);
  const uint8_t type = attributes.KeyCompressionType;
  if (leaf && type > kKeyCompressionBoth) return false;
  int32_t offset = 0;
  for (int32_t i = 0; i < header.NumberOfKeys; ++i) {
    const uint8_t* slot = slots + int64_t{i} * slotSize;
    const uint8_t* number = slot + SlotNumberOffset(attributes.KeySize);
    if (!leaf) {
      // Key, number and (with statistics) lower-key count follow each other in the slot as in
      // the entry: one copy.
      const int32_t size = NonLeafEntrySize(attributes);
      if (offset + size > bufferSize) return false;
      std::memcpy(data + offset, slot, size);
      offset += size;
      continue;
    }
    if (type == kKeyCompressionNone) {
      // The key and its number, as they stand at the start of the slot.
      const int32_t size = keySize + 4;
      if (offset + size > bufferSize) return false;
      std::memcpy(data + offset, slot, size);
      offset += size;
      continue;
    }
    // The first key of a page has no predecessor to share a prefix with.
    const uint8_t prefix = (i == 0 || !UsesPrefix(type)) ? 0 : slot[SlotPrefixOffset(keySize)];
    const uint8_t trailing = UsesTrailing(type) ? slot[SlotTrailingOffset(keySize)] : 0;
    const int middle = StoredMiddleLength(attributes, prefix, trailing);
    const int32_t size = LeafEntrySize(attributes, prefix, trailing);
    if (middle < 0 || offset + size > bufferSize) return false;
    uint8_t* out = data + offset;
    if (UsesPrefix(type)) *out++ = prefix;
    if (UsesTrailing(type)) *out++ = trailing;
    std::memcpy(out, slot + prefix, middle);
    out += middle;
    if (StoresSuffixApart(attributes, prefix)) {
      std::memcpy(out, slot + keySize - 4, 4);
      out += 4;
    }
    std::memcpy(out, number, 4);
    offset += size;
  }
  return true;
}

int32_t MaxPageEntries(uint8_t pageType, const TPageKeyAttributes& attributes, int32_t bufferSize) {
  if (bufferSize <= 0) return 0;
  int32_t smallest;
  if (!IsLeafPageType(pageType)) {
    smallest = NonLeafEntrySize(attributes);
  } else {
    const int keySize = attributes.KeySize;
    const int count = std::min(keySize, kMaxCount);
    switch (attributes.KeyCompressionType) {
      case kKeyCompressionPrefix:
      case kKeyCompressionTrailing:
        smallest = keySize - count + 5;
        break;
      case kKeyCompressionBoth:
        smallest = keySize - std::min(keySize, 2 * kMaxCount) + 6;
        break;
      default:
        smallest = keySize + 4;
    }
  }
  return bufferSize / smallest;
}

bool UnpackPageEntries(const TPageHeader& header, const TPageKeyAttributes& attributes,
                       const uint8_t* data, int32_t bufferSize, uint8_t* slots) {
  const int32_t keySize = attributes.KeySize;
  const int32_t slotSize = PageSlotSize(attributes.KeySize);
  const bool leaf = IsLeafPageType(header.PageType);
  const uint8_t type = attributes.KeyCompressionType;
  if (leaf && type > kKeyCompressionBoth) return false;
  if (header.NumberOfKeys > MaxPageEntries(header.PageType, attributes, bufferSize)) return false;
  if (!leaf || type == kKeyCompressionNone) {
    // Entries of one size: each is copied into its slot's leading bytes (key, number and any
    // lower-key count, laid out as in the entry), zeros after it: the two counts of a page that
    // keeps lower-key counts, else those and the lower-key count's four bytes.
    const int32_t size = leaf ? keySize + 4 : NonLeafEntrySize(attributes);
    const int32_t whole = std::min<int32_t>(header.NumberOfKeys, bufferSize / size);
    if (slotSize - size == 2)
      SpreadEntries<2>(data, size, slotSize, whole, slots);
    else
      SpreadEntries<6>(data, size, slotSize, whole, slots);
    if (whole == header.NumberOfKeys) return true;
    // The entry that runs past the area.
    std::memset(slots + int64_t{whole} * slotSize, 0, slotSize);
    return false;
  }
  int32_t offset = 0;
  for (int32_t i = 0; i < header.NumberOfKeys; ++i) {
    uint8_t* slot = slots + int64_t{i} * slotSize;
    std::memset(slot, 0, slotSize);
    const int32_t countBytes = (UsesPrefix(type) ? 1 : 0) + (UsesTrailing(type) ? 1 : 0);
    if (offset + countBytes > bufferSize) return false;
    const uint8_t* in = data + offset;
    uint8_t prefix = UsesPrefix(type) ? *in++ : 0;
    const uint8_t trailing = UsesTrailing(type) ? *in++ : 0;
    if (i == 0) prefix = 0;
    if (prefix > keySize || trailing > keySize || prefix + trailing > keySize) return false;
    const int middle = StoredMiddleLength(attributes, prefix, trailing);
    const int32_t size = LeafEntrySize(attributes, prefix, trailing);
    if (middle < 0 || offset + size > bufferSize) return false;
    if (prefix > 0) std::memcpy(slot, slot - slotSize, prefix);
    std::memcpy(slot + prefix, in, middle);
    in += middle;
    // The trailing zeros stand between the stored part and the suffix; the slot is zeroed.
    if (StoresSuffixApart(attributes, prefix)) {
      std::memcpy(slot + keySize - 4, in, 4);
      in += 4;
    }
    std::memcpy(slot + SlotNumberOffset(keySize), in, 4);
    slot[SlotPrefixOffset(keySize)] = prefix;
    slot[SlotTrailingOffset(keySize)] = trailing;
    offset += size;
  }
  return true;
}

}  // namespace qdb
