// The descriptor of the cursor's current index, and the building, comparing and padding of its
// keys (index_keys.h gives the key layout).
#include <algorithm>
#include <cstring>

#include "engine/base/data_locales.h"
#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/base/field_type_rules.h"
#include "engine/base/locale_compare.h"
#include "engine/base/sortable_keys.h"
#include "engine/cursor/data_cursor.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_file.h"
#include "engine/storage/data_record.h"
#include "engine/storage/data_session.h"
#include "engine/storage/data_table.h"
#include "engine/storage/stored_layout.h"

namespace qdb {

namespace {

// The three parts of a full-text key: bytes 0-2, the word in bytes 3-63, bytes 64-67.
constexpr uint16_t kTextWordStart = 3;
constexpr uint16_t kTextWordLength = 61;
constexpr uint16_t kTextTailStart = kTextWordStart + kTextWordLength;
constexpr uint16_t kTextTailLength = 4;

bool IsPseudoKeyField(uint16_t fieldNum) {
  return fieldNum == kRecordIDFieldNum || fieldNum == kRecordHashFieldNum;
}

}  // namespace

// ---- the descriptor ----

void TDataCursor::SetCurrentIndex(uint8_t IndexPos) {
  if (IndexPos == FIndexPos) return;
  FIndexPos = IndexPos;
  LoadCurrentIndex();
}

void TDataCursor::ClearIndexDescriptor() {
  // The per-field arrays hold nothing past the key's field count (LoadCurrentIndex fills no
  // more), so only the used entries are cleared: a result's rows switch indexes on every insert.
  const size_t used = FKeyFieldCount;
  FIndexName.clear();
  FKeySize = 0;
  FKeyFieldCount = 0;
  std::fill_n(FKeyFields.begin(), used, uint16_t{0});
  FKeyCompressionType = 0;
  FKeyDescending = false;
  FKeyUnique = false;
  FKeyCaseInsensitive = false;
  std::fill_n(FKeyFieldDefinitions.begin(), used, nullptr);
  std::fill_n(FKeyDescendingFields.begin(), used, false);
  FNoKeyStatistics = false;
  std::fill_n(FKeyFieldSizes.begin(), used, uint16_t{0});
  std::fill_n(FKeyLocaleFields.begin(), used, false);
  FKeyPlainBytes = false;
}

void TDataCursor::LoadCurrentIndex() {
  const TIndexDefinition* definition =
      FDataTable == nullptr || FIndexPos >= kIndexSlotCount
          ? nullptr
          : FDataTable->IndexFile()->GetIndexDefinition(FIndexPos);
  // A definition whose fields do not fit its key size would have the comparisons read past the
  // key buffers: the index is damaged.
  if (definition == nullptr || definition->KeyFieldCount > kMaxKeyFields ||
      definition->KeySize > kKeyBufferSize) {
    ClearIndexDescriptor();
    if (definition != nullptr) RaiseIndexCorrupt();
    return;
  }
  // Written over the last descriptor rather than cleared first: a result's rows switch indexes
  // on every insert. Only the entries past the new key's fields are cleared.
  const size_t previous = FKeyFieldCount;
  const size_t count = definition->KeyFieldCount;
  if (count < previous) {
    const size_t tail = previous - count;
    std::fill_n(FKeyFields.begin() + count, tail, uint16_t{0});
    std::fill_n(FKeyFieldDefinitions.begin() + count, tail, nullptr);
    std::fill_n(FKeyDescendingFields.begin() + count, tail, false);
    std::fill_n(FKeyFieldSizes.begin() + count, tail, uint16_t{0});
    std::fill_n(FKeyLocaleFields.begin() + count, tail, false);
  }
  FIndexName = definition->IndexName;
  FKeySize = definition->KeySize;
  FKeyFieldCount = definition->KeyFieldCount;
  FKeyCompressionType = definition->KeyCompressionType;
  FKeyDescending = definition->KeyDescending;
  FKeyUnique = definition->KeyUnique;
  FKeyCaseInsensitive = definition->KeyCaseInsensitive;
  FNoKeyStatistics = definition->NoKeyStatistics;
  FKeyPlainBytes = false;
  std::copy_n(definition->KeyFields.begin(), count, FKeyFields.begin());
  std::copy_n(definition->KeyDescendingFields.begin(), count, FKeyDescendingFields.begin());
  if (FIndexPos == kTextIndexSlot) {
    std::fill_n(FKeyFieldDefinitions.begin(), count, nullptr);
    std::fill_n(FKeyFieldSizes.begin(), count, uint16_t{0});
    std::fill_n(FKeyLocaleFields.begin(), count, false);
    return;
  }
  int32_t fieldsSize = 0;
  bool plain = true;
  for (size_t i = 0; i < count; ++i) {
    const TFieldDefinition* field = GetPhysicalFieldDefinition(FKeyFields[i]);
    // A key field the table lacks means a damaged index.
    if (field == nullptr) {
      ClearIndexDescriptor();
      RaiseIndexCorrupt();
    }
    FKeyFieldDefinitions[i] = field;
    FKeyFieldSizes[i] = GetFieldKeySize(*field);
    FKeyLocaleFields[i] = FLocaleID != 0 && field->DataType == kTypeString;
    plain = plain && !FKeyLocaleFields[i] && !FKeyDescendingFields[i];
    fieldsSize += FKeyFieldSizes[i] + 1;
  }
  if (fieldsSize + (FKeyUnique ? 0 : kRecordIDSuffixSize) > FKeySize) RaiseIndexCorrupt();
  FKeyPlainBytes = plain;
}

void TDataCursor::SetIndexDefinition(uint8_t IndexPos, const TIndexDefinition& Definition) {
  FDataTable->IndexFile()->SetIndexDefinition(IndexPos, Definition);
  if (IndexPos == FIndexPos) LoadCurrentIndex();
}

void TDataCursor::UpdateIndexDefinition(uint8_t IndexPos, const TIndexDefinition& Definition) {
  FDataTable->IndexFile()->UpdateIndexDefinition(IndexPos, Definition);
  if (IndexPos == FIndexPos) LoadCurrentIndex();
}

void TDataCursor::RaiseIndexCorrupt() const { RaiseCursorError(QDB_INDEXCORRUPT); }

// ---- building ----

void TDataCursor::GetKeyValues(const uint8_t* RecordBuffer, uint8_t* KeyBuffer) const {
  std::memset(KeyBuffer, 0, FKeySize);
  // The full-text slot's keys are a record's words, made by the full-text index itself; its key
  // fields have no key layout here, and the key stays empty.
  if (FIndexPos == kTextIndexSlot) return;
  uint8_t* slot = KeyBuffer;
  for (int i = 0; i < FKeyFieldCount; ++i) {
    const TFieldDefinition& field = *FKeyFieldDefinitions[i];
    // The pseudo fields have no null byte: their value starts at their offset.
    const bool pseudo = IsPseudoKeyField(field.FieldNum);
    const uint8_t* value = RecordBuffer + field.Offset + (pseudo ? 0 : 1);
    slot[0] = pseudo || RecordBuffer[field.Offset] != 0 ? 1 : 0;
    EncodeFieldKey(field, value, slot, FLocaleID, FKeyCaseInsensitive);
    slot += FKeyFieldSizes[i] + 1;
  }
  if (!FKeyUnique) IntegerToKey(GetInt32LE(RecordBuffer + kRecordIDOffset), slot);
}

bool TDataCursor::CompareRecordToKey(const uint8_t* RecordBuffer, const uint8_t* Key,
                                     uint16_t CompareLength) const {
  TKeyBuffer recordKey;
  GetKeyValues(RecordBuffer, recordKey.data());
  return CompareKeys(recordKey.data(), Key, CompareLength) == 0;
}

// ---- comparing ----

int TDataCursor::CompareKeys(const uint8_t* Left, const uint8_t* Right, uint16_t Length) const {
  if (FIndexPos == kTextIndexSlot) {
    int result = CompareBytes(Left, Right, kTextWordStart);
    if (result != 0) return result;
    // The word need not end inside its 61 bytes: compare on copies that do.
    char left[kTextWordLength + 1] = {};
    char right[kTextWordLength + 1] = {};
    std::memcpy(left, Left + kTextWordStart, kTextWordLength);
    std::memcpy(right, Right + kTextWordStart, kTextWordLength);
    result = CompareLocaleStrings(FLocaleID, left, right, kTextWordLength, false);
    if (result != 0) return result;
    return CompareBytes(Left + kTextTailStart, Right + kTextTailStart, kTextTailLength);
  }
  // Field by field below compares the same bytes in the same order as one comparison does.
  if (FKeyPlainBytes && Left != nullptr) {
    const int result = std::memcmp(Left, Right, Length);
    return (result > 0) - (result < 0);
  }
  int32_t p = 0;
  for (int i = 0; i < FKeyFieldCount && p < Length; ++i) {
    const bool descending = FKeyDescendingFields[i];
    const int32_t size = FKeyFieldSizes[i];
    int result;
    if (!FKeyLocaleFields[i]) {
      const int32_t n = std::min(size + 1, Length - p);
      result = CompareBytes(Left + p, Right + p, static_cast<uint16_t>(n), descending);
      p += n;
    } else {
      result = CompareBytes(Left + p, Right + p, 1, descending);
      const int32_t n = std::min(size, Length - p - 1);
      // A length that ends on the presence byte compares no text (0 would mean all of it).
      if (result == 0 && n > 0) {
        result = CompareLocaleStrings(FLocaleID, reinterpret_cast<const char*>(Left + p + 1),
                                      reinterpret_cast<const char*>(Right + p + 1),
                                      static_cast<uint16_t>(n), false);
        if (descending) result = -result;
      }
      p += std::max(n, 0) + 1;
    }
    if (result != 0) return result;
  }
  if (p < Length) return CompareBytes(Left + p, Right + p, static_cast<uint16_t>(Length - p));
  return 0;
}

// ---- padding ----

void TDataCursor::PadRangeKeyLow(uint8_t* Key, uint16_t Length) const {
  PadRangeKey(Key, Length, false);
}

void TDataCursor::PadRangeKeyHigh(uint8_t* Key, uint16_t Length) const {
  PadRangeKey(Key, Length, true);
}

void TDataCursor::RangePadBytes(uint8_t& Lowest, uint8_t& Highest) const {
  const TLocaleCharMap& map =
      DataSession().DataEngine()->LocaleList().GetLocaleCharMap(FLocaleID);
  Lowest = map.front();
  Highest = map.back();
}

void TDataCursor::PadRangeKey(uint8_t* Key, uint16_t Length, bool High) const {
  uint8_t lowest = 0;
  uint8_t highest = 0;
  RangePadBytes(lowest, highest);
  PadRangeKey(Key, Length, High, lowest, highest);
}

void TDataCursor::PadRangeKey(uint8_t* Key, uint16_t Length, bool High, uint8_t Lowest,
                              uint8_t Highest) const {
  const uint8_t lowest = Lowest;
  const uint8_t highest = Highest;
  const uint8_t lowByte = 0;
  const uint8_t highByte = 255;
  if (FIndexPos == kTextIndexSlot) {
    if (Length + 2 <= kTextTailStart) {
      const int32_t from = Length == 0 ? kTextWordStart : Length + 2;
      std::memset(Key + from, High ? highest : lowest, kTextTailStart - from);
      std::memset(Key + kTextTailStart, High ? highByte : lowByte, FKeySize - kTextTailStart);
    }
    return;
  }
  int32_t p = 0;
  for (int i = 0; i < FKeyFieldCount && p < FKeySize; ++i) {
    const int32_t end = p + FKeyFieldSizes[i] + 1;
    if (end >= Length) {
      const bool text = FKeyFieldDefinitions[i]->DataType == kTypeString;
      // Low fills ascending fields with their lowest values, descending ones with their highest.
      const bool upward = High != FKeyDescendingFields[i];
      const uint8_t fill = text ? (upward ? highest : lowest) : (upward ? highByte : lowByte);
      const int32_t from = std::max<int32_t>(Length, p);
      if (from < end) std::memset(Key + from, fill, end - from);
    }
    p = end;
  }
  const int32_t from = std::max<int32_t>(Length, p);
  if (from < FKeySize) std::memset(Key + from, High ? highByte : lowByte, FKeySize - from);
}

// ---- violations ----

void TDataCursor::RaiseKeyViolation() const {
  RaiseCursorError(QDB_KEYVIOL, {.IndexName = FIndexName.empty() ? "Primary" : FIndexName});
}

bool TDataCursor::IndexIsUnique(uint8_t IndexPos) const {
  const TIndexDefinition* definition = FDataTable->IndexFile()->GetIndexDefinition(IndexPos);
  return definition != nullptr && definition->KeyUnique;
}

}  // namespace qdb
