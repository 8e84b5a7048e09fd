/*
 * Checks reading dates, times and numbers from text by an explicit format or decimal separator,
 * and writing numbers back. Failures are checked by their exact message, because the message tells
 * which part of the text was refused. Some results depend on shared settings, namely the century
 * window, today's date and the decimal separator, so the tests that need particular values set
 * them for themselves.
 */
#include "engine/base/text_parsing.h"

#include <gtest/gtest.h>

#include "engine/base/locale_settings.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/date_text.h"
#include "platform/rtl/exceptions.h"
#include "tests/support/decimal_separator_scope.h"

namespace qdb {
namespace {

using test_support::DecimalSeparatorScope;

// Catches conversion errors alone; any other exception passes through and fails the test. The
// fixed text returned on success cannot equal an expected message, so a call that wrongly succeeds
// is reported.
std::string ErrorOf(auto&& call) {
  try {
    call();
  } catch (const EConvertError& e) {
    return e.Message();
  }
  return "no error";
}

// The order of the letters decides which number is which, in upper or lower case, and a run may be
// a single letter: y still reads all of 1999.
TEST(StrToDateWithFormat, FollowsTheFormatLetters) {
  struct Case {
    const char* text;
    const char* format;
    int year, month, day;
  } cases[] = {
      {"2019-11-19", "yyyy-mm-dd", 2019, 11, 19},       {"31/12/1999", "dd/mm/yyyy", 1999, 12, 31},
      {"12/31/1999", "M/D/YYYY", 1999, 12, 31},         {"1999.12.31", "y.m.d", 1999, 12, 31},
      {"31.12.1999", "dd . mm . yyyy", 1999, 12, 31},    // spaces in the format are ignored
      {"31/12/0099", "dd/mm/yyyy", 99, 12, 31},          // four characters: the year as written
      {"31/12/1999", "dd/mm/yyyy hh:nn", 1999, 12, 31},  // letters after the third run ignored
  };
  for (const Case& c : cases)
    EXPECT_EQ(StrToDateWithFormat(c.text, c.format), EncodeDate(c.year, c.month, c.day))
        << c.text << " as " << c.format;
}

TEST(StrToDateWithFormat, TwoDigitYearUsesTheWindowFromToday) {
  // The window is a global setting, so it is put back at the end; failed expectations do not leave
  // the loop early.
  const uint16_t saved = TwoDigitYearCenturyWindow();
  SetTwoDigitYearCenturyWindow(50);
  struct Case {
    int thisYear;
    const char* text;
    int year;
  } cases[] = {
      {2026, "31/12/99", 1999}, {2026, "31/12/76", 1976}, {2026, "31/12/75", 2075},
      {2060, "31/12/99", 2099}, {2060, "31/12/10", 2010}, {2060, "31/12/09", 2109},
  };
  for (const Case& c : cases) {
    const TFixedClock clock(EncodeDate(c.thisYear, 6, 15));
    // Declared after the clock it refers to, so it is destroyed before that clock in each round.
    const TClockOverride today(clock);
    EXPECT_EQ(StrToDateWithFormat(c.text, "dd/mm/yy"), EncodeDate(c.year, 12, 31))
        << c.text << " in " << c.thisYear;
  }
  SetTwoDigitYearCenturyWindow(saved);
}

// Impossible dates, non-digits, missing parts and empty text all end in the same message, quoting
// the input as given.
TEST(StrToDateWithFormat, FailuresNameTheWholeText) {
  struct Case {
    const char* text;
    const char* format;
  } cases[] = {
      {"05/13/2019", "dd/mm/yyyy"},  // no thirteenth month
      {"2019-02-29", "yyyy-mm-dd"}, {"aa/12/2019", "dd/mm/yyyy"},
      {"31/12", "dd/mm/yyyy"},      {"31/12/2019", "dd/mm"},  // no year letter leaves year 0
      {"", "dd/mm/yyyy"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorOf([&] { StrToDateWithFormat(c.text, c.format); }),
              "'" + std::string(c.text) + "' is not a valid date");
  }
}

TEST(StrToTimeWithFormat, TwelveAndTwentyFourHourClocks) {
  struct Case {
    const char* text;
    const char* format;
    // On the twelve-hour clock 12 AM is hour 0, 12 PM stays 12, and other PM hours gain 12, so
    // 1:05 pm is 13:05. The separators come from the format and may even be the same point before
    // the milliseconds.
    int hour, minute, second, msec;
  } cases[] = {
      {"12:15 AM", "hh:mm AM/PM", 0, 15, 0, 0},
      {"12:15 PM", "hh:mm AM/PM", 12, 15, 0, 0},
      {"1:05 pm", "hh:mm AM/PM", 13, 5, 0, 0},
      {"11:59 am", "h:m ampm", 11, 59, 0, 0},
      {"10:30:15.250", "hh:mm:ss.zzz", 10, 30, 15, 250},
      {"10.30.15.250", "hh.mm.ss.zzz", 10, 30, 15, 250},
      {"10:30:15", "hh:mm:ss", 10, 30, 15, 0},
      {"23-59", "hh-mm", 23, 59, 0, 0},
      {"10:30", "hh:mm", 10, 30, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(StrToTimeWithFormat(c.text, c.format), EncodeTime(c.hour, c.minute, c.second, c.msec))
        << c.text << " as " << c.format;
}

TEST(StrToTimeWithFormat, Failures) {
  // A PM mark is refused when the format has none, and so is a text that stops before the minutes.
  for (const char* text : {"25:00", "10:x", "10:30 PM", "", "10"}) {
    EXPECT_EQ(ErrorOf([&] { StrToTimeWithFormat(text, "hh:mm"); }),
              "'" + std::string(text) + "' is not a valid time");
  }
  // Seconds named in the format must be present in the text; they are not taken as 0.
  EXPECT_EQ(ErrorOf([] { StrToTimeWithFormat("10:30", "hh:mm:ss"); }),
            "'10:30' is not a valid time");
}

TEST(StrToDateTimeWithFormat, DateBeforeTheFirstSpaceTimeAfter) {
  // Splitting at the first space matters, since the time has a space of its own before PM.
  EXPECT_EQ(StrToDateTimeWithFormat("19/11/2019 1:05 PM", "dd/mm/yyyy", "hh:mm AM/PM"),
            EncodeDateTime(2019, 11, 19, 13, 5, 0, 0));
  // With no space there is no time part, and below there is no date format; both are refused as a
  // whole, before either part is named.
  EXPECT_EQ(ErrorOf([] { StrToDateTimeWithFormat("19/11/2019", "dd/mm/yyyy", "hh:mm"); }),
            "'19/11/2019' is not a valid date and time");
  EXPECT_EQ(ErrorOf([] { StrToDateTimeWithFormat("19/11/2019 10:00", "", "hh:mm"); }),
            "'19/11/2019 10:00' is not a valid date and time");
  EXPECT_EQ(ErrorOf([] { StrToDateTimeWithFormat("19/11/2019 25:00", "dd/mm/yyyy", "hh:mm"); }),
            "'25:00' is not a valid time")
      << "the part that failed is named";
}

TEST(NumberText, ExplicitSeparatorOnACommaPlatform) {
  // Makes the comma the current separator, so the explicit point has to be honoured against it.
  DecimalSeparatorScope comma(',');
  EXPECT_EQ(StrToFloatWithSeparator("3.5", '.'), 3.5);
  EXPECT_EQ(StrToFloatWithSeparator(" -1.25E2 ", '.'), -125.0);
  EXPECT_EQ(StrToCurrWithSeparator("12.3456", '.'), Currency::FromImage(123456));
  EXPECT_EQ(TextToFloat("3,5"), 3.5);
  std::string text;
  FloatToStrWithSeparator('.', text, 1234.5);
  EXPECT_EQ(text, "1234.5");
  CurrToStrWithSeparator('.', text, Currency::FromImage(-15000));
  EXPECT_EQ(text, "-1.5");
  EXPECT_EQ(FloatToLocalStr(0.25), "0,25");
  // The message shows commas: the given separator is changed to the current one before the text is
  // read.
  EXPECT_EQ(ErrorOf([] { StrToFloatWithSeparator("1.2.3", '.'); }),
            "'1,2,3' is not a valid floating point value");
}

TEST(NumberText, CurrencyIsReadExactly) {
  struct Case {
    const char* text;
    // The expected count of ten-thousandths, with ties going to even: 0.00005 is half a unit and
    // gives 0, 0.00015 is 1.5 units and gives 2, and 0.000051 is just above half and gives 1. The
    // two extremes have 19 digits, more than a double can hold, so reading through one would miss
    // them.
    int64_t image;
  } cases[] = {
      {"0.1", 1000},
      {"-0.0001", -1},
      {"1e3", 10000000},
      {"0.00005", 0},
      {"0.00015", 2},
      {"0.000051", 1},
      {"123.45678", 1234568},
      {".5", 5000},
      {"922337203685477.5807", INT64_MAX},
      {"-922337203685477.5808", INT64_MIN},
  };
  for (const Case& c : cases) {
    Currency value;
    ASSERT_TRUE(TryTextToCurr(c.text, value)) << c.text;
    EXPECT_EQ(value.Image, c.image) << c.text;
  }
  Currency value;
  // One unit above the largest image, so it is refused; the same digits with a minus sign are
  // accepted above.
  EXPECT_FALSE(TryTextToCurr("922337203685477.5808", value));
  // Grouping commas are not accepted.
  EXPECT_FALSE(TryTextToCurr("1,000.00", value));
  EXPECT_FALSE(TryTextToCurr("", value));
  // Zeros at the end are dropped, and the point with them when no decimals remain.
  EXPECT_EQ(CurrToText(Currency::FromImage(20000)), "2");
  EXPECT_EQ(CurrToText(Currency::FromImage(1234)), "0.1234");
}

}  // namespace
}  // namespace qdb
