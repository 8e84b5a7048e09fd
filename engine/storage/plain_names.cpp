#include "engine/storage/plain_names.h"

#include "engine/base/locale_compare.h"

namespace qdb {

namespace {

bool IsPlainNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

char UpperPlain(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool IsPlainName(std::string_view name) {
  for (const char c : name)
    if (!IsPlainNameChar(c)) return false;
  return true;
}

}  // namespace

bool PlainNameKey(std::string_view name, std::string& key) {
  key.clear();
  if (!IsPlainName(name)) return false;
  key.reserve(name.size());
  for (const char c : name) key.push_back(UpperPlain(c));
  return true;
}

bool SameNameText(std::string_view a, std::string_view b) {
  if (!IsPlainName(a) || !IsPlainName(b)) return SameAnsiText(a, b);
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpperPlain(a[i]) != UpperPlain(b[i])) return false;
  return true;
}

}  // namespace qdb
