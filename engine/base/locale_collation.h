// The ICU collation and case mapping of 8-bit engine text under one locale.
//
// Internal to engine/base (it includes ICU, which only this library links): the public
// routines of locale_compare.h reach it. One TLocaleCollation is made per locale identifier on
// first use and lives until the process ends; its collators are configured once and then only
// compared with, which ICU allows from many threads at once.
//
// The comparison modes are those of the Windows string comparison the engine's stored indexes
// were built with:
//   kIgnoreNonSpace         marks ignored, case significant (lower case first)
//   kIgnoreNonSpaceAndCase  marks and case ignored
//   kIgnoreCase             marks significant, case ignored
//   kExact                  marks and case significant
// Punctuation and symbols are never ignored (string sort).
#pragma once

#include <unicode/coll.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace qdb {

enum TCollationMode { kIgnoreNonSpace, kIgnoreNonSpaceAndCase, kIgnoreCase, kExact };

class TLocaleCollation {
 public:
  // An empty name is ICU's root (language-neutral) collation.
  explicit TLocaleCollation(const char* icuName);

  // -1, 0 or 1.
  int Compare(const char* s1, size_t n1, const char* s2, size_t n2, TCollationMode mode) const;
  // -1, 0 or 1: two characters as one-character strings in kIgnoreNonSpace mode.
  int CompareChars(unsigned char c1, unsigned char c2) const;

  // For each byte, the lowest byte CompareChars finds equal to it: two bytes compare equal as
  // characters exactly when their classes are the same.
  const std::array<unsigned char, 256>& CharClasses() const { return charClasses_; }

  // Byte to byte case mappings.
  using TCaseTable = std::array<unsigned char, 256>;
  const TCaseTable& UpperTable() const { return upper_; }
  const TCaseTable& LowerTable() const { return lower_; }

 private:
  std::array<std::unique_ptr<icu::Collator>, 4> collators_;
  // The kIgnoreNonSpace sort key of each byte as a one-character string.
  std::array<std::string, 256> charKeys_;
  std::array<unsigned char, 256> charClasses_;
  TCaseTable upper_;
  TCaseTable lower_;
};

// The collation of a locale identifier other than 0; an identifier the engine does not map
// gets the root collation.
const TLocaleCollation& CollationOfLocale(int32_t localeID);

// The user's locale: the root collation.
const TLocaleCollation& UserCollation();

}  // namespace qdb
