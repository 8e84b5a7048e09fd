/*
 * Turns a field's text into a typed value: a switch on the type code picks the parser and the one
 * member of TFieldTextValue to fill. Where a type has CURRENT_ words, they are compared before
 * parsing, so the parser never sees them. Unreadable text leaves by exception, whereas a type
 * without a reading gives nullopt.
 */
#include "engine/cursor/field_value_text.h"

#include "engine/base/canonical_text.h"
#include "engine/base/locale_compare.h"
#include "engine/base/os_process.h"
#include "engine/expr/date_time_values.h"
#include "platform/rtl/integer_text.h"

namespace qdb {

namespace {

bool Is(const std::string& text, const char* word) { return SameAnsiText(text, word); }

int64_t IntegerInRange(const std::string& text, bool inRange) {
  // StrToInt raises the integer reader's own error for bad text; a text that reads but does not
  // fit the field's two bytes is refused with the same words.
  const int32_t value = StrToInt(text);
  // Tested after StrToInt, so text that is no number has already raised; 40000 for a kTypeSmallInt
  // field reads as an int32_t and is refused here.
  if (!inRange) RaiseConvertError("'%s' is not a valid integer value", text.c_str());
  return value;
}

double TimeStampText(const std::string& text) {
  if (Is(text, "CURRENT_TIMESTAMP")) return TimeStampToMSecs(DateTimeToTimeStamp(Now()));
  // Today() carries no time of day, so the result is a whole multiple of 86,400,000.
  if (Is(text, "CURRENT_DATE")) return TimeStampToMSecs(DateTimeToTimeStamp(Today()));
  if (Is(text, "CURRENT_TIME")) return TimeStampToMSecs(DateTimeToTimeStamp(TimeOf(Now())));
  return TimeStampToMSecs(DateTimeToTimeStamp(AnsiStrToDateTime(text)));
}

}  // namespace

std::optional<TFieldTextValue> ReadFieldValueText(const std::string& text, uint8_t dataType) {
  TFieldTextValue value;
  switch (dataType) {
    case kTypeString:
      // Only CURRENT_GUID is special here; CURRENT_DATE in a string field stays literal text.
      value.Text = Is(text, "CURRENT_GUID") ? NewGUIDStr() : text;
      break;
    case kTypeDate:
      value.Integer =
          DateTimeToTimeStamp(Is(text, "CURRENT_DATE") ? Today() : AnsiStrToDate(text)).Date;
      break;
    case kTypeTime:
      // Now() needs no TimeOf, because only the Time part is kept and the day is dropped.
      value.Integer =
          DateTimeToTimeStamp(Is(text, "CURRENT_TIME") ? Now() : AnsiStrToTime(text)).Time;
      break;
    case kTypeTimeStamp:
      value.Float = TimeStampText(text);
      break;
    case kTypeBoolean:
      value.Integer = AnsiStrToBoolean(text) ? 1 : 0;
      break;
    case kTypeSmallInt:
      value.Integer = IntegerInRange(text, IsValidSmallIntStr(text));
      break;
    case kTypeInteger:
      value.Integer = StrToInt(text);
      break;
    case kTypeWord:
      value.Integer = IntegerInRange(text, IsValidWordStr(text));
      break;
    case kTypeLargeInt:
      value.Integer = StrToInt64(text);
      break;
    case kTypeFloat:
      value.Float = AnsiStrToFloat(text);
      break;
    case kTypeBcd:
      value.Money = AnsiStrToCurr(text);
      break;
    default:  // bytes, BLOBs and codes that are not field types
      return std::nullopt;
  }
  return value;
}

}  // namespace qdb
