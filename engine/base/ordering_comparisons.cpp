/*
 * Orders the keys of sorted lists: text goes through the locale comparisons, numbers and lock
 * identifiers through one three-way template.
 */
#include "engine/base/ordering_comparisons.h"

#include "engine/base/data_locales.h"
#include "engine/base/locale_compare.h"
#include "platform/rtl/string_utils.h"

namespace qdb {

namespace {

template <typename T>
int Sign(T a, T b) {
  // Compares instead of subtracting, since -2147483648 - 1 would overflow an int32_t; here that
  // pair simply gives -1.
  return a < b ? -1 : b < a ? 1 : 0;
}

}  // namespace

int CompareCharMapEntries(const TCharMapEntry& a, const TCharMapEntry& b) {
  // Only a's locale is read, so the entries must share it.
  return CompareLocaleChars(a.LocaleID, a.Char, b.Char);
}

int CompareLocaleNames(const TDataLocale& a, const TDataLocale& b) {
  return CompareAnsiStr(a.Name(), b.Name());
}

int CompareFileEntryName(std::string_view fileName, std::string_view name) {
  return CompareAnsiText(Trim(fileName), Trim(name));
}

int CompareLockEntries(int64_t start, int64_t offset) {
  return Sign(start, offset);
}

int CompareBufferNumbers(int32_t number, int32_t blockNumber) {
  return Sign(number, blockNumber);
}

int CompareIntegers(int32_t a, int32_t b) {
  return Sign(a, b);
}

int CompareTableNames(std::string_view tableName, std::string_view name) {
  return CompareAnsiText(Trim(tableName), Trim(name));
}

int CompareTableLockIDs(std::optional<int32_t> a, std::optional<int32_t> b) {
  // false sorts before true: nullopt against 5 gives -1, two nullopts give 0.
  if (!a || !b) return Sign(a.has_value(), b.has_value());
  return Sign(*a, *b);
}

}  // namespace qdb
