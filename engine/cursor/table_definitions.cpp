/*
 * Checks the settings, fields and indexes of a table definition and completes them in place,
 * raising an error at the first thing that does not hold. ValidateTableDefinitions runs the whole
 * course: settings, then fields, then indexes. The field pass has to come before the index pass,
 * because key sizes are worked out from the field sizes it sets. Besides checking, the passes trim
 * names, clear lengths and decimals a type does not use, and fill in offsets, key field counts and
 * key sizes. GetMaxPageSize stands apart: it changes nothing it is given and picks an index page
 * size from the widest key.
 */
#include "engine/cursor/table_definitions.h"

#include <algorithm>

#include "engine/base/char_classes.h"
#include "engine/base/data_locales.h"
#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/base/field_type_rules.h"
#include "engine/storage/blob_format.h"
#include "engine/storage/field_definition_image.h"
#include "engine/storage/index_header.h"
#include "platform/rtl/string_utils.h"

namespace qdb {

namespace {

constexpr size_t kMaxPasswordLength = 128;
constexpr uint16_t kMaxLength = 512;
constexpr uint16_t kMaxWideLength = 256;
// A BCD value holds 32 digits: no more of them can follow the point.
constexpr uint8_t kMaxBcdDecimals = 32;
// The record number that makes the keys of a non-unique index distinct.
constexpr int32_t kNonUniqueKeyExtra = 4;
// Serves error messages alone, since NormalisePrimary clears the primary's stored name.
constexpr const char* kPrimaryIndexName = "Primary";

// Puts the database and table names into the error, so call sites pass just the field or index
// concerned.
[[noreturn]] void Raise(const TDefinitionNames& names, uint16_t code, TErrorNames extra = {}) {
  extra.DatabaseName = names.DatabaseName;
  extra.TableName = names.TableName;
  RaiseError(code, extra);
}

// Trims before cutting, so leading blanks do not use up the permitted length.
std::string TrimmedName(const std::string& name, size_t maxLength) {
  return std::string(Trim(name)).substr(0, maxLength);
}

// The types a field can have; the numbers between them name none.
bool IsFieldType(uint8_t dataType) {
  switch (dataType) {
    case kTypeString:
    case kTypeDate:
    case kTypeBlob:
    case kTypeBoolean:
    case kTypeSmallInt:
    case kTypeInteger:
    case kTypeFloat:
    case kTypeBcd:
    case kTypeBytes:
    case kTypeTime:
    case kTypeTimeStamp:
    case kTypeWord:
    case kTypeVarBytes:
    case kTypeLargeInt:
      return true;
    default:
      return false;
  }
}

bool IsLengthType(uint8_t dataType) {
  return dataType == kTypeString || dataType == kTypeBytes || dataType == kTypeVarBytes;
}

const TFieldDefinition* FindField(std::span<const TFieldDefinition> fields, uint16_t fieldNum) {
  for (const TFieldDefinition& field : fields)
    if (field.FieldNum == fieldNum) return &field;
  return nullptr;
}

// The trimmed name is written back, but fields further on have not been through here yet, so the
// other names are trimmed for the comparison. An empty name counts as reserved, which also keeps
// name[0] from being read on it.
void CheckFieldName(const TDefinitionNames& names, std::span<TFieldDefinition> fields,
                    size_t position) {
  TFieldDefinition& field = fields[position];
  field.FieldName = TrimmedName(field.FieldName, kMaxFieldNameLength);
  const std::string& name = field.FieldName;
  const bool reserved = name.empty() || SameText(name, "RecordID") || SameText(name, "RecordHash");
  bool valid = !reserved && IsIdentStartChar(static_cast<unsigned char>(name[0]));
  for (size_t other = 0; valid && other < fields.size(); ++other)
    if (other != position && SameText(Trim(fields[other].FieldName), name)) valid = false;
  if (!valid) Raise(names, QDB_INVALIDFIELDNAME, {.FieldName = name});
}

void CheckField(const TDefinitionNames& names, const TFieldChecks& checks,
                std::span<TFieldDefinition> fields, size_t position) {
  CheckFieldName(names, fields, position);
  TFieldDefinition& field = fields[position];
  auto invalid = [&](uint16_t code) { Raise(names, code, {.FieldName = field.FieldName}); };
  // Record ID and record hash fields are exempt from the check for duplicate numbers; other fields
  // must have a number of their own, as FindField returns the first match.
  const bool pseudo =
      field.FieldNum == kRecordIDFieldNum || field.FieldNum == kRecordHashFieldNum;
  for (size_t other = 0; !pseudo && other < fields.size(); ++other)
    if (other != position && fields[other].FieldNum == field.FieldNum) invalid(QDB_INVALIDFLDTYPE);
  if (!IsFieldType(field.DataType)) invalid(QDB_INVALIDFLDTYPE);
  if (field.DataType == kTypeBcd && field.Decimals > kMaxBcdDecimals) invalid(QDB_INVALIDFLDTYPE);
  if (IsLengthType(field.DataType)) {
    const uint16_t maxLength = field.SubType == kSubTypeWideChar ? kMaxWideLength : kMaxLength;
    if (field.Length < 1 || field.Length > maxLength) invalid(QDB_INVALIDFLDTYPE);
  } else {
    // A length given for a type without one is dropped quietly and not refused; the same goes for
    // the decimals of a type other than BCD further down.
    field.Length = 0;
  }
  for (const std::string* text : {&field.Default, &field.Minimum, &field.Maximum})
    if (!IsValidFieldValueText(*text, field.DataType)) invalid(QDB_INVALIDVCHKSTRUCT);
  if (field.Compression != 0 &&
      (field.DataType != kTypeBlob || field.Compression > kMaxBlobCompression))
    invalid(QDB_INVALIDFLDTYPE);
  if (field.ExpressionField && !checks.AllowExpressionFields) invalid(QDB_INVALIDFLDTYPE);
  if (field.DataType != kTypeBcd) field.Decimals = 0;
  // These come last so that the sizes are derived from a Length and Decimals already checked or
  // cleared.
  SetFieldDataSize(field);
  SetFieldDataDecimals(field);
}

// The key bytes of one key field, 0 when the number names no field.
int32_t KeyFieldSize(std::span<const TFieldDefinition> fields, uint16_t fieldNum,
                     const TFieldDefinition** field) {
  *field = nullptr;
  if (fieldNum == kRecordIDFieldNum) return kRecordIDKeySize;
  if (fieldNum == kRecordHashFieldNum) return kRecordHashKeySize;
  *field = FindField(fields, fieldNum);
  // An ordinary field takes one byte more than its key size, 21 for a key size of 20; the two
  // pseudo fields take exactly their fixed sizes.
  return *field ? GetFieldKeySize(**field) + 1 : 0;
}

// Sets the key alone; KeyUnique is the business of NormalisePrimary, which calls this for a
// primary without key fields.
void MakeRecordIDKey(TIndexDefinition& primary) {
  primary.KeyDescending = false;
  primary.KeyCaseInsensitive = false;
  primary.KeyFieldCount = 1;
  primary.KeyFields.fill(0);
  primary.KeyFields[0] = kRecordIDFieldNum;
  primary.KeySize = kRecordIDKeySize;
  primary.KeyDescendingFields.fill(false);
  primary.KeyCompressionType = kKeyCompressionNone;
  primary.NoKeyStatistics = false;
}

// A primary is unnamed and unique whatever the caller passed, and falls back to the record ID as
// its key. Running it twice gives the same result.
void NormalisePrimary(TIndexDefinition& primary) {
  primary.IndexName.clear();
  primary.KeyUnique = true;
  if (primary.KeyFields[0] == 0) MakeRecordIDKey(primary);
}

void CheckSecondaryName(const TDefinitionNames& names, uint8_t numberOfIndexes,
                        TIndexDefinitionSlots& indexes, int slot) {
  TIndexDefinition& index = indexes[slot];
  index.IndexName = TrimmedName(index.IndexName, kMaxIndexNameLength);
  const std::string& name = index.IndexName;
  if (name.empty() || !IsIdentStartChar(static_cast<unsigned char>(name[0])))
    Raise(names, QDB_INVALIDINDEXNAME, {.IndexName = name});
  // Compares with the secondary slots alone, as the primary has no name by now. The others are
  // trimmed here because later slots have not been normalised yet.
  for (int other = 1; other <= numberOfIndexes; ++other)
    if (other != slot && SameText(Trim(indexes[other].IndexName), name))
      Raise(names, QDB_INDEXEXISTS, {.IndexName = name});
}


// Name, key size, compression and statistics are fixed and overwrite what was passed; the caller
// chooses just the fields. A list without any field passes.
void CheckTextIndex(const TDefinitionNames& names, std::span<const TFieldDefinition> fields,
                    TIndexDefinition& text) {
  text.IndexName = kTextIndexName;
  text.KeySize = kTextIndexKeySize;
  text.KeyCompressionType = kKeyCompressionBoth;
  text.NoKeyStatistics = true;
  bool ended = false;
  for (int entry = 0; entry < kMaxKeyFields; ++entry) {
    const uint16_t fieldNum = text.KeyFields[entry];
    if (fieldNum == 0) {
      ended = true;
      continue;
    }
    // Once a 0 has ended the list, a further number is an error, reported as field 0: {3, 0, 5} is
    // refused, {3, 5, 0} is not.
    const TFieldDefinition* field = ended ? nullptr : FindField(fields, fieldNum);
    if (!field)
      Raise(names, QDB_INVALIDIDXDESC,
            {.FieldName = std::to_string(ended ? 0 : fieldNum), .IndexName = text.IndexName});
    const bool textual = field->DataType == kTypeString ||
                         (field->DataType == kTypeBlob && field->SubType == kSubTypeMemo);
    if (!textual)
      Raise(names, QDB_SEARCHCOLREQD, {.FieldName = field->FieldName, .IndexName = text.IndexName});
  }
}

}  // namespace

// Adds up the key's size and stores it with the field count. Two fields with key sizes of 20 and 4
// give 21 + 5 = 26 bytes, and 30 in an index that is not unique. The fields must already have
// their sizes set.
void CheckIndexKey(const TDefinitionNames& names, int32_t indexPageSize,
                   std::span<const TFieldDefinition> fields, TIndexDefinition& index, int slot) {
  const std::string indexName = slot == 0 ? kPrimaryIndexName : index.IndexName;
  auto badField = [&](uint16_t fieldNum) {
    Raise(names, QDB_INVALIDIDXDESC, {.FieldName = std::to_string(fieldNum), .IndexName = indexName});
  };
  int32_t keySize = 0;
  int count = 0;
  bool ended = false;
  for (int entry = 0; entry < kMaxKeyFields; ++entry) {
    const uint16_t fieldNum = index.KeyFields[entry];
    if (fieldNum == 0) {
      ended = true;
      continue;
    }
    if (ended) badField(0);
    const TFieldDefinition* field = nullptr;
    const int32_t size = KeyFieldSize(fields, fieldNum, &field);
    if (size == 0) badField(fieldNum);
    // A pseudo field leaves the pointer null and skips this test; a blob cannot be part of a key.
    if (field && field->DataType == kTypeBlob)
      Raise(names, QDB_SEARCHCOLREQD, {.FieldName = field->FieldName, .IndexName = indexName});
    keySize += size;
    ++count;
  }
  // The limits apply to the key without the record number that is added afterwards. A secondary
  // index without fields ends here with size 0; the primary cannot, as it has been given the
  // record ID.
  if (keySize < 1 || keySize > kMaxKeySize ||
      keySize > (indexPageSize - kPageHeaderSize) / 3)
    Raise(names, QDB_INVALIDKEY, {.IndexName = indexName});
  if (!index.KeyUnique) keySize += kNonUniqueKeyExtra;
  index.KeyFieldCount = static_cast<uint8_t>(count);
  index.KeySize = static_cast<uint16_t>(keySize);
}

void ValidateTableDefinitions(const TDefinitionNames& names, const TTableSettings& settings,
                              std::span<TFieldDefinition> fields, uint8_t numberOfIndexes,
                              TIndexDefinitionSlots& indexes) {
  if (settings.Encrypted) {
    // Length and emptiness are judged on the trimmed password, so one of blanks is refused.
    // Without encryption the password is not looked at.
    const std::string_view password = Trim(settings.Password);
    if (password.empty() || password.size() > kMaxPasswordLength)
      Raise(names, QDB_INVALIDPASSWORD);
  }
  // Locale 0 is accepted without a lookup.
  if (settings.LocaleID != 0 && !TDataLocales::IsValidLocale(settings.LocaleID))
    Raise(names, QDB_CANNOTLOADLDDRV);
  if (fields.empty() || fields.size() > kMaxFieldCount) Raise(names, QDB_FLDLIMIT);
  if (settings.IndexPageSize < kMinIndexPageSize || settings.IndexPageSize > kMaxIndexPageSize ||
      numberOfIndexes > kMaxSecondaryIndexes)
    Raise(names, QDB_INDEXLIMIT);
  if (settings.BlobBlockSize < kMinBlobBlockSize || settings.BlobBlockSize > kMaxBlobBlockSize)
    Raise(names, QDB_BLOBLIMIT);
  ValidateFieldDefinitions(names, {.SetOffsets = true, .AllowExpressionFields = false}, fields);
  ValidateIndexDefinitions(names, settings.IndexPageSize, fields, numberOfIndexes, indexes);
}

void ValidateFieldDefinitions(const TDefinitionNames& names, const TFieldChecks& checks,
                              std::span<TFieldDefinition> fields) {
  // A stored field takes its DataSize and one byte more, so after a field of 4 bytes the next
  // offset is 5 higher. An expression field gets no offset and takes no room.
  uint32_t offset = kFirstFieldOffset;
  for (size_t position = 0; position < fields.size(); ++position) {
    CheckField(names, checks, fields, position);
    TFieldDefinition& field = fields[position];
    if (field.ExpressionField) continue;
    if (checks.SetOffsets) field.Offset = static_cast<uint16_t>(offset);
    offset += field.DataSize + 1u;
  }
}

void ValidateIndexDefinitions(const TDefinitionNames& names, int32_t indexPageSize,
                              std::span<const TFieldDefinition> fields, uint8_t numberOfIndexes,
                              TIndexDefinitionSlots& indexes) {
  // Has to precede the key check, which would refuse a primary without fields.
  NormalisePrimary(indexes[0]);
  // The second bound keeps the loop inside the secondary slots for callers that have not checked
  // the count, as ValidateTableDefinitions does.
  for (int slot = 0; slot <= numberOfIndexes && slot <= kMaxSecondaryIndexes; ++slot) {
    if (slot > 0) CheckSecondaryName(names, numberOfIndexes, indexes, slot);
    CheckIndexKey(names, indexPageSize, fields, indexes[slot], slot);
  }
  CheckTextIndex(names, fields, indexes[kTextIndexSlot]);
}

int32_t GetMaxPageSize(std::span<const TFieldDefinition> fields, uint8_t numberOfIndexes,
                       const TIndexDefinitionSlots& indexes) {
  // Works on copies and computes field sizes itself, so it can be given definitions that have not
  // been validated; a key field with an unknown number adds nothing.
  TIndexDefinition primary = indexes[0];
  NormalisePrimary(primary);
  int32_t largest = 0;
  for (int slot = 0; slot <= numberOfIndexes && slot <= kMaxSecondaryIndexes; ++slot) {
    const TIndexDefinition& index = slot == 0 ? primary : indexes[slot];
    int32_t keySize = 0;
    for (int entry = 0; entry < kMaxKeyFields && index.KeyFields[entry] != 0; ++entry) {
      const uint16_t fieldNum = index.KeyFields[entry];
      if (fieldNum == kRecordIDFieldNum || fieldNum == kRecordHashFieldNum) {
        keySize += fieldNum == kRecordIDFieldNum ? kRecordIDKeySize : kRecordHashKeySize;
        continue;
      }
      const TFieldDefinition* found = FindField(fields, fieldNum);
      if (!found) continue;
      TFieldDefinition sized = *found;
      SetFieldDataSize(sized);
      keySize += GetFieldKeySize(sized) + 1;
    }
    if (!index.KeyUnique) keySize += kNonUniqueKeyExtra;
    largest = std::max(largest, keySize);
  }
  // A unique key of 256 bytes still gets 4096. The same key in an index that is not unique counts
  // 260 and gets 8192, and from 513 bytes on it is 16384.
  if (largest <= 256) return 4096;
  if (largest <= 512) return 8192;
  return 16384;
}

}  // namespace qdb
