// The record image of a data file: the fixed part every record starts with, the field area, the
// record length and the record hash.
//
//   offset  width     contents
//   0       uint8     status: 0 active, 1 deleted (on the free chain), 3 written by cached updates
//   1       int32     deleted: the next deleted record of the free chain (0 ends it); in use:
//                     the record's own number (OriginalNumber)
//   5       int32     record ID, unique within the table
//   9       16        record hash (MD5)
//   25      per field for each field in definition order: a null byte (1 = a value is present,
//                     0 = null) and DataSize value bytes; a field's Offset is its null byte
//   end               zero padding up to RecordLength, a multiple of 8
//
// Two pseudo fields exist in every table without a field area of their own: "RecordID" (number
// 65535, the 4 bytes at 5) and "RecordHash" (number 65534, the 16 bytes at 9); they are never null.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/base/field_definition.h"
#include "engine/base/md5.h"

namespace qdb {

constexpr int32_t kRecordStatusOffset = 0;
constexpr int32_t kRecordLinkOffset = 1;
constexpr int32_t kRecordIDOffset = 5;
constexpr int32_t kRecordHashOffset = 9;
constexpr int32_t kRecordFieldsOffset = 25;
// The longest record; a rounded length above it is refused.
constexpr int32_t kMaxRecordLength = 65534;

enum : uint8_t {
  kRecordActive = 0,
  kRecordDeleted = 1,
  kRecordCachedUpdate = 3,
};

constexpr uint16_t kRecordIDFieldNum = 65535;
constexpr uint16_t kRecordHashFieldNum = 65534;
constexpr uint8_t kRecordHashSubType = 100;

// The pseudo field definitions, named "RecordID" and "RecordHash".
TFieldDefinition MakeRecordIDFieldDefinition();
TFieldDefinition MakeRecordHashFieldDefinition();

// 25 plus DataSize + 1 for every field that is not an expression field: where the next field's
// null byte would start. Not rounded.
int32_t RecordFieldsEnd(std::span<const TFieldDefinition> fields);
// RecordFieldsEnd rounded up to a multiple of 8.
int32_t CalcRecordLength(std::span<const TFieldDefinition> fields);

// The MD5 digest of record bytes 25 to recordLength - 1. When the table has BLOB fields it is
// the digest of those bytes with every BLOB field and every hidden field (null byte and value)
// taken as zeros (as far as the field lies within the record); the record is not changed.
TMD5Digest CalcRecordHash(const uint8_t* record, int32_t recordLength,
                          std::span<const TFieldDefinition> fields, bool hasBlobFields);
// The positions in `fields` (0-based, in definition order) of the fields the hash above leaves
// out: BLOB and hidden fields. Worked out once per table, it spares every hash the walk.
std::vector<uint16_t> RecordHashLeftOutFields(std::span<const TFieldDefinition> fields);
// The hash above for a table with BLOB fields (or a result set), given the list made by
// RecordHashLeftOutFields from the same definitions.
TMD5Digest CalcRecordHash(const uint8_t* record, int32_t recordLength,
                          std::span<const TFieldDefinition> fields,
                          std::span<const uint16_t> leftOut);
// digests[k] = CalcRecordHash(records[k], recordLength, fields, leftOut) for k < count, the
// records' digests computed side by side.
void CalcRecordHashes(const uint8_t* const* records, size_t count, int32_t recordLength,
                      std::span<const TFieldDefinition> fields, std::span<const uint16_t> leftOut,
                      TMD5Digest* digests);

}  // namespace qdb
