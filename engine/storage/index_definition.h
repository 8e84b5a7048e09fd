// TIndexDefinition: the description of one index of a table, held in one of the 32 slots of the
// index file, and its 768-byte stored form (stored whole).
//
//   offset  width        field
//   0       61           IndexName            length-prefixed, at most 60; empty for the primary
//   61      uint16       KeySize              bytes of one key
//   63      uint8        KeyForeign
//   64      uint8        KeyForeignRule
//   65      61           KeyForeignTable      length-prefixed, at most 60
//   126     uint8        KeyDescending        the whole index descending
//   127     uint8        KeyCaseInsensitive
//   128     uint8        KeyUnique            always 1 for the primary index
//   129     uint8        KeyCompressionType   0 none, 1 prefix, 2 trailing zeros, 3 both
//   130     uint8        KeyFieldCount        1 - 128
//   131     128 x uint8  KeyDescendingFields  per key field
//   259     128 x uint16 KeyFields            field numbers; the list ends at the first 0
//   515     uint8        NoKeyStatistics      non-leaf pages keep no lower-key counts
//   516     uint8        IndexChanged
//   517     uint8        RemoveIndex          set by a repair for an index to be dropped
//   518     250          reserved, zero
//
// Key field k (1-based in the stored form) is element k - 1 of KeyFields and KeyDescendingFields.
// A key field number is a field's number, 65535 for the record-ID pseudo field or 65534 for the
// record-hash pseudo field.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace qdb {

constexpr size_t kIndexDefinitionSize = 768;
constexpr int kMaxKeyFields = 128;
constexpr size_t kMaxIndexNameLength = 60;

// Key compression types of leaf pages.
enum : uint8_t {
  kKeyCompressionNone = 0,
  kKeyCompressionPrefix = 1,    // leading bytes shared with the previous key
  kKeyCompressionTrailing = 2,  // zero bytes at the end of the key
  kKeyCompressionBoth = 3,
};

struct TIndexDefinition {
  std::string IndexName;
  uint16_t KeySize = 0;
  bool KeyForeign = false;
  uint8_t KeyForeignRule = 0;
  std::string KeyForeignTable;
  bool KeyDescending = false;
  bool KeyCaseInsensitive = false;
  bool KeyUnique = false;
  uint8_t KeyCompressionType = 0;
  uint8_t KeyFieldCount = 0;
  std::array<bool, kMaxKeyFields> KeyDescendingFields{};
  std::array<uint16_t, kMaxKeyFields> KeyFields{};
  bool NoKeyStatistics = false;
  bool IndexChanged = false;
  bool RemoveIndex = false;
};

// The full-text index in slot 31.
constexpr const char* kTextIndexName = "Sys Text";
constexpr uint16_t kTextIndexKeySize = 68;

// The primary index of a table without a declared primary key: unnamed, unique, on the record ID
// (key size 5), without compression and with key statistics.
TIndexDefinition MakeAutoPrimaryIndexDefinition();

// The names cut to 60 characters; reserved bytes zero.
void EncodeIndexDefinition(const TIndexDefinition& definition, uint8_t* image);
// A name's length byte above 60 is taken as it stands, as far as the 768 bytes go, so that the
// header check sees the name as too long.
TIndexDefinition DecodeIndexDefinition(const uint8_t* image);

}  // namespace qdb
