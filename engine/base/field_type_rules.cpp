/*
 * Works out, from a field's type code, how many bytes its value takes in a record, how that value
 * becomes an index key part, and which texts suit it as a minimum, maximum or default.
 * SetFieldDataSize has to run first, because GetFieldKeySize and EncodeFieldKey rely on the
 * DataSize it stores. The key size and the encoder's switch must stay in step: the encoder fills
 * the room the size function announces.
 */
#include "engine/base/field_type_rules.h"

#include <cstring>

#include "engine/base/bcd_money.h"
#include "engine/base/canonical_text.h"
#include "engine/base/locale_compare.h"
#include "engine/base/sortable_keys.h"
#include "engine/base/unaligned.h"
#include "platform/rtl/bcd.h"

namespace qdb {

void SetFieldDataSize(TFieldDefinition& field) {
  switch (field.DataType) {
    case kTypeString:
      // A Length of 20 gives 21 bytes, or 41 for WIDECHAR: the terminator is one byte in both
      // cases.
      field.DataSize = static_cast<uint16_t>(
          (field.SubType == kSubTypeWideChar ? 2 * field.Length : field.Length) + 1);
      break;
    case kTypeDate:
    case kTypeInteger:
    case kTypeTime:
      field.DataSize = 4;
      break;
    case kTypeBlob:
    case kTypeFloat:
    case kTypeTimeStamp:
    case kTypeLargeInt:
      field.DataSize = 8;
      break;
    case kTypeBoolean:
    case kTypeSmallInt:
    case kTypeWord:
      field.DataSize = 2;
      break;
    case kTypeBcd:
      field.DataSize = sizeof(TBcd);
      break;
    default:
      field.DataSize = field.Length;
  }
}

void SetFieldDataDecimals(TFieldDefinition& field) {
  field.DataDecimals = field.Decimals;
}

// Works without a Length, so a BLOB gets 513 here, not the 8 that SetFieldDataSize gives its
// record form.
uint16_t GetDefaultDataSize(uint8_t dataType, uint8_t subType) {
  switch (dataType) {
    case kTypeString:
      return subType == kSubTypeWideChar ? 256 : subType == kSubTypeGuid ? 39 : 513;
    case kTypeBlob:
    case kTypeBytes:
    case kTypeVarBytes:
      return 513;
    case kTypeDate:
    case kTypeInteger:
    case kTypeTime:
      return 4;
    case kTypeBoolean:
    case kTypeSmallInt:
    case kTypeWord:
      return 2;
    case kTypeFloat:
    case kTypeTimeStamp:
    case kTypeLargeInt:
      return 8;
    case kTypeBcd:
      return sizeof(TBcd);
    default:
      return 0;
  }
}

uint16_t GetFieldKeySize(const TFieldDefinition& field) {
  // A BCD shrinks from its 34 record bytes to 8 because EncodeFieldKey converts it to currency
  // first.
  return field.DataType == kTypeBcd ? 8 : field.DataSize;
}

void EncodeFieldKey(const TFieldDefinition& field, const void* value, uint8_t* keySlot,
                    int32_t localeID, bool caseInsensitive) {
  uint8_t* key = keySlot + 1;
  switch (field.DataType) {
    case kTypeString: {
      // With a DataSize of 0, the DataSize - 1u below would wrap to 4294967295 and lift the limit
      // on the copy.
      if (field.DataSize == 0) return;
      // At most DataSize - 1 characters, so the text stays terminated inside its area even when
      // the stored value is not.
      const size_t length = strnlen(static_cast<const char*>(value), field.DataSize - 1u);
      std::memcpy(key, value, length);
      // Equal texts must give equal keys, whatever bytes follow the terminator in the record. "AB"
      // in a DataSize of 5 becomes two characters and three zeros. At least one zero is written,
      // which the upper-casing below needs to find the end.
      std::memset(key + length, 0, field.DataSize - length);
      if (caseInsensitive) LocaleStrUpper(localeID, reinterpret_cast<char*>(key));
      break;
    }
    case kTypeDate:
    case kTypeInteger:
    case kTypeTime:
      IntegerToKey(LoadValue<int32_t>(value), key);
      break;
    case kTypeBoolean:
    case kTypeWord:
      WordToKey(LoadValue<uint16_t>(value), key);
      break;
    // Kept apart from the unsigned case above: the bits of -1 read as a uint16 are 65535, which
    // would sort after 1.
    case kTypeSmallInt:
      SmallIntToKey(LoadValue<int16_t>(value), key);
      break;
    case kTypeFloat:
    case kTypeTimeStamp:
      FloatToKey(LoadValue<double>(value), key);
      break;
    case kTypeLargeInt:
      LargeIntToKey(LoadValue<int64_t>(value), key);
      break;
    case kTypeBcd:
      CurrencyToKey(BCDToCurrency(LoadValue<TBcd>(value)), key);
      break;
    default:
      std::memcpy(key, value, field.DataSize);
  }
}

bool IsValidFieldValueText(const std::string& text, uint8_t dataType) {
  if (text.empty()) return true;
  switch (dataType) {
    case kTypeBlob:
      return false;
    case kTypeDate:
      return SameAnsiText(text, "CURRENT_DATE") || IsValidAnsiDateStr(text);
    case kTypeTime:
      return SameAnsiText(text, "CURRENT_TIME") || IsValidAnsiTimeStr(text);
    case kTypeTimeStamp:
      // A time stamp also takes a date or a time alone, so CURRENT_DATE passes here but fails for
      // a time field.
      return SameAnsiText(text, "CURRENT_TIMESTAMP") || SameAnsiText(text, "CURRENT_DATE") ||
             SameAnsiText(text, "CURRENT_TIME") || IsValidAnsiDateStr(text) ||
             IsValidAnsiDateTimeStr(text) || IsValidAnsiTimeStr(text);
    case kTypeBoolean:
      return IsValidAnsiBooleanStr(text);
    case kTypeSmallInt:
      return IsValidSmallIntStr(text);
    case kTypeInteger:
      return IsValidIntegerStr(text);
    case kTypeFloat:
      return IsValidAnsiFloatStr(text);
    case kTypeBcd:
      return IsValidAnsiCurrStr(text);
    case kTypeWord:
      return IsValidWordStr(text);
    case kTypeLargeInt:
      return IsValidLargeIntStr(text);
    default:  // strings, bytes and codes that are not field types
      return true;
  }
}

}  // namespace qdb
