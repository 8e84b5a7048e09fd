/*
 * Checks conversions that work in place: one buffer holds a text before the call and the stored
 * value after it, or the other way round. Dates are stored as a 32-bit day number, times as 32-bit
 * milliseconds since midnight, and timestamps as a double of milliseconds that joins both. Several
 * tests import a value and then export it from the same buffer, so the order of the calls matters.
 */
#include "engine/base/value_text_conversion.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/base/bcd_money.h"
#include "engine/base/field_definition.h"
#include "engine/base/locale_settings.h"
#include "platform/rtl/date_time.h"

namespace qdb {
namespace {

// A 64-byte field buffer holding a text or a stored value.
struct Buffer {
  char bytes[64] = {};

  // The text must be shorter than 64 characters, because strcpy does not check; the zeroed array
  // leaves the rest of the buffer clear.
  explicit Buffer(const char* text = "") { std::strcpy(bytes, text); }
  template <typename T>
  static Buffer Of(T value) {
    Buffer b;
    // Copying bytes avoids reading the character array through a pointer of another type, which
    // alignment and aliasing rules forbid. It suits plain value types that fit the 64 bytes.
    std::memcpy(b.bytes, &value, sizeof(value));
    return b;
  }
  template <typename T>
  T As() const {
    T value;
    std::memcpy(&value, bytes, sizeof(value));
    return value;
  }
};

constexpr int32_t kDay20191119 = 737382;  // 2019-11-19 counted from 0001-01-01 as 1

TEST(ValueTextConversion, CanonicalTextToStoredForms) {
  EXPECT_EQ(DateTimeToTimeStamp(EncodeDate(2019, 11, 19)).Date, kDay20191119);
  Buffer date("2019-11-19");
  EXPECT_TRUE(TextToDateTimeValue(date.bytes, sizeof(date.bytes), kTypeDate));
  EXPECT_EQ(date.As<int32_t>(), kDay20191119);

  Buffer time("10:30:15.250");
  EXPECT_TRUE(TextToDateTimeValue(time.bytes, sizeof(time.bytes), kTypeTime));
  EXPECT_EQ(time.As<int32_t>(), ((10 * 60 + 30) * 60 + 15) * 1000 + 250);

  Buffer stamp("2019-11-19 1:00 PM");
  EXPECT_TRUE(TextToDateTimeValue(stamp.bytes, sizeof(stamp.bytes), kTypeTimeStamp));
  // The day number times the milliseconds in a day, plus 13 hours for 1 PM.
  EXPECT_EQ(stamp.As<double>(), kDay20191119 * 86400000.0 + 13 * 3600000.0);

  Buffer bad("19/11/2019");
  // A refused text does not survive: the buffer then holds a valid-looking stored date, so the
  // returned false is the sign of failure.
  EXPECT_FALSE(TextToDateTimeValue(bad.bytes, sizeof(bad.bytes), kTypeDate));
  EXPECT_EQ(bad.As<int32_t>(), DateTimeToTimeStamp(0).Date) << "the stored form of date-time 0";

  Buffer other("text");
  // Types other than date and time succeed and leave the buffer as it was.
  EXPECT_TRUE(TextToDateTimeValue(other.bytes, sizeof(other.bytes), kTypeString));
  EXPECT_STREQ(other.bytes, "text");
}

TEST(ValueTextConversion, ImportAndExportWithDeclaredFormats) {
  Buffer stamp("19/11/2019 1:05 PM");
  // Stops the test on failure, as the export below reads the value this call leaves in the buffer.
  ASSERT_TRUE(ImportTextToDateTimeValue(stamp.bytes, sizeof(stamp.bytes), kTypeTimeStamp,
                                        "dd/mm/yyyy", "hh:mm AM/PM"));
  EXPECT_EQ(stamp.As<double>(), kDay20191119 * 86400000.0 + (13 * 60 + 5) * 60000.0);
  EXPECT_TRUE(DateTimeValueToExportText(stamp.bytes, sizeof(stamp.bytes), kTypeTimeStamp,
                                        "yyyy-mm-dd", "hh:mm:ss.zzz"));
  EXPECT_STREQ(stamp.bytes, "2019-11-19 13:05:00.000");

  // 15 minutes and 7 seconds after midnight; hour 0 is written as 12 on the twelve-hour clock.
  Buffer time = Buffer::Of<int32_t>(15 * 60000 + 7000);
  EXPECT_TRUE(
      DateTimeValueToExportText(time.bytes, sizeof(time.bytes), kTypeTime, "", "h:nn:ss am/pm"));
  EXPECT_STREQ(time.bytes, "12:15:07 am");

  // A negative day number is no date: the export reports failure and leaves an empty text, not the
  // old bytes.
  Buffer damaged = Buffer::Of<int32_t>(-5);
  EXPECT_FALSE(
      DateTimeValueToExportText(damaged.bytes, sizeof(damaged.bytes), kTypeDate, "yyyy-mm-dd", ""));
  EXPECT_STREQ(damaged.bytes, "");

  Buffer date = Buffer::Of<int32_t>(kDay20191119);
  // The size passed is 8 although the array is larger; the digits and slashes of the date alone
  // take 10 characters, so the result cannot fit.
  EXPECT_FALSE(DateTimeValueToExportText(date.bytes, 8, kTypeDate, "dddd, dd/mm/yyyy", ""))
      << "a text longer than the buffer is refused, not written past it";
}

TEST(ValueTextConversion, NumbersWithTheirSeparator) {
  Buffer number("3,25");
  ASSERT_TRUE(ImportTextToNumberValue(number.bytes, sizeof(number.bytes), kTypeFloat, 0, ','));
  EXPECT_EQ(number.As<double>(), 3.25);
  // The export separator is independent of the one used for import.
  EXPECT_TRUE(NumberValueToExportText(number.bytes, sizeof(number.bytes), kTypeFloat, ';'));
  EXPECT_STREQ(number.bytes, "3;25");

  Buffer money("-1234,5");
  ASSERT_TRUE(ImportTextToNumberValue(money.bytes, sizeof(money.bytes), kTypeBcd, 2, ','));
  // Copied out before the export further down overwrites the buffer with text.
  TBcd bcd = money.As<TBcd>();
  EXPECT_EQ(BCDToCurrency(bcd), Currency::FromImage(-12345000));
  // The field keeps the 2 places it was declared with, though the text had one decimal; the export
  // then drops the zero and writes -1234.5.
  EXPECT_EQ(BcdPlaces(bcd), 2);
  EXPECT_TRUE(NumberValueToExportText(money.bytes, sizeof(money.bytes), kTypeBcd, '.'));
  EXPECT_STREQ(money.bytes, "-1234.5");

  Buffer bad("1;5");
  // The semicolon was fine for the export above, but here the comma is the declared separator, so
  // the text is refused.
  EXPECT_FALSE(ImportTextToNumberValue(bad.bytes, sizeof(bad.bytes), kTypeFloat, 0, ','));
}

}  // namespace
}  // namespace qdb
