/*
 * Pads, cuts, searches, splits and quotes byte strings in two families. The first takes string
 * views or strings and builds new strings; the second works on zero-terminated buffers and relies
 * on the caller for their size. StrToList is a loop around ExtractFirstItem. StrReplacedLength
 * counts with StrOccurs the same matches that StrReplaceAll replaces, so a caller can size the
 * buffer before the replacement is written.
 */
#include "engine/base/string_routines.h"

#include <algorithm>
#include <cstring>

namespace qdb {

std::string PadLeftStr(std::string_view s, int length, char ch) {
  // Returning here also keeps the unsigned subtraction below from wrapping when s is longer than
  // length or length is negative.
  if (static_cast<int>(s.size()) >= length) return std::string(s);
  return std::string(length - s.size(), ch) + std::string(s);
}

std::string PadRightStr(std::string_view s, int length, char ch) {
  if (static_cast<int>(s.size()) >= length) return std::string(s);
  return std::string(s) + std::string(length - s.size(), ch);
}

std::string RepeatStr(std::string_view s, int count) {
  std::string result;
  if (count <= 0) return result;
  result.reserve(s.size() * count);
  for (int i = 0; i < count; ++i) result += s;
  return result;
}

std::string LeftStr(std::string_view s, int count) {
  return std::string(s.substr(0, static_cast<size_t>(std::max(count, 0))));
}

std::string RightStr(std::string_view s, int count) {
  size_t n = std::min(s.size(), static_cast<size_t>(std::max(count, 0)));
  return std::string(s.substr(s.size() - n));
}

std::string MidStr(std::string_view s, int start, int count) {
  // A start below 1 counts as 1 without shortening count, so MidStr("abcd", 0, 2) gives "ab".
  size_t from = static_cast<size_t>(std::max(start, 1) - 1);
  if (from >= s.size() || count <= 0) return {};
  return std::string(s.substr(from, static_cast<size_t>(count)));
}

int PosStr(std::string_view sub, std::string_view s) {
  if (sub.empty()) return 0;
  size_t pos = s.find(sub);
  return pos == std::string_view::npos ? 0 : static_cast<int>(pos) + 1;
}

int LastPosStr(std::string_view sub, std::string_view s) {
  if (sub.empty()) return 0;
  size_t pos = s.rfind(sub);
  return pos == std::string_view::npos ? 0 : static_cast<int>(pos) + 1;
}

void ExtractFirstItem(std::string& s, std::string_view separator, std::string& item) {
  // An empty separator would match at 0 and remove nothing, which would keep StrToList looping
  // forever; treated as not found, it makes the whole text one item.
  size_t pos = separator.empty() ? std::string::npos : s.find(separator);
  if (pos == std::string::npos) {
    item = std::move(s);
    s.clear();
    return;
  }
  item = s.substr(0, pos);
  s.erase(0, pos + separator.size());
}

std::vector<std::string> StrToList(std::string_view text, std::string_view separator) {
  std::vector<std::string> list;
  std::string rest(text);
  std::string item;
  while (!rest.empty()) {
    ExtractFirstItem(rest, separator, item);
    list.push_back(item);
  }
  return list;
}

std::string RemoveLineBreaks(std::string_view s) {
  std::string result;
  result.reserve(s.size());
  for (char c : s)
    if (c != '\r' && c != '\n') result += c;
  return result;
}

std::string UndoubleQuotes(char quoteChar, std::string_view s) {
  auto isQuote = [quoteChar](char c) {
    if (quoteChar == '\'' || quoteChar == '"') return c == quoteChar;
    return c == '\'' || c == '"';
  };
  std::string result(s);
  // Scanning from the end keeps the indexes still to be visited valid after an erase. Four quotes
  // in a row become two: the last pair shrinks at i = 4, the extra decrement steps over its
  // remaining quote, and the first pair follows at i = 2.
  for (size_t i = result.size(); i >= 2; --i) {
    if (isQuote(result[i - 1]) && result[i - 2] == result[i - 1]) {
      result.erase(i - 1, 1);
      --i;  // the pair is done; go on before it
    }
  }
  return result;
}

std::string QuoteSQLStr(std::string_view s) {
  std::string result = "'";
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // A control character is written outside the quotes: the literal is closed, the code appended,
    // and a new literal opened only if more text follows. An "a" with a final tab therefore gives
    // 'a'+#9, with no quote at the end.
    if (c < 32) {
      result += "'+#" + std::to_string(c);
      if (i + 1 < s.size())
        result += "+'";
      else
        return result;
    } else {
      result += static_cast<char>(c);
      if (c == '\'') result += '\'';
    }
  }
  return result + "'";
}

std::string IntegerToStr(int32_t value) {
  return std::to_string(value);
}
std::string LargeIntToStr(int64_t value) {
  return std::to_string(value);
}

void StrTrimLeftChar(char* s, char ch) {
  size_t skip = 0;
  while (s[skip] == ch && s[skip] != '\0') ++skip;
  if (skip != 0) std::memmove(s, s + skip, std::strlen(s + skip) + 1);
}

void StrTrimRightChar(char* s, char ch) {
  size_t n = std::strlen(s);
  while (n > 0 && s[n - 1] == ch) --n;
  s[n] = '\0';
}

void StrTrimChar(char* s, char ch) {
  StrTrimLeftChar(s, ch);
  StrTrimRightChar(s, ch);
}

void StrLeftCopy(const char* source, int count, char* dest) {
  size_t n = strnlen(source, static_cast<size_t>(std::max(count, 0)));
  std::memcpy(dest, source, n);
  dest[n] = '\0';
}

void StrRightCopy(const char* source, int count, char* dest) {
  size_t length = std::strlen(source);
  // Unlike RightStr, which returns the whole of a shorter string, this leaves dest empty.
  if (count < 0 || length < static_cast<size_t>(count)) {
    dest[0] = '\0';
    return;
  }
  std::memcpy(dest, source + length - count, count);
  dest[count] = '\0';
}

void StrRepeatCopy(const char* source, int count, char* dest) {
  size_t length = std::strlen(source);
  int times = std::max(count, 1);
  for (int i = 0; i < times; ++i) std::memcpy(dest + i * length, source, length);
  dest[times * length] = '\0';
}

int StrPosition(const char* sub, const char* s) {
  if (*sub == '\0') return 0;
  const char* found = std::strstr(s, sub);
  return found ? static_cast<int>(found - s) + 1 : 0;
}

int StrOccurs(const char* sub, const char* s) {
  size_t length = std::strlen(sub);
  if (length == 0) return 0;
  int count = 0;
  for (const char* p = std::strstr(s, sub); p; p = std::strstr(p + length, sub)) ++count;
  return count;
}

int64_t StrReplacedLength(const char* find, const char* replace, const char* s) {
  const auto length = [](const char* text) { return static_cast<int64_t>(std::strlen(text)); };
  // The difference is signed because the replacement may be shorter: removing "," from "a,b,c"
  // gives 5 + 2 x (0 - 1) = 3. The terminating zero is not counted.
  return length(s) + int64_t{StrOccurs(find, s)} * (length(replace) - length(find));
}

void StrReplaceAll(const char* find, const char* replace, const char* s, char* dest) {
  size_t findLength = std::strlen(find);
  // An empty find would match at s forever without advancing. Copying s unchanged agrees with
  // StrOccurs, which counts 0 for it.
  if (findLength == 0 || std::strcmp(find, replace) == 0) {
    std::strcpy(dest, s);
    return;
  }
  size_t replaceLength = std::strlen(replace);
  // The search goes on in the source behind each match, so inserted text is never searched again
  // and replacing "a" by "aa" ends.
  for (const char* p = std::strstr(s, find); p; p = std::strstr(s, find)) {
    std::memcpy(dest, s, p - s);
    dest += p - s;
    std::memcpy(dest, replace, replaceLength);
    dest += replaceLength;
    s = p + findLength;
  }
  std::strcpy(dest, s);
}

}  // namespace qdb
