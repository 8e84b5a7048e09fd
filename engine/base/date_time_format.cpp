/*
 * Turns a date-time into text by walking a pattern letter run by letter run. The value is decoded
 * once, on construction, and each run then appends a number, a name, a separator or literal text
 * to a single output string. Runs that stand for a locale's own format call Append again with that
 * format, so nested patterns write to the same output. Whether "m" means month or minute depends
 * on the letter part before it, and the 12-hour clock on a marker anywhere in the same pattern.
 */
#include "engine/base/date_time_format.h"

#include <cmath>

#include "platform/rtl/exceptions.h"

namespace qdb {
namespace {

// Changes ASCII letters only; other bytes of the 8-bit text pass through as they are.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Only the text is lowered, so the prefix must be given in lower case; `at` must not exceed the
// text's length, or the subtraction wraps.
bool StartsWithNoCase(std::string_view s, size_t at, std::string_view prefix) {
  if (s.size() - at < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (Lower(s[at + i]) != prefix[i]) return false;
  return true;
}

// Whether a pattern (outside its quotes) has an AM/PM part, which makes its hours 1..12.
bool HasAmPm(std::string_view format) {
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

class TFormatter {
 public:
  TFormatter(TDateTime value, const TLocaleSettings& settings) : settings_(settings) {
    DecodeDate(value, year_, month_, day_);
    DecodeTime(value, hour_, minute_, second_, msec_);
    dayOfWeek_ = DayOfWeek(value);
    // Lets the "c" format leave out the time at exact midnight.
    hasTime_ = hour_ != 0 || minute_ != 0 || second_ != 0 || msec_ != 0;
  }

  void Append(std::string_view format, int depth) {
    // Nested formats (ddddd, c, t ...) come from the locale and cannot recurse without end,
    // but a locale's format naming itself is cut off rather than followed.
    if (depth > 2) return;
    // Decided for each pattern by itself: a locale time format without a marker stays on the
    // 24-hour clock even when the pattern that names it has one.
    const bool twelveHour = HasAmPm(format);
    bool afterHour = false;
    for (size_t i = 0; i < format.size();) {
      const char c = Lower(format[i]);
      size_t run = 1;
      while (i + run < format.size() && Lower(format[i + run]) == c) ++run;
      if (format[i] == '\'' || format[i] == '"') {
        size_t end = format.find(format[i], i + 1);
        // An unclosed quote takes the rest of the pattern as literal text, and the index set below
        // then ends the loop.
        if (end == std::string_view::npos) end = format.size();
        out_.append(format.substr(i + 1, end - i - 1));
        i = end + 1;
        continue;
      }
      // Handled before the run is consumed, because markers mix letters. A plain "a" is copied
      // singly, so that a marker starting at the next letter is still seen.
      if (c == 'a') {
        if (StartsWithNoCase(format, i, "am/pm")) {
          // The two halves are cut from the pattern itself: "AM/PM" gives "AM" from offset 0 and
          // "PM" from offset 3.
          out_ += Marker(format.substr(i, 2), format.substr(i + 3, 2));
          i += 5;
        } else if (StartsWithNoCase(format, i, "a/p")) {
          out_ += Marker(format.substr(i, 1), format.substr(i + 2, 1));
          i += 3;
        } else if (StartsWithNoCase(format, i, "ampm")) {
          out_ += hour_ < 12 ? settings_.TimeAMString : settings_.TimePMString;
          i += 4;
        } else {
          out_ += format[i++];
        }
        continue;
      }
      // From here i is past the run, so the default case steps back by run to copy it in its
      // original case.
      i += run;
      switch (c) {
        case 'd':
          if (run == 1 || run == 2) Number(day_, run);
          else if (run == 3) out_ += settings_.ShortDayNames[dayOfWeek_ - 1];
          else if (run == 4) out_ += settings_.LongDayNames[dayOfWeek_ - 1];
          else if (run == 5) Append(settings_.ShortDateFormat, depth + 1);
          else Append(settings_.LongDateFormat, depth + 1);
          break;
        case 'm':
          // "hh:mm" reaches this with afterHour set and writes minutes; in "mm/dd" no hour came
          // before, so it writes the month. Three or more letters name the month even after an
          // hour.
          if (afterHour && run <= 2) Number(minute_, run);
          else if (run <= 2) Number(month_, run);
          else if (run == 3) out_ += settings_.ShortMonthNames[month_ - 1];
          else out_ += settings_.LongMonthNames[month_ - 1];
          break;
        case 'y':
          // 2005 is written as 05 for "y" or "yy", and in full from three letters up.
          if (run <= 2) Number(year_ % 100, 2);
          else Number(year_, 4);
          break;
        case 'h': {
          int hour = hour_;
          if (twelveHour) {
            // Hour 0 becomes 12 and hour 13 becomes 1.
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
          // 7 milliseconds give 7 for "z" or "zz" and 007 from three letters up.
          Number(msec_, run >= 3 ? 3 : 1);
          break;
        case 't':
          Append(run == 1 ? settings_.ShortTimeFormat : settings_.LongTimeFormat, depth + 1);
          break;
        case 'c':
          Append(settings_.ShortDateFormat, depth + 1);
          if (hasTime_) {
            out_ += ' ';
            Append(settings_.LongTimeFormat, depth + 1);
          }
          break;
        case '/':
          out_.append(run, settings_.DateSeparator);
          break;
        case ':':
          out_.append(run, settings_.TimeSeparator);
          break;
        default:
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
    // Pads but does not cut: 7 in two digits is 07, while 123 in two digits stays 123.
    if (text.size() < digits) out_.append(digits - text.size(), '0');
    out_ += text;
  }

  // "am/pm" and "a/p" write the marker in the case the pattern has it.
  std::string Marker(std::string_view am, std::string_view pm) const {
    return std::string(hour_ < 12 ? am : pm);
  }

  // Held by reference, so the settings must outlive the formatter.
  const TLocaleSettings& settings_;
  int year_, month_, day_, hour_, minute_, second_, msec_, dayOfWeek_;
  bool hasTime_;
  std::string out_;
};

}  // namespace

std::string FormatDateTimeText(std::string_view format, TDateTime value,
                               const TLocaleSettings& settings) {
  // Has to come before the formatter is made, since its constructor already decodes the value.
  if (!std::isfinite(value)) throw EConvertError("Invalid argument to date encode");
  TFormatter formatter(value, settings);
  formatter.Append(format, 0);
  return formatter.Result();
}

}  // namespace qdb
