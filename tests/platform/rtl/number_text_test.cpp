/*
 * Checks how integers, floating-point numbers and money are read from text, and how the last two
 * are written. Each table pairs a text with its value; the float and money tables are run both
 * ways, so writer and reader must agree on one form. Readers come in two styles: the Try functions
 * report failure by their result, the others raise EConvertError. Decimal separators are passed
 * per call, with a point when none is given.
 */
#include "platform/rtl/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/rtl/exceptions.h"

namespace {

TEST(NumberText, ReadsIntegersWithinTheirRange) {
  struct Case {
    const char* text;
    bool ok32, ok64;
    int64_t value;
  };
  const Case cases[] = {
      {"42", true, true, 42},
      {"  -7 ", true, true, -7},
      {"+15", true, true, 15},
      {"2147483647", true, true, 2147483647},
      {"-2147483648", true, true, -2147483648LL},
      {"2147483648", false, true, 2147483648LL},
      {"-9223372036854775808", false, true, std::numeric_limits<int64_t>::min()},
      {"9223372036854775808", false, false, 0},
      {"", false, false, 0},
      {"-", false, false, 0},
      {"1.0", false, false, 0},
      {"12a", false, false, 0},
      {"1 2", false, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    int32_t v32 = 0;
    int64_t v64 = 0;
    EXPECT_EQ(TryStrToInt(c.text, v32), c.ok32);
    EXPECT_EQ(TryStrToInt64(c.text, v64), c.ok64);
    if (c.ok64) {
      EXPECT_EQ(v64, c.value);
    }
    if (c.ok32) {
      EXPECT_EQ(v32, c.value);
    }
  }
  try {
    StrToInt("x1");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'x1' is not a valid integer value");
  }
}

TEST(NumberText, FloatGeneralFormatSwitchesToScientificAtItsLimits) {
  struct Case {
    double value;
    const char* text;
  };
  // Fifteen significant digits are written: 123456789012345 has exactly fifteen and stays plain,
  // while 1e15 would need sixteen and becomes 1E15. Trailing zeros are dropped, so 100 has no
  // fraction.
  const Case cases[] = {
      {0, "0"},
      {1.5, "1.5"},
      {-2.25, "-2.25"},
      {100, "100"},
      {0.1, "0.1"},
      {1.0 / 3, "0.333333333333333"},
      {0.00001, "0.00001"},
      {0.000001, "1E-6"},
      {1.5e-7, "1.5E-7"},
      {123456789012345.0, "123456789012345"},
      {1e15, "1E15"},
      {-1.25e20, "-1.25E20"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FloatToStr(c.value), c.text);
    // Fifteen digits read back to within the last of them.
    EXPECT_NEAR(StrToFloat(c.text), c.value, std::abs(c.value) * 1e-14);
  }
  EXPECT_EQ(FloatToStr(-3.5, ','), "-3,5");
}

TEST(NumberText, FloatReaderTakesOnlyTheGivenSeparator) {
  double v = 0;
  EXPECT_TRUE(TryStrToFloat(" 3,5 ", v, ','));
  EXPECT_DOUBLE_EQ(v, 3.5);
  EXPECT_FALSE(TryStrToFloat("3.5", v, ','));
  // The comma is refused even though the point is the decimal separator here, because grouping is
  // not skipped when reading.
  EXPECT_FALSE(TryStrToFloat("1,000.5", v, '.'));
  EXPECT_TRUE(TryStrToFloat(".5", v));
  EXPECT_DOUBLE_EQ(v, 0.5);
  EXPECT_TRUE(TryStrToFloat("2.", v));
  EXPECT_DOUBLE_EQ(v, 2);
  EXPECT_TRUE(TryStrToFloat("-1.5e+3", v));
  EXPECT_DOUBLE_EQ(v, -1500);
  // A mantissa needs at least one digit and an exponent must be complete, so "." and "1e" fail
  // although ".5" and "2." pass. 1e999 exceeds the range of a double and is refused rather than
  // read as infinity.
  for (const char* bad : {"", ".", "e5", "1e", "inf", "nan", "1e999", "0x10"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(TryStrToFloat(bad, v));
  }
  EXPECT_THROW(StrToFloat("abc"), EConvertError);
}

TEST(NumberText, MoneyTextIsExactToFourDecimals) {
  struct Case {
    const char* text;
    // Money is held as a count of ten-thousandths, so 1.5 has the image 15000.
    Currency image;
  };
  const Case cases[] = {
      {"0", 0},
      {"1.5", 15000},
      {"-0.0001", -1},
      {"12", 120000},
      {"922337203685477.5807", std::numeric_limits<int64_t>::max()},
      {"-922337203685477.5808", std::numeric_limits<int64_t>::min()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CurrToStr(c.image), c.text);
    EXPECT_EQ(StrToCurr(c.text), c.image);
  }
  // Beyond four decimals: nearest, ties to even.
  EXPECT_EQ(StrToCurr("0.00005"), 0);
  // 0.00015 is 1.5 units, a tie that goes to the even 2, just as 0.5 units above went to 0.
  EXPECT_EQ(StrToCurr("0.00015"), 2);
  EXPECT_EQ(StrToCurr("0.000151"), 2);
  EXPECT_EQ(StrToCurr("-1.23456"), -12346);
  EXPECT_EQ(StrToCurr("1.5E2"), 1500000);
  // 25e-5 is 0.00025, or 2.5 units, and the tie goes down to 2.
  EXPECT_EQ(StrToCurr("25e-5"), 2);
  EXPECT_EQ(CurrToStr(-15000, ','), "-1,5");
  Currency v;
  // One unit above the largest 64-bit image; only the negative side reaches ...5808.
  EXPECT_FALSE(TryStrToCurr("922337203685477.5808", v));
  EXPECT_FALSE(TryStrToCurr("1e15", v));
  EXPECT_FALSE(TryStrToCurr("1,5", v));
}

}  // namespace
