#include "engine/base/pattern_match.h"

#include <cstring>
#include <vector>

#include "engine/base/locale_collation.h"
#include "engine/base/locale_compare.h"

namespace qdb {
namespace {

// Whether the rest of a pattern at each position compares equal to "%" under the locale,
// worked out once per position: the matcher asks at every step and a locale comparison reads
// the whole rest.
class TLoneAnyRun {
 public:
  TLoneAnyRun(int32_t localeID, const char* pattern)
      : localeID_(localeID), pattern_(pattern), known_(std::strlen(pattern) + 1, -1) {}

  bool At(const char* p) {
    if (localeID_ == 0) return p[0] == '%' && p[1] == '\0';
    int8_t& known = known_[p - pattern_];
    if (known < 0) known = CompareLocaleStrings(localeID_, p, "%", 0, false) == 0;
    return known;
  }

 private:
  int32_t localeID_;
  const char* pattern_;
  std::vector<int8_t> known_;
};

// Whether the rest of a pattern is nothing but unescaped "%" characters.
bool OnlyAnyRuns(const char* p, char escape) {
  for (; *p != '\0'; ++p)
    if (*p != '%' || *p == escape) return false;
  return true;
}

}  // namespace

bool StrLike(int32_t localeID, const char* value, const char* pattern, char escape) {
  const bool multiByte = localeID != 0;
  TLoneAnyRun loneAnyRun(localeID, pattern);
  const char* v = value;
  const char* p = pattern;
  const char* savedP = nullptr;
  const char* savedV = nullptr;
  bool saved = false;

  // Resumes after the last "%" with one more value character taken by it; false when no "%"
  // was seen.
  auto backtrack = [&] {
    if (!saved) return false;
    p = savedP;
    v = savedV;
    saved = false;
    NextLikeChar(multiByte, v);
    return true;
  };

  for (;;) {
    if (loneAnyRun.At(p)) return true;
    if (*v == '\0' && *p != '\0') {
      // "%%" and longer runs match the empty rest of the value as one "%" does.
      if (OnlyAnyRuns(p, escape)) return true;
      if (backtrack()) continue;
      return false;
    }
    if (*v == '\0' && *p == '\0') return true;
    bool literal = false;
    if (escape != '\0' && *p == escape) {
      NextLikeChar(multiByte, p);
      literal = true;
    }
    if (!literal && *p == '%') {
      savedP = p;
      savedV = v;
      saved = true;
      NextLikeChar(multiByte, p);
      continue;
    }
    if (!literal && *p == '_') {
      NextLikeChar(multiByte, v);
      NextLikeChar(multiByte, p);
      continue;
    }
    if (*p != '\0' && CompareLikeChars(localeID, v, p) == 0) {
      NextLikeChar(multiByte, v);
      NextLikeChar(multiByte, p);
      continue;
    }
    if (!backtrack()) return false;
  }
}

int CompareWildcardChars(char c1, char c2, bool caseSensitive) {
  return UserCollation().Compare(&c1, 1, &c2, 1, caseSensitive ? kExact : kIgnoreCase);
}

bool WildcardMatch(std::string_view value, std::string_view pattern, bool sqlMode, char escape,
                   bool caseSensitive) {
  const char anyRun = sqlMode ? '%' : '*';
  if (pattern.size() == 1 && pattern[0] == anyRun) return true;
  // A run of any-run characters matches the empty value as a single one does.
  if (value.empty())
    return pattern.empty() ||
           (anyRun != escape && pattern.find_first_not_of(anyRun) == std::string_view::npos);
  if (pattern.empty()) return false;
  if (escape != '\0' && pattern[0] == escape && pattern.size() >= 2) {
    if (CompareWildcardChars(pattern[1], value[0], caseSensitive) != 0) return false;
    return WildcardMatch(value.substr(1), pattern.substr(2), sqlMode, escape, caseSensitive);
  }
  if (pattern[0] == anyRun) {
    if (WildcardMatch(value, pattern.substr(1), sqlMode, escape, caseSensitive)) return true;
    return WildcardMatch(value.substr(1), pattern, sqlMode, escape, caseSensitive);
  }
  if (sqlMode && pattern[0] == '_')
    return WildcardMatch(value.substr(1), pattern.substr(1), sqlMode, escape, caseSensitive);
  return CompareWildcardChars(value[0], pattern[0], caseSensitive) == 0 &&
         WildcardMatch(value.substr(1), pattern.substr(1), sqlMode, escape, caseSensitive);
}

}  // namespace qdb
