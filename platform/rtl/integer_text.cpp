/*
 * Reads decimal integers with an optional sign and surrounding blanks. TryReadInteger parses
 * within the limits its 32-bit and 64-bit callers pass; the StrTo forms turn a false result into
 * EConvertError.
 */
#include "platform/rtl/integer_text.h"

#include <limits>
#include <string_view>

#include "platform/rtl/exceptions.h"

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The text without the blanks around it.
std::string_view Unpadded(const std::string& text) {
  std::string_view s(text);
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// A negative number may be one larger in magnitude than a positive one. Its limit is built from
// minimum + 1 because negating the smallest int64_t itself would overflow.
bool TryReadInteger(const std::string& text, int64_t minimum, int64_t maximum, int64_t& value) {
  std::string_view s = Unpadded(text);
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // Empty text, blanks alone and a lone sign are not numbers.
  if (s.empty()) return false;
  // Work on the magnitude so that the most negative value is read without overflow.
  const uint64_t limit =
      negative ? static_cast<uint64_t>(-(minimum + 1)) + 1 : static_cast<uint64_t>(maximum);
  uint64_t magnitude = 0;
  for (char c : s) {
    if (!IsDigit(c)) return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, so magnitude cannot wrap. With limit 2147483647 and magnitude
    // 214748364, digit 7 passes, but digit 8 gives (2147483647 - 8) / 10 = 214748363 and fails.
    if (magnitude > (limit - digit) / 10) return false;
    magnitude = magnitude * 10 + digit;
  }
  // Negating as unsigned also works for the smallest int64_t, whose magnitude has no positive
  // signed form.
  value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

// Never returns, so the callers' unset value is not read after a failure.
[[noreturn]] void RaiseBadInteger(const std::string& text) {
  throw EConvertError(FormatText("'%s' is not a valid integer value", text.c_str()));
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
