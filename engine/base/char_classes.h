// Character classes of identifiers and of the full-text index's default word separators, and
// TCharSet, a set of 8-bit characters.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qdb {

// A 32-byte set of 8-bit characters: character n is bit n mod 8 of byte n div 8 (the stored form
// of a full-text index's space and include characters).
struct TCharSet {
  std::array<uint8_t, 32> Bits{};

  bool Contains(unsigned char c) const { return (Bits[c >> 3] >> (c & 7)) & 1; }
  void Include(unsigned char c) { Bits[c >> 3] |= static_cast<uint8_t>(1u << (c & 7)); }
  void Exclude(unsigned char c) { Bits[c >> 3] &= static_cast<uint8_t>(~(1u << (c & 7))); }
  bool operator==(const TCharSet&) const = default;
};

// The members in code order 1..255 (code 0 is never written) / the set of the characters of s.
std::string CharSetToStr(const TCharSet& set);
TCharSet StrToCharSet(std::string_view s);

// "A".."Z", "a".."z", "_" and the codes 128..254.
inline bool IsIdentStartChar(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 128 && c <= 254);
}
inline bool IsDigitChar(unsigned char c) {
  return c >= '0' && c <= '9';
}
// A start character or a digit; also the full-text index's default include characters.
inline bool IsIdentChar(unsigned char c) {
  return IsIdentStartChar(c) || IsDigitChar(c);
}
// Symbols allowed inside identifiers.
inline bool IsIdentSymbolChar(unsigned char c) {
  return c == '!' || c == '$' || c == '@';
}
// The full-text index's default word separators: "*+,-./", ":;<=>", "\" and "`".
inline bool IsDefaultSpaceChar(unsigned char c) {
  return (c >= 42 && c <= 47) || (c >= 58 && c <= 62) || c == 92 || c == 96;
}

}  // namespace qdb
