/*
 * Builds four collators for a locale, with per-byte tables of sort keys, classes and case
 * mappings, and keeps the result for later calls. After construction, whole texts are widened to
 * UTF-16 and given to the collator of the asked mode, while single characters compare by their
 * stored keys alone. CollationOfLocale looks in the thread's last answer, then in a map shared by
 * all threads, and makes a collation only when both miss.
 */
#include "engine/base/locale_collation.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cstring>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "engine/base/code_page.h"
#include "engine/base/locale_identifiers.h"

namespace qdb {
namespace {

// 8-bit text widened to UTF-16, on the stack for the short texts comparisons mostly see.
class TWideText {
 public:
  TWideText(const char* s, size_t n) : size_(static_cast<int32_t>(n)) {
    if (n > sizeof(small_) / sizeof(small_[0])) {
      large_.resize(n);
      data_ = large_.data();
    }
    for (size_t i = 0; i < n; ++i) data_[i] = AnsiCharToUnicode(static_cast<unsigned char>(s[i]));
  }
  const UChar* data() const { return data_; }
  int32_t size() const { return size_; }

 private:
  UChar small_[128];
  std::vector<UChar> large_;
  // Points into this object for up to 128 characters, else at large_'s storage; a copy would still
  // point at its source's characters.
  UChar* data_ = small_;
  int32_t size_;
};

std::unique_ptr<icu::Collator> MakeCollator(const icu::Locale& locale, TCollationMode mode) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
  if (U_FAILURE(status) || !collator) {
    // ICU calls do nothing when handed a failed status, so it is cleared before the root collator
    // is tried.
    status = U_ZERO_ERROR;
    collator.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
  }
  switch (mode) {
    case kIgnoreNonSpace:
      collator->setStrength(icu::Collator::PRIMARY);
      // Primary strength drops case along with marks; the case level brings back case alone, so
      // "a" and "A" differ while "a" and "á" stay equal.
      collator->setAttribute(UCOL_CASE_LEVEL, UCOL_ON, status);
      break;
    case kIgnoreNonSpaceAndCase:
      collator->setStrength(icu::Collator::PRIMARY);
      break;
    case kIgnoreCase:
      collator->setStrength(icu::Collator::SECONDARY);
      break;
    case kExact:
      collator->setStrength(icu::Collator::TERTIARY);
      break;
  }
  collator->setAttribute(UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, status);
  collator->setAttribute(UCOL_NORMALIZATION_MODE, UCOL_ON, status);
  return collator;
}

// A one-character case mapping, kept only when it gives one character Windows-1252 holds.
unsigned char MapCase(const icu::Locale& locale, unsigned char c, bool upper) {
  icu::UnicodeString text(static_cast<UChar>(AnsiCharToUnicode(c)));
  if (upper)
    text.toUpper(locale);
  else
    text.toLower(locale);
  unsigned char mapped;
  // The upper case of "\xDF" is "SS", two characters, so that byte maps to itself.
  if (text.length() == 1 && UnicodeToAnsiChar(text.charAt(0), mapped)) return mapped;
  return c;
}

int Sign(int value) {
  return (value > 0) - (value < 0);
}

}  // namespace

TLocaleCollation::TLocaleCollation(const char* icuName) {
  icu::Locale locale = *icuName ? icu::Locale(icuName) : icu::Locale::getRoot();
  for (int mode = kIgnoreNonSpace; mode <= kExact; ++mode)
    collators_[mode] = MakeCollator(locale, static_cast<TCollationMode>(mode));
  for (int c = 0; c < 256; ++c) {
    UChar wide = AnsiCharToUnicode(static_cast<unsigned char>(c));
    uint8_t key[64];
    // The length answered is what the whole key needs even when it does not fit, so a longer key
    // is made again in a buffer of that size.
    int32_t length = collators_[kIgnoreNonSpace]->getSortKey(&wide, 1, key, sizeof(key));
    if (length > static_cast<int32_t>(sizeof(key))) {
      std::vector<uint8_t> longKey(length);
      collators_[kIgnoreNonSpace]->getSortKey(&wide, 1, longKey.data(), length);
      charKeys_[c].assign(reinterpret_cast<const char*>(longKey.data()), length);
    } else {
      charKeys_[c].assign(reinterpret_cast<const char*>(key), length);
    }
    upper_[c] = MapCase(locale, static_cast<unsigned char>(c), true);
    lower_[c] = MapCase(locale, static_cast<unsigned char>(c), false);
  }
  for (int c = 0; c < 256; ++c) {
    // The search stops at c at the latest, since a key equals itself.
    int first = 0;
    while (charKeys_[first] != charKeys_[c]) ++first;
    charClasses_[c] = static_cast<unsigned char>(first);
  }
}

int TLocaleCollation::Compare(const char* s1, size_t n1, const char* s2, size_t n2,
                              TCollationMode mode) const {
  TWideText w1(s1, n1);
  TWideText w2(s2, n2);
  UErrorCode status = U_ZERO_ERROR;
  // Lengths are passed, so a zero byte does not end the text.
  return collators_[mode]->compare(w1.data(), w1.size(), w2.data(), w2.size(), status);
}

int TLocaleCollation::CompareChars(unsigned char c1, unsigned char c2) const {
  // Sort keys compare as unsigned bytes exactly as the collator compares the characters.
  return Sign(charKeys_[c1].compare(charKeys_[c2]));
}

const TLocaleCollation& CollationOfLocale(int32_t localeID) {
  static std::shared_mutex mutex;
  static std::map<int32_t, std::unique_ptr<TLocaleCollation>> collations;
  thread_local int32_t lastID = 0;
  thread_local const TLocaleCollation* last = nullptr;
  // The pointer stays good without the lock because entries are never removed from the map.
  if (last && lastID == localeID) return *last;
  {
    std::shared_lock lock(mutex);
    auto it = collations.find(localeID);
    if (it != collations.end()) {
      lastID = localeID;
      last = it->second.get();
      return *last;
    }
  }
  const TLocaleIdentifier* entry = FindLocaleIdentifier(localeID);
  // Made outside the lock, so other threads can go on looking up meanwhile. Two threads may both
  // make one; try_emplace keeps the first, and the other is freed on return.
  auto made = std::make_unique<TLocaleCollation>(entry ? entry->IcuName : "");
  std::unique_lock lock(mutex);
  auto [it, inserted] = collations.try_emplace(localeID, std::move(made));
  lastID = localeID;
  last = it->second.get();
  return *last;
}

const TLocaleCollation& UserCollation() {
  static const TLocaleCollation root("");
  return root;
}

}  // namespace qdb
