// What the upgrade reads of the files of table format versions 0 to 5 besides the data header
// (older_data_header.h). All numbers are little-endian.
//
// Field definition, 265 bytes (versions 0 to 2) or 768 bytes (3 to 5):
//
//   offset  versions 0-2                         versions 3-5
//   0       uint16 field number                  uint16 field number
//   2       31 name, length-prefixed             31 name, length-prefixed
//   33      51 description, length-prefixed      51 description, length-prefixed
//   84      uint8 data type                      uint8 data type
//   85      uint8 subtype                        uint8 subtype
//   86      uint8 length                         uint8 length
//   87      uint8 decimals                       uint8 decimals
//   88      uint16 offset in the record          -
//   89      -                                    uint8 decimals of an older BCD value
//   90      uint8 required                       uint16 offset in the record
//   92      51 minimum text                      uint8 required
//   93      -                                    uint8 character case (read from version 4)
//   94      -                                    51 minimum text
//   143     51 maximum text                      -
//   145     -                                    51 maximum text
//   194     51 default text                      -
//   196     -                                    51 default text
//
// Records follow the definitions, each of the header's record length: the 9-byte record header
// (status, link, record ID), then the field slots at their offsets. An auto-increment slot is its
// 4 value bytes without a null byte; a BLOB slot is a null byte and a byte offset into the BLOB
// file (versions 0 to 3), that and the BLOB signature (4), or a block number and the signature
// (5); a BCD slot (versions 0 to 4) a null byte and an 8-byte older BCD value.
//
// Index file header area, 2,560 bytes (versions 0 to 2) or 4,096 (3 to 5): update stamp (int32)
// at 0, the count of secondary indexes (uint8) at 13 and from 14 the definitions of slots 0 to
// that count:
//
//   versions 0-2, 76 bytes each          versions 3-5, 120 bytes each
//   0   31 name, length-prefixed         0   31 name, length-prefixed
//   31  uint8 key size                   31  uint16 key size
//   32  uint8 descending                 33  uint8 descending
//   33  uint8 case-insensitive           34  uint8 case-insensitive
//   34  uint8 unique                     35  uint8 unique
//   35  uint8 key field count            36  uint8 key compression
//   36  16 x uint16 key fields           37  uint8 key field count
//                                        54  16 x uint16 key fields
//
// Versions 3 to 5: at 3978 a flag that the primary index is the record-ID key. Version 5: the
// full-text key field count (uint8) at 3891, its 16 fields (uint16) at 3908 and the first
// full-text parameter page (int32) at 3950. Pages are 4,096 bytes, page n at byte n x 4,096, its
// next page the int32 at byte 7; the page header is the current one.
//
// BLOB file: a 512-byte header (update stamp at 0, next free block at 9, next ending block at
// 13), then blocks of the table's older block size, each the current 18-byte block header and the
// data. Versions 0 to 4 give blocks and links as byte offsets into the file, version 5 as block
// numbers.
//
// An encrypted table's structures are scrambled with kOlderTableSeedUp/kOlderTableSeedDown
// (data_header.h); the field definitions as one buffer whose length versions 0 to 3 count in 16
// bits.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/base/field_definition.h"
#include "engine/storage/index_definition.h"
#include "engine/storage/index_header.h"

namespace qdb {

constexpr int32_t kOlderBlobHeaderSize = 512;
constexpr uint8_t kOlderIndexKeyFields = 16;

struct TOlderField {
  TFieldDefinition Definition;
  // Where the slot stands in the older record, and the decimals of an older BCD value.
  uint16_t OldOffset = 0;
  uint8_t BcdDecimals = 0;
};

int32_t OlderFieldDefinitionSize(uint8_t Version);
// The length of the field definitions' buffer that the scrambling covers.
int32_t OlderScrambledDefinitionsLength(uint8_t Version, int32_t Length);
TOlderField DecodeOlderField(const uint8_t* Image, uint8_t Version);
// The bytes a field's slot takes in an older record (see above); the field's DataSize is set.
int32_t OlderSlotWidth(const TFieldDefinition& Field, uint8_t Version);

int32_t OlderIndexHeaderSize(uint8_t Version);
struct TOlderIndexHeader {
  uint8_t IndexCount = 0;
  // Slots 0 to IndexCount as stored; the full-text slot's key fields of version 5.
  std::array<TIndexDefinition, kIndexSlotCount> Slots{};
  bool RecordIDPrimary = false;
  int32_t FirstParamsPage = 0;
};
TOlderIndexHeader DecodeOlderIndexHeader(const uint8_t* Image, uint8_t Version);

struct TOlderBlobHeader {
  int32_t NextFreeBlock = 0;
  int32_t NextEndingBlock = 0;
};
// Links converted to block numbers.
TOlderBlobHeader DecodeOlderBlobHeader(const uint8_t* Image, uint8_t Version,
                                       int32_t OldBlockSize);
// A byte offset x (not 0) of versions 0 to 4 is block (x - 512) div block size + 1, held to the
// int32 range; version 5 stores block numbers already.
int32_t OlderBlockNumber(int32_t Link, uint8_t Version, int32_t OldBlockSize);

// Undoes (and makes) the scrambling of a structure of an encrypted older table.
void UnscrambleOlder(uint8_t* Buffer, int32_t Length);

}  // namespace qdb
