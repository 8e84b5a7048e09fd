#include "platform/rtl/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/rtl/exceptions.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The text without the blanks around it.
std::string_view Unpadded(const std::string& text) {
  std::string_view s(text);
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// A decimal number split into its parts: the value is
// (negative ? -1 : 1) * Digits * 10^(Exponent - FractionDigits).
struct DecimalText {
  bool Negative = false;
  std::string Digits;  // integral and fraction digits, as written
  int FractionDigits = 0;
  int64_t Exponent = 0;
};

bool SplitDecimal(const std::string& text, char separator, bool allowFraction, DecimalText& out) {
  std::string_view s = Unpadded(text);
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) out.Negative = s[i++] == '-';
  while (i < s.size() && IsDigit(s[i])) out.Digits += s[i++];
  if (allowFraction && i < s.size() && s[i] == separator) {
    ++i;
    while (i < s.size() && IsDigit(s[i])) {
      out.Digits += s[i++];
      ++out.FractionDigits;
    }
  }
  if (out.Digits.empty()) return false;
  if (allowFraction && i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool negativeExponent = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negativeExponent = s[i++] == '-';
    if (i == s.size() || !IsDigit(s[i])) return false;
    int64_t exponent = 0;
    while (i < s.size() && IsDigit(s[i])) {
      // Saturate: an exponent this large overflows or underflows every type anyway.
      if (exponent < 100000) exponent = exponent * 10 + (s[i] - '0');
      ++i;
    }
    out.Exponent = negativeExponent ? -exponent : exponent;
  }
  return i == s.size();
}

bool TryReadInteger(const std::string& text, int64_t minimum, int64_t maximum, int64_t& value) {
  DecimalText parts;
  if (!SplitDecimal(text, '.', false, parts)) return false;
  // Work on the magnitude so that the most negative value is read without overflow.
  const uint64_t limit = parts.Negative ? static_cast<uint64_t>(-(minimum + 1)) + 1
                                        : static_cast<uint64_t>(maximum);
  uint64_t magnitude = 0;
  for (char c : parts.Digits) {
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (magnitude > (limit - digit) / 10) return false;
    magnitude = magnitude * 10 + digit;
  }
  value = parts.Negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

[[noreturn]] void RaiseBadInteger(const std::string& text) {
  throw EConvertError(FormatText("'%s' is not a valid integer value", text.c_str()));
}

[[noreturn]] void RaiseBadFloat(const std::string& text) {
  throw EConvertError(FormatText("'%s' is not a valid floating point value", text.c_str()));
}

}  // namespace

bool TryStrToInt(const std::string& text, int32_t& value) {
  int64_t wide;
  if (!TryReadInteger(text, std::numeric_limits<int32_t>::min(),
                      std::numeric_limits<int32_t>::max(), wide))
    return false;
  value = static_cast<int32_t>(wide);
  return true;
}

int32_t StrToInt(const std::string& text) {
  int32_t value;
  if (!TryStrToInt(text, value)) RaiseBadInteger(text);
  return value;
}

bool TryStrToInt64(const std::string& text, int64_t& value) {
  return TryReadInteger(text, std::numeric_limits<int64_t>::min(),
                        std::numeric_limits<int64_t>::max(), value);
}

int64_t StrToInt64(const std::string& text) {
  int64_t value;
  if (!TryStrToInt64(text, value)) RaiseBadInteger(text);
  return value;
}

std::string FloatToStr(double value, char decimalSeparator) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  if (value == 0) return "0";

  // Fifteen significant digits and the decimal exponent of the first one.
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.14e", std::fabs(value));
  std::string digits;
  const char* p = buffer;
  for (; *p != 'e'; ++p)
    if (IsDigit(*p)) digits += *p;
  const int exponent = std::atoi(p + 1);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string result = value < 0 ? "-" : "";
  if (exponent >= 15 || exponent < -5) {
    result += digits[0];
    if (digits.size() > 1) result += decimalSeparator + digits.substr(1);
    result += 'E' + std::to_string(exponent);
  } else if (exponent >= 0) {
    const size_t integral = static_cast<size_t>(exponent) + 1;
    if (digits.size() <= integral) {
      result += digits + std::string(integral - digits.size(), '0');
    } else {
      result += digits.substr(0, integral) + decimalSeparator + digits.substr(integral);
    }
  } else {
    result += std::string("0") + decimalSeparator + std::string(-exponent - 1, '0') + digits;
  }
  return result;
}

bool TryStrToFloat(const std::string& text, double& value, char decimalSeparator) {
  DecimalText parts;
  if (!SplitDecimal(text, decimalSeparator, true, parts)) return false;
  // Rebuild it in the one form from_chars reads, which no process locale can change.
  const size_t integral = parts.Digits.size() - static_cast<size_t>(parts.FractionDigits);
  std::string plain = parts.Negative ? "-" : "";
  plain += integral ? parts.Digits.substr(0, integral) : "0";
  if (parts.FractionDigits) plain += "." + parts.Digits.substr(integral);
  if (parts.Exponent) plain += "e" + std::to_string(parts.Exponent);
  double result;
  const auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), result);
  if (error != std::errc() || end != plain.data() + plain.size()) return false;
  value = result;
  return true;
}

double StrToFloat(const std::string& text, char decimalSeparator) {
  double value;
  if (!TryStrToFloat(text, value, decimalSeparator)) RaiseBadFloat(text);
  return value;
}

std::string CurrToStr(Currency value, char decimalSeparator) {
  const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : value;
  std::string result = value < 0 ? "-" : "";
  result += std::to_string(magnitude / kCurrencyScale);
  uint64_t fraction = magnitude % kCurrencyScale;
  if (fraction) {
    std::string decimals = std::to_string(fraction);
    decimals.insert(0, 4 - decimals.size(), '0');
    while (decimals.back() == '0') decimals.pop_back();
    result += decimalSeparator + decimals;
  }
  return result;
}

bool TryStrToCurr(const std::string& text, Currency& value, char decimalSeparator) {
  DecimalText parts;
  if (!SplitDecimal(text, decimalSeparator, true, parts)) return false;
  std::string digits = parts.Digits;
  const size_t firstSignificant = digits.find_first_not_of('0');
  if (firstSignificant == std::string::npos) {
    value = 0;
    return true;
  }
  digits.erase(0, firstSignificant);
  // The image is digits * 10^shift.
  const int64_t shift = parts.Exponent - parts.FractionDigits + 4;
  unsigned __int128 magnitude = 0;
  if (shift >= 0) {
    if (static_cast<int64_t>(digits.size()) + shift > 20) return false;
    for (char c : digits) magnitude = magnitude * 10 + static_cast<unsigned>(c - '0');
    for (int64_t i = 0; i < shift; ++i) magnitude *= 10;
  } else {
    const int64_t kept = static_cast<int64_t>(digits.size()) + shift;
    if (kept > 20) return false;
    std::string dropped = digits;
    if (kept > 0) {
      for (int64_t i = 0; i < kept; ++i) magnitude = magnitude * 10 + static_cast<unsigned>(digits[i] - '0');
      dropped = digits.substr(static_cast<size_t>(kept));
    } else if (kept < 0) {
      dropped.clear();  // every dropped digit lies below the first rounding position
    }
    // Round to nearest, ties to even.
    if (!dropped.empty()) {
      const bool aboveHalf = dropped[0] > '5' ||
                             (dropped[0] == '5' && dropped.find_first_not_of('0', 1) != std::string::npos);
      const bool half = dropped[0] == '5' && !aboveHalf;
      if (aboveHalf || (half && (magnitude & 1) != 0)) ++magnitude;
    }
  }
  const unsigned __int128 limit =
      static_cast<unsigned __int128>(std::numeric_limits<int64_t>::max()) + (parts.Negative ? 1 : 0);
  if (magnitude > limit) return false;
  const uint64_t image = static_cast<uint64_t>(magnitude);
  value = parts.Negative ? static_cast<Currency>(0 - image) : static_cast<Currency>(image);
  return true;
}

Currency StrToCurr(const std::string& text, char decimalSeparator) {
  Currency value;
  if (!TryStrToCurr(text, value, decimalSeparator)) RaiseBadFloat(text);
  return value;
}
