// TTextCollation: compares UTF-8 texts in the user's language order (the collation of the
// process's default locale; the root order when the process has none), so that accented letters
// sort beside their base letter ("Álvaro", "Ângela", "Bruno"). Case-insensitive comparison also
// ignores case differences only, not accents. Made per use; the library caches the rules behind it.
#pragma once

#include <memory>
#include <string>

class TTextCollation {
 public:
  explicit TTextCollation(bool case_insensitive);
  ~TTextCollation();
  TTextCollation(const TTextCollation&) = delete;
  TTextCollation& operator=(const TTextCollation&) = delete;

  // Negative, zero or positive as `a` sorts before, with or after `b`.
  int Compare(const std::string& a, const std::string& b) const;

 private:
  struct Rules;  // the library's collator, kept out of this header
  std::unique_ptr<Rules> rules_;
};
