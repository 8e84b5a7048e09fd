#include "engine/base/pattern_match.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/base/like_pattern.h"
#include "engine/base/locale_collation.h"
#include "engine/base/locale_compare.h"

namespace qdb {
namespace {

// Whether the rest of a pattern at each position compares equal to "%" under the locale,
// worked out once per position: the matcher asks at every step and a locale comparison reads
// the whole rest. A "%" that is the escape character is no any-run. Byte matching (locale 0)
// needs no memory for this; a usual pattern's answers are kept in place, a long one's on the heap.
class TLoneAnyRun {
 public:
  TLoneAnyRun(int32_t localeID, const char* pattern, char escape)
      : localeID_(localeID), pattern_(pattern), escapesAnyRun_(escape == '%') {
    if (localeID_ == 0 || escapesAnyRun_) return;
    const size_t positions = std::strlen(pattern) + 1;
    if (positions <= kInlinePositions) {
      known_ = inlineKnown_;
    } else {
      heapKnown_.resize(positions);
      known_ = heapKnown_.data();
    }
    std::memset(known_, -1, positions);
  }
  TLoneAnyRun(const TLoneAnyRun&) = delete;
  TLoneAnyRun& operator=(const TLoneAnyRun&) = delete;

  bool At(const char* p) {
    if (escapesAnyRun_) return false;
    if (localeID_ == 0) return p[0] == '%' && p[1] == '\0';
    int8_t& known = known_[p - pattern_];
    if (known < 0) known = CompareLocaleStrings(localeID_, p, "%", 0, false) == 0;
    return known;
  }

 private:
  static constexpr size_t kInlinePositions = 256;
  int32_t localeID_;
  const char* pattern_;
  bool escapesAnyRun_;
  int8_t* known_ = nullptr;
  int8_t inlineKnown_[kInlinePositions];
  std::vector<int8_t> heapKnown_;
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
  TLoneAnyRun loneAnyRun(localeID, pattern, escape);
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

std::optional<bool> ContainsLike(int32_t localeID, std::string_view value, std::string_view pattern,
                                 char escape, bool upperValue) {
  const TLikePattern& like = CachedLikePattern(localeID, pattern, escape);
  if (!like.IsContains()) return std::nullopt;
  return upperValue ? like.MatchesUpper(value) : like.Matches(value);
}

int CompareWildcardChars(char c1, char c2, bool caseSensitive) {
  return UserCollation().Compare(&c1, 1, &c2, 1, caseSensitive ? kExact : kIgnoreCase);
}

bool WildcardMatch(std::string_view value, std::string_view pattern, bool sqlMode, char escape,
                   bool caseSensitive) {
  // Whether value[i..] matches pattern[j..], for every i and j, from the ends towards the
  // starts: a row of answers for value[i..] needs only the row for value[i + 1..] and its own
  // later entries. An any-run character either takes no more value characters or one more, so
  // each answer is a constant amount of work and the whole match value x pattern steps.
  const char anyRun = sqlMode ? '%' : '*';
  const size_t n = value.size();
  const size_t m = pattern.size();
  auto isAlone = [&](size_t j) { return m - j == 1 && pattern[j] == anyRun; };
  auto isEscape = [&](size_t j) { return escape != '\0' && pattern[j] == escape && m - j >= 2; };

  // The answers against the empty rest of the value: an empty pattern, or nothing but any-run
  // characters (which a run of them matches as one does, unless they are escapes).
  std::vector<char> next(m + 2, 0);
  std::vector<char> row(m + 2, 0);
  next[m] = 1;
  for (size_t j = m; j-- > 0;)
    next[j] = isAlone(j) || (anyRun != escape && pattern[j] == anyRun && next[j + 1]);

  for (size_t i = n; i-- > 0;) {
    row[m] = 0;
    for (size_t j = m; j-- > 0;) {
      bool match;
      if (isAlone(j)) {
        match = true;
      } else if (isEscape(j)) {
        match = next[j + 2] && CompareWildcardChars(pattern[j + 1], value[i], caseSensitive) == 0;
      } else if (pattern[j] == anyRun) {
        match = row[j + 1] || next[j];
      } else if (sqlMode && pattern[j] == '_') {
        match = next[j + 1];
      } else {
        match = next[j + 1] && CompareWildcardChars(value[i], pattern[j], caseSensitive) == 0;
      }
      row[j] = match;
    }
    std::swap(row, next);
  }
  return next[0];
}

}  // namespace qdb
