/*
 * Builds the automatic primary index definition and translates an index definition to and from its
 * fixed 768-byte slot image. Encoding and decoding share one table of byte offsets, so a change to
 * an offset moves a field in both directions at once, and in every file already written. Neither
 * direction checks values; the callers judge names, counts and key fields.
 */
#include "engine/storage/index_definition.h"

#include <cstring>

#include "engine/storage/data_record.h"
#include "engine/storage/stored_layout.h"

namespace qdb {

namespace {

// Each offset is the previous one plus that field's width: the name area is a length byte and 60
// characters, so KeySize starts at 61, and 128 two-byte key fields from 259 end just before 515.
enum : size_t {
  kIndexName = 0,
  kNameArea = 61,
  kKeySize = 61,
  kKeyForeign = 63,
  kKeyForeignRule = 64,
  kKeyForeignTable = 65,
  kKeyDescending = 126,
  kKeyCaseInsensitive = 127,
  kKeyUnique = 128,
  kKeyCompressionType = 129,
  kKeyFieldCount = 130,
  kKeyDescendingFields = 131,
  kKeyFields = 259,
  kNoKeyStatistics = 515,
  kIndexChanged = 516,
  kRemoveIndex = 517,
};

}  // namespace

// The record-ID number in KeyFields[0] is what TIndexFile::AutoPrimaryIndex looks for; the zero
// elements after it end the field list.
TIndexDefinition MakeAutoPrimaryIndexDefinition() {
  TIndexDefinition definition;
  definition.KeyUnique = true;
  definition.KeyFieldCount = 1;
  definition.KeyFields[0] = kRecordIDFieldNum;
  definition.KeySize = 5;
  return definition;
}

void EncodeIndexDefinition(const TIndexDefinition& definition, uint8_t* image) {
  // Clearing first gives the reserved tail its zeros, since no later line writes past
  // kRemoveIndex.
  std::memset(image, 0, kIndexDefinitionSize);
  PutStoredText(image + kIndexName, kNameArea, definition.IndexName);
  PutUInt16LE(image + kKeySize, definition.KeySize);
  image[kKeyForeign] = definition.KeyForeign ? 1 : 0;
  image[kKeyForeignRule] = definition.KeyForeignRule;
  PutStoredText(image + kKeyForeignTable, kNameArea, definition.KeyForeignTable);
  image[kKeyDescending] = definition.KeyDescending ? 1 : 0;
  image[kKeyCaseInsensitive] = definition.KeyCaseInsensitive ? 1 : 0;
  image[kKeyUnique] = definition.KeyUnique ? 1 : 0;
  image[kKeyCompressionType] = definition.KeyCompressionType;
  image[kKeyFieldCount] = definition.KeyFieldCount;
  for (int i = 0; i < kMaxKeyFields; ++i) {
    image[kKeyDescendingFields + i] = definition.KeyDescendingFields[i] ? 1 : 0;
    // Two bytes per field: element 127 lands at 259 + 254 = 513 and fills 513 and 514.
    PutUInt16LE(image + kKeyFields + 2 * i, definition.KeyFields[i]);
  }
  image[kNoKeyStatistics] = definition.NoKeyStatistics ? 1 : 0;
  image[kIndexChanged] = definition.IndexChanged ? 1 : 0;
  image[kRemoveIndex] = definition.RemoveIndex ? 1 : 0;
}

TIndexDefinition DecodeIndexDefinition(const uint8_t* image) {
  TIndexDefinition definition;
  // The limit runs to the end of the image, not of the 61-byte name area: 768 bytes here and 703
  // for KeyForeignTable.
  definition.IndexName = GetStoredText(image + kIndexName, kIndexDefinitionSize - kIndexName);
  definition.KeySize = GetUInt16LE(image + kKeySize);
  // Any nonzero byte reads as true, and encoding the definition again turns it into 1.
  definition.KeyForeign = image[kKeyForeign] != 0;
  definition.KeyForeignRule = image[kKeyForeignRule];
  definition.KeyForeignTable =
      GetStoredText(image + kKeyForeignTable, kIndexDefinitionSize - kKeyForeignTable);
  definition.KeyDescending = image[kKeyDescending] != 0;
  definition.KeyCaseInsensitive = image[kKeyCaseInsensitive] != 0;
  definition.KeyUnique = image[kKeyUnique] != 0;
  definition.KeyCompressionType = image[kKeyCompressionType];
  definition.KeyFieldCount = image[kKeyFieldCount];
  for (int i = 0; i < kMaxKeyFields; ++i) {
    definition.KeyDescendingFields[i] = image[kKeyDescendingFields + i] != 0;
    definition.KeyFields[i] = GetUInt16LE(image + kKeyFields + 2 * i);
  }
  definition.NoKeyStatistics = image[kNoKeyStatistics] != 0;
  definition.IndexChanged = image[kIndexChanged] != 0;
  definition.RemoveIndex = image[kRemoveIndex] != 0;
  return definition;
}

}  // namespace qdb
