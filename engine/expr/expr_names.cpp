#include "engine/expr/expr_names.h"

#include "engine/base/locale_compare.h"

namespace qdb {

namespace {

// The language-neutral casing: only "a".."z" change case.
char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

// Every identifier is tested against many keywords while it is parsed, so this compares in place.
bool SameKeyword(std::string_view text, std::string_view keyword) {
  if (text.size() != keyword.size()) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (AsciiUpper(text[i]) != AsciiUpper(keyword[i])) return false;
  return true;
}

bool SameName(std::string_view left, std::string_view right) {
  return SameAnsiText(left, right);
}

}  // namespace qdb
