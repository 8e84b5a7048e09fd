/*
 * Reads dates, times and numbers from text and writes numbers back. For dates and times the format
 * is first reduced to a TFormatOrder, then the text is cut into pieces at the separator and each
 * piece is assigned to the part at the same position. Numbers pass through ReadDecimalText, whose
 * digits and exponent feed both the double and the currency conversion. The Try functions report
 * failure as false, and their wrappers turn that into EConvertError. The variants with an explicit
 * separator swap it for the current decimal separator and share the same path.
 */
#include "engine/base/text_parsing.h"

#include <charconv>
#include <limits>

#include "engine/base/locale_settings.h"
#include "platform/rtl/date_text.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/number_text.h"

namespace qdb {
namespace {

char UpCase(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// A decimal integer: leading blanks, an optional sign, at least one digit, nothing after.
bool ReadInteger(std::string_view s, int& value) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return false;
  int64_t result = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    result = result * 10 + (c - '0');
    // Testing after each digit keeps the 64-bit sum from overflowing on long input. The limit
    // applies before the sign, so -2147483647 is the lowest value accepted. On failure value is
    // left as it was.
    if (result > std::numeric_limits<int32_t>::max()) return false;
  }
  value = static_cast<int>(negative ? -result : result);
  return true;
}

[[noreturn]] void RaiseNotValid(const char* what, std::string_view text) {
  throw EConvertError("'" + std::string(text) + "' is not a valid " + what);
}

// The part letters of a format in the order of their first three or four runs, and its
// separator (0 when it has none).
struct TFormatOrder {
  char Parts[4] = {};
  int Count = 0;
  char Separator = 0;
  bool TwelveHour = false;
};

// For "dd/mm/yy" the result is Parts D, M, Y and Separator '/'. Skipped spaces do not update
// previous, so a run of one letter continues across them.
TFormatOrder ReadDateFormat(std::string_view format) {
  TFormatOrder order;
  char previous = 0;
  for (char raw : format) {
    if (raw == ' ') continue;
    char c = UpCase(raw);
    if (c == 'D' || c == 'M' || c == 'Y') {
      if (c != previous && order.Count < 3) order.Parts[order.Count++] = c;
    } else if (order.Separator == 0) {
      order.Separator = raw;
    }
    previous = c;
  }
  return order;
}

TFormatOrder ReadTimeFormat(std::string_view format) {
  TFormatOrder order;
  char previous = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    char raw = format[i];
    if (raw == ' ') continue;
    char c = UpCase(raw);
    // An A or P without an M after it is neither a part nor a separator. With the M, both letters
    // are consumed here, otherwise the M would be taken for another run of minutes.
    if (c == 'A' || c == 'P') {
      if (i + 1 < format.size() && UpCase(format[i + 1]) == 'M') {
        order.TwelveHour = true;
        ++i;
      }
    } else if (c == 'H' || c == 'M' || c == 'S' || c == 'Z') {
      if (c != previous && order.Count < 4) order.Parts[order.Count++] = c;
    } else if (order.Separator == 0) {
      order.Separator = raw;
    }
    previous = c;
  }
  return order;
}

// Cuts the next piece off `rest` at the first `separator`; without one the piece is the rest.
std::string_view CutAt(std::string_view& rest, char separator) {
  // Once rest is used up, further calls return empty pieces. ReadInteger rejects those, so a text
  // with fewer parts than its format fails.
  size_t pos = separator != 0 ? rest.find(separator) : std::string_view::npos;
  std::string_view piece = rest.substr(0, pos);
  rest = pos == std::string_view::npos ? std::string_view() : rest.substr(pos + 1);
  return piece;
}

// Removes the first occurrence of "AM" or "PM" (any case) from a piece; false when none.
bool RemoveMarker(std::string& piece, char first) {
  for (size_t i = 0; i + 1 < piece.size(); ++i) {
    if (UpCase(piece[i]) == first && UpCase(piece[i + 1]) == 'M') {
      piece.erase(i, 2);
      return true;
    }
  }
  return false;
}

bool TryDateWithFormat(std::string_view text, std::string_view dateFormat, TDateTime& result) {
  TFormatOrder order = ReadDateFormat(dateFormat);
  int year = 0, month = 0, day = 0;
  std::string_view rest = text;
  for (int i = 0; i < 3; ++i) {
    // The third piece takes everything left, so surplus text is not dropped silently: with
    // "dd/mm/yyyy", "1/2/2024/5" leaves "2024/5", which is not an integer.
    std::string_view piece = i < 2 ? CutAt(rest, order.Separator) : rest;
    // Pieces beyond the parts of the format are not read, and a part the format does not name
    // stays 0.
    if (i >= order.Count) continue;
    int value;
    if (!ReadInteger(piece, value)) return false;
    switch (order.Parts[i]) {
      case 'D':
        day = value;
        break;
      case 'M':
        month = value;
        break;
      case 'Y':
        // The length as written decides, not the value: "24" is placed in the window, while "0024"
        // is taken as the year 24.
        year = piece.size() <= 2
                   ? ExpandTwoDigitYear(value, ThisYear(), TwoDigitYearCenturyWindow())
                   : value;
        break;
    }
  }
  return TryEncodeDate(year, month, day, result);
}

bool TryTimeWithFormat(std::string_view text, std::string_view timeFormat, TDateTime& result) {
  TFormatOrder order = ReadTimeFormat(timeFormat);
  int hour = 0, minute = 0, second = 0, msec = 0, offset = 0;
  std::string_view rest = text;
  for (int i = 0; i < 4; ++i) {
    // The format's separator is used as long as the remaining text contains it, then '.'.
    // "12:30:15.250" is cut at ':' into 12 and 30, then at '.' into 15 and 250. Each piece is a
    // plain integer, so ".5" means 5 milliseconds.
    char cut = rest.find(order.Separator) != std::string_view::npos && order.Separator != 0
                   ? order.Separator
                   : '.';
    std::string piece(CutAt(rest, cut));
    // The marker has to go before ReadInteger, which allows no trailing blank: "30 PM" becomes "30
    // " and then "30". This runs ahead of the Count test so that a marker standing in a piece of
    // its own still counts.
    if (order.TwelveHour) {
      if (RemoveMarker(piece, 'A'))
        offset = 0;
      else if (RemoveMarker(piece, 'P'))
        offset = 12;
      piece = std::string(TrimBlanks(piece));
    }
    if (i >= order.Count) continue;
    int value;
    if (!ReadInteger(piece, value)) return false;
    switch (order.Parts[i]) {
      case 'H':
        hour = value;
        break;
      case 'M':
        minute = value;
        break;
      case 'S':
        second = value;
        break;
      case 'Z':
        msec = value;
        break;
    }
  }
  if (order.TwelveHour) {
    // 2 PM becomes 14, 12 PM stays 12 and 12 AM becomes 0. A text without a marker is treated as
    // AM.
    if (hour != 12)
      hour += offset;
    else if (offset == 0)
      hour = 0;
  }
  return TryEncodeTime(hour, minute, second, msec, result);
}

// The current decimal separator in place of every `separator`.
std::string WithCurrentSeparator(std::string_view text, char separator) {
  // A current separator already in the text is kept, so it is accepted alongside the one given.
  std::string result(text);
  char current = CurrentDecimalSeparator();
  for (char& c : result)
    if (c == separator) c = current;
  return result;
}

void ReplaceCurrentSeparator(std::string& text, char separator) {
  char current = CurrentDecimalSeparator();
  for (char& c : text)
    if (c == current) c = separator;
}

// A number in the platform's text form, split into its digits and a decimal exponent: the value
// is 0.<digits> x 10^exponent with its sign. False on bad text.
struct TDecimalText {
  bool Negative = false;
  std::string Digits;  // without leading zeros
  // "123.45" is held as digits 12345 with exponent 3, and "0.00123" as digits 123 with exponent
  // -2. Zero has no digits and exponent 0.
  int Exponent = 0;
};

bool ReadDecimalText(std::string_view text, char decimalSeparator, TDecimalText& number) {
  std::string_view s = TrimBlanks(text);
  size_t i = 0;
  // The number must arrive freshly constructed: Negative is set only when a sign is present, and
  // digits are appended.
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) number.Negative = s[i++] == '-';
  bool anyDigit = false, afterSeparator = false;
  int pointPosition = 0;  // digits kept before the separator
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c >= '0' && c <= '9') {
      anyDigit = true;
      // Leading zeros are not stored, but each one after the separator moves the point one place
      // left; that is how "0.00123" gets its -2.
      if (number.Digits.empty() && c == '0') {
        if (afterSeparator) --pointPosition;
        continue;
      }
      number.Digits += c;
      if (!afterSeparator) ++pointPosition;
    } else if (c == decimalSeparator && !afterSeparator) {
      afterSeparator = true;
    } else {
      break;
    }
  }
  // Either side of the separator may be empty, as in ".5" and "5.", but not both.
  if (!anyDigit) return false;
  int exponent = 0;
  if (i < s.size() && (s[i] == 'E' || s[i] == 'e')) {
    ++i;
    bool negativeExponent = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negativeExponent = s[i++] == '-';
    if (i == s.size()) return false;
    for (; i < s.size(); ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      // Further digits are still checked but no longer added once the exponent reaches 100000, so
      // a long exponent cannot overflow the int.
      if (exponent < 100000) exponent = exponent * 10 + (s[i] - '0');
    }
    if (negativeExponent) exponent = -exponent;
  }
  if (i != s.size()) return false;
  while (!number.Digits.empty() && number.Digits.back() == '0') number.Digits.pop_back();
  // Dropping trailing zeros does not change the exponent, because pointPosition already counted
  // them: "1500" is digits 15 with exponent 4.
  number.Exponent = number.Digits.empty() ? 0 : pointPosition + exponent;
  return true;
}

}  // namespace

TDateTime StrToDateWithFormat(std::string_view text, std::string_view dateFormat) {
  TDateTime result;
  if (!TryDateWithFormat(text, dateFormat, result)) RaiseNotValid("date", text);
  return result;
}

TDateTime StrToTimeWithFormat(std::string_view text, std::string_view timeFormat) {
  TDateTime result;
  if (!TryTimeWithFormat(text, timeFormat, result)) RaiseNotValid("time", text);
  return result;
}

TDateTime StrToDateTimeWithFormat(std::string_view text, std::string_view dateFormat,
                                  std::string_view timeFormat) {
  // Only the first space splits, so a blank before "PM" stays in the time part, while a leading
  // space gives an empty date part and raises.
  size_t space = text.find(' ');
  std::string_view datePart = text.substr(0, space);
  std::string_view timePart =
      space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
  if (datePart.empty() || dateFormat.empty() || timePart.empty() || timeFormat.empty())
    RaiseNotValid("date and time", text);
  // From here on an error names only the date or the time part, as each reader sees just its own
  // piece.
  TDateTime date = StrToDateWithFormat(datePart, dateFormat);
  TDateTime time = StrToTimeWithFormat(timePart, timeFormat);
  // In a TDateTime the fraction counts away from zero even for negative days: day -2 at 06:00 is
  // -2.25, not -1.75.
  return date < 0 ? date - time : date + time;
}

bool TryTextToFloat(std::string_view text, double& value) {
  TDecimalText number;
  if (!ReadDecimalText(text, CurrentDecimalSeparator(), number)) return false;
  if (number.Digits.empty()) {
    value = number.Negative ? -0.0 : 0.0;
    return true;
  }
  // "12.5" is rebuilt as "0.125e2". from_chars always expects '.', whatever the locale, and
  // reports values outside the range of a double, such as 1E400, as an error.
  std::string normal = "0." + number.Digits + "e" + std::to_string(number.Exponent);
  auto [end, error] = std::from_chars(normal.data(), normal.data() + normal.size(), value);
  if (error != std::errc() || end != normal.data() + normal.size()) return false;
  if (number.Negative) value = -value;
  return true;
}

bool TryTextToCurr(std::string_view text, Currency& value) {
  TDecimalText number;
  if (!ReadDecimalText(text, CurrentDecimalSeparator(), number)) return false;
  // The image is the digits shifted to four decimals, the rest rounded half to even as the
  // platform's conversion through the floating-point unit does.
  int shift = number.Exponent + 4;  // digits that land before the image's decimal point
  // The value is below one unit of the image, that is 0.0001. With shift 0 the digits are the
  // fraction of that unit: 0.00006 rounds to 0.0001, while exactly 0.00005 goes to the even 0. As
  // trailing zeros are gone, a digit after the 5 means more than half.
  if (number.Digits.empty() || shift <= 0) {
    bool roundUp =
        shift == 0 && !number.Digits.empty() &&
        (number.Digits[0] > '5' || (number.Digits[0] == '5' && number.Digits.size() > 1));
    value = Currency::FromImage(roundUp ? (number.Negative ? -1 : 1) : 0);
    return true;
  }
  // The first digit is not 0, so 20 or more digits exceed the 64-bit image. Leaving early also
  // bounds the loop below when the exponent is huge.
  if (shift > 19) return false;
  unsigned __int128 image = 0;
  // Missing digits are filled with zeros: "12.5" has digits 125 and shift 6, giving the image
  // 125000.
  for (int i = 0; i < shift; ++i)
    image = image * 10 + (i < static_cast<int>(number.Digits.size()) ? number.Digits[i] - '0' : 0);
  if (shift < static_cast<int>(number.Digits.size())) {
    char next = number.Digits[shift];
    bool more = number.Digits.size() > static_cast<size_t>(shift) + 1;
    // Exactly half goes to the even neighbour: 1.00005 keeps the image 10000, while 1.00015 moves
    // from 10001 to 10002.
    if (next > '5' || (next == '5' && (more || (image & 1)))) ++image;
  }
  // The negative range reaches one unit further than the positive one.
  unsigned __int128 limit = static_cast<unsigned __int128>(std::numeric_limits<int64_t>::max()) +
                            (number.Negative ? 1 : 0);
  if (image > limit) return false;
  // Negating while still unsigned wraps instead of overflowing, and the cast keeps the low 64
  // bits, so the lowest 64-bit value comes out right.
  value = Currency::FromImage(number.Negative ? static_cast<int64_t>(-image)
                                              : static_cast<int64_t>(image));
  return true;
}

double TextToFloat(std::string_view text) {
  double value;
  if (!TryTextToFloat(text, value)) RaiseNotValid("floating point value", text);
  return value;
}

Currency TextToCurr(std::string_view text) {
  Currency value;
  if (!TryTextToCurr(text, value)) RaiseNotValid("floating point value", text);
  return value;
}

std::string FloatToLocalStr(double value) {
  return FloatToStr(value, CurrentDecimalSeparator());
}

std::string CurrToText(Currency value) {
  return CurrToStr(value, CurrentDecimalSeparator());
}

double StrToFloatWithSeparator(std::string_view text, char separator) {
  std::string converted = WithCurrentSeparator(text, separator);
  double value;
  // The error quotes the converted text, with the current decimal separator in place of the
  // caller's.
  if (!TryTextToFloat(converted, value)) RaiseNotValid("floating point value", converted);
  return value;
}

Currency StrToCurrWithSeparator(std::string_view text, char separator) {
  std::string converted = WithCurrentSeparator(text, separator);
  Currency value;
  if (!TryTextToCurr(converted, value)) RaiseNotValid("floating point value", converted);
  return value;
}

void FloatToStrWithSeparator(char separator, std::string& text, double value) {
  text = FloatToLocalStr(value);
  ReplaceCurrentSeparator(text, separator);
}

void CurrToStrWithSeparator(char separator, std::string& text, Currency value) {
  text = CurrToText(value);
  ReplaceCurrentSeparator(text, separator);
}

}  // namespace qdb
