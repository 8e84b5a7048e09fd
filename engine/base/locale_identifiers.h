// The table that maps Windows locale identifiers (LCIDs) to ICU locale names.
//
// Tables carry Windows locale identifiers; collation, case mapping and formats come from ICU.
// The table lists, for the locales ICU offers, the identifier, the ICU locale name (with a
// collation keyword where Windows has a separate sort), Windows' three-letter abbreviated
// language name, and, where ICU's English display name differs from the name Windows gives or
// cannot be written in Windows-1252, the name to show.
#pragma once

#include <cstdint>
#include <span>

namespace qdb {

struct TLocaleIdentifier {
  int32_t ID;
  const char* IcuName;
  const char* ShortName;
  const char* Name;  // null: ICU's English display name
};

// German (Germany) with the phone-book sort.
constexpr int32_t kGermanPhoneBookLocaleID = 0x10407;

// Every entry, in identifier order.
std::span<const TLocaleIdentifier> LocaleIdentifiers();

// The entry of an identifier; null when the table has none.
const TLocaleIdentifier* FindLocaleIdentifier(int32_t localeID);

}  // namespace qdb
