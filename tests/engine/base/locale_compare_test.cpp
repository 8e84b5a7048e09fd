#include "engine/base/locale_compare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/base/code_page.h"

namespace qdb {
namespace {

constexpr int32_t kPortugueseBrazil = 1046;
constexpr int32_t kEnglishUS = 0x0409;

// Engine text (Windows-1252) of a UTF-8 literal.
std::string A(const char* utf8) {
  return Utf8ToAnsi(utf8);
}

int Compare(int32_t locale, const std::string& s1, const std::string& s2, uint16_t partial,
            bool caseInsensitive) {
  return CompareLocaleStrings(locale, s1.c_str(), s2.c_str(), partial, caseInsensitive);
}

TEST(CompareBytes, SignOfTheFirstDifferenceInvertedWhenDescending) {
  EXPECT_EQ(CompareBytes("b", "a", 1), 1);
  EXPECT_EQ(CompareBytes("b", "a", 1, true), -1);
  EXPECT_EQ(CompareBytes("ab", "ab", 2), 0);
  EXPECT_EQ(CompareBytes("\x80", "a", 1), 1) << "bytes compare unsigned";
  EXPECT_EQ(CompareBytes("ax", "ay", 1), 0) << "only Count bytes";
  EXPECT_EQ(CompareBytes(nullptr, "a", 1), 1);
}

TEST(CompareLocaleStrings, WithoutLocale) {
  struct Case {
    const char* s1;
    const char* s2;
    uint16_t partial;
    bool caseInsensitive;
    int expected;
  } cases[] = {
      {"abc", "ABD", 0, true, -1},
      {"abc", "ABD", 2, true, 0},
      {"abc", "ABD", 0, false, 1},  // "a" (97) after "A" (65)
      {"abc", "abc", 0, false, 0},
      {"ab", "abc", 0, false, -1},  // the terminating zero of the first text decides
      {"abc", "ab", 0, false, 1},
      {"ab", "abc", 2, false, 0},
      {"ab", "abc", 5, false, -1},      // a partial count longer than both texts stops at the zero
      {"ab\0X", "ab\0Y", 4, false, 0},  // and never reads what lies after it
      {"\xE7", "\xC7", 0, true, 1},     // only a..z change case without a locale
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareLocaleStrings(0, c.s1, c.s2, c.partial, c.caseInsensitive), c.expected)
        << c.s1 << " / " << c.s2 << " partial " << c.partial;
  }
}

TEST(CompareLocaleStrings, PortugueseIgnoresCaseAndMarksWhenAsked) {
  EXPECT_EQ(Compare(kPortugueseBrazil, A("ação"), A("AÇÃO"), 0, true), 0);
  EXPECT_NE(Compare(kPortugueseBrazil, A("ação"), A("AÇÃO"), 0, false), 0);
  EXPECT_EQ(Compare(kPortugueseBrazil, A("ação"), A("acao"), 0, false), 0)
      << "non-spacing marks are ignored";
  EXPECT_EQ(Compare(kPortugueseBrazil, "a", "A", 0, false), -1) << "lower case first";
  EXPECT_EQ(Compare(kPortugueseBrazil, "ab", "Aa", 0, false), 1) << "case only breaks ties";
  EXPECT_EQ(Compare(kPortugueseBrazil, "abcx", "ABCY", 3, true), 0);
  EXPECT_EQ(Compare(kPortugueseBrazil, "abcx", "ABCY", 4, true), -1);
  EXPECT_EQ(Compare(kPortugueseBrazil, A("Élan"), "Zebra", 0, false), -1);
}

TEST(CompareLocaleStrings, PortugueseSortsAccentedLettersBesideTheirBase) {
  std::vector<std::string> words = {"Zebra", A("Évora"), "Ema", "Fada", "Dado", A("Ébano")};
  std::stable_sort(words.begin(), words.end(), [](const std::string& a, const std::string& b) {
    return CompareLocaleStrings(kPortugueseBrazil, a.c_str(), b.c_str(), 0, true) < 0;
  });
  std::vector<std::string> expected = {"Dado", A("Ébano"), "Ema", A("Évora"), "Fada", "Zebra"};
  EXPECT_EQ(words, expected);
}

TEST(CompareLocaleChars, ByteOrderWithoutLocaleCollationWithOne) {
  EXPECT_EQ(CompareLocaleChars(0, 'b', 'a'), 1);
  EXPECT_EQ(CompareLocaleChars(0, 0xC9, 'Z'), 1);
  EXPECT_EQ(CompareLocaleChars(kPortugueseBrazil, 0xC9 /* É */, 'Z'), -1);
  EXPECT_EQ(CompareLocaleChars(kPortugueseBrazil, 0xC9, 'E'), 0);
  EXPECT_EQ(CompareLocaleChars(kPortugueseBrazil, 'e', 'E'), -1);
  EXPECT_EQ(CompareCharsByLocale(kEnglishUS, 'a', 'B'), -1);
}

TEST(LocaleCase, MapsInPlaceUnderTheLocale) {
  std::string text = A("ação ÿ ß straße");
  LocaleStrUpper(kPortugueseBrazil, text.data());
  EXPECT_EQ(text, A("AÇÃO Ÿ ß STRAßE")) << "a mapping longer than one character is not made";
  LocaleStrLower(kPortugueseBrazil, text.data());
  EXPECT_EQ(text, A("ação ÿ ß straße"));
  EXPECT_EQ(LocaleUpperCase(0, A("ação")), A("AçãO"));
  EXPECT_EQ(LocaleLowerCase(0, "ABC"), "abc");
}

TEST(CompareAnsiText, CaseInsensitiveButMarkSensitive) {
  EXPECT_EQ(CompareAnsiText("t09_acer", "T09_ACER"), 0);
  EXPECT_EQ(CompareAnsiText("a", "B"), -1);
  EXPECT_NE(CompareAnsiText(A("é"), "e"), 0);
  EXPECT_EQ(CompareAnsiStr("a", "A"), -1);
  EXPECT_TRUE(SameAnsiText("Memory", "MEMORY"));
}

TEST(LikeChars, SingleByteStepping) {
  const char* text = "ab";
  const char* p = text;
  NextLikeChar(true, p);
  EXPECT_EQ(p, text + 1);
  NextLikeChar(true, p);
  NextLikeChar(true, p);
  EXPECT_EQ(p, text + 2) << "never past the terminating zero";
  EXPECT_EQ(CompareLikeChars(kPortugueseBrazil, "E", "\xC9"), 0);
  EXPECT_EQ(CompareLikeChars(0, "E", "\xC9"), -1);
}

TEST(KeyBytes, CountTrailingNullsStopsAt254) {
  std::vector<unsigned char> zeros(300, 0);
  EXPECT_EQ(CountTrailingNulls(&zeros.back(), 300), 254);
  unsigned char key[] = {'a', 0, 0};
  EXPECT_EQ(CountTrailingNulls(&key[2], 3), 2);
  EXPECT_EQ(CountTrailingNulls(&key[2], 1), 1);
  ZeroFill(key, 1);
  EXPECT_EQ(CountTrailingNulls(&key[2], 3), 3);
}

}  // namespace
}  // namespace qdb
