// Reading and writing one field of a record buffer by its definition.
//
// A record buffer starts with the 25-byte record header (status, record number, record ID, hash)
// and holds each field at its Offset: one null byte (1 a value, 0 null) and DataSize value bytes,
// zero while null (a BLOB slot excepted: it keeps its block number and signature). The pseudo
// fields RecordID and RecordHash have no null byte. The caller gives a buffer of at least the
// record size; nothing here checks it.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/base/field_definition.h"
#include "engine/base/md5.h"
#include "engine/storage/data_record.h"

namespace qdb {

struct TFieldWrite {
  // Expression fields are written only when asked.
  bool WriteToExpressions = false;
  // A BLOB handle written with BlobEmpty leaves the field null.
  bool BlobEmpty = false;
  // The locale of CharCase.
  int32_t LocaleID = 0;
};

// Whether the field is null; with a value buffer, copies its bytes (4 for a BLOB: the block
// number or the negated handle of an open BLOB buffer), zero bytes of a null field included.
// Inline: a result read back calls it for every column of every row.
inline bool GetFieldValue(const TFieldDefinition& field, const uint8_t* record, void* value) {
  const uint8_t* slot = record + field.Offset;
  if (field.FieldNum == kRecordIDFieldNum || field.FieldNum == kRecordHashFieldNum) {
    if (value) std::memcpy(value, slot, field.DataSize);
    return false;
  }
  constexpr uint32_t kBlobReferenceBytes = 4;
  if (value)
    std::memcpy(value, slot + 1, field.DataType == kTypeBlob ? kBlobReferenceBytes : field.DataSize);
  return slot[0] == 0;
}
// A field's DataSize value bytes where the record holds them, nullptr when the field is null;
// the pseudo fields have no null byte and are never null.
inline const uint8_t* FieldValueInRecord(const TFieldDefinition& field, const uint8_t* record) {
  const uint8_t* slot = record + field.Offset;
  if (field.FieldNum == kRecordIDFieldNum || field.FieldNum == kRecordHashFieldNum) return slot;
  return slot[0] == 0 ? nullptr : slot + 1;
}
// Writes the value, or null for a null buffer. Strings are cut to their length and stored
// without trailing blanks (CHAR keeps them), cased as the field says, and an empty result is
// null; a wide string copies 16-bit characters up to its first zero one; a Boolean other than 0
// reads back as 1. Answers whether anything was written.
bool PutFieldValue(const TFieldDefinition& field, uint8_t* record, const void* value,
                   const TFieldWrite& options);

// The record header of any record buffer: status (byte 0), record number (1-4), record ID (5-8)
// and hash (9-24).
uint8_t GetRecordStatus(const uint8_t* record);
void PutRecordStatus(uint8_t status, uint8_t* record);
int32_t GetRecordNo(const uint8_t* record);
void PutRecordNo(int32_t recordNo, uint8_t* record);
int32_t GetRecordID(const uint8_t* record);
void PutRecordID(int32_t recordID, uint8_t* record);
TMD5Digest GetRecordHash(const uint8_t* record);
void PutRecordHash(const TMD5Digest& hash, uint8_t* record);

// The BLOB signature, the second int32 of a BLOB field's slot.
int32_t GetBlobSignatureValue(const TFieldDefinition& field, const uint8_t* record);
void PutBlobSignatureValue(const TFieldDefinition& field, uint8_t* record, int32_t signature);

}  // namespace qdb
