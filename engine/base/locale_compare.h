// Text comparison and case mapping under an engine locale, and the byte comparison of keys.
//
// A locale is a Windows locale identifier (see data_locales.h); 0 stands for no locale and
// selects plain byte semantics, with only "a".."z" changing case. Any other identifier compares
// through the ICU collation of the locale it maps to (an identifier the engine does not know
// falls back to the language-neutral root collation). Locale comparisons ignore non-spacing
// marks, so "e" and "é" compare equal; case is significant unless asked otherwise, lower case
// first. Text is 8-bit (Windows-1252) and zero-terminated where a pointer is taken.
//
// The "user's locale" of the names of tables, columns, files and locales is the root
// collation: Linux has no process-wide user locale the engine could follow.
//
// Every routine here is thread-safe and never fails.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qdb {

// 0 when the first `count` bytes are equal, else 1 or -1 by the first differing byte (unsigned,
// left minus right), negated when `descending`. A null `left` gives 1.
int CompareBytes(const void* left, const void* right, uint16_t count, bool descending = false);

// -1, 0 or 1: the two characters as one-character strings under the locale's collation (ignoring
// non-spacing marks); without a locale, their byte order.
int CompareLocaleChars(int32_t localeID, unsigned char c1, unsigned char c2);
int CompareCharsByLocale(int32_t localeID, unsigned char c1, unsigned char c2);

// -1, 0 or 1. With a locale: the collation of the two texts (of their first `partialLength`
// characters when that is not 0), case-insensitive when asked. Without a locale: CompareBytes of
// the texts (upper-cased copies when case-insensitive) over `partialLength` bytes, or, when that
// is 0, over the length of the first text plus its terminating zero.
int CompareLocaleStrings(int32_t localeID, const char* s1, const char* s2, uint16_t partialLength,
                         bool caseInsensitive);

// -1, 0 or 1: case-insensitive comparison in the user's locale (names of tables, columns,
// aliases, files and extensions).
int CompareAnsiText(std::string_view s1, std::string_view s2);
// -1, 0 or 1: case-sensitive comparison in the user's locale (the names of the locale list).
int CompareAnsiStr(std::string_view s1, std::string_view s2);
// CompareAnsiText(s1, s2) == 0; without the collator when both are printable ASCII (the names
// the statements and tables nearly always hold).
bool SameAnsiText(std::string_view s1, std::string_view s2);

// Windows-1252 has no double-byte characters: no byte is a lead byte. Kept so the pattern code
// reads as it would for a double-byte code page.
inline bool IsLeadByte(unsigned char) {
  return false;
}

// Advances `p` by one character of a LIKE pattern or value; never past the terminating zero when
// `multiByte`.
void NextLikeChar(bool multiByte, const char*& p);

// Compares the characters at p1 and p2 (a double-byte character as a unit under a locale).
int CompareLikeChars(int32_t localeID, const char* p1, const char* p2);
// For each byte, the lowest byte CompareLikeChars finds equal to it as a one-byte character
// under the locale (each byte itself without one): equal classes, equal characters.
const std::array<unsigned char, 256>& LikeCharClasses(int32_t localeID);

// Case mapping in place on a zero-terminated buffer, one byte per character: the locale's
// linguistic casing (a character whose mapping Windows-1252 cannot hold, or whose mapping is
// longer than one character, stays as it is); without a locale only "a".."z" / "A".."Z".
void LocaleStrUpper(int32_t localeID, char* s);
void LocaleStrLower(int32_t localeID, char* s);
// The same on a std::string, returning the mapped copy.
std::string LocaleUpperCase(int32_t localeID, std::string_view s);
std::string LocaleLowerCase(int32_t localeID, std::string_view s);

// The case mapping of the text functions UPPER and LOWER: the mapping above, and for a letter it
// leaves as it is (every accented letter without a locale; a letter whose linguistic mapping
// Windows-1252 cannot hold under one), the code page's own case pair (AnsiCharCase,
// code_page.h), so that UPPER('Cecília') is 'CECÍLIA' under every locale. The tables above stay
// as they are: the keys of case-insensitive and full-text indexes already on disk were made
// with them, and a lookup must make the same keys.
void TextStrUpper(int32_t localeID, char* s);
void TextStrLower(int32_t localeID, char* s);

// The number of zero bytes at the end of a key, counted backwards from `last`, at most `count`
// and at most 254.
uint8_t CountTrailingNulls(const void* last, uint32_t count);
void ZeroFill(void* p, uint8_t count);

}  // namespace qdb
