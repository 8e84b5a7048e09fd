/*
 * Checks how engine text in Windows-1252 is ordered, matched and case-mapped, by raw bytes when
 * the locale is 0 and by collation when a locale is given. Literals with accents pass through a
 * UTF-8 to Windows-1252 helper first, because the compared functions work on single bytes. Several
 * expectations come in pairs, one per mode, so that a change which mixes up the two rules shows.
 * The largest test holds a fast equality check against the collator over all pairs of byte values.
 */
#include "engine/base/locale_compare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/base/code_page.h"

namespace qdb {
namespace {

// Windows locale identifiers: 1046 is 0x0416. A locale of 0, used throughout these tests, selects
// comparison without collation.
constexpr int32_t kPortugueseBrazil = 1046;
constexpr int32_t kEnglishUS = 0x0409;

// Engine text (Windows-1252) of a UTF-8 literal.
std::string A(const char* utf8) {
  return Utf8ToAnsi(utf8);
}

// Taking strings by reference keeps the temporaries made by A() alive until the call returns;
// their c_str() pointers would dangle if stored.
int Compare(int32_t locale, const std::string& s1, const std::string& s2, uint16_t partial,
            bool caseInsensitive) {
  return CompareLocaleStrings(locale, s1.c_str(), s2.c_str(), partial, caseInsensitive);
}

TEST(CompareBytes, SignOfTheFirstDifferenceInvertedWhenDescending) {
  EXPECT_EQ(CompareBytes("b", "a", 1), 1);
  EXPECT_EQ(CompareBytes("b", "a", 1, true), -1);
  EXPECT_EQ(CompareBytes("ab", "ab", 2), 0);
  // 0x80 is 128 and "a" is 97, so the result is 1; read as signed char, 0x80 would be -128 and the
  // sign would flip.
  EXPECT_EQ(CompareBytes("\x80", "a", 1), 1) << "bytes compare unsigned";
  EXPECT_EQ(CompareBytes("ax", "ay", 1), 0) << "only Count bytes";
  // A null first text gives 1, not the -1 that an empty text sorting first would give.
  EXPECT_EQ(CompareBytes(nullptr, "a", 1), 1);
}

TEST(CompareLocaleStrings, WithoutLocale) {
  struct Case {
    const char* s1;
    const char* s2;
    // Number of leading characters to compare; 0 means the whole text. With 2, "abc" and "ABD" are
    // equal because the difference lies in the third character.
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
  // Only inequality is asked for here; the sign for a pure case difference is fixed by the "a" and
  // "A" case below.
  EXPECT_NE(Compare(kPortugueseBrazil, A("ação"), A("AÇÃO"), 0, false), 0);
  EXPECT_EQ(Compare(kPortugueseBrazil, A("ação"), A("acao"), 0, false), 0)
      << "non-spacing marks are ignored";
  EXPECT_EQ(Compare(kPortugueseBrazil, "a", "A", 0, false), -1) << "lower case first";
  // Letters are weighed before case: "b" after "a" in second place gives 1, although "a" before
  // "A" in first place would give -1 on its own.
  EXPECT_EQ(Compare(kPortugueseBrazil, "ab", "Aa", 0, false), 1) << "case only breaks ties";
  EXPECT_EQ(Compare(kPortugueseBrazil, "abcx", "ABCY", 3, true), 0);
  EXPECT_EQ(Compare(kPortugueseBrazil, "abcx", "ABCY", 4, true), -1);
  // In byte order É (0xC9, 201) would follow "Z" (90); collation places it with "E".
  EXPECT_EQ(Compare(kPortugueseBrazil, A("Élan"), "Zebra", 0, false), -1);
}

TEST(CompareLocaleStrings, PortugueseSortsAccentedLettersBesideTheirBase) {
  std::vector<std::string> words = {"Zebra", A("Évora"), "Ema", "Fada", "Dado", A("Ébano")};
  // The result is turned into a strict "less than", as the sort requires; testing <= 0 would break
  // its ordering rules for equal words.
  std::stable_sort(words.begin(), words.end(), [](const std::string& a, const std::string& b) {
    return CompareLocaleStrings(kPortugueseBrazil, a.c_str(), b.c_str(), 0, true) < 0;
  });
  // With marks ignored the E words are ordered by their second letter, b, m, v, so the accented
  // ones end up on both sides of "Ema".
  std::vector<std::string> expected = {"Dado", A("Ébano"), "Ema", A("Évora"), "Fada", "Zebra"};
  EXPECT_EQ(words, expected);
}

TEST(CompareLocaleChars, ByteOrderWithoutLocaleCollationWithOne) {
  EXPECT_EQ(CompareLocaleChars(0, 'b', 'a'), 1);
  EXPECT_EQ(CompareLocaleChars(0, 0xC9, 'Z'), 1);
  EXPECT_EQ(CompareLocaleChars(kPortugueseBrazil, 0xC9 /* É */, 'Z'), -1);
  // A single character follows the same rule as whole texts: the mark is ignored, while the case
  // difference on the next line still counts.
  EXPECT_EQ(CompareLocaleChars(kPortugueseBrazil, 0xC9, 'E'), 0);
  EXPECT_EQ(CompareLocaleChars(kPortugueseBrazil, 'e', 'E'), -1);
  // Letter order wins over byte order, where "a" (97) would come after "B" (66).
  EXPECT_EQ(CompareCharsByLocale(kEnglishUS, 'a', 'B'), -1);
}

TEST(LocaleCase, MapsInPlaceUnderTheLocale) {
  std::string text = A("ação ÿ ß straße");
  // The mapping writes into the string's own buffer, so the length cannot change. That is why ß
  // stays as it is: its upper case "SS" needs two characters.
  LocaleStrUpper(kPortugueseBrazil, text.data());
  EXPECT_EQ(text, A("AÇÃO Ÿ ß STRAßE")) << "a mapping longer than one character is not made";
  LocaleStrLower(kPortugueseBrazil, text.data());
  EXPECT_EQ(text, A("ação ÿ ß straße"));
  // Without a locale just a..z are mapped, so ç and ã keep their lower-case bytes between the
  // changed letters.
  EXPECT_EQ(LocaleUpperCase(0, A("ação")), A("AçãO"));
  EXPECT_EQ(LocaleLowerCase(0, "ABC"), "abc");
}

TEST(CompareAnsiText, CaseInsensitiveButMarkSensitive) {
  EXPECT_EQ(CompareAnsiText("t09_acer", "T09_ACER"), 0);
  EXPECT_EQ(CompareAnsiText("a", "B"), -1);
  // Unlike the Portuguese comparison above, this one tells é from e.
  EXPECT_NE(CompareAnsiText(A("é"), "e"), 0);
  EXPECT_EQ(CompareAnsiStr("a", "A"), -1);
  EXPECT_TRUE(SameAnsiText("Memory", "MEMORY"));
}

// SameAnsiText answers printable ASCII names without the collator; every answer must still be
// the collator's (CompareAnsiText). The table holds the names statements and tables use and the
// texts where bytes and collation part: marks, ignored control characters, expansions and
// compatibility forms of Windows-1252, each of which the quick path must leave to the collator.
TEST(SameAnsiText, AnswersAsTheCollatorDoes) {
  const struct {
    std::string A;
    std::string B;
    bool Same;
  } cases[] = {
      {"T11_Devolucao", "t11_DEVOLUCAO", true},
      {"T11_Devolucao", "T11_Devoluca", false},
      {"T11_Devolucao", A("T11_Devolução"), false},
      {A("Devolução"), A("DEVOLUÇÃO"), true},
      {A("Título"), "TITULO", false},
      {A("Título"), A("TÍTULO"), true},
      {"RecordID", "RECORDID", true},
      {"[Nome do Leitor]", "[nome do leitor]", true},
      {"a-b", "a_b", false},
      {"a b", "a_b", false},
      {"Leitores ", "LEITORES ", true},
      {"Leitores", "Leitores ", false},
      {"", "", true},
      {"", " ", false},
      {"a\x01" "b", "ab", true},
      {"ab\x7F", "AB", true},
      {std::string("a\0b", 3), "ab", true},
      {"a\tb", "a b", false},
      {A("Straße"), "STRASSE", false},
      {"a\xA0" "b", "a b", true},
      {A("T¹"), "t1", true},
      {A("Ænima"), "AEnima", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.A + " / " + c.B);
    // The table is first checked against the collator, then the quick path against the table in
    // both argument orders, so a failure shows which of the two is off.
    EXPECT_EQ(CompareAnsiText(c.A, c.B) == 0, c.Same) << "the table itself is wrong";
    EXPECT_EQ(SameAnsiText(c.A, c.B), c.Same);
    EXPECT_EQ(SameAnsiText(c.B, c.A), c.Same);
  }
  // Every byte against every other: alone, between letters, and before what may join it or be
  // ignored after a first difference; every byte after a text that otherwise matches.
  for (int c1 = 0; c1 < 256; ++c1) {
    // Built from a count and a character so that byte 0 gives a text of length one; a C string
    // would come out empty.
    const std::string one1(1, static_cast<char>(c1));
    for (int c2 = 0; c2 < 256; ++c2) {
      const std::string one2(1, static_cast<char>(c2));
      // The suffixes bring in an ignored control character, ß against "ss", and texts of unequal
      // length, where a decision taken at the first differing byte could disagree with the
      // collator.
      const std::string pairs[][2] = {{one1, one2},
                                      {"T" + one1 + "x", "t" + one2 + "X"},
                                      {one1 + "\x01" "b", one2 + "B"},
                                      {one1 + "\xDF", one2 + "ss"},
                                      {"a" + one1, "A" + one2 + one2}};
      for (const auto& [a, b] : pairs)
        ASSERT_EQ(SameAnsiText(a, b), CompareAnsiText(a, b) == 0) << c1 << " / " << c2;
    }
    // One extra byte need not make the texts differ: the table above has "ab\x7F" equal to "AB",
    // so a length check alone cannot answer.
    const std::string tail1 = "Nome" + one1;
    ASSERT_EQ(SameAnsiText(tail1, "NOME"), CompareAnsiText(tail1, "NOME") == 0) << c1;
    ASSERT_EQ(SameAnsiText("NOME", tail1), CompareAnsiText("NOME", tail1) == 0) << c1;
  }
}

TEST(LikeChars, SingleByteStepping) {
  const char* text = "ab";
  const char* p = text;
  // The pointer is passed by reference and moved by the call.
  NextLikeChar(true, p);
  EXPECT_EQ(p, text + 1);
  NextLikeChar(true, p);
  NextLikeChar(true, p);
  EXPECT_EQ(p, text + 2) << "never past the terminating zero";
  // The same pair in both modes: collation ignores the mark on 0xC9, bytes compare 69 with 201.
  EXPECT_EQ(CompareLikeChars(kPortugueseBrazil, "E", "\xC9"), 0);
  EXPECT_EQ(CompareLikeChars(0, "E", "\xC9"), -1);
}

TEST(KeyBytes, CountTrailingNullsStopsAt254) {
  std::vector<unsigned char> zeros(300, 0);
  // The pointer names the last byte of the key and the count runs backwards from there, so the
  // length must not reach before the start of the buffer.
  EXPECT_EQ(CountTrailingNulls(&zeros.back(), 300), 254);
  unsigned char key[] = {'a', 0, 0};
  EXPECT_EQ(CountTrailingNulls(&key[2], 3), 2);
  // The length also limits the count: two zeros end the key, but one byte may be looked at.
  EXPECT_EQ(CountTrailingNulls(&key[2], 1), 1);
  // Clearing the leading "a" makes all three bytes zero, which raises the count from 2 to 3.
  ZeroFill(key, 1);
  EXPECT_EQ(CountTrailingNulls(&key[2], 3), 3);
}

}  // namespace
}  // namespace qdb
