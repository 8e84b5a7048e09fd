/*
 * Checks number formatting under changed separators, picture formats, exact currency text, and
 * case handling of UTF-8 strings. The number tests pass a local TFormatSettings with a comma for
 * decimals and a point for thousands, so nothing shared is altered. The comparison test runs each
 * pair from a list of awkward strings against a plain comparison of their lower-case forms, which
 * serves as the reference result.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/number_text.h"
#include "platform/rtl/string_utils.h"

namespace {

TEST(NumberText, FloatTextIsLocaleIndependentExceptForTheSeparator) {
  EXPECT_EQ(FloatToStr(0.1), "0.1");
  EXPECT_EQ(FloatToStr(1.0 / 3), "0.333333333333333");
  EXPECT_EQ(FloatToStr(1e20), "1E20");
  EXPECT_EQ(FloatToStr(-2.5e-5), "-2.5E-5");
  TFormatSettings br;
  br.DecimalSeparator = ',';
  br.ThousandSeparator = '.';
  EXPECT_EQ(FloatToStr(1234.5, br), "1234,5");
  EXPECT_EQ(StrToFloat("1234,5", br), 1234.5);
  double value;
  EXPECT_FALSE(TryStrToFloat("1.234,5", value, br)) << "thousand separators are not numbers";
  EXPECT_FALSE(TryStrToFloat("", value));
  EXPECT_THROW(StrToInt("12a"), EConvertError);
  EXPECT_EQ(StrToInt(" -7 "), -7);
}

TEST(NumberText, GeneralFloatFormat) {
  // 0.1 + 0.2 is slightly more than 0.3 in binary; rounding to fifteen digits removes the excess.
  // Negative zero is written without its sign.
  struct Case {
    double value;
    const char* expected;
  } cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {1.5, "1.5"},
      {-2, "-2"},
      {100, "100"},
      {1e14, "100000000000000"},
      {1e15, "1E15"},
      {1.5e20, "1.5E20"},
      {0.0001, "0.0001"},
      {0.00001, "1E-5"},
      {0.1 + 0.2, "0.3"},
      {123456.789, "123456.789"},
      {-1.25e-10, "-1.25E-10"},
  };
  for (const Case& c : cases) EXPECT_EQ(FloatToStr(c.value), c.expected) << c.expected;
}

TEST(NumberText, PictureFormats) {
  TFormatSettings br;
  br.DecimalSeparator = ',';
  br.ThousandSeparator = '.';
  struct Case {
    const char* format;
    double value;
    const char* text;
  };
  // Pictures are written with a point and comma whatever the settings say; the output uses the
  // separators in br. Sections stand for positive, negative and zero, and the value is rounded
  // before one is chosen: 0.001 becomes 0.00 and takes "zero", and -0.004 loses its sign. The
  // negative section gets no added minus, so -3 gives (3,00). An empty picture falls back to the
  // general format.
  const Case cases[] = {
      {"###,##0.00", 1234.5, "1.234,50"},
      {"###,##0.00", -0.004, "0,00"},
      {"###,##0.00", -1234567.891, "-1.234.567,89"},
      {",0", 999999, "999.999"},
      {"0.##", 2.5, "2,5"},
      {"#.##", 0.25, ",25"},
      {"000", 7, "007"},
      {"0.00;(0.00);zero", -3, "(3,00)"},
      {"0.00;(0.00);zero", 0.001, "zero"},
      {"'R$ '0.00", 2.345, "R$ 2,35"},
      {"", 2.5, "2,5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(FormatFloat(c.format, c.value, br), c.text);
  }
}

TEST(NumberText, CurrencyTextIsExact) {
  EXPECT_EQ(CurrToStr(Currency::FromImage(-1)), "-0.0001");
  EXPECT_EQ(CurrToStr(Currency::FromImage(120000)), "12");
  EXPECT_EQ(StrToCurr("922337203685477.5807"), Currency::FromImage(INT64_MAX));
  Currency c;
  // Scaled by 10000 this is 9223372036854780000, above the 64-bit maximum of 9223372036854775807.
  EXPECT_FALSE(TryStrToCurr("922337203685478", c));
  EXPECT_EQ(StrToCurr("1.23456"), Currency::FromImage(12346));
}

// CompareText answers ASCII beginnings without the lower-case images; its sign must stay that of
// the images' comparison, with multi-byte characters before, at and after the first difference.
TEST(StringUtils, CompareTextAsTheLowerCaseImagesCompare) {
  // The characters _, [ and ` lie between Z and a in ASCII, so folding to upper case instead of
  // lower would reverse their order against letters. The entries ending in a lone \xFF or \xC3 are
  // not valid UTF-8 and must still compare consistently.
  const std::vector<std::string> texts = {
      "", "a", "A", "b", "B", "_", "[", "`", "{", "ab", "AB", "aB", "abc", "Abd", "T09_Acer",
      "t09_ACER", "T09_ACE", "T09-ACER", "ação", "AÇÃO", "Ação", "açaí", "Açb", "aç", "aÇ", "é",
      "É", "ê", "ab\x7F", "a\x01", "élida", "ÉLIDA", "Élida2", "x\xFF", "x\xC3", "x\xC3\x89",
  };
  // Only the sign of a comparison is meaningful; the sizes returned by the two sides may differ.
  const auto sign = [](int value) { return (value > 0) - (value < 0); };
  for (const std::string& a : texts) {
    for (const std::string& b : texts) {
      EXPECT_EQ(sign(CompareText(a, b)), sign(LowerCase(a).compare(LowerCase(b))))
          << a << " / " << b;
      EXPECT_EQ(SameText(a, b), LowerCase(a) == LowerCase(b)) << a << " / " << b;
    }
  }
}

TEST(StringUtils, CaseAndCharacters) {
  EXPECT_TRUE(SameText("Ação", "AÇÃO"));
  EXPECT_EQ(UpperCase("élida"), "ÉLIDA");
  EXPECT_EQ(Utf8Length("Élida"), 5u);
  // The second argument limits characters and the third bytes. É takes two bytes, so two
  // characters fit in three bytes here, while the two-byte limit below leaves room for É alone.
  EXPECT_EQ(Utf8Truncate("Élida", 2, 100), "Él");
  EXPECT_EQ(Utf8Truncate("Élida", 5, 2), "É") << "never half a character";
  EXPECT_EQ(Trim(" \t x \r\n"), "x");
}

}  // namespace
