/*
 * Converts date, time and date-time fields between their three native forms and TDateTime.
 * GetValue decodes and SetAsDateTime encodes, each switching on DataType(), so the two must stay
 * in step; the text and variant methods are built on them. A null field reads as a null variant,
 * empty text or 0.
 */
#include "platform/data/fields_date.h"

#include <cmath>

#include "platform/data/db_errors.h"
#include "platform/rtl/date_text.h"

bool TDateTimeField::GetValue(TDateTime& value) const {
  switch (DataType()) {
    case ftDate: {
      int32_t days = 0;
      if (!GetData(&days)) return false;
      value = TimeStampToDateTime({0, days});
      return true;
    }
    case ftTime: {
      int32_t ms = 0;
      if (!GetData(&ms)) return false;
      value = ms / kMSecsPerDay;
      return true;
    }
    default: {
      double ms = 0;
      if (!GetData(&ms)) return false;
      // Rounding comes before the split, so 86,399,999.7 becomes day 1 with time 0. The floor
      // keeps the time part from going negative: -1 splits into day -1 and time 86,399,999.
      const double whole = std::round(ms);
      const auto days = static_cast<int32_t>(std::floor(whole / kMSecsPerDay));
      const auto time = static_cast<int32_t>(whole - days * kMSecsPerDay);
      value = TimeStampToDateTime({time, days});
      return true;
    }
  }
}

Variant TDateTimeField::AsVariant() const {
  TDateTime value;
  return GetValue(value) ? Variant::FromDate(value) : Variant::Null();
}

void TDateTimeField::SetAsVariant(const Variant& value) {
  if (value.IsClear())
    Clear();
  else if (value.IsString())
    SetAsString(value.AsString());
  else
    SetAsDateTime(value.AsDateTime());
}

void TDateTimeField::SetAsString(const std::string& value) {
  if (value.empty()) {
    Clear();
    return;
  }
  TDateTime parsed;
  bool ok;
  switch (DataType()) {
    case ftDate:
      ok = TryStrToDate(value, parsed);
      break;
    case ftTime:
      ok = TryStrToTime(value, parsed);
      break;
    default:
      ok = TryStrToDateTime(value, parsed);
  }
  if (!ok)
    DatabaseError(FormatText(dbmsg::kInvalidDateValue, value.c_str(), DisplayName().c_str()));
  SetAsDateTime(parsed);
}

TDateTime TDateTimeField::AsDateTime() const {
  TDateTime value = 0;
  if (!GetValue(value)) return 0;
  return value;
}

void TDateTimeField::SetAsDateTime(TDateTime value) {
  // A date field stores only the day number and a time field only the milliseconds; the other half
  // of the value is dropped.
  const TTimeStamp stamp = DateTimeToTimeStamp(value);
  switch (DataType()) {
    case ftDate:
      SetData(&stamp.Date);
      break;
    case ftTime:
      SetData(&stamp.Time);
      break;
    default: {
      // The cast makes the product a double: day 730,000 gives about 6.3e13, beyond 32 bits yet
      // still exact in a double.
      const double ms = static_cast<double>(stamp.Date) * kMSecsPerDay + stamp.Time;
      SetData(&ms);
    }
  }
}

std::string TDateTimeField::GetText(bool display_text) const {
  TDateTime value;
  if (!GetValue(value)) return {};
  // The display format never shapes the editing text, which keeps the standard form for the
  // field's type.
  if (display_text && !display_format_.empty()) return FormatDateTime(display_format_, value);
  switch (DataType()) {
    case ftDate:
      return DateToStr(value);
    case ftTime:
      return TimeToStr(value);
    default:
      return DateTimeToStr(value);
  }
}
