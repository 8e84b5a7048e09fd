// CheckRecordValidity and CheckValueConstraint: required fields and the minimum and maximum of
// each field, checked before a record is written.
//
// A limit text is read as a default text of the field's type is (field_value_text.h), at each
// check, so CURRENT_DATE and its siblings mean the moment of the check.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/base/bcd_money.h"
#include "engine/base/code_page.h"
#include "engine/base/error_codes.h"
#include "engine/base/locale_compare.h"
#include "engine/base/unaligned.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/field_value_text.h"
#include "engine/cursor/record_fields.h"

namespace qdb {

namespace {

template <typename T>
int Compare(T value, T limit) {
  return value < limit ? -1 : limit < value ? 1 : 0;
}

// The 8-bit text of a string value; a wide character Windows-1252 lacks compares as "?".
std::string StringValue(const TFieldDefinition& field, const uint8_t* value) {
  if (field.SubType != kSubTypeWideChar)
    return std::string(reinterpret_cast<const char*>(value),
                       strnlen(reinterpret_cast<const char*>(value), field.DataSize));
  std::string text;
  for (size_t i = 0; 2 * i + 1 < field.DataSize; ++i) {
    const uint16_t c = LoadValue<uint16_t>(value + 2 * i);
    if (c == 0) break;
    unsigned char narrow = '?';
    UnicodeToAnsiChar(c, narrow);
    text.push_back(static_cast<char>(narrow));
  }
  return text;
}

}  // namespace

bool TDataCursor::CheckValueConstraint(const std::string& Constraint, TConstraintKind Kind,
                                       const TFieldDefinition& Field, const void* Value) const {
  const auto limit = ReadFieldValueText(Constraint, Field.DataType);
  if (!limit) return true;
  const auto* value = static_cast<const uint8_t*>(Value);
  const bool minimum = Kind == ckMinimum;
  int order = 0;
  switch (Field.DataType) {
    case kTypeString:
      order = CompareLocaleStrings(FLocaleID, StringValue(Field, value).c_str(),
                                   limit->Text.c_str(), 0, false);
      break;
    case kTypeBoolean: {
      const bool isTrue = LoadValue<int16_t>(value) != 0;
      return minimum ? !(isTrue && limit->Integer == 0) : !(!isTrue && limit->Integer != 0);
    }
    case kTypeFloat: {
      // A NaN on either side decides nothing: a minimum is not met, a maximum not passed.
      const double number = LoadValue<double>(value);
      return minimum ? number >= limit->Float : !(number > limit->Float);
    }
    case kTypeTimeStamp:
      order = Compare(LoadValue<double>(value), limit->Float);
      break;
    case kTypeDate:
    case kTypeTime:
    case kTypeInteger:
      order = Compare<int64_t>(LoadValue<int32_t>(value), limit->Integer);
      break;
    case kTypeSmallInt:
      order = Compare<int64_t>(LoadValue<int16_t>(value), limit->Integer);
      break;
    case kTypeWord:
      order = Compare<int64_t>(LoadValue<uint16_t>(value), limit->Integer);
      break;
    case kTypeLargeInt:
      order = Compare(LoadValue<int64_t>(value), limit->Integer);
      break;
    case kTypeBcd:
      order = Compare(BCDToCurrency(LoadValue<TBcd>(value)), limit->Money);
      break;
  }
  return minimum ? order >= 0 : order <= 0;
}

void TDataCursor::CheckRecordValidity(const uint8_t* RecordBuffer) const {
  for (const TFieldDefinition& field : PhysicalFields()) {
    if (!field.Required && field.Minimum.empty() && field.Maximum.empty()) continue;
    std::vector<uint8_t> value(std::max<size_t>(field.DataSize, 8), 0);
    const bool blank = GetFieldValue(field, RecordBuffer, value.data());
    const TErrorNames names{.FieldName = field.FieldName};
    if (field.Required && blank) RaiseCursorError(QDB_REQDERR, names);
    if (blank && field.DataType != kTypeString) continue;
    if (!field.Minimum.empty() &&
        !CheckValueConstraint(field.Minimum, ckMinimum, field, value.data()))
      RaiseCursorError(QDB_MINVALERR, names);
    if (!field.Maximum.empty() &&
        !CheckValueConstraint(field.Maximum, ckMaximum, field, value.data()))
      RaiseCursorError(QDB_MAXVALERR, names);
  }
}

}  // namespace qdb
