#include "engine/storage/plain_names.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "engine/base/locale_compare.h"
#include "engine/base/ordering_comparisons.h"
#include "platform/rtl/string_utils.h"

namespace qdb {

namespace {

bool IsPlainNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

char UpperPlain(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr uint8_t kNotPathChar = 0;

// Each plain path character's place in the collation's order, from 1 (a letter's two cases share
// one); kNotPathChar for every other byte.
std::array<uint8_t, 256> MakePathRanks() {
  std::string chars = "_./-";
  for (char c = '0'; c <= '9'; ++c) chars.push_back(c);
  for (char c = 'A'; c <= 'Z'; ++c) chars.push_back(c);
  std::stable_sort(chars.begin(), chars.end(), [](char a, char b) {
    return CompareAnsiText(std::string_view(&a, 1), std::string_view(&b, 1)) < 0;
  });
  std::array<uint8_t, 256> ranks{};
  uint8_t rank = 0;
  for (size_t i = 0; i < chars.size(); ++i) {
    if (i == 0 ||
        CompareAnsiText(std::string_view(&chars[i - 1], 1), std::string_view(&chars[i], 1)) != 0)
      ++rank;
    ranks[static_cast<unsigned char>(chars[i])] = rank;
    if (chars[i] >= 'A' && chars[i] <= 'Z')
      ranks[static_cast<unsigned char>(chars[i] - 'A' + 'a')] = rank;
  }
  return ranks;
}

const std::array<uint8_t, 256>& PathRanks() {
  static const std::array<uint8_t, 256> ranks = MakePathRanks();
  return ranks;
}

// -1, 0 or 1 by ranks, or 2 when a name holds another character.
int CompareByRanks(std::string_view a, std::string_view b) {
  const std::array<uint8_t, 256>& ranks = PathRanks();
  const size_t common = std::min(a.size(), b.size());
  int result = 0;
  // Names of one folder share a long head: equal bytes have equal ranks, so each byte of the
  // shared head is only checked for being a path character.
  size_t same = 0;
  for (; same < common && a[same] == b[same]; ++same)
    if (ranks[static_cast<unsigned char>(a[same])] == kNotPathChar) return 2;
  for (size_t i = same; i < common; ++i) {
    const uint8_t ra = ranks[static_cast<unsigned char>(a[i])];
    const uint8_t rb = ranks[static_cast<unsigned char>(b[i])];
    if (ra == kNotPathChar || rb == kNotPathChar) return 2;
    if (result == 0 && ra != rb) result = ra < rb ? -1 : 1;
  }
  for (size_t i = common; i < a.size(); ++i)
    if (ranks[static_cast<unsigned char>(a[i])] == kNotPathChar) return 2;
  for (size_t i = common; i < b.size(); ++i)
    if (ranks[static_cast<unsigned char>(b[i])] == kNotPathChar) return 2;
  if (result != 0) return result;
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

}  // namespace

int ComparePathNames(std::string_view a, std::string_view b) {
  const int byRanks = CompareByRanks(Trim(a), Trim(b));
  return byRanks != 2 ? byRanks : CompareFileEntryName(a, b);
}

bool PlainNameKey(std::string_view name, std::string& key) {
  key.assign(name);
  for (char& c : key) {
    if (!IsPlainNameChar(c)) {
      key.clear();
      return false;
    }
    c = UpperPlain(c);
  }
  return true;
}

bool SameNameText(std::string_view a, std::string_view b) {
  return SameAnsiText(a, b);
}

}  // namespace qdb
