#include <gtest/gtest.h>

#include "platform/rtl/date_text.h"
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

TEST(NumberText, PictureFormats) {
  TFormatSettings br;
  br.DecimalSeparator = ',';
  br.ThousandSeparator = '.';
  struct Case {
    const char* format;
    double value;
    const char* text;
  };
  const Case cases[] = {
      {"###,##0.00", 1234.5, "1.234,50"},  {"###,##0.00", -0.004, "0,00"},
      {"###,##0.00", -1234567.891, "-1.234.567,89"}, {",0", 999999, "999.999"},
      {"0.##", 2.5, "2,5"},               {"#.##", 0.25, ",25"},
      {"000", 7, "007"},                  {"0.00;(0.00);zero", -3, "(3,00)"},
      {"0.00;(0.00);zero", 0.001, "zero"}, {"'R$ '0.00", 2.345, "R$ 2,35"},
      {"", 2.5, "2,5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(FormatFloat(c.format, c.value, br), c.text);
  }
}

TEST(NumberText, CurrencyTextIsExact) {
  EXPECT_EQ(CurrToStr(Currency::FromScaled(-1)), "-0.0001");
  EXPECT_EQ(CurrToStr(Currency::FromScaled(120000)), "12");
  EXPECT_EQ(StrToCurr("922337203685477.5807"), Currency::FromScaled(INT64_MAX));
  Currency c;
  EXPECT_FALSE(TryStrToCurr("922337203685478", c));
  EXPECT_EQ(StrToCurr("1.23456"), Currency::FromScaled(12346));
}

TEST(DateText, FormatsAndReadsDates) {
  const TDateTime value = EncodeDateTime(2024, 2, 9, 13, 5, 7, 30);
  EXPECT_EQ(FormatDateTime("dd/mm/yyyy hh:nn:ss.zzz", value), "09/02/2024 13:05:07.030");
  EXPECT_EQ(FormatDateTime("d/m/yy h:m", value), "9/2/24 13:5") << "m after h is minutes";
  EXPECT_EQ(FormatDateTime("dddd, mmmm d", value), "Friday, February 9");
  EXPECT_EQ(FormatDateTime("hh:nn am/pm", value), "01:05 pm");
  EXPECT_EQ(FormatDateTime("'dia' dd", value), "dia 09");
  EXPECT_EQ(DateTimeToStr(DateOf(value)), "09/02/2024");
  EXPECT_EQ(DateTimeToStr(TimeOf(value)), "13:05:07");

  EXPECT_EQ(StrToDate("9/2/2024"), EncodeDate(2024, 2, 9));
  EXPECT_EQ(StrToDateTime("09/02/2024 13:05"), EncodeDateTime(2024, 2, 9, 13, 5, 0, 0));
  EXPECT_EQ(StrToTime("1:05 PM"), EncodeTime(13, 5, 0, 0));
  TDateTime parsed;
  EXPECT_FALSE(TryStrToDate("29/02/2023", parsed));
  EXPECT_FALSE(TryStrToDate("09-02-2024", parsed));
  EXPECT_FALSE(TryStrToTime("24:00", parsed));
  TFormatSettings iso;
  iso.DateSeparator = '-';
  iso.ShortDateFormat = "yyyy-mm-dd";
  EXPECT_EQ(StrToDate("2024-02-09", iso), EncodeDate(2024, 2, 9));
  EXPECT_EQ(DateToStr(EncodeDate(2024, 2, 9), iso), "2024-02-09");
  EXPECT_THROW(StrToDate("x"), EConvertError);
}

TEST(StringUtils, CaseAndCharacters) {
  EXPECT_TRUE(SameText("Ação", "AÇÃO"));
  EXPECT_EQ(UpperCase("élida"), "ÉLIDA");
  EXPECT_EQ(Utf8Length("Élida"), 5u);
  EXPECT_EQ(Utf8Truncate("Élida", 2, 100), "Él");
  EXPECT_EQ(Utf8Truncate("Élida", 5, 2), "É") << "never half a character";
  EXPECT_EQ(Trim(" \t x \r\n"), "x");
}

}  // namespace
