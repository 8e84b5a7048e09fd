/*
 * Checks the fixed, locale-independent text forms of dates, times, numbers and booleans, and the
 * readers that turn them back into values. Most tests run tables of cases: a value is written and
 * its text read back, or a bad text is given to a reader and the error compared. The validity
 * tests are then held to the same formats and to the ranges of the integer types. The last test
 * swaps the shared locale settings for another set, to show that the local checks follow them
 * while the canonical texts do not, and puts the old ones back.
 */
#include "engine/base/canonical_text.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/base/locale_settings.h"
#include "engine/base/text_parsing.h"
#include "platform/rtl/exceptions.h"

namespace qdb {
namespace {

// The text of each row serves twice, as the output expected from the writer and as input for the
// reader. Seconds are left out when they and the milliseconds are both zero. The part after the
// full stop is a plain count of milliseconds without padding, so ".5" is 5 ms and not half a
// second.
TEST(CanonicalText, TimeTextKeepsEveryNonZeroPart) {
  struct Case {
    int hour, minute, second, msec;
    bool military;
    const char* text;
  };
  const Case cases[] = {
      {0, 5, 0, 0, false, "12:05 AM"},
      {12, 0, 0, 0, false, "12:00 PM"},
      {23, 59, 1, 0, false, "11:59:01 PM"},
      {13, 0, 7, 5, true, "13:00:07.5"},
      {9, 30, 0, 0, true, "09:30"},
      // Milliseconds with zero seconds still carry the seconds, or they would be lost.
      {13, 0, 0, 250, true, "13:00:00.250"},
      {0, 0, 0, 1, false, "12:00:00.1 AM"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const TDateTime t = EncodeTime(c.hour, c.minute, c.second, c.msec);
    EXPECT_EQ(TimeToAnsiStr(t, c.military), c.text);
    EXPECT_DOUBLE_EQ(AnsiStrToTime(c.text), t);
  }
}

TEST(CanonicalText, DateAndDateTimeTextsReadBack) {
  // Year 7 shows that the year is padded to four digits.
  const TDateTime date = EncodeDate(7, 3, 9);
  EXPECT_EQ(DateToAnsiStr(date), "0007-03-09");
  EXPECT_DOUBLE_EQ(AnsiStrToDate("0007-03-09"), date);

  const TDateTime stamp = EncodeDateTime(2024, 5, 17, 13, 0, 0, 250);
  EXPECT_EQ(DateTimeToAnsiStr(stamp, true), "2024-05-17 13:00:00.250");
  EXPECT_EQ(DateTimeToAnsiStr(stamp, false), "2024-05-17 01:00:00.250 PM");
  EXPECT_DOUBLE_EQ(AnsiStrToDateTime("2024-05-17 13:00:00.250"), stamp);
  EXPECT_DOUBLE_EQ(AnsiStrToDateTime("2024-05-17 01:00:00.250 PM"), stamp);
  // Either half may stand alone: a date without a time reads as midnight, and a time without a
  // date as the bare time value.
  EXPECT_DOUBLE_EQ(AnsiStrToDateTime("2024-05-17"), EncodeDate(2024, 5, 17));
  EXPECT_DOUBLE_EQ(AnsiStrToDateTime("13:00"), EncodeTime(13, 0, 0, 0));

  // Before 1899-12-30 the time still counts forward within its day.
  const TDateTime old = EncodeDateTime(1850, 6, 1, 18, 0, 0, 0);
  EXPECT_DOUBLE_EQ(AnsiStrToDateTime(DateTimeToAnsiStr(old, true)), old);
}

// With a suffix, 12 am is hour 0, 12 pm stays 12 and 1 pm becomes 13. The suffix may be in either
// case, with or without a blank before it, and blanks around the text are passed over.
TEST(CanonicalText, TimeReaderTakesTheTwelveHourClock) {
  EXPECT_DOUBLE_EQ(AnsiStrToTime("12:30 am"), EncodeTime(0, 30, 0, 0));
  EXPECT_DOUBLE_EQ(AnsiStrToTime("1:02:03.4 PM"), EncodeTime(13, 2, 3, 4));
  EXPECT_DOUBLE_EQ(AnsiStrToTime("12:15pm"), EncodeTime(12, 15, 0, 0));
  EXPECT_DOUBLE_EQ(AnsiStrToTime(" 7:45 "), EncodeTime(7, 45, 0, 0));
}

// The message must quote the text as the caller gave it. In '2021-01-03 25:00' the date half is
// good and the hour fails, yet the error names the whole text and the combined type, not just the
// time.
TEST(CanonicalText, ReadersNameTheWholeTextWhenTheyFail) {
  struct Case {
    TDateTime (*reader)(const std::string&);
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {AnsiStrToDate, "2021/01/03", "'2021/01/03' is not a valid date"},
      {AnsiStrToDate, "2021-02-29", "'2021-02-29' is not a valid date"},
      {AnsiStrToDate, "2021-01", "'2021-01' is not a valid date"},
      {AnsiStrToTime, "1300", "'1300' is not a valid time"},
      {AnsiStrToTime, "13:00 PM", "'13:00 PM' is not a valid time"},
      {AnsiStrToTime, "10:61", "'10:61' is not a valid time"},
      {AnsiStrToTime, "10:30:15.1000", "'10:30:15.1000' is not a valid time"},
      {AnsiStrToDateTime, "2021-01-03 25:00", "'2021-01-03 25:00' is not a valid date and time"},
      {AnsiStrToDateTime, "tomorrow", "'tomorrow' is not a valid date and time"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      c.reader(c.text);
      // Reached when the reader accepted the text; without this line such a row would pass
      // unnoticed.
      ADD_FAILURE() << "no error";
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

TEST(CanonicalText, NumbersUseTheFullStopWhateverTheLocale) {
  EXPECT_EQ(FloatToAnsiStr(-1234.5), "-1234.5");
  // A Currency image counts ten-thousandths: 12345 is 1.2345, and -0.5 below gives -5000.
  EXPECT_EQ(CurrToAnsiStr(Currency::FromImage(12345)), "1.2345");
  EXPECT_DOUBLE_EQ(AnsiStrToFloat("3.5"), 3.5);
  EXPECT_EQ(AnsiStrToCurr("-0.5").Image, -5000);
  EXPECT_THROW(AnsiStrToFloat("3,5"), EConvertError);
  EXPECT_EQ(BooleanToAnsiStr(true), "True");
  EXPECT_EQ(BooleanToAnsiStr(false), "False");
  EXPECT_EQ(StrToInteger("-12"), -12);
  EXPECT_TRUE(AnsiStrToBoolean("true"));
  EXPECT_FALSE(AnsiStrToBoolean("False"));
  try {
    AnsiStrToBoolean("yes");
    ADD_FAILURE() << "no error";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'yes' is not a valid boolean");
  }
  EXPECT_THROW(StrToInteger("1e3"), EConvertError);
}

// The integer rows stand at the edges of their types, such as 65535 and 65536 for an unsigned
// 16-bit word. A currency text may have more than four decimals, but not any size: 1e20 times
// 10000 is 1e24, far above the 64-bit limit of about 9.2e18.
TEST(CanonicalText, ValidityTestsFollowTheReadersAndTheRanges) {
  struct Case {
    bool (*test)(const std::string&);
    const char* text;
    bool valid;
  };
  const Case cases[] = {
      {IsValidWordStr, "65535", true},
      {IsValidWordStr, "65536", false},
      {IsValidWordStr, "-1", false},
      {IsValidSmallIntStr, "-32768", true},
      {IsValidSmallIntStr, "32768", false},
      {IsValidIntegerStr, "-2147483648", true},
      {IsValidIntegerStr, "2147483648", false},
      {IsValidLargeIntStr, "9223372036854775807", true},
      {IsValidLargeIntStr, "9223372036854775808", false},
      {IsValidAnsiFloatStr, "1.5e10", true},
      {IsValidAnsiFloatStr, "1,5", false},
      {IsValidAnsiCurrStr, "1.23456", true},
      {IsValidAnsiCurrStr, "1e20", false},
      {IsValidAnsiDateStr, "2020-02-29", true},
      {IsValidAnsiDateStr, "2019-02-29", false},
      {IsValidAnsiTimeStr, "11:59 PM", true},
      {IsValidAnsiTimeStr, "24:00", false},
      {IsValidAnsiDateTimeStr, "2020-01-01 00:00", true},
      {IsValidAnsiDateTimeStr, "2020-01-01 x", false},
      {IsValidAnsiBooleanStr, "TrUe", true},
      {IsValidAnsiBooleanStr, "1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.test(c.text), c.valid);
  }
}

TEST(CanonicalText, LocalValidityTestsFollowTheCurrentFormats) {
  // The lock is held from before the settings are read until they are restored. The checks between
  // are EXPECTs, which carry on after a failure; a failed ASSERT would return with the changed
  // formats in place and the lock still held.
  LockLocaleSettings();
  TLocaleSettings saved;
  GetLocaleSettings(saved);
  TLocaleSettings brazilian = saved;
  brazilian.ShortDateFormat = "dd/mm/yyyy";
  brazilian.LongTimeFormat = "hh:mm:ss";
  brazilian.ShortTimeFormat = "hh:mm";
  brazilian.DecimalSeparator = ',';
  SetLocaleSettings(brazilian);

  EXPECT_TRUE(IsValidLocalDateStr("31/12/2024"));
  EXPECT_FALSE(IsValidLocalDateStr("2024-12-31"));
  EXPECT_TRUE(IsValidLocalTimeStr("23:59:58"));
  // A time may follow the long or the short format, so the seconds can be missing, but an hour
  // alone fits neither.
  EXPECT_TRUE(IsValidLocalTimeStr("23:59"));
  EXPECT_FALSE(IsValidLocalTimeStr("23"));
  EXPECT_FALSE(IsValidLocalTimeStr("24:00:00"));
  EXPECT_TRUE(IsValidLocalDateTimeStr("31/12/2024 08:00:00"));
  EXPECT_TRUE(IsValidLocalDateTimeStr("31/12/2024 08:00"));
  // Unlike AnsiStrToDateTime, which takes a date alone, the local check wants the time as well.
  EXPECT_FALSE(IsValidLocalDateTimeStr("31/12/2024"));
  EXPECT_EQ(FloatToLocalStr(1.25), "1,25");
  // The canonical texts keep the full stop whatever the current separator.
  EXPECT_EQ(FloatToAnsiStr(1.25), "1.25");
  EXPECT_DOUBLE_EQ(AnsiStrToFloat("1.25"), 1.25);

  SetLocaleSettings(saved);
  UnlockLocaleSettings();
}

}  // namespace
}  // namespace qdb
