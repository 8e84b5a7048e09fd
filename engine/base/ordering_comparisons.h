// The comparisons with which the engine's sorted lists are kept and binary-searched: each answers
// -1, 0 or 1 and is the only order its list may be sorted by.
//
//   CompareCharMapEntries  characters of a locale's character map (data_locales.h)
//   CompareLocaleNames     the locale list, by name, case-sensitive in the user's locale
//   CompareFileEntryName   the file registries, by trimmed name, case-insensitive
//   CompareLockEntries     a base file's locked ranges, by signed 64-bit start offset
//   CompareBufferNumbers   a buffered file's buffers, by block number
//   CompareIntegers        a cursor's record-identifier list
//   CompareTableNames      a database's open tables, by trimmed name, case-insensitive
//   CompareTableLockIDs    the order in which a transaction starts on its tables
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qdb {

class TDataLocale;

// A character of a locale, as sorted into the locale's character map.
struct TCharMapEntry {
  int32_t LocaleID = 0;
  unsigned char Char = 0;
};

// By the locale's character comparison (CompareLocaleChars); the entries share one locale.
int CompareCharMapEntries(const TCharMapEntry& a, const TCharMapEntry& b);
int CompareLocaleNames(const TDataLocale& a, const TDataLocale& b);
// A registered file's name with a name, both trimmed of surrounding blanks.
int CompareFileEntryName(std::string_view fileName, std::string_view name);
// A locked range's start with an offset.
int CompareLockEntries(int64_t start, int64_t offset);
int CompareBufferNumbers(int32_t number, int32_t blockNumber);
int CompareIntegers(int32_t a, int32_t b);
// An open table's name with a name, both trimmed.
int CompareTableNames(std::string_view tableName, std::string_view name);
// Two tables by the TableID of their lock objects; a table without one (nullopt) sorts first.
int CompareTableLockIDs(std::optional<int32_t> a, std::optional<int32_t> b);

}  // namespace qdb
