/*
 * Stores one value into a record buffer and reads or writes the record header and BLOB signatures
 * at fixed byte positions. PutFieldValue settles refusals and nulls first, then stores by data
 * type, handing strings to PutString. The two pseudo fields are refused there; their bytes change
 * through PutRecordID and PutRecordHash instead. Nothing is kept between calls, so the caller's
 * buffer is the only state.
 */
#include "engine/cursor/record_fields.h"

#include <cstring>
#include <string>

#include "engine/base/locale_compare.h"
#include "engine/storage/data_record.h"
#include "engine/storage/stored_layout.h"

namespace qdb {

namespace {

constexpr int kBlobReferenceSize = 4;

bool IsPseudoField(const TFieldDefinition& field) {
  return field.FieldNum == kRecordIDFieldNum || field.FieldNum == kRecordHashFieldNum;
}

// Characters stored: the source up to its zero, at most the room of the value.
void PutString(const TFieldDefinition& field, uint8_t* slot, const void* value,
               const TFieldWrite& options) {
  uint8_t* target = slot + 1;
  // Clearing first leaves zeros after a shorter text, so no terminator is written below. The value
  // must not point into this slot, or it would be wiped before it is read.
  std::memset(target, 0, field.DataSize);
  if (field.SubType == kSubTypeWideChar) {
    const uint8_t* source = static_cast<const uint8_t*>(value);
    // A DataSize of 21 gives room for 10 characters. Wide text returns below without trimming or
    // casing.
    const size_t maxChars = field.DataSize > 0 ? (field.DataSize - 1) / 2 : 0;
    size_t chars = 0;
    while (chars < maxChars && (source[2 * chars] | source[2 * chars + 1]) != 0) ++chars;
    std::memcpy(target, source, 2 * chars);
    slot[0] = chars > 0 ? 1 : 0;
    return;
  }
  const char* source = static_cast<const char*>(value);
  const size_t room = field.DataSize > 0 ? field.DataSize - 1u : 0;
  std::string text(source, strnlen(source, room));
  // Trimming follows the cut: "ab  cd" with room for 4 becomes "ab  ", then "ab". For all blanks,
  // npos + 1 is 0 and the whole text goes.
  if (field.SubType != kSubTypeFixedChar) text.erase(text.find_last_not_of(' ') + 1);
  if (field.CharCase == fcLowerCase) text = LocaleLowerCase(options.LocaleID, text);
  if (field.CharCase == fcUpperCase) text = LocaleUpperCase(options.LocaleID, text);
  // Cut again, in case casing changed the length.
  text.resize(std::min(text.size(), room));
  std::memcpy(target, text.data(), text.size());
  slot[0] = target[0] != 0 ? 1 : 0;
}

}  // namespace

bool PutFieldValue(const TFieldDefinition& field, uint8_t* record, const void* value,
                   const TFieldWrite& options) {
  if (IsPseudoField(field) || (field.ExpressionField && !options.WriteToExpressions)) return false;
  uint8_t* slot = record + field.Offset;
  if (!value) {
    if (field.DataType != kTypeBlob) std::memset(slot + 1, 0, field.DataSize);
    slot[0] = 0;
    return true;
  }
  switch (field.DataType) {
    case kTypeString:
      PutString(field, slot, value, options);
      break;
    case kTypeBlob: {
      std::memcpy(slot + 1, value, kBlobReferenceSize);
      // Only a negative reference, a handle, sets the null byte; a block number such as 120 leaves
      // it as it was.
      if (GetInt32LE(slot + 1) < 0) slot[0] = options.BlobEmpty ? 0 : 1;
      break;
    }
    case kTypeBoolean:
      std::memcpy(slot + 1, value, field.DataSize);
      // Compared unsigned, so -1 (65535) also becomes 1.
      if (GetUInt16LE(slot + 1) > 1) PutUInt16LE(slot + 1, 1);
      slot[0] = 1;
      break;
    default:
      std::memcpy(slot + 1, value, field.DataSize);
      slot[0] = 1;
      break;
  }
  return true;
}

uint8_t GetRecordStatus(const uint8_t* record) { return record[kRecordStatusOffset]; }

void PutRecordStatus(uint8_t status, uint8_t* record) { record[kRecordStatusOffset] = status; }

int32_t GetRecordNo(const uint8_t* record) { return GetInt32LE(record + kRecordLinkOffset); }

void PutRecordNo(int32_t recordNo, uint8_t* record) {
  PutInt32LE(record + kRecordLinkOffset, recordNo);
}

int32_t GetRecordID(const uint8_t* record) { return GetInt32LE(record + kRecordIDOffset); }

void PutRecordID(int32_t recordID, uint8_t* record) {
  PutInt32LE(record + kRecordIDOffset, recordID);
}

TMD5Digest GetRecordHash(const uint8_t* record) {
  return MD5DigestFromBytes(record + kRecordHashOffset);
}

void PutRecordHash(const TMD5Digest& hash, uint8_t* record) {
  const auto bytes = MD5DigestToBytes(hash);
  std::memcpy(record + kRecordHashOffset, bytes.data(), bytes.size());
}

int32_t GetBlobSignatureValue(const TFieldDefinition& field, const uint8_t* record) {
  // With Offset 25, the reference fills bytes 26-29 and the signature 30-33.
  return GetInt32LE(record + field.Offset + 1 + kBlobReferenceSize);
}

void PutBlobSignatureValue(const TFieldDefinition& field, uint8_t* record, int32_t signature) {
  PutInt32LE(record + field.Offset + 1 + kBlobReferenceSize, signature);
}

}  // namespace qdb
