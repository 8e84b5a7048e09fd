// The checks every new table structure and every cursor-owned field list pass before use.
//
// Field definitions arrive as a list (position i is field i), index definitions as the 32 slots
// of a table: 0 the primary index, 1..NumberOfIndexes the secondary ones, 31 the full-text index.
// The checks normalise in place (names trimmed and cut, sizes and offsets computed, the primary
// and full-text slots given their fixed settings) and raise the first fault they meet; what was
// normalised before a fault stays. Records start their fields at byte 25 (after the record
// header), each field taking its value and one null byte.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "engine/base/field_definition.h"
#include "engine/storage/data_record.h"
#include "engine/storage/data_table.h"
#include "engine/storage/index_file.h"
#include "engine/storage/index_page_format.h"

namespace qdb {

// Offset of the first field's null byte in a record.
constexpr uint16_t kFirstFieldOffset = 25;
// Key bytes of the pseudo key fields of the record header's ID and hash.
constexpr uint16_t kRecordIDKeySize = 5;
constexpr uint16_t kRecordHashKeySize = 17;

// Whom the errors name.
struct TDefinitionNames {
  std::string DatabaseName{};
  std::string TableName{};
};

// The table-wide settings a new or altered structure carries besides its definitions; the page
// and block sizes already rounded up to a multiple of 8.
struct TTableSettings {
  int32_t LocaleID = 0;
  bool Encrypted = false;
  std::string Password{};
  int32_t IndexPageSize = 0;
  int32_t BlobBlockSize = 0;
};

// A page or block size rounded up to a multiple of 8. One that cannot be (negative, or within 7
// of the int32 limit) is left as it is, for the size checks to refuse.
constexpr int32_t RoundUpTo8(int32_t value) {
  return value < 0 || value > INT32_MAX - 7 ? value : (value + 7) / 8 * 8;
}

struct TFieldChecks {
  // Give each stored field its record offset.
  bool SetOffsets = false;
  bool AllowExpressionFields = false;
};

void ValidateTableDefinitions(const TDefinitionNames& names, const TTableSettings& settings,
                              std::span<TFieldDefinition> fields, uint8_t numberOfIndexes,
                              TIndexDefinitionSlots& indexes);
void ValidateFieldDefinitions(const TDefinitionNames& names, const TFieldChecks& checks,
                              std::span<TFieldDefinition> fields);
// Relies on the DataSize values the field checks computed.
void ValidateIndexDefinitions(const TDefinitionNames& names, int32_t indexPageSize,
                              std::span<const TFieldDefinition> fields, uint8_t numberOfIndexes,
                              TIndexDefinitionSlots& indexes);
// The key fields of the index in slot `slot` (0 the primary index) against the fields: each must
// name a field and none a BLOB, and the key must fit (10026 names the index, "Primary" for slot
// 0). Sets KeyFieldCount and KeySize, the latter with the record-ID suffix of a non-unique index.
void CheckIndexKey(const TDefinitionNames& names, int32_t indexPageSize,
                   std::span<const TFieldDefinition> fields, TIndexDefinition& index, int slot);
// The index page size that suits the largest key: 4096 up to 256 key bytes, 8192 up to 512,
// else 16384. Raises nothing; key fields that name no field add nothing.
int32_t GetMaxPageSize(std::span<const TFieldDefinition> fields, uint8_t numberOfIndexes,
                       const TIndexDefinitionSlots& indexes);

}  // namespace qdb
