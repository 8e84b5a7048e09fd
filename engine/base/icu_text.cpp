/*
 * Converts text between UTF-16 and Windows-1252 one character at a time, and checks locale names
 * against a set of ICU's locales filled on the first call.
 */
#include "engine/base/icu_text.h"

#include <unicode/uloc.h>

#include <set>

#include "engine/base/code_page.h"

namespace qdb {

bool IcuToAnsi(const icu::UnicodeString& text, std::string& out) {
  out.clear();
  out.reserve(text.length());
  // Steps by whole code points, so a surrogate pair is converted as one character.
  for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
    unsigned char c;
    if (!UnicodeToAnsiChar(static_cast<char32_t>(text.char32At(i)), c)) return false;
    out += static_cast<char>(c);
  }
  return true;
}

icu::UnicodeString AnsiToIcu(std::string_view text) {
  icu::UnicodeString result;
  for (char c : text)
    result.append(static_cast<UChar>(AnsiCharToUnicode(static_cast<unsigned char>(c))));
  return result;
}

bool IsIcuLocaleAvailable(const char* icuName) {
  static const std::set<std::string> available = [] {
    std::set<std::string> names;
    for (int32_t i = 0; i < uloc_countAvailable(); ++i) names.insert(uloc_getAvailable(i));
    return names;
  }();
  std::string base(icuName);
  // Without an "@" find gives npos, and substr keeps the whole name.
  base = base.substr(0, base.find('@'));
  return available.count(base) != 0;
}

}  // namespace qdb
