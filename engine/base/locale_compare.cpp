#include "engine/base/locale_compare.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "engine/base/code_page.h"
#include "engine/base/locale_collation.h"

namespace qdb {
namespace {

using TCaseTable = TLocaleCollation::TCaseTable;

// The case mapping without a locale: "a".."z" and "A".."Z" only.
TCaseTable AsciiCaseTable(char from, char to) {
  TCaseTable table;
  for (int c = 0; c < 256; ++c) table[c] = static_cast<unsigned char>(c);
  for (int k = 0; k < 26; ++k) table[from + k] = static_cast<unsigned char>(to + k);
  return table;
}

const TCaseTable& UpperTable(int32_t localeID) {
  static const TCaseTable ascii = AsciiCaseTable('a', 'A');
  return localeID == 0 ? ascii : CollationOfLocale(localeID).UpperTable();
}

const TCaseTable& LowerTable(int32_t localeID) {
  static const TCaseTable ascii = AsciiCaseTable('A', 'a');
  return localeID == 0 ? ascii : CollationOfLocale(localeID).LowerTable();
}

void MapInPlace(const TCaseTable& table, char* s) {
  for (; *s; ++s) *s = static_cast<char>(table[static_cast<unsigned char>(*s)]);
}

int CompareByteRange(const void* left, const void* right, size_t count) {
  int result = std::memcmp(left, right, count);
  return (result > 0) - (result < 0);
}

size_t PartialSize(const char* s, uint16_t partialLength) {
  return partialLength == 0 ? std::strlen(s) : strnlen(s, partialLength);
}

bool IsPrintableAscii(char c) {
  return c >= ' ' && c <= '~';
}

char UpperAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// SameAnsiText without the collation where printable ASCII decides it, else nullopt. Each of
// those characters is one collation element, of a primary weight no other character shares but
// its other case, and none of them begins a contraction, and nothing after it can join it (no
// Windows-1252 character decomposes to a leading combining mark). So two texts are the same
// while their bytes agree case aside, and differ at the first place where both hold printable
// ASCII that does not, or where one has ended and the other goes on with printable ASCII.
// Everything else goes to the collator: control characters are ignored by it, and the other bytes
// carry marks, expand ("\xDF" weighs as "ss" and a mark) or are compatibility forms of ASCII
// ("\xA0", "\xB9").
std::optional<bool> SameAsciiText(std::string_view s1, std::string_view s2) {
  const size_t common = std::min(s1.size(), s2.size());
  for (size_t i = 0; i < common; ++i) {
    if (!IsPrintableAscii(s1[i]) || !IsPrintableAscii(s2[i])) return std::nullopt;
    if (UpperAscii(s1[i]) != UpperAscii(s2[i])) return false;
  }
  const std::string_view rest = s1.size() > common ? s1.substr(common) : s2.substr(common);
  if (rest.empty()) return true;
  if (IsPrintableAscii(rest.front())) return false;
  return std::nullopt;
}

}  // namespace

int CompareBytes(const void* left, const void* right, uint16_t count, bool descending) {
  if (left == nullptr) return 1;
  int result = CompareByteRange(left, right, count);
  return descending ? -result : result;
}

int CompareLocaleChars(int32_t localeID, unsigned char c1, unsigned char c2) {
  if (localeID == 0) return CompareBytes(&c1, &c2, 1);
  return CollationOfLocale(localeID).CompareChars(c1, c2);
}

int CompareCharsByLocale(int32_t localeID, unsigned char c1, unsigned char c2) {
  return CompareLocaleChars(localeID, c1, c2);
}

int CompareLocaleStrings(int32_t localeID, const char* s1, const char* s2, uint16_t partialLength,
                         bool caseInsensitive) {
  if (localeID != 0) {
    return CollationOfLocale(localeID).Compare(
        s1, PartialSize(s1, partialLength), s2, PartialSize(s2, partialLength),
        caseInsensitive ? kIgnoreNonSpaceAndCase : kIgnoreNonSpace);
  }
  // Byte order over the first text and its terminating zero (or over the partial length), which
  // the shorter text's zero decides first: bytes after it are never read.
  if (!caseInsensitive) {
    size_t n1 = std::strlen(s1), n2 = std::strlen(s2);
    size_t count = partialLength != 0 ? partialLength : n1 + 1;
    return CompareByteRange(s1, s2, std::min(count, std::min(n1, n2) + 1));
  }
  std::string u1 = LocaleUpperCase(0, s1);
  std::string u2 = LocaleUpperCase(0, s2);
  return CompareLocaleStrings(0, u1.c_str(), u2.c_str(), partialLength, false);
}

int CompareAnsiText(std::string_view s1, std::string_view s2) {
  return UserCollation().Compare(s1.data(), s1.size(), s2.data(), s2.size(), kIgnoreCase);
}

int CompareAnsiStr(std::string_view s1, std::string_view s2) {
  return UserCollation().Compare(s1.data(), s1.size(), s2.data(), s2.size(), kExact);
}

bool SameAnsiText(std::string_view s1, std::string_view s2) {
  if (const std::optional<bool> same = SameAsciiText(s1, s2)) return *same;
  return CompareAnsiText(s1, s2) == 0;
}

void NextLikeChar(bool multiByte, const char*& p) {
  if (!multiByte) {
    ++p;
    return;
  }
  if (IsLeadByte(static_cast<unsigned char>(*p))) ++p;
  if (*p != '\0') ++p;
}

int CompareLikeChars(int32_t localeID, const char* p1, const char* p2) {
  auto c1 = static_cast<unsigned char>(p1[0]);
  int c = CompareLocaleChars(localeID, c1, static_cast<unsigned char>(p2[0]));
  if (localeID == 0 || c != 0 || !IsLeadByte(c1)) return c;
  auto t1 = static_cast<unsigned char>(p1[1]);
  auto t2 = static_cast<unsigned char>(p2[1]);
  if (t1 == 0 && t2 == 0) return 0;
  if (t1 == 0) return -1;
  if (t2 == 0) return 1;
  return CompareLocaleChars(localeID, t1, t2);
}

const std::array<unsigned char, 256>& LikeCharClasses(int32_t localeID) {
  static const std::array<unsigned char, 256> bytes = [] {
    std::array<unsigned char, 256> identity{};
    for (int c = 0; c < 256; ++c) identity[c] = static_cast<unsigned char>(c);
    return identity;
  }();
  return localeID == 0 ? bytes : CollationOfLocale(localeID).CharClasses();
}

void LocaleStrUpper(int32_t localeID, char* s) {
  MapInPlace(UpperTable(localeID), s);
}
void LocaleStrLower(int32_t localeID, char* s) {
  MapInPlace(LowerTable(localeID), s);
}

namespace {

void MapTextInPlace(const TCaseTable& table, bool upper, char* s) {
  for (; *s; ++s) {
    const auto c = static_cast<unsigned char>(*s);
    const unsigned char mapped = table[c];
    *s = static_cast<char>(mapped != c ? mapped : AnsiCharCase(c, upper));
  }
}

}  // namespace

void TextStrUpper(int32_t localeID, char* s) {
  MapTextInPlace(UpperTable(localeID), true, s);
}
void TextStrLower(int32_t localeID, char* s) {
  MapTextInPlace(LowerTable(localeID), false, s);
}

std::string LocaleUpperCase(int32_t localeID, std::string_view s) {
  std::string result(s);
  LocaleStrUpper(localeID, result.data());
  return result;
}

std::string LocaleLowerCase(int32_t localeID, std::string_view s) {
  std::string result(s);
  LocaleStrLower(localeID, result.data());
  return result;
}

uint8_t CountTrailingNulls(const void* last, uint32_t count) {
  const auto* p = static_cast<const unsigned char*>(last);
  uint32_t limit = std::min<uint32_t>(count, 254);
  uint32_t n = 0;
  while (n < limit && *(p - n) == 0) ++n;
  return static_cast<uint8_t>(n);
}

void ZeroFill(void* p, uint8_t count) {
  std::memset(p, 0, count);
}

}  // namespace qdb
