/*
 * Converts numbers to text and back with a chosen decimal separator. Floating-point and money
 * texts first pass through NormaliseNumber, which trims them and rewrites the separator as a
 * point; the Try functions then parse that form to its very end, and StrToFloat and StrToCurr turn
 * their failure into EConvertError. Money is handled as a scaled integer and goes through a double
 * only when its text has an exponent. FormatFloat splits a format into sections, chooses one by
 * the value's sign and rounded size, and lets Render print the magnitude from the parsed Picture.
 */
#include "platform/rtl/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/string_utils.h"

std::string IntToStr(int64_t value) {
  return std::to_string(value);
}

namespace {

// The text in the form std::from_chars reads: the settings' decimal separator becomes ".".
// Fails on characters a number cannot hold (thousand separators included).
bool NormaliseNumber(const std::string& text, char separator, std::string& out) {
  out = Trim(text);
  // std::from_chars takes a leading minus but refuses a leading plus, so the plus is dropped. A
  // text that held nothing else is then empty and fails on the next line.
  if (!out.empty() && out[0] == '+') out.erase(0, 1);
  if (out.empty()) return false;
  for (char& c : out) {
    // The separator is tested before the point: with a comma as separator "1,5" becomes "1.5",
    // while "1.5" is refused. Only the characters are checked here, not their order, so "1-2"
    // passes and it is the callers' parsing that rejects it.
    if (c == separator)
      c = '.';
    else if (c == '.' && separator != '.')
      return false;
    else if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == 'e' || c == 'E' ||
               c == '+'))
      return false;
  }
  return true;
}

}  // namespace

std::string FloatToStr(double value, const TFormatSettings& settings) {
  return FloatToStr(value, settings.DecimalSeparator);
}

std::string FloatToStr(double value, char decimalSeparator) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  // Negative zero also compares equal to 0, so this line keeps "-0" from being printed.
  if (value == 0) return "0";
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
  std::string text(buffer, result.ptr);
  // "1e+20" -> "1E20", "2.5e-05" -> "2.5E-5".
  const size_t e = text.find('e');
  if (e != std::string::npos) {
    std::string mantissa = text.substr(0, e), exponent = text.substr(e + 1);
    std::string sign;
    if (exponent[0] == '-' || exponent[0] == '+') {
      if (exponent[0] == '-') sign = "-";
      exponent.erase(0, 1);
    }
    // The exponent comes with at least two digits, so its leading zeros go: "05" becomes "5". The
    // limit of size() - 1 keeps one digit even if all of them are zeros.
    exponent.erase(0, std::min(exponent.find_first_not_of('0'), exponent.size() - 1));
    text = mantissa + "E" + sign + exponent;
  }
  for (char& c : text)
    if (c == '.') c = decimalSeparator;
  return text;
}

bool TryStrToFloat(const std::string& text, double& value, const TFormatSettings& settings) {
  std::string normal;
  if (!NormaliseNumber(text, settings.DecimalSeparator, normal)) return false;
  const auto result = std::from_chars(normal.data(), normal.data() + normal.size(), value);
  // Reading must stop exactly at the end: in "1-2" it stops at the minus, which makes the text
  // invalid. A number beyond the range of a double fails through the error code.
  return result.ec == std::errc() && result.ptr == normal.data() + normal.size();
}

double StrToFloat(const std::string& text, const TFormatSettings& settings) {
  double value;
  if (!TryStrToFloat(text, value, settings))
    throw EConvertError(FormatText("'%s' is not a valid floating point value", text.c_str()));
  return value;
}

std::string CurrToStr(Currency value, const TFormatSettings& settings) {
  return CurrToStr(value, settings.DecimalSeparator);
}

std::string CurrToStr(Currency value, char decimalSeparator) {
  const bool negative = value.Image < 0;
  // The magnitude is unsigned because negating the lowest int64_t would overflow; subtracting from
  // zero in uint64_t is well defined for that value too.
  const uint64_t magnitude =
      negative ? uint64_t{0} - static_cast<uint64_t>(value.Image) : value.Image;
  std::string text = std::to_string(magnitude / Currency::kScale);
  std::string fraction = std::to_string(magnitude % Currency::kScale);
  // The remainder loses its leading zeros as a number, so they are put back before the trailing
  // ones are cut. An image of 125000 gives "12" and "5000", hence 12.5; an image of 5 gives "0"
  // and "0005", hence 0.0005.
  fraction.insert(0, 4 - fraction.size(), '0');
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  if (!fraction.empty()) text += decimalSeparator + fraction;
  return negative ? "-" + text : text;
}

bool TryStrToCurr(const std::string& text, Currency& value, const TFormatSettings& settings) {
  std::string normal;
  if (!NormaliseNumber(text, settings.DecimalSeparator, normal)) return false;
  // Plain decimal text converts exactly; text with an exponent goes through a double.
  if (normal.find_first_of("eE") == std::string::npos) {
    // The sign is set aside and applied to the finished image, so rounding works on the magnitude
    // and is the same for both signs.
    const bool negative = normal[0] == '-';
    const std::string digits = negative ? normal.substr(1) : normal;
    const size_t point = digits.find('.');
    std::string whole = digits.substr(0, point);
    std::string fraction = point == std::string::npos ? "" : digits.substr(point + 1);
    // One side of the point may be missing, as in "5." or ".5", but not both. A second point lands
    // in the fraction and is refused by the digit check below.
    if (whole.empty() && fraction.empty()) return false;
    if (whole.find_first_not_of("0123456789") != std::string::npos ||
        fraction.find_first_not_of("0123456789") != std::string::npos)
      return false;
    // Round to four decimals, half away from zero.
    bool round_up = fraction.size() > 4 && fraction[4] >= '5';
    // Short fractions are filled up to four places, so "5" counts as 5000 and not as 5.
    fraction.resize(4, '0');
    int64_t whole_value = 0, fraction_value = 0;
    if (!whole.empty() && !TryStrToInt64(whole, whole_value)) return false;
    // The result needs no check: the fraction is exactly four digits by now.
    TryStrToInt64(fraction, fraction_value);
    int64_t scaled;
    // Adding the rounding unit to the scaled sum lets it carry into the whole part: "0.99995"
    // gives 0 + 9999 + 1 = 10000, which is 1. Both steps are checked, so an amount too large for
    // the image returns false.
    if (__builtin_mul_overflow(whole_value, Currency::kScale, &scaled) ||
        __builtin_add_overflow(scaled, fraction_value + (round_up ? 1 : 0), &scaled))
      return false;
    value = Currency::FromImage(negative ? -scaled : scaled);
    return true;
  }
  double number;
  const auto result = std::from_chars(normal.data(), normal.data() + normal.size(), number);
  if (result.ec != std::errc() || result.ptr != normal.data() + normal.size()) return false;
  try {
    // An EConvertError from FromDouble becomes a false result here, as the Try form reports bad
    // values without raising.
    value = Currency::FromDouble(number);
  } catch (const EConvertError&) {
    return false;
  }
  return true;
}

Currency StrToCurr(const std::string& text, const TFormatSettings& settings) {
  Currency value;
  if (!TryStrToCurr(text, value, settings))
    throw EConvertError(FormatText("'%s' is not a valid floating point value", text.c_str()));
  return value;
}

namespace {

// One section of a picture format, split into the text before the digits, the digit picture
// and the text after it.
struct Picture {
  std::string prefix, suffix;
  int min_integer = 0;  // "0" places before the point
  int min_decimals = 0, max_decimals = 0;
  bool thousands = false;
  bool has_digits = false;
};

std::vector<std::string> SplitSections(const std::string& format) {
  // Starting with one empty section means sections[0] exists even for an empty format.
  std::vector<std::string> sections(1);
  char quote = 0;
  for (char c : format) {
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == ';') {
      sections.emplace_back();
      continue;
    }
    // Quote characters stay in the section, because ParsePicture needs them to tell literal text
    // from placeholders. A semicolon inside quotes is kept as text and does not split.
    sections.back() += c;
  }
  return sections;
}

Picture ParsePicture(const std::string& section) {
  Picture p;
  bool in_decimals = false, digits_done = false;
  char quote = 0;
  for (char c : section) {
    if (quote) {
      if (c == quote)
        quote = 0;
      else
        (p.has_digits ? p.suffix : p.prefix) += c;
      continue;
    }
    // All four characters count as part of the digit picture, so even a lone "," or "." sets
    // has_digits.
    const bool placeholder = c == '0' || c == '#' || c == '.' || c == ',';
    if (placeholder && !digits_done) {
      p.has_digits = true;
      if (c == '.') {
        in_decimals = true;
      } else if (c == ',') {
        if (!in_decimals) p.thousands = true;
      } else if (in_decimals) {
        ++p.max_decimals;
        // A "0" forces every decimal place up to its own: "0.0#" needs one decimal and allows two,
        // while "0.#0" needs both.
        if (c == '0') p.min_decimals = p.max_decimals;
      } else if (c == '0' || p.min_integer > 0) {
        // Once a "0" has been seen, each later integer place is forced too, even a "#". So "#,##0"
        // needs one digit and "0##" needs three.
        ++p.min_integer;
      }
      continue;
    }
    // The first other character after the digits closes the picture. From then on "0", "#", "."
    // and "," are copied to the suffix like ordinary text.
    if (p.has_digits) digits_done = true;
    if (c == '\'' || c == '"')
      quote = c;
    else
      (p.has_digits ? p.suffix : p.prefix) += c;
  }
  return p;
}

std::string Render(const Picture& p, double magnitude, const TFormatSettings& settings) {
  // Round half away from zero at the picture's decimals, then print exactly that many.
  const int decimals = std::min(p.max_decimals, 18);
  const double factor = std::pow(10.0, decimals);
  const double rounded = std::floor(magnitude * factor + 0.5) / factor;
  char buffer[400];  // the largest double has 309 integer digits
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, rounded);
  std::string text = buffer;
  const size_t point = text.find('.');
  std::string whole = text.substr(0, point);
  std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
  // Optional decimals are dropped only while they are zeros: 1.5 under "0.0#" is printed as "1.50"
  // and cut to "1.5".
  while (static_cast<int>(fraction.size()) > p.min_decimals && fraction.back() == '0')
    fraction.pop_back();
  // Without a "0" in the integer part a lone zero is not shown, so 0.5 under "#.##" gives ".5".
  if (whole == "0" && p.min_integer == 0) whole.clear();
  if (static_cast<int>(whole.size()) < p.min_integer)
    whole.insert(0, p.min_integer - whole.size(), '0');
  // Separators go in from the right, so the positions still to come are not shifted: 1234567 gets
  // one at 4 and then at 1. Zeros added as padding are grouped as well, and stopping at 0 avoids a
  // leading separator.
  if (p.thousands)
    for (int i = static_cast<int>(whole.size()) - 3; i > 0; i -= 3)
      whole.insert(i, 1, settings.ThousandSeparator);
  std::string result = p.prefix + whole;
  if (!fraction.empty()) result += settings.DecimalSeparator + fraction;
  return result + p.suffix;
}

}  // namespace

std::string FormatFloat(const std::string& format, double value, const TFormatSettings& settings) {
  if (format.empty() || std::isnan(value) || std::isinf(value)) return FloatToStr(value, settings);
  const std::vector<std::string> sections = SplitSections(format);
  Picture positive = ParsePicture(sections[0]);
  // A first section of literal text alone is returned as it is, before the sign or the other
  // sections are looked at.
  if (!positive.has_digits) return positive.prefix;
  // A value that rounds to zero at the first section's decimals uses the zero section.
  const double factor = std::pow(10.0, positive.max_decimals);
  // Under "0.00" the value -0.004 becomes floor(0.4 + 0.5) = 0 and counts as zero, so it prints
  // without a minus.
  const bool is_zero = std::floor(std::fabs(value) * factor + 0.5) == 0;
  if (is_zero && sections.size() > 2 && !sections[2].empty())
    return Render(ParsePicture(sections[2]), 0, settings);
  // The negative section receives the magnitude and must bring its own sign or brackets; a minus
  // is added only when that section is missing or empty.
  if (value < 0 && !is_zero) {
    if (sections.size() > 1 && !sections[1].empty())
      return Render(ParsePicture(sections[1]), -value, settings);
    return "-" + Render(positive, -value, settings);
  }
  return Render(positive, std::fabs(value), settings);
}

std::string BoolToStr(bool value) {
  return value ? "True" : "False";
}

bool TryStrToBool(const std::string& text, bool& value) {
  const std::string trimmed(Trim(text));
  if (SameText(trimmed, "True")) {
    value = true;
    return true;
  }
  if (SameText(trimmed, "False")) {
    value = false;
    return true;
  }
  int64_t number;
  if (!TryStrToInt64(trimmed, number)) return false;
  value = number != 0;
  return true;
}
