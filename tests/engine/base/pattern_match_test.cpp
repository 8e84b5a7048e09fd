/*
 * Tests three matchers: SQL LIKE, a wildcard match with a plain and an SQL mode, and a quick
 * search for patterns of the form "%text%". Tables pin the chosen edge cases, and random short
 * texts are then compared with simple recursive definitions written here, or with LIKE itself for
 * the quick search. Those definitions can take exponential time, so they get very short inputs; a
 * last test makes sure that the real matchers cope with long patterns full of runs.
 */
#include "engine/base/pattern_match.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/code_page.h"

namespace qdb {
namespace {

constexpr int32_t kPortugueseBrazil = 1046;

TEST(StrLike, CasesWithAndWithoutLocale) {
  // An escape of 0 means that the pattern has no escape character.
  struct Case {
    const char* value;
    const char* pattern;
    char escape;
    bool expected;
  } cases[] = {
      {"abc", "a%c", 0, true},      {"abc", "a_", 0, false},
      {"abc", "a__", 0, true},      {"", "%", 0, true},
      {"anything", "%", 0, true},   {"", "", 0, true},
      {"", "_", 0, false},          {"a", "", 0, false},
      {"a%b", "a\\%b", '\\', true}, {"axb", "a\\%b", '\\', false},
      {"a_b", "a\\_b", '\\', true}, {"axb", "a\\_b", '\\', false},
      {"aXbXc", "%X%c", 0, true},  // both need the "%" to give back characters
      {"aXbXc", "%b%c", 0, true},   {"aXbXc", "%X%d", 0, false},
      {"ab", "%b_", 0, false},      {"abcabd", "%abd", 0, true},
      {"abc", "ABC", 0, false},  // case-sensitive
      {"abc", "%%", 0, true},       {"abc", "a%%c", 0, true},
      {"a", "a%%", 0, true},  // a run of "%" takes the empty rest as one "%" does
      {"", "%%", 0, true},          {"a", "a%\\%", '\\', false},
  };
  // The same answers are expected in both modes, as these values and patterns have no accents for
  // collation to ignore.
  for (int32_t locale : {0, kPortugueseBrazil}) {
    for (const Case& c : cases) {
      EXPECT_EQ(StrLike(locale, c.value, c.pattern, c.escape), c.expected)
          << "locale " << locale << ": " << c.value << " LIKE " << c.pattern;
    }
  }
}

TEST(StrLike, LocaleComparesThroughItsCollation) {
  std::string value = Utf8ToAnsi("ação");
  // Under the locale "aca" matches "açã" because marks are ignored, and "_" takes the final "o".
  // Compared as bytes, ç already differs from c.
  EXPECT_TRUE(StrLike(kPortugueseBrazil, value.c_str(), "aca_", 0));
  EXPECT_FALSE(StrLike(0, value.c_str(), "aca_", 0));
  EXPECT_FALSE(StrLike(kPortugueseBrazil, value.c_str(), "ACA%", 0)) << "case still counts";
}

TEST(WildcardMatch, PlainAndSqlModes) {
  // sqlMode selects the special characters: "%" and "_" when set, "*" alone when not. In the other
  // mode they are ordinary text.
  struct Case {
    const char* value;
    const char* pattern;
    bool sqlMode;
    char escape;
    bool caseSensitive;
    bool expected;
  } cases[] = {
      {"", "*", false, 0, false, true},
      {"admin", "*", false, 0, false, true},
      {"", "", false, 0, false, true},
      {"", "a", false, 0, false, false},
      {"a", "", false, 0, false, false},
      {"", "**", false, 0, false, true},  // a run of any-run characters matches nothing too
      {"a", "a%%", true, 0, false, true},
      {"a", "a**", false, '*', false, false},  // an escaped "*" is a character
      {"a", "a", false, '*', false, true},
      {"192.168.0.17", "192.168.*", false, 0, false, true},
      {"192.168.0.17", "192.169.*", false, 0, false, false},
      {"ADMIN", "ad*n", false, 0, false, true},
      {"ADMIN", "ad*n", false, 0, true, false},
      {"table.dat", "*.DAT", false, 0, false, true},
      {"table.dat", "*.*", false, 0, false, true},
      {"abc", "a_c", false, 0, false, false},  // "_" is literal in plain mode
      {"abc", "a_c", true, 0, false, true},
      {"abc", "%", true, 0, false, true},
      {"abc", "a%", true, 0, false, true},
      {"a%c", "a!%c", true, '!', false, true},
      {"abc", "a!%c", true, '!', false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WildcardMatch(c.value, c.pattern, c.sqlMode, c.escape, c.caseSensitive), c.expected)
        << c.value << " ~ " << c.pattern << (c.sqlMode ? " (SQL)" : "");
  }
}

// The plain recursive definitions, exponential on some patterns: the reference the matchers must
// agree with on short texts.
bool ReferenceWildcard(std::string_view value, std::string_view pattern, bool sqlMode, char escape,
                       bool caseSensitive) {
  const char anyRun = sqlMode ? '%' : '*';
  // Tested before the escape, so a pattern that is just the any-run character matches everything
  // even when that character is also the escape.
  if (pattern.size() == 1 && pattern[0] == anyRun) return true;
  // With no value left, the pattern must be used up or consist of any-run characters. If that
  // character is the escape, it no longer stands for a run.
  if (value.empty())
    return pattern.empty() ||
           (anyRun != escape && pattern.find_first_not_of(anyRun) == std::string_view::npos);
  if (pattern.empty()) return false;
  // Characters are compared by the engine's own routine, so this reference checks the handling of
  // runs, escapes and ends, not the comparison of two characters.
  auto same = [&](char a, char b) { return CompareWildcardChars(a, b, caseSensitive) == 0; };
  auto rest = [&](size_t v, size_t p) {
    return ReferenceWildcard(value.substr(v), pattern.substr(p), sqlMode, escape, caseSensitive);
  };
  // An escape needs a character after it. One that ends the pattern falls through and is treated
  // as itself: "a!" with escape "!" matches the value "a!".
  if (escape != '\0' && pattern[0] == escape && pattern.size() >= 2)
    return same(pattern[1], value[0]) && rest(1, 2);
  // A run either ends here, which drops it from the pattern, or takes one character and stays;
  // trying both is what makes this exponential.
  if (pattern[0] == anyRun) return rest(0, 1) || rest(1, 0);
  if (sqlMode && pattern[0] == '_') return rest(1, 1);
  return same(value[0], pattern[0]) && rest(1, 1);
}

// LIKE without a locale: "%" any run, "_" one character, the escape makes the next character
// literal (an escape ending the pattern matches nothing).
bool ReferenceLike(std::string_view value, std::string_view pattern, char escape) {
  if (pattern.empty()) return value.empty();
  // Tested before "%", so with "%" as the escape the pattern "%%" matches a single literal "%".
  // Unlike in the wildcard reference, an escape at the end of the pattern fails.
  if (escape != '\0' && pattern[0] == escape) {
    return pattern.size() >= 2 && !value.empty() && value[0] == pattern[1] &&
           ReferenceLike(value.substr(1), pattern.substr(2), escape);
  }
  if (pattern[0] == '%')
    return ReferenceLike(value, pattern.substr(1), escape) ||
           (!value.empty() && ReferenceLike(value.substr(1), pattern, escape));
  // Must come before value[0] is read below; by now the pattern needs at least one more character.
  if (value.empty()) return false;
  if (pattern[0] != '_' && pattern[0] != value[0]) return false;
  return ReferenceLike(value.substr(1), pattern.substr(1), escape);
}

// The length ranges from 0 to maxLength, both included. The alphabet must not be empty, since its
// size less one would wrap around.
std::string RandomText(std::mt19937& random, std::string_view alphabet, size_t maxLength) {
  std::string text(std::uniform_int_distribution<size_t>(0, maxLength)(random), ' ');
  for (char& c : text)
    c = alphabet[std::uniform_int_distribution<size_t>(0, alphabet.size() - 1)(random)];
  return text;
}

TEST(WildcardMatch, AgreesWithTheRecursiveDefinition) {
  // A fixed seed repeats the same sequence, so a failing round can be reproduced.
  std::mt19937 random(12);
  for (int round = 0; round < 20000; ++round) {
    const bool sqlMode = round % 2 == 0;
    const bool caseSensitive = round % 3 == 0;
    // The literal starts with a zero byte, so index 0 stands for no escape; the other choices
    // include characters that are special in one of the modes.
    const char escape = "\0!*%"[round % 4];
    // The alphabet mixes letters in both cases with special characters, and six characters at most
    // keep the recursive reference quick.
    const std::string value = RandomText(random, "aAb*%_!", 6);
    const std::string pattern = RandomText(random, "aAb*%_!", 6);
    ASSERT_EQ(WildcardMatch(value, pattern, sqlMode, escape, caseSensitive),
              ReferenceWildcard(value, pattern, sqlMode, escape, caseSensitive))
        << "'" << value << "' ~ '" << pattern << "' escape " << escape << (sqlMode ? " (SQL)" : "")
        << (caseSensitive ? " case-sensitive" : "");
  }
}

TEST(StrLike, AgreesWithTheRecursiveDefinition) {
  std::mt19937 random(12);
  for (int round = 0; round < 20000; ++round) {
    // Including "%" covers an escape that would otherwise be an any-run character.
    const char escape = "\0!%"[round % 3];
    const std::string value = RandomText(random, "ab%_!", 6);
    const std::string pattern = RandomText(random, "ab%_!", 6);
    const bool expected = ReferenceLike(value, pattern, escape);
    ASSERT_EQ(StrLike(0, value.c_str(), pattern.c_str(), escape), expected)
        << "'" << value << "' LIKE '" << pattern << "' escape " << escape;
    // These characters collate as themselves, so the locale gives the same answers.
    ASSERT_EQ(StrLike(kPortugueseBrazil, value.c_str(), pattern.c_str(), escape), expected)
        << "'" << value << "' LIKE '" << pattern << "' escape " << escape << " with a locale";
  }
}

// The search for a "%text%" pattern gives StrLike's answers, under the locale's classes of equal
// characters too (accents are ignored, case is not), and stands aside for every other pattern.
TEST(ContainsLike, AnswersAsStrLikeDoes) {
  struct Case {
    std::string value;
    std::string pattern;
    char escape;
    // Whether the quick search handles the pattern at all; a false entry expects no answer, which
    // is different from "does not contain".
    bool applies;
  };
  const std::string accented = Utf8ToAnsi("Ação e REAÇÃO");
  const std::vector<Case> cases = {
      {"the quick fox", "%quick%", 0, true},   {"the quick fox", "%QUICK%", 0, true},
      {"quick", "%quick%", 0, true},           {"quic", "%quick%", 0, true},
      {"ququick", "%quick%", 0, true},         {"", "%a%", 0, true},
      {accented, "%acao%", 0, true},           {accented, "%REACAO%", 0, true},
      {accented, "%reacao%", 0, true},         {accented, Utf8ToAnsi("%ção e%"), 0, true},
      {"a!b", "%!b%", '!', false},             {"a_b", "%_b%", 0, false},
      {"ab", "%a%b%", 0, false},               {"ab", "a%", 0, false},
      {"ab", "%ab", 0, false},                 {"ab", "%%", 0, false},
      {"a%b", "%a%", '%', false},
  };
  for (const int32_t locale : {0, kPortugueseBrazil}) {
    for (const Case& c : cases) {
      SCOPED_TRACE("locale " + std::to_string(locale) + ": '" + c.value + "' LIKE '" +
                   c.pattern + "'");
      const std::optional<bool> found = ContainsLike(locale, c.value, c.pattern, c.escape);
      // ASSERT, because the answer may be read just when there is one.
      ASSERT_EQ(found.has_value(), c.applies);
      if (found) {
        // The expected result is taken from StrLike for the locale of the round: "%acao%" finds
        // "Ação" in neither mode, as its "A" is upper case.
        EXPECT_EQ(*found, StrLike(locale, c.value.c_str(), c.pattern.c_str(), c.escape));
      }
    }
  }
  // A value read from a fixed-size field ends at its first zero.
  EXPECT_FALSE(*ContainsLike(0, std::string_view("ab\0cd", 5), "%cd%", 0));
  // The text's "REAÇÃO" holds "EAÇÃO", which equals "EACAO" once marks are ignored. Without a
  // locale the accented bytes differ, and the search fails.
  EXPECT_TRUE(*ContainsLike(kPortugueseBrazil, accented, "%EACAO%", 0));
  EXPECT_FALSE(*ContainsLike(0, accented, "%EACAO%", 0));
  EXPECT_FALSE(*ContainsLike(kPortugueseBrazil, accented, "%eacao%", 0)) << "case still counts";
}

TEST(ContainsLike, AgreesWithStrLikeOnRandomTexts) {
  std::mt19937 random(54);
  // Converted to one byte per letter first, because RandomText picks single bytes and would cut
  // UTF-8 sequences apart.
  const std::string alphabet = Utf8ToAnsi("aAbáÁç c");
  for (int round = 0; round < 20000; ++round) {
    const int32_t locale = round % 2 == 0 ? 0 : kPortugueseBrazil;
    const std::string value = RandomText(random, alphabet, 8);
    std::string text = RandomText(random, alphabet, 3);
    // An empty middle would give "%%", a pattern the quick search declines, and the check for an
    // answer below would fail.
    if (text.empty()) text = "a";
    const std::string pattern = "%" + text + "%";
    const std::optional<bool> found = ContainsLike(locale, value, pattern, 0);
    ASSERT_TRUE(found.has_value()) << pattern;
    ASSERT_EQ(*found, StrLike(locale, value.c_str(), pattern.c_str(), 0))
        << "locale " << locale << ": '" << value << "' LIKE '" << pattern << "'";
  }
}

// Patterns that make a backtracking matcher try every way of sharing the value among the runs:
// twenty runs over sixty characters are beyond any waiting, yet the answer is plain.
TEST(PatternMatch, ManyAnyRunsStayPolynomial) {
  std::string plain, sql;
  // The comma joins both appends into the loop body, so the two patterns grow together to twenty
  // runs each.
  for (int i = 0; i < 20; ++i) plain += "*a", sql += "%a";
  plain += "*b";
  sql += "%b";
  // Sixty letters "a" satisfy the twenty "a" parts in a vast number of ways, but there is no "b"
  // for the end. A matcher that backtracks would try them all before giving up.
  const std::string value(60, 'a');
  EXPECT_FALSE(WildcardMatch(value, plain, false, 0, true));
  EXPECT_FALSE(WildcardMatch(value, sql, true, 0, false));
  EXPECT_TRUE(WildcardMatch(value + "b", plain, false, 0, true));
  // A pattern longer than the matcher keeps its answers for in place.
  std::string longSql;
  // Two hundred pairs and the final "%b" make a pattern of 402 characters.
  for (int i = 0; i < 200; ++i) longSql += "%a";
  longSql += "%b";
  const std::string longValue(400, 'a');
  for (int32_t locale : {0, kPortugueseBrazil}) {
    EXPECT_FALSE(StrLike(locale, value.c_str(), sql.c_str(), 0));
    EXPECT_TRUE(StrLike(locale, (value + "b").c_str(), sql.c_str(), 0));
    EXPECT_FALSE(StrLike(locale, longValue.c_str(), longSql.c_str(), 0));
    EXPECT_TRUE(StrLike(locale, (longValue + "b").c_str(), longSql.c_str(), 0));
    // The "b" uses up the value, so the two added runs have to match an empty rest.
    EXPECT_TRUE(StrLike(locale, (longValue + "b").c_str(), (longSql + "%%").c_str(), 0));
  }
}

}  // namespace
}  // namespace qdb
