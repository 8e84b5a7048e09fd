/*
 * Builds the locale list by passing the identifier table through ICU's availability test, and
 * answers lookups by walking that list from the front. The "ANSI Standard" entry is put first
 * after sorting, and character map requests for unknown identifiers fall back on that position.
 * Character maps are sorted only when first asked for, inside the entry that owns them.
 * PopulateLocales has to run before lookups by name or identifier can find anything.
 */
#include "engine/base/data_locales.h"

#include <unicode/locid.h>

#include <algorithm>
#include <mutex>
#include <numeric>

#include "engine/base/icu_text.h"
#include "engine/base/locale_compare.h"
#include "engine/base/locale_identifiers.h"

namespace qdb {
namespace {

constexpr int32_t kGermanGermany = 0x0407;

// Built once and kept for the life of the program, so a reference to it can be handed out even
// when there is no list.
const TLocaleCharMap& IdentityCharMap() {
  static const TLocaleCharMap map = [] {
    TLocaleCharMap identity;
    std::iota(identity.begin(), identity.end(), 0);
    return identity;
  }();
  return map;
}

// The name shown for a locale: the table's own, or ICU's English display name when it can be
// written in Windows-1252; empty when neither.
std::string LocaleName(const TLocaleIdentifier& entry) {
  if (entry.Name) return entry.Name;
  icu::UnicodeString display;
  icu::Locale(entry.IcuName).getDisplayName(icu::Locale::getEnglish(), display);
  std::string name;
  return IcuToAnsi(display, name) ? name : std::string();
}

}  // namespace

TDataLocale::TDataLocale(int32_t id, std::string name, std::string shortName)
    : FID(id), FName(std::move(name)), FShortName(std::move(shortName)) {}

const TLocaleCharMap& TDataLocale::GetCharMap() {
  // One caller builds the map while others asking at the same moment wait; later calls go straight
  // to the finished map.
  std::call_once(FMapBuilt, [this] {
    std::iota(FCharMap.begin(), FCharMap.end(), 0);
    // Locale 0 keeps plain byte order, which the line above has already produced.
    if (FID == 0) return;
    // Characters that compare equal keep their byte order.
    std::stable_sort(
        FCharMap.begin() + 32, FCharMap.end(),
        [this](unsigned char a, unsigned char b) { return CompareLocaleChars(FID, a, b) < 0; });
  });
  return FCharMap;
}

void TDataLocales::PopulateLocales() {
  FLocaleList.clear();
  for (const TLocaleIdentifier& entry : LocaleIdentifiers()) {
    // The phone-book sort is passed over here because it is added right after German (Germany)
    // below, and so is listed only when that locale is.
    if (entry.ID == kGermanPhoneBookLocaleID || !IsIcuLocaleAvailable(entry.IcuName)) continue;
    std::string name = LocaleName(entry);
    // A locale whose name Windows-1252 cannot hold is left out of the list.
    if (name.empty()) continue;
    FLocaleList.push_back(std::make_unique<TDataLocale>(entry.ID, name, entry.ShortName));
    if (entry.ID == kGermanGermany) {
      // The table must keep an entry for the phone-book sort with a name of its own, as that name
      // is used without asking ICU.
      const TLocaleIdentifier* phoneBook = FindLocaleIdentifier(kGermanPhoneBookLocaleID);
      FLocaleList.push_back(
          std::make_unique<TDataLocale>(phoneBook->ID, phoneBook->Name, phoneBook->ShortName));
    }
  }
  std::stable_sort(FLocaleList.begin(), FLocaleList.end(), [](const auto& a, const auto& b) {
    return CompareAnsiStr(a->Name(), b->Name()) < 0;
  });
  // Inserted after the sort so that its name has no say in its place.
  FLocaleList.insert(FLocaleList.begin(),
                     std::make_unique<TDataLocale>(0, "ANSI Standard", "ANSI"));
}

void TDataLocales::Reset() {
  FLocaleList.clear();
}

// The list owns the entry; the pointer is good until PopulateLocales or Reset clears the list.
TDataLocale* TDataLocales::FindLocale(int32_t localeID) const {
  for (const auto& locale : FLocaleList)
    if (locale->ID() == localeID) return locale.get();
  return nullptr;
}

bool TDataLocales::IsValidLocale(int32_t localeID) {
  if (localeID == 0) return true;
  // Asks the table and ICU rather than the list, so it works before the list is built and may
  // accept a locale the list left out for its name.
  const TLocaleIdentifier* entry = FindLocaleIdentifier(localeID);
  return entry != nullptr && IsIcuLocaleAvailable(entry->IcuName);
}

bool TDataLocales::IsValidLocaleConstant(std::string_view name) const {
  return std::any_of(FLocaleList.begin(), FLocaleList.end(),
                     [name](const auto& locale) { return SameAnsiText(locale->Name(), name); });
}

int32_t TDataLocales::ConvertLocaleConstantToID(std::string_view name) const {
  for (const auto& locale : FLocaleList)
    if (SameAnsiText(locale->Name(), name)) return locale->ID();
  // 0 is also the ID of "ANSI Standard", so a caller that must tell the two apart asks
  // IsValidLocaleConstant.
  return 0;
}

std::string TDataLocales::ConvertIDToLocaleConstant(int32_t localeID) const {
  TDataLocale* locale = FindLocale(localeID);
  return locale ? locale->Name() : std::string();
}

void TDataLocales::GetLocaleNames(std::vector<TLocaleName>& names) const {
  names.clear();
  for (const auto& locale : FLocaleList) names.push_back({locale->Name(), locale->ID()});
}

const TLocaleCharMap& TDataLocales::GetLocaleCharMap(int32_t localeID) const {
  TDataLocale* locale = FindLocale(localeID);
  // Entry 0 is "ANSI Standard"; with an empty list the identity map gives the same byte order.
  if (!locale && !FLocaleList.empty()) locale = FLocaleList.front().get();
  return locale ? locale->GetCharMap() : IdentityCharMap();
}

}  // namespace qdb
