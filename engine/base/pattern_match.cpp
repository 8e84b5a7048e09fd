#include "engine/base/pattern_match.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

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

namespace {

// The analysis of the last pattern ContainsLike was asked about.
struct TContainsPattern {
  int32_t LocaleID = -1;
  char Escape = 0;
  bool UpperValue = false;
  std::string Pattern;
  bool Applies = false;
  // The class of each value byte (of its upper case when UpperValue).
  std::array<unsigned char, 256> ValueClasses{};
  // The text between the two "%", each byte as its class.
  std::string Text;

  void Analyse(int32_t localeID, std::string_view pattern, char escape, bool upperValue) {
    LocaleID = localeID;
    Escape = escape;
    UpperValue = upperValue;
    Pattern.assign(pattern);
    Applies = false;
    Text.clear();
    const size_t size = pattern.size();
    if (size < 3 || pattern.front() != '%' || pattern.back() != '%' || escape == '%') return;
    const std::string_view text = pattern.substr(1, size - 2);
    for (const char c : text)
      if (c == '%' || c == '_' || c == '\0' || (escape != '\0' && c == escape)) return;
    // StrLike ends with a match wherever the rest of the pattern compares equal to "%": only
    // the closing "%" may.
    if (localeID != 0)
      for (size_t at = 0; at + 1 < size; ++at)
        if (CompareLocaleStrings(localeID, Pattern.c_str() + at, "%", 0, false) == 0) return;
    const std::array<unsigned char, 256>& classes = LikeCharClasses(localeID);
    for (int c = 0; c < 256; ++c) {
      char mapped[2] = {static_cast<char>(c), 0};
      if (upperValue) LocaleStrUpper(localeID, mapped);
      ValueClasses[c] = classes[static_cast<unsigned char>(mapped[0])];
    }
    for (const char c : text)
      Text.push_back(static_cast<char>(classes[static_cast<unsigned char>(c)]));
    Applies = true;
  }

  bool Matches(std::string_view value) const {
    if (value.size() < Text.size()) return false;
    const void* zero = std::memchr(value.data(), 0, value.size());
    const size_t length =
        zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - value.data())
                        : value.size();
    const size_t wanted = Text.size();
    if (length < wanted) return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(value.data());
    const auto first = static_cast<unsigned char>(Text[0]);
    for (size_t at = 0; at + wanted <= length; ++at) {
      if (ValueClasses[bytes[at]] != first) continue;
      size_t matched = 1;
      while (matched < wanted &&
             ValueClasses[bytes[at + matched]] == static_cast<unsigned char>(Text[matched]))
        ++matched;
      if (matched == wanted) return true;
    }
    return false;
  }
};

}  // namespace

std::optional<bool> ContainsLike(int32_t localeID, std::string_view value, std::string_view pattern,
                                 char escape, bool upperValue) {
  thread_local TContainsPattern last;
  if (last.LocaleID != localeID || last.Escape != escape || last.UpperValue != upperValue ||
      last.Pattern != pattern)
    last.Analyse(localeID, pattern, escape, upperValue);
  if (!last.Applies) return std::nullopt;
  return last.Matches(value);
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
