/*
 * Converts a field between its text and its packed binary form inside one buffer that is both
 * input and output, so each routine takes a copy of what it reads before it writes the result over
 * it. Both text-to-date-time routines share ConvertDateTimeText and differ only in the reader they
 * hand it. Export goes the other way through StoredDateTime, which checks ranges before anything
 * is formatted. An EConvertError is turned into a false result here, while other exceptions pass
 * on to the caller.
 */
#include "engine/base/value_text_conversion.h"

#include <cmath>
#include <cstring>
#include <string>

#include "engine/base/bcd_money.h"
#include "engine/base/canonical_text.h"
#include "engine/base/field_definition.h"
#include "engine/base/locale_settings.h"
#include "engine/base/text_parsing.h"
#include "engine/base/unaligned.h"
#include "platform/rtl/date_text.h"
#include "platform/rtl/exceptions.h"

namespace qdb {
namespace {

constexpr int32_t kLastDayNumber = 3652059;  // 9999-12-31
constexpr int64_t kMSecsPerDayInt = 86400000;

bool IsDateTimeType(uint16_t dataType) {
  return dataType == kTypeDate || dataType == kTypeTime || dataType == kTypeTimeStamp;
}

// Callers turn away other types before they ask: a size of 0 would let any buffer pass their
// length check.
size_t StoredSize(uint16_t dataType) {
  switch (dataType) {
    case kTypeDate:
    case kTypeTime:
      return 4;
    case kTypeTimeStamp:
    case kTypeFloat:
      return 8;
    case kTypeBcd:
      return sizeof(TBcd);
    default:
      return 0;
  }
}

// The zero-terminated text at the start of the buffer; the whole buffer when it has no zero.
std::string TextIn(const char* buffer, size_t bufferSize) {
  return std::string(buffer, strnlen(buffer, bufferSize));
}

bool StoreText(char* buffer, size_t bufferSize, const std::string& text) {
  if (bufferSize == 0) return false;
  // The closing zero needs a byte too: a 10-character date fits 11 bytes but not 10. Text that
  // does not fit is dropped whole, never cut short.
  if (text.size() >= bufferSize) {
    buffer[0] = '\0';
    return false;
  }
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return true;
}

// Writes 4 or 8 bytes without a check of its own, so the caller must have compared the buffer with
// StoredSize.
void StoreDateTime(char* buffer, uint16_t dataType, TDateTime value) {
  const TTimeStamp stamp = DateTimeToTimeStamp(value);
  if (dataType == kTypeDate) {
    StoreValue(buffer, stamp.Date);
  } else if (dataType == kTypeTime) {
    StoreValue(buffer, stamp.Time);
  } else {
    // Totals up to the last day stay below 2^53, so the double holds each millisecond exactly.
    const double total = static_cast<double>(stamp.Date) * kMSecsPerDayInt + stamp.Time;
    StoreValue(buffer, total);
  }
}

// Reads the text with `reader`; on failure stores date-time 0.
template <typename Reader>
bool ConvertDateTimeText(char* buffer, size_t bufferSize, uint16_t dataType, Reader reader) {
  if (!IsDateTimeType(dataType)) return true;
  // A buffer too small for the stored form keeps its text, unlike one whose text fails to parse.
  if (bufferSize < StoredSize(dataType)) return false;
  const std::string text = TextIn(buffer, bufferSize);
  try {
    StoreDateTime(buffer, dataType, reader(text));
    return true;
  } catch (const EConvertError&) {
    // A failed time is stored as midnight, just like a valid 00:00, so only the result tells them
    // apart.
    StoreDateTime(buffer, dataType, 0);
    return false;
  }
}

// The date-time of a stored value; false when the stored value is no valid date or time.
bool StoredDateTime(const char* buffer, uint16_t dataType, TDateTime& value) {
  // A time alone is given the day of date-time 0, which also lets it pass the day check below.
  int32_t day = kDateDelta;
  int32_t msec = 0;
  if (dataType == kTypeDate) {
    day = LoadValue<int32_t>(buffer);
  } else if (dataType == kTypeTime) {
    msec = LoadValue<int32_t>(buffer);
  } else {
    const double total = LoadValue<double>(buffer);
    // This must come before the cast, since converting a NaN or an out-of-range double to an
    // integer is undefined.
    if (!std::isfinite(total) || total < 0 || total >= (kLastDayNumber + 1.0) * kMSecsPerDayInt)
      return false;
    const int64_t whole = static_cast<int64_t>(total);
    // A total of 172,800,001 gives day 2 and 1 millisecond; one below 86,400,000 gives day 0,
    // which the next check refuses.
    day = static_cast<int32_t>(whole / kMSecsPerDayInt);
    msec = static_cast<int32_t>(whole % kMSecsPerDayInt);
  }
  if (day < 1 || day > kLastDayNumber || msec < 0 || msec >= kMSecsPerDayInt) return false;
  value = TimeStampToDateTime(TTimeStamp{msec, day});
  return true;
}

}  // namespace

bool TextToDateTimeValue(char* buffer, size_t bufferSize, uint16_t dataType) {
  return ConvertDateTimeText(buffer, bufferSize, dataType, [dataType](const std::string& text) {
    if (dataType == kTypeDate) return AnsiStrToDate(text);
    if (dataType == kTypeTime) return AnsiStrToTime(text);
    return AnsiStrToDateTime(text);
  });
}

bool ImportTextToDateTimeValue(char* buffer, size_t bufferSize, uint16_t dataType,
                               std::string_view dateFormat, std::string_view timeFormat) {
  // Capturing by reference is enough because the reader runs before ConvertDateTimeText returns.
  return ConvertDateTimeText(buffer, bufferSize, dataType, [&](const std::string& text) {
    if (dataType == kTypeDate) return StrToDateWithFormat(text, dateFormat);
    if (dataType == kTypeTime) return StrToTimeWithFormat(text, timeFormat);
    return StrToDateTimeWithFormat(text, dateFormat, timeFormat);
  });
}

bool DateTimeValueToExportText(char* buffer, size_t bufferSize, uint16_t dataType,
                               std::string_view dateFormat, std::string_view timeFormat) {
  if (!IsDateTimeType(dataType)) return true;
  TDateTime value;
  // The size is tested first because StoredDateTime reads 4 or 8 bytes unconditionally.
  if (bufferSize < StoredSize(dataType) || !StoredDateTime(buffer, dataType, value)) {
    StoreText(buffer, bufferSize, "");
    return false;
  }
  TLocaleSettings settings;
  GetLocaleSettings(settings);
  std::string text;
  if (dataType == kTypeDate) {
    text = FormatDateTime(dateFormat, value, settings);
  } else if (dataType == kTypeTime) {
    text = FormatDateTime(timeFormat, value, settings);
  } else {
    text = FormatDateTime(dateFormat, value, settings) + " " +
           FormatDateTime(timeFormat, value, settings);
  }
  // The text replaces the stored value, which is lost even when the text does not fit.
  return StoreText(buffer, bufferSize, text);
}

bool ImportTextToNumberValue(char* buffer, size_t bufferSize, uint16_t dataType, uint8_t decimals,
                             char decimalSeparator) {
  if (dataType != kTypeFloat && dataType != kTypeBcd) return true;
  if (bufferSize < StoredSize(dataType)) return false;
  const std::string text = TextIn(buffer, bufferSize);
  try {
    if (dataType == kTypeFloat) {
      const double value = StrToFloatWithSeparator(text, decimalSeparator);
      StoreValue(buffer, value);
    } else {
      TBcd bcd;
      CurrencyToBCD(decimals, bcd, StrToCurrWithSeparator(text, decimalSeparator));
      StoreValue(buffer, bcd);
    }
    return true;
  } catch (const EConvertError&) {
    // Clears the leftover text so that it cannot be read as a number; a float then reads as 0.0.
    std::memset(buffer, 0, StoredSize(dataType));
    return false;
  }
}

bool NumberValueToExportText(char* buffer, size_t bufferSize, uint16_t dataType,
                             char decimalSeparator) {
  if (dataType != kTypeFloat && dataType != kTypeBcd) return true;
  std::string text;
  if (bufferSize < StoredSize(dataType)) {
    StoreText(buffer, bufferSize, "");
    return false;
  }
  try {
    if (dataType == kTypeFloat) {
      const double value = LoadValue<double>(buffer);
      FloatToStrWithSeparator(decimalSeparator, text, value);
    } else {
      const TBcd bcd = LoadValue<TBcd>(buffer);
      CurrToStrWithSeparator(decimalSeparator, text, BCDToCurrency(bcd));
    }
  } catch (const EConvertError&) {
    StoreText(buffer, bufferSize, "");
    return false;
  }
  // Stored only now, once the value has been read: an 8-byte buffer that held a double has room
  // for seven characters.
  return StoreText(buffer, bufferSize, text);
}

}  // namespace qdb
