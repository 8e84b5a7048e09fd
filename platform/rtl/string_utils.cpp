#include "platform/rtl/string_utils.h"

#include <algorithm>
#include <cstdint>

namespace {

bool IsBlank(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}

size_t SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;  // a stray continuation byte counts as one character
}

// Maps one character starting at text[i]; appends its image to out and returns its length.
// Only one-byte (ASCII) and two-byte Latin-1 letters (U+00C0..U+00FE) change.
size_t MapCase(std::string_view text, size_t i, bool upper, std::string& out) {
  const unsigned char c = static_cast<unsigned char>(text[i]);
  const size_t length = std::min(SequenceLength(c), text.size() - i);
  if (length == 1) {
    if (upper && c >= 'a' && c <= 'z')
      out += static_cast<char>(c - 32);
    else if (!upper && c >= 'A' && c <= 'Z')
      out += static_cast<char>(c + 32);
    else
      out += static_cast<char>(c);
    return 1;
  }
  if (length == 2 && c == 0xC3) {
    // U+00C0..U+00DE (except U+00D7) are upper case letters whose lower case is 0x20 higher.
    const unsigned char second = static_cast<unsigned char>(text[i + 1]);
    const unsigned code = 0xC0 + (second & 0x3F);
    unsigned mapped = code;
    if (upper && code >= 0xE0 && code <= 0xFE && code != 0xF7) mapped = code - 0x20;
    if (!upper && code >= 0xC0 && code <= 0xDE && code != 0xD7) mapped = code + 0x20;
    out += static_cast<char>(0xC0 | (mapped >> 6));
    out += static_cast<char>(0x80 | (mapped & 0x3F));
    return 2;
  }
  out.append(text.substr(i, length));
  return length;
}

std::string MapText(std::string_view text, bool upper) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) i += MapCase(text, i, upper, out);
  return out;
}

}  // namespace

std::string_view Trim(std::string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

std::string_view TrimRight(std::string_view text) {
  size_t end = text.size();
  while (end > 0 && IsBlank(text[end - 1])) --end;
  return text.substr(0, end);
}

std::string LowerCase(std::string_view text) {
  return MapText(text, false);
}
std::string UpperCase(std::string_view text) {
  return MapText(text, true);
}

int CompareText(std::string_view a, std::string_view b) {
  // Over an ASCII beginning the lower-case images have the bytes' places, so the first difference
  // there, or the end of the shorter text, decides without making the images. A byte of a
  // multi-byte character before that needs them.
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    const auto ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
    if ((ca | cb) >= 0x80) return LowerCase(a).compare(LowerCase(b));
    const unsigned la = ca >= 'A' && ca <= 'Z' ? ca + 32 : ca;
    const unsigned lb = cb >= 'A' && cb <= 'Z' ? cb + 32 : cb;
    if (la != lb) return la < lb ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

std::vector<std::string> SplitList(std::string_view text, char separator) {
  std::vector<std::string> items;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    std::string item(Trim(text.substr(start, end - start)));
    if (!item.empty()) items.push_back(std::move(item));
    start = end + 1;
  }
  return items;
}

size_t Utf8Length(std::string_view text) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++count)
    i += SequenceLength(static_cast<unsigned char>(text[i]));
  return count;
}

std::string Utf8Truncate(std::string_view text, size_t max_chars, size_t max_bytes) {
  size_t i = 0, chars = 0;
  while (i < text.size() && chars < max_chars) {
    const size_t length = SequenceLength(static_cast<unsigned char>(text[i]));
    if (i + length > max_bytes || i + length > text.size()) break;
    i += length;
    ++chars;
  }
  return std::string(text.substr(0, i));
}
