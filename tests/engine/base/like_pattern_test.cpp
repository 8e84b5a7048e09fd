// A pattern read once must answer every text as the general matcher does, in each of its forms,
// under the locale's classes of equal characters, and through UPPER without the copy.
#include "engine/base/like_pattern.h"

#include <gtest/gtest.h>

#include <cstring>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/code_page.h"
#include "engine/base/locale_compare.h"
#include "engine/base/pattern_match.h"

namespace qdb {
namespace {

constexpr int32_t kPortugueseBrazil = 1046;

// What the evaluator answers for UPPER(value) LIKE pattern, value not NULL: UPPER makes an empty
// text NULL.
bool UpperReference(int32_t locale, const std::string& value, const std::string& pattern,
                    char escape) {
  std::string upper = value;
  TextStrUpper(locale, upper.data());  // as UPPER of the text gives it
  upper.resize(std::strlen(upper.c_str()));
  if (!pattern.empty() && escape != '%' && pattern.find_first_not_of('%') == std::string::npos)
    return true;
  return !upper.empty() && StrLike(locale, upper.c_str(), pattern.c_str(), escape);
}

std::string RandomText(std::mt19937& random, const std::string& alphabet, size_t maxLength) {
  std::string text(random() % (maxLength + 1), ' ');
  for (char& c : text) c = alphabet[random() % alphabet.size()];
  return text;
}

TEST(LikePattern, AnswersAsStrLikeInEveryForm) {
  const std::vector<std::string> values = {Utf8ToAnsi("Ação e REAÇÃO"),
                                           Utf8ToAnsi("a floresta é verde"),
                                           "FLORESTA",
                                           "floresta",
                                           "flor",
                                           "florestas",
                                           "a_b",
                                           "a%b",
                                           "a!b",
                                           "",
                                           "x",
                                           "aaab",
                                           "abab",
                                           Utf8ToAnsi("ÁGUA"),
                                           Utf8ToAnsi("água"),
                                           "  padded  "};
  struct TPattern {
    std::string Text;
    char Escape;
  };
  const std::vector<TPattern> patterns = {
      // "%text%", "text%" and "text", the forms read without the general matcher.
      {"%floresta%", 0},
      {"%FLORESTA%", 0},
      {"%acao%", 0},
      {Utf8ToAnsi("%AÇÃO%"), 0},
      {"%ab%", 0},
      {"%b%", 0},
      {"%aab%", 0},
      {"flor%", 0},
      {"FLOR%", 0},
      {"agua%", 0},
      {"floresta", 0},
      {"FLORESTA", 0},
      {"agua", 0},
      {"x", 0},
      {"", 0},
      {"  padded", 0},
      {"  padded  ", 0},
      // Every other form goes to the general matcher.
      {"%", 0},
      {"%%", 0},
      {"%%%", '%'},
      {"%a_b%", 0},
      {"a_b", 0},
      {"%!_%", '!'},
      {"a!%b", '!'},
      {"a!_b", '!'},
      {"%a!%", '!'},
      {"%fl%ta%", 0},
      {"%sta", 0},
      {"_lor%", 0},
      {"fl%", 'f'},
      {"%floresta%", 'l'},
      {"a%%", 0},
      {"%%b%", 0},
      {"%a%", '%'},
      // A control character weighs nothing under the locale: the rest "\x01%" equals "%", where
      // the general matcher ends with a match.
      {"%ab\x01%", 0},
      {"aa\x01%", 0},
      {"flor\x01%", 0},
      {"x\x01", 0},
      {"%\x01", 0},
  };
  for (const int32_t locale : {0, kPortugueseBrazil}) {
    for (const TPattern& p : patterns) {
      const TLikePattern like(locale, p.Text, p.Escape);
      for (const std::string& value : values) {
        SCOPED_TRACE("locale " + std::to_string(locale) + ": '" + value + "' LIKE '" + p.Text +
                     "' escape " + std::string(1, p.Escape));
        EXPECT_EQ(like.Matches(value), StrLike(locale, value.c_str(), p.Text.c_str(), p.Escape));
        EXPECT_EQ(like.MatchesUpper(value), UpperReference(locale, value, p.Text, p.Escape));
      }
    }
  }
}

// A value read from a fixed-size field ends at its first zero, or fills the field: the match
// never reads past either.
TEST(LikePattern, ReadsTheValueUpToItsZeroOrItsEnd) {
  const std::string_view cut("ab\0cd", 5);
  for (const char* pattern : {"%cd%", "ab", "ab%", "%b", "a_"})
    EXPECT_EQ(TLikePattern(0, pattern, 0).Matches(cut), StrLike(0, "ab", pattern, 0)) << pattern;
  const std::string field = "abcdef!";
  const std::string_view filled(field.data(), 6);
  EXPECT_FALSE(TLikePattern(0, "%f!%", 0).Matches(filled));
  EXPECT_FALSE(TLikePattern(0, "abcdef!", 0).Matches(filled));
  EXPECT_TRUE(TLikePattern(0, "abcdef", 0).Matches(filled));
  EXPECT_TRUE(TLikePattern(0, "%DEF%", 0).MatchesUpper(filled));
  EXPECT_FALSE(TLikePattern(0, "%f!%", 0).MatchesUpper(filled));
}

TEST(LikePattern, AgreesWithStrLikeOnRandomTexts) {
  std::mt19937 random(1054);
  const std::string alphabet = Utf8ToAnsi("aAbáÁç c");
  const std::string patternAlphabet = Utf8ToAnsi("aAbáÁç c%_!");
  for (int round = 0; round < 30000; ++round) {
    const int32_t locale = round % 2 == 0 ? 0 : kPortugueseBrazil;
    const char escape = round % 3 == 0 ? '!' : 0;
    const std::string value = RandomText(random, alphabet, 10);
    std::string pattern = RandomText(random, alphabet, 4);
    // The forms read without the general matcher, and random mixes.
    switch (round % 4) {
      case 0:
        pattern = "%" + pattern + "%";
        break;
      case 1:
        pattern += "%";
        break;
      case 2:
        break;
      default:
        pattern = RandomText(random, patternAlphabet, 6);
        break;
    }
    const TLikePattern like(locale, pattern, escape);
    ASSERT_EQ(like.Matches(value), StrLike(locale, value.c_str(), pattern.c_str(), escape))
        << "locale " << locale << ": '" << value << "' LIKE '" << pattern << "'";
    ASSERT_EQ(like.MatchesUpper(value), UpperReference(locale, value, pattern, escape))
        << "locale " << locale << ": UPPER('" << value << "') LIKE '" << pattern << "'";
  }
}

// Each thread keeps the patterns it was last asked; patterns asked in turn keep their answers.
TEST(LikePattern, CachedPatternsKeepTheirOwnAnswers) {
  const std::vector<std::string> patterns = {"%a%", "b%", "c", "%d_%", "%e%", "a"};
  for (int round = 0; round < 3; ++round) {
    for (const std::string& pattern : patterns) {
      const TLikePattern& like = CachedLikePattern(0, pattern, 0);
      for (const char* value : {"a", "b", "c", "xdy", "e", "ab"})
        EXPECT_EQ(like.Matches(value), StrLike(0, value, pattern.c_str(), 0))
            << value << " LIKE " << pattern;
    }
  }
  EXPECT_TRUE(CachedLikePattern(kPortugueseBrazil, "%acao%", 0).Matches(Utf8ToAnsi("ação")));
  EXPECT_FALSE(CachedLikePattern(0, "%acao%", 0).Matches(Utf8ToAnsi("ação")));
}

}  // namespace
}  // namespace qdb
