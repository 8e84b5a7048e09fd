#include "platform/rtl/date_text.h"

#include <cctype>
#include <cmath>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/string_utils.h"

namespace {

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool StartsWithText(const std::string& text, size_t at, const char* word) {
  for (size_t i = 0; word[i]; ++i)
    if (at + i >= text.size() || Lower(text[at + i]) != word[i]) return false;
  return true;
}

std::string Padded(int value, int width) {
  std::string text = std::to_string(value);
  if (static_cast<int>(text.size()) < width) text.insert(0, width - text.size(), '0');
  return text;
}

// Whether the pattern asks for a 12-hour clock anywhere outside quotes.
bool HasAmPm(const std::string& format) {
  char quote = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (quote) {
      if (format[i] == quote) quote = 0;
    } else if (format[i] == '"' || format[i] == '\'') {
      quote = format[i];
    } else if (StartsWithText(format, i, "am/pm") || StartsWithText(format, i, "a/p") ||
               StartsWithText(format, i, "ampm")) {
      return true;
    }
  }
  return false;
}

void AppendFormatted(std::string& out, const std::string& format, TDateTime value,
                     const TFormatSettings& s, int depth) {
  if (depth > 2) return;  // nested patterns name each other at most twice (c -> ddddd)
  int year, month, day, hour, minute, second, msec;
  DecodeDate(value, year, month, day);
  DecodeTime(value, hour, minute, second, msec);
  const bool twelve_hour = HasAmPm(format);
  bool after_hour = false;
  size_t i = 0;
  while (i < format.size()) {
    const char c = format[i];
    const char lc = Lower(c);
    size_t run = 1;
    while (i + run < format.size() && Lower(format[i + run]) == lc) ++run;
    switch (lc) {
      case '"':
      case '\'': {
        const size_t close = format.find(c, i + 1);
        const size_t end = close == std::string::npos ? format.size() : close;
        out.append(format, i + 1, end - i - 1);
        i = end + 1;
        continue;
      }
      case 'd':
        if (run == 1) out += std::to_string(day);
        else if (run == 2) out += Padded(day, 2);
        else if (run == 3) out += s.ShortDayNames[DayOfWeek(value) - 1];
        else if (run == 4) out += s.LongDayNames[DayOfWeek(value) - 1];
        else AppendFormatted(out, run == 5 ? s.ShortDateFormat : s.LongDateFormat, value, s, depth + 1);
        after_hour = false;
        break;
      case 'm':
        if (after_hour && run <= 2) {
          out += run == 1 ? std::to_string(minute) : Padded(minute, 2);
        } else if (run <= 2) {
          out += run == 1 ? std::to_string(month) : Padded(month, 2);
        } else {
          out += run == 3 ? s.ShortMonthNames[month - 1] : s.LongMonthNames[month - 1];
        }
        after_hour = false;
        break;
      case 'y':
        out += run <= 2 ? Padded(year % 100, 2) : Padded(year, 4);
        after_hour = false;
        break;
      case 'h': {
        int shown = hour;
        if (twelve_hour) shown = hour % 12 == 0 ? 12 : hour % 12;
        out += run == 1 ? std::to_string(shown) : Padded(shown, 2);
        after_hour = true;
        i += run;
        continue;
      }
      case 'n':
        out += run == 1 ? std::to_string(minute) : Padded(minute, 2);
        break;
      case 's':
        out += run == 1 ? std::to_string(second) : Padded(second, 2);
        break;
      case 'z':
        out += run < 3 ? std::to_string(msec) : Padded(msec, 3);
        break;
      case 't':
        AppendFormatted(out, run == 1 ? s.ShortTimeFormat : s.LongTimeFormat, value, s, depth + 1);
        break;
      case 'c': {
        // A time of day alone (day 0) shows only the time; midnight shows only the date.
        const bool has_time = TimeOf(value) != 0;
        const bool has_date = DateOf(value) != 0 || !has_time;
        if (has_date) AppendFormatted(out, s.ShortDateFormat, value, s, depth + 1);
        if (has_date && has_time) out += ' ';
        if (has_time) AppendFormatted(out, s.LongTimeFormat, value, s, depth + 1);
        i += 1;
        continue;
      }
      case 'a':
        if (StartsWithText(format, i, "am/pm")) {
          const bool upper = std::isupper(static_cast<unsigned char>(c));
          out += hour < 12 ? (upper ? "AM" : "am") : (upper ? "PM" : "pm");
          i += 5;
        } else if (StartsWithText(format, i, "a/p")) {
          const bool upper = std::isupper(static_cast<unsigned char>(c));
          out += hour < 12 ? (upper ? 'A' : 'a') : (upper ? 'P' : 'p');
          i += 3;
        } else if (StartsWithText(format, i, "ampm")) {
          out += hour < 12 ? s.TimeAMString : s.TimePMString;
          i += 4;
        } else {
          out += c;
          ++i;
        }
        continue;
      case '/':
        out += s.DateSeparator;
        i += 1;
        continue;
      case ':':
        out += s.TimeSeparator;
        i += 1;
        continue;
      default:
        out += c;
        i += 1;
        continue;
    }
    i += run;
  }
}

// Splits on one separator character; empty pieces are kept so that "1//2" fails.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts(1);
  for (char c : text) {
    if (c == separator) parts.emplace_back();
    else parts.back() += c;
  }
  return parts;
}

bool ReadNumber(const std::string& text, int& value) {
  if (text.empty() || text.size() > 9) return false;
  value = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

int CurrentYear() {
  int year, month, day;
  DecodeDate(Today(), year, month, day);
  return year;
}

}  // namespace

std::string FormatDateTime(const std::string& format, TDateTime value,
                           const TFormatSettings& settings) {
  std::string out;
  AppendFormatted(out, format.empty() ? "c" : format, value, settings, 0);
  return out;
}

std::string DateToStr(TDateTime value, const TFormatSettings& settings) {
  return FormatDateTime(settings.ShortDateFormat, value, settings);
}

std::string TimeToStr(TDateTime value, const TFormatSettings& settings) {
  return FormatDateTime(settings.LongTimeFormat, value, settings);
}

std::string DateTimeToStr(TDateTime value, const TFormatSettings& settings) {
  return FormatDateTime("c", value, settings);
}

bool TryStrToDate(const std::string& text, TDateTime& value, const TFormatSettings& settings) {
  const std::vector<std::string> parts = Split(Trim(text), settings.DateSeparator);
  if (parts.size() < 2 || parts.size() > 3) return false;
  // The order of day, month and year follows the short date format.
  const std::string order_source = LowerCase(settings.ShortDateFormat);
  const size_t pd = order_source.find('d'), pm = order_source.find('m'),
               py = order_source.find('y');
  int day_index = 0, month_index = 1, year_index = 2;
  if (pd != std::string::npos && pm != std::string::npos && py != std::string::npos) {
    day_index = (pd > pm) + (pd > py);
    month_index = (pm > pd) + (pm > py);
    year_index = (py > pd) + (py > pm);
  }
  int numbers[3] = {0, 0, 0};
  for (size_t i = 0; i < parts.size(); ++i)
    if (!ReadNumber(Trim(parts[i]), numbers[i])) return false;
  int year;
  if (parts.size() == 2) {
    // Without a year, day and month keep their relative order.
    const bool day_first = day_index < month_index;
    const int day = numbers[day_first ? 0 : 1], month = numbers[day_first ? 1 : 0];
    return TryEncodeDate(CurrentYear(), month, day, value);
  }
  year = numbers[year_index];
  if (Trim(parts[year_index]).size() <= 2) {
    int threshold = CurrentYear();
    if (settings.TwoDigitYearCenturyWindow > 0) threshold -= settings.TwoDigitYearCenturyWindow;
    year += (threshold / 100) * 100;
    if (settings.TwoDigitYearCenturyWindow > 0 && year < threshold) year += 100;
  }
  return TryEncodeDate(year, numbers[month_index], numbers[day_index], value);
}

bool TryStrToTime(const std::string& text, TDateTime& value, const TFormatSettings& settings) {
  std::string body = Trim(text);
  int add_hours = -1;  // -1: 24-hour clock; 0: AM; 12: PM
  const std::string lowered = LowerCase(body);
  for (const auto& [marker, hours] :
       {std::pair{LowerCase(settings.TimeAMString), 0}, std::pair{LowerCase(settings.TimePMString), 12},
        std::pair{std::string("am"), 0}, std::pair{std::string("pm"), 12}}) {
    if (!marker.empty() && lowered.size() > marker.size() &&
        lowered.compare(lowered.size() - marker.size(), marker.size(), marker) == 0) {
      add_hours = hours;
      body = Trim(body.substr(0, body.size() - marker.size()));
      break;
    }
  }
  std::vector<std::string> parts = Split(body, settings.TimeSeparator);
  if (parts.empty() || parts.size() > 3) return false;
  int msec = 0;
  std::string& last = parts.back();
  const size_t point = last.find_first_of(std::string(".") + settings.DecimalSeparator);
  if (parts.size() == 3 && point != std::string::npos) {
    if (!ReadNumber(last.substr(point + 1), msec)) return false;
    last.resize(point);
  }
  int fields[3] = {0, 0, 0};
  for (size_t i = 0; i < parts.size(); ++i)
    if (!ReadNumber(Trim(parts[i]), fields[i])) return false;
  int hour = fields[0];
  if (add_hours >= 0) {
    if (hour < 1 || hour > 12) return false;
    hour = hour % 12 + add_hours;
  }
  return TryEncodeTime(hour, fields[1], fields[2], msec, value);
}

bool TryStrToDateTime(const std::string& text, TDateTime& value, const TFormatSettings& settings) {
  const std::string body = Trim(text);
  const size_t blank = body.find(' ');
  if (blank == std::string::npos)
    return TryStrToDate(body, value, settings) || TryStrToTime(body, value, settings);
  TDateTime date, time;
  if (!TryStrToDate(body.substr(0, blank), date, settings)) return false;
  if (!TryStrToTime(body.substr(blank + 1), time, settings)) return false;
  value = date >= 0 ? date + time : date - time;
  return true;
}

TDateTime StrToDate(const std::string& text, const TFormatSettings& settings) {
  TDateTime value;
  if (!TryStrToDate(text, value, settings))
    throw EConvertError(FormatText("'%s' is not a valid date", text.c_str()));
  return value;
}

TDateTime StrToTime(const std::string& text, const TFormatSettings& settings) {
  TDateTime value;
  if (!TryStrToTime(text, value, settings))
    throw EConvertError(FormatText("'%s' is not a valid time", text.c_str()));
  return value;
}

TDateTime StrToDateTime(const std::string& text, const TFormatSettings& settings) {
  TDateTime value;
  if (!TryStrToDateTime(text, value, settings))
    throw EConvertError(FormatText("'%s' is not a valid date and time", text.c_str()));
  return value;
}
