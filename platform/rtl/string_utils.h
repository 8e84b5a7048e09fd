// Small routines on UTF-8 text: trimming blanks, case mapping and case-insensitive comparison
// of names and values, and counting or cutting text by characters rather than bytes. Trimming
// works on bytes and serves the engine's 8-bit text as well.
//
// Case mapping covers ASCII and the Latin-1 letters (Portuguese needs no others: "ação" and
// "AÇÃO" compare equal); other characters are left as they are.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The text without its leading and trailing characters of code 32 or below: a view into `text`,
// which must outlive it (copy it into a std::string to keep it).
std::string_view Trim(std::string_view text);
std::string_view TrimRight(std::string_view text);

std::string LowerCase(std::string_view text);
std::string UpperCase(std::string_view text);

// Compares ignoring case; negative, zero or positive like strcmp.
int CompareText(std::string_view a, std::string_view b);
inline bool SameText(std::string_view a, std::string_view b) {
  return CompareText(a, b) == 0;
}

// The items of a list separated by `separator`, each trimmed; empty items are dropped
// ("A; B;" gives A and B).
std::vector<std::string> SplitList(std::string_view text, char separator);

// Number of characters (code points) in the text.
size_t Utf8Length(std::string_view text);
// The longest prefix of at most max_chars characters and max_bytes bytes that ends on a
// character boundary.
std::string Utf8Truncate(std::string_view text, size_t max_chars, size_t max_bytes);
