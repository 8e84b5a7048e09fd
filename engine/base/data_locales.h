// The engine's locales: the list of locales a table may carry, the mapping between locale
// identifiers and names, each locale's character map and its number and date formats.
//
// A locale identifier is a Windows locale identifier (LCID: language identifier with sort
// identifier 0, such as 1046 for Portuguese (Brazil)); 0 is the engine's own "ANSI Standard",
// byte order and byte semantics. The other locales are those ICU offers that the engine's table
// of identifiers maps, named by their English display name (Windows-1252), with Windows'
// three-letter abbreviations ("PTB", "ENU") as short names. The list holds "ANSI Standard" first,
// then the others sorted by name.
//
// TDataLocales owns the list; the engine singleton owns the one the engine uses. The list is built
// by PopulateLocales and only read afterwards, so readers take no lock.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/locale_settings.h"

namespace qdb {

// Rank to character: entry 32 + k is the k-th lowest of the characters 32..255 in the locale's
// order; entries 0..31 map each byte to itself. Entry 255 is the character that sorts highest.
using TLocaleCharMap = std::array<unsigned char, 256>;

class TDataLocale {
 public:
  TDataLocale(int32_t id, std::string name, std::string shortName);
  TDataLocale(const TDataLocale&) = delete;
  TDataLocale& operator=(const TDataLocale&) = delete;

  int32_t ID() const { return FID; }
  const std::string& Name() const { return FName; }
  const std::string& ShortName() const { return FShortName; }

  // Built on first use. Two threads that ask for a new map at once both build the same map;
  // the map is published once complete.
  const TLocaleCharMap& GetCharMap();

 private:
  int32_t FID;
  std::string FName;
  std::string FShortName;
  TLocaleCharMap FCharMap{};
  std::once_flag FMapBuilt;
};

class TDataLocales {
 public:
  TDataLocales() = default;
  TDataLocales(const TDataLocales&) = delete;
  TDataLocales& operator=(const TDataLocales&) = delete;

  // Builds the list: "ANSI Standard" (ID 0, "ANSI") first, then the ICU locales the identifier
  // table maps, German (Germany) followed by its phone-book sort (ID hexadecimal 10407), sorted
  // by name. Replaces a list already built.
  void PopulateLocales();
  // Frees the list.
  void Reset();

  int Count() const { return static_cast<int>(FLocaleList.size()); }
  TDataLocale& Locale(int index) const { return *FLocaleList.at(index); }
  // The first entry with the identifier, null when none.
  TDataLocale* FindLocale(int32_t localeID) const;

  // True for 0 and for every identifier the table maps to a locale ICU offers.
  static bool IsValidLocale(int32_t localeID);
  // True when an entry's Name equals `name` case-insensitively.
  bool IsValidLocaleConstant(std::string_view name) const;
  // The ID of the first entry named `name` (case-insensitively); 0 when none.
  int32_t ConvertLocaleConstantToID(std::string_view name) const;
  // The Name of the first entry with the identifier; empty when none.
  std::string ConvertIDToLocaleConstant(int32_t localeID) const;
  // Every entry's name with its ID, in list order.
  struct TLocaleName {
    std::string Name;
    int32_t ID = 0;
  };
  void GetLocaleNames(std::vector<TLocaleName>& names) const;
  // The map of the first entry with the identifier; when none, the map of "ANSI Standard".
  const TLocaleCharMap& GetLocaleCharMap(int32_t localeID) const;

  // The formats of a locale: fixed for 0, from ICU's symbols for the others.
  static void GetDefaultLocaleSettings(int32_t localeID, TLocaleSettings& settings);

 private:
  std::vector<std::unique_ptr<TDataLocale>> FLocaleList;
};

}  // namespace qdb
