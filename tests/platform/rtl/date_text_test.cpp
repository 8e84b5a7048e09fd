/*
 * Checks how dates and times are written as text and read back. The first test uses the default
 * settings, day first with slashes and colons, and then a settings object with another order; the
 * second runs a table of patterns against unusual separators; the last covers the century given to
 * a two-digit year. Functions starting with Try return false on a bad text, while the plain ones
 * raise EConvertError.
 */
#include "platform/rtl/date_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "platform/rtl/exceptions.h"

namespace {

TEST(DateText, FormatsAndReadsDates) {
  // Day, month, minute and second have one digit, so padded and plain letters give different
  // texts, and the afternoon hour tells the 12-hour clock from the 24-hour one.
  const TDateTime value = EncodeDateTime(2024, 2, 9, 13, 5, 7, 30);
  EXPECT_EQ(FormatDateTime("dd/mm/yyyy hh:nn:ss.zzz", value), "09/02/2024 13:05:07.030");
  EXPECT_EQ(FormatDateTime("d/m/yy h:m", value), "9/2/24 13:5") << "m after h is minutes";
  EXPECT_EQ(FormatDateTime("dddd, mmmm d", value), "Friday, February 9");
  EXPECT_EQ(FormatDateTime("hh:nn am/pm", value), "01:05 pm");
  EXPECT_EQ(FormatDateTime("'dia' dd", value), "dia 09");
  // A value without a time shows the date alone, and one without a date shows the time alone.
  EXPECT_EQ(DateTimeToStr(DateOf(value)), "09/02/2024");
  EXPECT_EQ(DateTimeToStr(TimeOf(value)), "13:05:07");

  EXPECT_EQ(StrToDate("9/2/2024"), EncodeDate(2024, 2, 9));
  EXPECT_EQ(StrToDateTime("09/02/2024 13:05"), EncodeDateTime(2024, 2, 9, 13, 5, 0, 0));
  EXPECT_EQ(StrToTime("1:05 PM"), EncodeTime(13, 5, 0, 0));
  TDateTime parsed;
  // Three refusals: 2023 is not a leap year, the separator is not the one of the settings, and
  // hours end at 23.
  EXPECT_FALSE(TryStrToDate("29/02/2023", parsed));
  EXPECT_FALSE(TryStrToDate("09-02-2024", parsed));
  EXPECT_FALSE(TryStrToTime("24:00", parsed));
  // Reading follows the pattern as well: with the year first, "2024-02-09" is taken as 9 February.
  TFormatSettings iso;
  iso.DateSeparator = '-';
  iso.ShortDateFormat = "yyyy-mm-dd";
  EXPECT_EQ(StrToDate("2024-02-09", iso), EncodeDate(2024, 2, 9));
  EXPECT_EQ(DateToStr(EncodeDate(2024, 2, 9), iso), "2024-02-09");
  EXPECT_THROW(StrToDate("x"), EConvertError);
}

TEST(DateTimeFormat, LettersNamesAndSeparators) {
  TFormatSettings s;
  s.ShortDateFormat = "yyyy-mm-dd";
  s.LongTimeFormat = "hh:mm:ss";
  // The separators differ from the usual ones on purpose: "/" and ":" in a pattern stand for them,
  // giving "4.3.19" and "09h05", while the "-" in the short date is copied as it is.
  s.DateSeparator = '.';
  s.TimeSeparator = 'h';
  const TDateTime value = EncodeDateTime(2019, 3, 4, 9, 5, 7, 45);  // a Monday
  struct Case {
    const char* format;
    const char* expected;
  } cases[] = {
      {"d/m/yy", "4.3.19"},
      {"dd/mm/yyyy", "04.03.2019"},
      {"ddd dddd mmm mmmm", "Mon Monday Mar March"},
      {"hh:mm:ss.zzz", "09h05h07.045"},  // "mm" after an hour is minutes
      {"h:n:s.z", "9h5h7.45"},
      {"hh:nn AM/PM", "09h05 AM"},
      {"hh 'mm' \"d\"", "09 mm d"},
      {"ddddd", "2019-03-04"},
      {"c", "2019-03-04 09h05h07"},
      {"", "2019-03-04 09h05h07"},  // an empty pattern is "c"
      {"hh:nn/mm", "09h05.03"},     // after the minutes "mm" is the month again
      {"h Am/Pm", "9 Am"},          // the marker in the case written
  };
  for (const Case& c : cases) EXPECT_EQ(FormatDateTime(c.format, value, s), c.expected) << c.format;
  EXPECT_EQ(FormatDateTime("h a/p", EncodeTime(23, 0, 0, 0), s), "11 p");
  // At midnight "c" leaves the time out.
  EXPECT_EQ(FormatDateTime("c", EncodeDate(2019, 3, 4), s), "2019-03-04");
  // No day of the calendar to name: refused rather than read from outside the name tables.
  EXPECT_THROW(FormatDateTime("mmm ddd", EncodeDate(1, 1, 1) - 1, s), EConvertError);
  EXPECT_THROW(FormatDateTime("c", std::nan(""), s), EConvertError);
  // The first day that can be named; the day before it is refused above.
  EXPECT_EQ(FormatDateTime("mmm ddd", EncodeDate(1, 1, 1), s), "Jan Mon");
}

// The hundred years start at thisYear minus the window, and the two digits pick a year among them.
// With 2019 and 50 they run from 1969 to 2068, so 69 gives 1969 and 68 gives 2068; with 10 they
// start at 2009, so 8 becomes 2108. A window of 0 keeps the current century.
TEST(TwoDigitYears, WindowRule) {
  struct Case {
    int year, thisYear;
    uint16_t window;
    int expected;
  } cases[] = {
      {99, 2019, 50, 1999}, {5, 2019, 50, 2005}, {69, 2019, 50, 1969}, {68, 2019, 50, 2068},
      {99, 2019, 0, 2099},  {0, 2019, 0, 2000},  {30, 2019, 10, 2030}, {8, 2019, 10, 2108},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ExpandTwoDigitYear(c.year, c.thisYear, c.window), c.expected)
        << c.year << " in " << c.thisYear << " window " << c.window;
}

}  // namespace
