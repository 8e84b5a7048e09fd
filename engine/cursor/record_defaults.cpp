// InitRecord: an empty record with its fields' default values.
//
// A default goes through the same field write as any value (record_fields.h), so a text default
// is cut, trimmed and cased as a typed value would be. The bytes types have no default: their
// Default text stands for no value (field_value_text.h) and the field stays null.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/base/bcd_money.h"
#include "engine/base/code_page.h"
#include "engine/base/unaligned.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/field_value_text.h"
#include "engine/cursor/record_fields.h"
#include "engine/storage/data_file.h"
#include "engine/storage/data_table.h"

namespace qdb {

namespace {

// The value in the form the field write takes: its stored bytes, or a zero-terminated text
// (16-bit characters for a wide string).
std::vector<uint8_t> StoredForm(const TFieldDefinition& field, const TFieldTextValue& value) {
  std::vector<uint8_t> bytes(std::max<size_t>(field.DataSize, 8), 0);
  switch (field.DataType) {
    case kTypeString:
      if (field.SubType == kSubTypeWideChar) {
        bytes.assign(2 * (value.Text.size() + 1), 0);
        for (size_t i = 0; i < value.Text.size(); ++i)
          StoreValue(bytes.data() + 2 * i,
                     static_cast<uint16_t>(AnsiCharToUnicode(static_cast<uint8_t>(value.Text[i]))));
      } else {
        bytes.assign(value.Text.begin(), value.Text.end());
        bytes.push_back(0);
      }
      break;
    case kTypeDate:
    case kTypeTime:
    case kTypeInteger:
      StoreValue(bytes.data(), static_cast<int32_t>(value.Integer));
      break;
    case kTypeBoolean:
    case kTypeSmallInt:
      StoreValue(bytes.data(), static_cast<int16_t>(value.Integer));
      break;
    case kTypeWord:
      StoreValue(bytes.data(), static_cast<uint16_t>(value.Integer));
      break;
    case kTypeLargeInt:
      StoreValue(bytes.data(), value.Integer);
      break;
    case kTypeFloat:
    case kTypeTimeStamp:
      StoreValue(bytes.data(), value.Float);
      break;
    case kTypeBcd: {
      TBcd bcd;
      CurrencyToBCD(field.DataDecimals, bcd, value.Money);
      bytes.resize(std::max(bytes.size(), sizeof(bcd)));
      std::memcpy(bytes.data(), &bcd, sizeof(bcd));
      break;
    }
  }
  return bytes;
}

}  // namespace

std::span<const TFieldDefinition> TDataCursor::PhysicalFields() const {
  if (!FDataTable) return {};
  return FDataTable->DataFile()->FieldDefinitions();
}

void TDataCursor::InitRecord(uint8_t* RecordBuffer) const {
  std::memset(RecordBuffer, 0, FRecordSize);
  if (!FHasDefaultValues) return;
  for (const TFieldDefinition& field : PhysicalFields()) {
    if (field.Default.empty() || field.DataType == kTypeBlob) continue;
    const auto value = ReadFieldValueText(field.Default, field.DataType);
    if (!value) continue;
    const std::vector<uint8_t> stored = StoredForm(field, *value);
    PutFieldValue(field, RecordBuffer, stored.data(), {.LocaleID = FLocaleID});
  }
}

}  // namespace qdb
