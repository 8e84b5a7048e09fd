// The stored form of an index page and the unpacked slots the B-tree code works on.
//
// A page of IndexPageSize bytes is a 13-byte TPageHeader, then its entries, then zero bytes:
//
//   offset  width   field
//   0       uint8   PageType        0 root, 1 internal, 2 leaf, 3 root and leaf, 4 raw data
//   1       uint16  NumberOfKeys
//   3       int32   LeftNumber      previous page on the level, 0 at the left end
//   7       int32   RightNumber     next page on the level; next raw page of a data chain; next
//                                   free page on the free chain
//   11      uint16  CompressedSize  bytes of the packed entries of a compressed leaf, else 0
//
// Entries of root and internal pages: the key (KeySize bytes), the int32 child page and, unless
// the index keeps no key statistics, the int32 count of keys under the child.
//
// Entries of leaf pages, by the index's key compression type, "number" being the int32 record
// number; P is how many leading bytes a key shares with the previous key of the page (0 for the
// first, at most 254), T how many zero bytes end its compressible part (at most 254). The
// compressible part is the whole key of a unique index and the key without its last 4 bytes (the
// record-ID suffix) otherwise; with type 3, T counts only bytes after the prefix and is 0 when
// fewer than 5 key bytes follow the prefix of a non-unique key.
//
//   type  entry                                                          bytes
//   0     key, number                                                    KeySize + 4
//   1     P, key bytes P .. KeySize - 1, number                          KeySize - P + 5
//   2     T, key bytes up to the trailing zeros [, last 4 key bytes], n  KeySize - T + 5
//   3     P, T, key bytes P up to the trailing zeros [, last 4], number  KeySize - P - T + 6
//
// The last 4 key bytes are stored apart, after the shortened part, for a non-unique key (type 3:
// only when at least 5 key bytes follow the prefix); the T zeros are rebuilt before them.
//
// Unpacked, every entry takes a slot of KeySize + 10 bytes: the key, the int32 number (record or
// child page), the int32 lower-key count, the uint8 P and the uint8 T. The slots are the page's
// in-memory form only.
#pragma once

#include <cstdint>

namespace qdb {

constexpr int32_t kPageHeaderSize = 13;

enum : uint8_t {
  kPageRoot = 0,
  kPageInternal = 1,
  kPageLeaf = 2,
  kPageRootLeaf = 3,
  kPageRawData = 4,
};

inline bool IsLeafPageType(uint8_t pageType) {
  return pageType == kPageLeaf || pageType == kPageRootLeaf;
}

struct TPageHeader {
  uint8_t PageType = 0;
  uint16_t NumberOfKeys = 0;
  int32_t LeftNumber = 0;
  int32_t RightNumber = 0;
  uint16_t CompressedSize = 0;
};

void EncodePageHeader(const TPageHeader& header, uint8_t* image);
TPageHeader DecodePageHeader(const uint8_t* image);

// What a page needs to know of its index.
struct TPageKeyAttributes {
  uint16_t KeySize = 0;
  bool KeyUnique = false;
  uint8_t KeyCompressionType = 0;
  bool NoKeyStatistics = false;
};

// Slot layout.
inline int32_t PageSlotSize(uint16_t keySize) {
  return int32_t{keySize} + 10;
}
inline int32_t SlotNumberOffset(uint16_t keySize) {
  return keySize;
}
inline int32_t SlotLowerCountOffset(uint16_t keySize) {
  return int32_t{keySize} + 4;
}
inline int32_t SlotPrefixOffset(uint16_t keySize) {
  return int32_t{keySize} + 8;
}
inline int32_t SlotTrailingOffset(uint16_t keySize) {
  return int32_t{keySize} + 9;
}

// Stored bytes of one entry: of a compressed leaf with its counts, or of any other entry.
int32_t LeafEntrySize(const TPageKeyAttributes& attributes, uint8_t prefix, uint8_t trailing);
int32_t NonLeafEntrySize(const TPageKeyAttributes& attributes);

// The compression counts of a key after `previous` (null for the first key of the page), by the
// index's compression type; types without the count give 0.
uint8_t KeyPrefixCount(const TPageKeyAttributes& attributes, const uint8_t* previous,
                       const uint8_t* key);
uint8_t KeyTrailingCount(const TPageKeyAttributes& attributes, const uint8_t* key, uint8_t prefix);

// Writes the entries of NumberOfKeys slots after the page header. False, with nothing promised
// about the area, when they do not fit into `bufferSize` bytes.
bool PackPageEntries(const TPageHeader& header, const TPageKeyAttributes& attributes,
                     const uint8_t* slots, uint8_t* data, int32_t bufferSize);

// The most entries a data area of `bufferSize` bytes can hold on a page of this type, by the
// smallest entry size; a header claiming more is damaged.
int32_t MaxPageEntries(uint8_t pageType, const TPageKeyAttributes& attributes, int32_t bufferSize);

// Rebuilds NumberOfKeys slots (room for NumberOfKeys x (KeySize + 10) bytes) from the entries of
// a data area of `bufferSize` bytes. False when the entries are damaged: an entry running past
// the area, a count above the key size, or counts that leave no room for the bytes stored apart.
bool UnpackPageEntries(const TPageHeader& header, const TPageKeyAttributes& attributes,
                       const uint8_t* data, int32_t bufferSize, uint8_t* slots);

}  // namespace qdb
