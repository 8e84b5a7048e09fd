/*
 * Decodes the field definitions, index header and BLOB header of older table files into the
 * current structures. Each function takes the format version and picks sizes and offsets by it,
 * keeping no state between calls. Field offsets, slot widths and block numbers describe the old
 * files, so that records and BLOBs can be found there. The functions check no buffer lengths, and
 * an encrypted structure has to go through UnscrambleOlder before it is decoded.
 */
#include "engine/cursor/older_table_files.h"

#include <algorithm>
#include <cstdint>

#include "engine/base/sortable_keys.h"
#include "engine/storage/data_header.h"
#include "engine/storage/stored_layout.h"

namespace qdb {

namespace {

constexpr size_t kNameArea = 31;
constexpr size_t kTextArea = 51;

// The size of one definition and the offsets of the members that moved between the two layouts;
// those before them share fixed offsets.
struct TFieldLayout {
  int32_t Size;
  int32_t Offset;
  int32_t Required;
  int32_t Minimum;
  int32_t Maximum;
  int32_t Default;
};
constexpr TFieldLayout kFields02{265, 88, 90, 92, 143, 194};
constexpr TFieldLayout kFields35{768, 90, 92, 94, 145, 196};

const TFieldLayout& FieldLayout(uint8_t Version) { return Version <= 2 ? kFields02 : kFields35; }

std::string Text(const uint8_t* Area, size_t Size) { return GetStoredText(Area, Size); }

}  // namespace

int32_t OlderFieldDefinitionSize(uint8_t Version) { return FieldLayout(Version).Size; }

int32_t OlderScrambledDefinitionsLength(uint8_t Version, int32_t Length) {
  // A length kept in 16 bits wraps. In version 3, 100 fields of 768 bytes make 76,800 bytes, of
  // which just the first 11,264 are scrambled; unscrambling the rest would garble it.
  return Version <= 3 ? Length % 65536 : Length;
}

TOlderField DecodeOlderField(const uint8_t* Image, uint8_t Version) {
  const TFieldLayout& layout = FieldLayout(Version);
  TOlderField older;
  TFieldDefinition& field = older.Definition;
  field.FieldNum = GetUInt16LE(Image);
  field.FieldName = Text(Image + 2, kNameArea);
  field.Description = Text(Image + 33, kTextArea);
  field.DataType = Image[84];
  field.SubType = Image[85];
  field.Length = Image[86];
  field.Decimals = Image[87];
  older.OldOffset = GetUInt16LE(Image + layout.Offset);
  // Versions 0 to 2 keep no decimals of their own for the conversion: the field's are taken.
  older.BcdDecimals = Version >= 3 ? Image[89] : field.Decimals;
  field.Required = Image[layout.Required] != 0;
  if (Version >= 4) field.CharCase = Image[93];
  field.Minimum = Text(Image + layout.Minimum, kTextArea);
  field.Maximum = Text(Image + layout.Maximum, kTextArea);
  field.Default = Text(Image + layout.Default, kTextArea);
  return older;
}

// DataSize describes the current form of a value, so the types stored differently in older records
// are picked out first. What remains is a null byte plus the value.
int32_t OlderSlotWidth(const TFieldDefinition& Field, uint8_t Version) {
  if (Field.DataType == kTypeInteger && Field.SubType == kSubTypeAutoInc) return 4;
  if (Field.DataType == kTypeBlob) return Version <= 3 ? 5 : 9;
  if (Field.DataType == kTypeBcd && Version <= 4) return 9;
  return Field.DataSize + 1;
}

int32_t OlderIndexHeaderSize(uint8_t Version) { return Version <= 2 ? 2560 : 4096; }

TOlderIndexHeader DecodeOlderIndexHeader(const uint8_t* Image, uint8_t Version) {
  TOlderIndexHeader header;
  header.IndexCount = Image[13];
  const bool wide = Version >= 3;
  const int32_t size = wide ? 120 : 76;
  // The definitions must stay inside the header area.
  const int32_t room = (OlderIndexHeaderSize(Version) - 14) / size;
  // The count leaves out slot 0, hence <=: a count of 2 reads slots 0, 1 and 2. The last slot of
  // the array is not filled here.
  for (int32_t slot = 0; slot <= header.IndexCount && slot < room && slot < kIndexSlotCount - 1;
       ++slot) {
    const uint8_t* image = Image + 14 + slot * size;
    TIndexDefinition& index = header.Slots[static_cast<size_t>(slot)];
    index.IndexName = Text(image, kNameArea);
    index.KeySize = wide ? GetUInt16LE(image + 31) : image[31];
    const int32_t flags = wide ? 33 : 32;
    index.KeyDescending = image[flags] != 0;
    index.KeyCaseInsensitive = image[flags + 1] != 0;
    index.KeyUnique = image[flags + 2] != 0;
    index.KeyCompressionType = wide ? image[36] : 0;
    index.KeyFieldCount = image[wide ? 37 : 35];
    const uint8_t* fields = image + (wide ? 54 : 36);
    for (int k = 0; k < kOlderIndexKeyFields; ++k) {
      index.KeyFields[static_cast<size_t>(k)] = GetUInt16LE(fields + 2 * k);
      // The older formats keep one direction for the whole key, while the current definition has
      // one for each field, so it is repeated for all 16.
      index.KeyDescendingFields[static_cast<size_t>(k)] = index.KeyDescending;
    }
  }
  if (wide) header.RecordIDPrimary = Image[3978] != 0;
  if (Version == 5) {
    TIndexDefinition& text = header.Slots[kTextIndexSlot];
    text.KeyFieldCount = Image[3891];
    for (int k = 0; k < kOlderIndexKeyFields; ++k)
      text.KeyFields[static_cast<size_t>(k)] = GetUInt16LE(Image + 3908 + 2 * k);
    header.FirstParamsPage = GetInt32LE(Image + 3950);
  }
  return header;
}

int32_t OlderBlockNumber(int32_t Link, uint8_t Version, int32_t OldBlockSize) {
  // Link 0 means no block and must stay 0. A block size of 0 or less would make the division
  // meaningless, so the link is returned unconverted.
  if (Version >= 5 || Link == 0 || OldBlockSize <= 0) return Link;
  // With 1,024-byte blocks, offset 512 is block 1 and offset 1,536 is block 2. The 64-bit
  // arithmetic keeps the subtraction from overflowing on a very negative link.
  const int64_t block = (int64_t{Link} - kOlderBlobHeaderSize) / OldBlockSize + 1;
  return static_cast<int32_t>(std::clamp<int64_t>(block, INT32_MIN, INT32_MAX));
}

TOlderBlobHeader DecodeOlderBlobHeader(const uint8_t* Image, uint8_t Version,
                                       int32_t OldBlockSize) {
  return {.NextFreeBlock = OlderBlockNumber(GetInt32LE(Image + 9), Version, OldBlockSize),
          .NextEndingBlock = OlderBlockNumber(GetInt32LE(Image + 13), Version, OldBlockSize)};
}

void UnscrambleOlder(uint8_t* Buffer, int32_t Length) {
  ScrambleBuffer(Buffer, Length, kOlderTableSeedUp, kOlderTableSeedDown);
}

}  // namespace qdb
