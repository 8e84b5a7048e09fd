/*
 * Turns dates and times into text and back, driven by the patterns, names and separators in the
 * format settings. Writing goes through TFormatter, which decodes the value once and walks the
 * pattern run by run, calling itself for patterns taken from the settings. Reading splits the text
 * at the separators, accepts pieces made of digits and leaves the calendar and clock ranges to the
 * encoding functions. The Try functions report bad text by returning false; the StrTo functions
 * wrap them and raise EConvertError instead.
 */
#include "platform/rtl/date_text.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/string_utils.h"

namespace {

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// The prefix must be in lower case, since only the text is folded. `at` must not exceed the text's
// length, or the unsigned subtraction would wrap.
bool StartsWithNoCase(std::string_view s, size_t at, std::string_view prefix) {
  if (s.size() - at < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (Lower(s[at + i]) != prefix[i]) return false;
  return true;
}

// Whether a pattern (outside its quotes) has an AM/PM part, which makes its hours 1..12.
bool HasAmPm(std::string_view format) {
  // Holds the character that opened the quoted text, so the other kind of quote inside it is plain
  // text.
  char quote = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (StartsWithNoCase(format, i, "am/pm") || StartsWithNoCase(format, i, "a/p") ||
               StartsWithNoCase(format, i, "ampm")) {
      return true;
    }
  }
  return false;
}

// Writes one value in patterns; the value is decoded once, nested patterns reuse it.
class TFormatter {
 public:
  TFormatter(TDateTime value, const TFormatSettings& settings) : settings_(settings) {
    DecodeDate(value, year_, month_, day_);
    DecodeTime(value, hour_, minute_, second_, msec_);
    // Starts at 1, so the day name lookups subtract one.
    dayOfWeek_ = DayOfWeek(value);
    // A value of exactly 0 has no time, so the next step counts it as a date and "c" still has
    // something to write.
    hasTime_ = hour_ != 0 || minute_ != 0 || second_ != 0 || msec_ != 0;
    // A time of day alone (day 0) has no date to show.
    hasDate_ = DateOf(value) != 0 || !hasTime_;
  }

  // Reads the pattern in runs of one character, ignoring case: "dd/mm" gives dd, / and mm, and a
  // run's length picks the form written. Quoted text and AM/PM markers are handled before the
  // runs. The 12-hour choice and the memory of a preceding hour belong to one call, so a nested
  // pattern decides both for itself.
  void Append(std::string_view format, int depth) {
    // Nested formats (ddddd, c, t ...) come from the settings and cannot recurse without end,
    // but a format naming itself is cut off rather than followed.
    if (depth > 2) return;
    const bool twelveHour = HasAmPm(format);
    bool afterHour = false;
    for (size_t i = 0; i < format.size();) {
      const char c = Lower(format[i]);
      size_t run = 1;
      while (i + run < format.size() && Lower(format[i + run]) == c) ++run;
      if (format[i] == '\'' || format[i] == '"') {
        // An unclosed quote runs to the end of the pattern.
        size_t end = format.find(format[i], i + 1);
        if (end == std::string_view::npos) end = format.size();
        out_.append(format.substr(i + 1, end - i - 1));
        i = end + 1;
        continue;
      }
      if (c == 'a') {
        if (StartsWithNoCase(format, i, "am/pm")) {
          out_ += Marker(format.substr(i, 2), format.substr(i + 3, 2));
          i += 5;
        } else if (StartsWithNoCase(format, i, "a/p")) {
          out_ += Marker(format.substr(i, 1), format.substr(i + 2, 1));
          i += 3;
        } else if (StartsWithNoCase(format, i, "ampm")) {
          out_ += hour_ < 12 ? settings_.TimeAMString : settings_.TimePMString;
          i += 4;
        } else {
          // An "a" that begins no marker is copied as it stands.
          out_ += format[i++];
        }
        continue;
      }
      i += run;
      switch (c) {
        case 'd':
          if (run == 1 || run == 2)
            Number(day_, run);
          else if (run == 3)
            out_ += settings_.ShortDayNames[dayOfWeek_ - 1];
          else if (run == 4)
            out_ += settings_.LongDayNames[dayOfWeek_ - 1];
          else if (run == 5)
            Append(settings_.ShortDateFormat, depth + 1);
          else
            Append(settings_.LongDateFormat, depth + 1);
          break;
        case 'm':
          // Right after an hour, "m" or "mm" means minutes: "hh:mm" writes 09:05, while "dd/mm"
          // writes the month. Runs of three or more stay month names in either place.
          if (afterHour && run <= 2)
            Number(minute_, run);
          else if (run <= 2)
            Number(month_, run);
          else if (run == 3)
            out_ += settings_.ShortMonthNames[month_ - 1];
          else
            out_ += settings_.LongMonthNames[month_ - 1];
          break;
        case 'y':
          // 2007 is written 07 for one or two letters and 2007 for three or more.
          if (run <= 2)
            Number(year_ % 100, 2);
          else
            Number(year_, 4);
          break;
        case 'h': {
          int hour = hour_;
          if (twelveHour) {
            // On the 12-hour clock 0 and 12 both show as 12, and 13 as 1.
            hour %= 12;
            if (hour == 0) hour = 12;
          }
          Number(hour, std::min<size_t>(run, 2));
          break;
        }
        case 'n':
          Number(minute_, std::min<size_t>(run, 2));
          break;
        case 's':
          Number(second_, std::min<size_t>(run, 2));
          break;
        case 'z':
          // 7 milliseconds are written 7 by "z" or "zz" and 007 by "zzz".
          Number(msec_, run >= 3 ? 3 : 1);
          break;
        case 't':
          Append(run == 1 ? settings_.ShortTimeFormat : settings_.LongTimeFormat, depth + 1);
          break;
        case 'c':
          if (hasDate_) Append(settings_.ShortDateFormat, depth + 1);
          // The blank is written only between two parts: midnight shows the date alone, and a time
          // on day 0 shows no date.
          if (hasDate_ && hasTime_) out_ += ' ';
          if (hasTime_) Append(settings_.LongTimeFormat, depth + 1);
          break;
        case '/':
          // The slash and the colon stand for the configured separators: with '.' as
          // DateSeparator, "dd/mm" writes 31.12.
          out_.append(run, settings_.DateSeparator);
          break;
        case ':':
          out_.append(run, settings_.TimeSeparator);
          break;
        default:
          // i has already moved past the run, so its text starts run characters back.
          out_.append(format.substr(i - run, run));
          break;
      }
      // Separators and literal text between an hour and "mm" keep it minutes ("hh:mm").
      if (std::string_view("dmyhnsztc").find(c) != std::string_view::npos) afterHour = c == 'h';
    }
  }

  // Moves the text out, so it is to be called once, after the last Append.
  std::string Result() { return std::move(out_); }

 private:
  void Number(int value, size_t digits) {
    std::string text = std::to_string(value);
    // Pads but does not shorten: 12 asked for with one digit is still written 12.
    if (text.size() < digits) out_.append(digits - text.size(), '0');
    out_ += text;
  }

  // "am/pm" and "a/p" write the marker in the case the pattern has it.
  std::string Marker(std::string_view am, std::string_view pm) const {
    // Tests the 24-hour value, so noon takes the PM marker and midnight the AM one.
    return std::string(hour_ < 12 ? am : pm);
  }

  // Held by reference: the settings must outlive the formatter.
  const TFormatSettings& settings_;
  int year_, month_, day_, hour_, minute_, second_, msec_, dayOfWeek_;
  bool hasTime_, hasDate_;
  std::string out_;
};

// Splits on one separator character; empty pieces are kept so that "1//2" fails.
std::vector<std::string> Split(std::string_view text, char separator) {
  // Starting with one piece makes empty text yield a single empty piece, which ReadNumber then
  // refuses.
  std::vector<std::string> parts(1);
  for (char c : text) {
    if (c == separator)
      parts.emplace_back();
    else
      parts.back() += c;
  }
  return parts;
}

bool ReadNumber(std::string_view text, int& value) {
  // Nine digits keep the value below 10^9, within a 32-bit int. A sign is refused below like any
  // other non-digit.
  if (text.empty() || text.size() > 9) return false;
  value = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

}  // namespace

int ThisYear() {
  int year, month, day;
  // Today follows the clock in force, so a TClockOverride also moves the default year and the
  // century window.
  DecodeDate(Today(), year, month, day);
  return year;
}

// Places a two-digit year in the hundred years that start `window` years before this one. With
// 2024 and a window of 50 they start at 1974: 80 becomes 1980, while 30 gives 1930, which is too
// early and becomes 2030. A window of 0 keeps the year in the current century.
int ExpandTwoDigitYear(int year, int thisYear, uint16_t window) {
  uint16_t t = static_cast<uint16_t>(thisYear - window);
  int result = (t / 100) * 100 + year;
  if (window != 0 && result < t) result += 100;
  return result;
}

// The bounds are tested from left to right, so the time stamp conversion is reached only by a
// finite value no larger than 1e7 either way.
std::string FormatDateTime(std::string_view format, TDateTime value,
                           const TFormatSettings& settings) {
  // Beyond these bounds the value has no day of the calendar to name (and the conversion to
  // whole milliseconds would overflow).
  if (!std::isfinite(value) || std::fabs(value) > 1e7 || DateTimeToTimeStamp(value).Date < 1)
    throw EConvertError("Invalid argument to date encode");
  TFormatter formatter(value, settings);
  formatter.Append(format.empty() ? "c" : format, 0);
  return formatter.Result();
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
  // Day, month, year is the order used when the short date format lacks one of the three letters.
  int day_index = 0, month_index = 1, year_index = 2;
  if (pd != std::string::npos && pm != std::string::npos && py != std::string::npos) {
    // An index is the number of other letters that come earlier: "mm/dd/yyyy" gives month 0, day 1
    // and year 2.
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
    // With "yyyy-mm-dd" the month comes before the day, so "12-31" reads as 31 December of the
    // current year.
    const int day = numbers[day_first ? 0 : 1], month = numbers[day_first ? 1 : 0];
    return TryEncodeDate(ThisYear(), month, day, value);
  }
  year = numbers[year_index];
  // The length as typed decides, not the number: "07" is expanded, while "0007" stays year 7.
  if (Trim(parts[year_index]).size() <= 2)
    year = ExpandTwoDigitYear(year, ThisYear(), settings.TwoDigitYearCenturyWindow);
  return TryEncodeDate(year, numbers[month_index], numbers[day_index], value);
}

bool TryStrToTime(const std::string& text, TDateTime& value, const TFormatSettings& settings) {
  std::string body(Trim(text));
  int add_hours = -1;  // -1: 24-hour clock; 0: AM; 12: PM
  const std::string lowered = LowerCase(body);
  // The first marker that matches ends the search. Plain "am" and "pm" come last, so they work
  // even where the settings use other words.
  for (const auto& [marker, hours] :
       {std::pair{LowerCase(settings.TimeAMString), 0},
        std::pair{LowerCase(settings.TimePMString), 12}, std::pair{std::string("am"), 0},
        std::pair{std::string("pm"), 12}}) {
    // An empty marker would match any text, so it is skipped. The text must also be longer than
    // the marker: a bare "pm" keeps its letters and fails as a number.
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
  // A fraction is accepted only after seconds. Its digits are a whole number of milliseconds, so
  // ".5" is 5 ms, the way "z" writes it.
  if (parts.size() == 3 && point != std::string::npos) {
    if (!ReadNumber(last.substr(point + 1), msec)) return false;
    // last refers to the piece inside parts, so the loop below reads the seconds without the
    // fraction.
    last.resize(point);
  }
  // Fields left out stay 0, so "7" reads as 07:00:00.
  int fields[3] = {0, 0, 0};
  for (size_t i = 0; i < parts.size(); ++i)
    if (!ReadNumber(Trim(parts[i]), fields[i])) return false;
  int hour = fields[0];
  if (add_hours >= 0) {
    if (hour < 1 || hour > 12) return false;
    // 12 AM becomes 0, 12 PM stays 12 and 1 PM becomes 13.
    hour = hour % 12 + add_hours;
  }
  return TryEncodeTime(hour, fields[1], fields[2], msec, value);
}

bool TryStrToDateTime(const std::string& text, TDateTime& value, const TFormatSettings& settings) {
  const std::string body(Trim(text));
  // The first blank ends the date, so in "31/12/2024 10:30 pm" the marker stays with the time.
  const size_t blank = body.find(' ');
  if (blank == std::string::npos)
    return TryStrToDate(body, value, settings) || TryStrToTime(body, value, settings);
  TDateTime date, time;
  if (!TryStrToDate(body.substr(0, blank), date, settings)) return false;
  if (!TryStrToTime(body.substr(blank + 1), time, settings)) return false;
  // Before day 0 the time of day is still counted away from zero: day -2 at 06:00 is -2.25, not
  // -1.75.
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
