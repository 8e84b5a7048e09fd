/*
 * Checks the conversion of Currency to the packed decimal TBcd and back. A Currency image is the
 * amount times 10000; CurrToBCD packs it with a chosen number of digits and decimal places, and
 * BCDToCurr reads it back. The tests look at the raw bytes, at round trips up to the limits of
 * int64_t, at rounding on writing and cutting on reading, and at the values and layouts that both
 * functions must refuse by returning false.
 */
#include "platform/rtl/bcd.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace {

Currency Money(int64_t image) {
  return Currency::FromImage(image);
}

TEST(Bcd, MoneyIsWrittenRightAlignedInPackedDigits) {
  TBcd bcd;
  ASSERT_TRUE(CurrToBCD(Money(-123400), bcd, 32, 2));  // -12.34
  uint8_t image[34];
  std::memcpy(image, &bcd, sizeof image);
  // The digit count comes first, then the sign bit 0x80 together with the 2 places. The 32 digits
  // take 16 bytes, two to a byte, so 1234 fills the last two of them, and the rest of the
  // structure stays zero.
  const uint8_t expected[34] = {32, 0x82, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x12, 0x34};
  EXPECT_EQ(0, std::memcmp(image, expected, sizeof image));
}

TEST(Bcd, ValuesSurviveTheirStoredForm) {
  const int64_t values[] = {0,
                            1,
                            -1,
                            15000,
                            -123456789,
                            std::numeric_limits<int64_t>::max(),
                            std::numeric_limits<int64_t>::min()};
  // At least four decimals, so nothing is rounded away. The widest case, the 19 digits of the
  // int64_t limits with eight more zeros for 12 decimals, takes 27 of the 32 digits.
  for (int decimals : {4, 6, 12}) {
    for (int64_t value : values) {
      SCOPED_TRACE(value);
      TBcd written;
      ASSERT_TRUE(CurrToBCD(Money(value), written, 32, decimals));
      uint8_t bytes[34];
      std::memcpy(bytes, &written, sizeof bytes);
      TBcd read;
      std::memcpy(&read, bytes, sizeof read);
      // Starts from another value, so a read that succeeds without storing anything is caught.
      Currency back = Money(12345);
      ASSERT_TRUE(BCDToCurr(read, back));
      EXPECT_EQ(back.Image, value);
    }
  }
}

TEST(Bcd, FewerDecimalsRoundHalfAwayFromZero) {
  TBcd bcd;
  Currency back;
  struct Case {
    int64_t value;
    int decimals;
    int64_t expected;
  };
  // 12350 is 1.2350: at two decimals the half goes up to 1.24, while 1.2349 falls to 1.23. With no
  // decimals -0.4999 becomes 0 and -0.5 becomes -1.
  const Case cases[] = {
      {12350, 2, 12400}, {-12350, 2, -12400}, {12349, 2, 12300}, {-4999, 0, 0}, {-5000, 0, -10000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    ASSERT_TRUE(CurrToBCD(Money(c.value), bcd, 32, c.decimals));
    ASSERT_TRUE(BCDToCurr(bcd, back));
    EXPECT_EQ(back.Image, c.expected);
    // A negative amount rounded to nothing must not leave a minus zero.
    if (c.expected == 0) {
      EXPECT_FALSE(BcdIsNegative(bcd));
    }
  }
}

TEST(Bcd, ExtraDecimalsAreCutWhenRead) {
  TBcd bcd{};
  bcd.Precision = 6;
  bcd.SignSpecialPlaces = 0x80 | 5;  // -1.23459
  const uint8_t digits[] = {0x12, 0x34, 0x59};
  std::memcpy(bcd.Fraction, digits, sizeof digits);
  Currency value;
  ASSERT_TRUE(BCDToCurr(bcd, value));
  // The fifth decimal is dropped, not rounded; rounding would give -12346.
  EXPECT_EQ(value.Image, -12345);
}

TEST(Bcd, RefusesWhatDoesNotFit) {
  TBcd bcd;
  EXPECT_FALSE(CurrToBCD(Money(1000000), bcd, 4, 2));  // 100.00 needs 5 digits
  // 99.99 uses exactly the four digits allowed.
  EXPECT_TRUE(CurrToBCD(Money(999900), bcd, 4, 2));
  EXPECT_FALSE(CurrToBCD(Money(1), bcd, 0, 0));
  EXPECT_FALSE(CurrToBCD(Money(1), bcd, 4, 5));
  // The places have the low six bits, up to 63; 64 would spill into the bits above.
  EXPECT_FALSE(CurrToBCD(Money(1), bcd, 64, 64)) << "the places must leave the sign bit alone";

  Currency value;
  TBcd bad{};
  bad.Precision = 2;
  // The low half of the byte is 10, which is not a decimal digit.
  bad.Fraction[0] = 0x1A;
  EXPECT_FALSE(BCDToCurr(bad, value));
  bad.Fraction[0] = 0x11;
  bad.SignSpecialPlaces = 3;  // more places than digits
  EXPECT_FALSE(BCDToCurr(bad, value));
  TBcd huge{};
  // Twenty digits without decimals make 9 * 10^19, beyond int64_t even before the scaling by
  // 10000.
  huge.Precision = 20;
  huge.Fraction[0] = 0x90;  // 9 followed by 19 zeros
  EXPECT_FALSE(BCDToCurr(huge, value));
}

TEST(Bcd, RoundTripsThroughItsPackedForm) {
  for (int64_t scaled : {int64_t{0}, int64_t{1}, int64_t{-12345678}, INT64_MAX, INT64_MIN + 1}) {
    SCOPED_TRACE(scaled);
    TBcd bcd;
    ASSERT_TRUE(CurrToBCD(Currency::FromImage(scaled), bcd));
    // Called without digits and places, the conversion uses 32 and 4, which keeps each amount
    // exact.
    EXPECT_EQ(bcd.Precision, 32);
    EXPECT_EQ(bcd.SignSpecialPlaces & 0x3F, 4);
    Currency back;
    ASSERT_TRUE(BCDToCurr(bcd, back));
    EXPECT_EQ(back.Image, scaled);
  }
  TBcd two;
  ASSERT_TRUE(CurrToBCD(Currency::FromImage(123456), two, 32, 2));  // 12.3456 -> 12.35
  EXPECT_EQ(two.Fraction[14], 0x12);
  EXPECT_EQ(two.Fraction[15], 0x35);
  Currency back;
  ASSERT_TRUE(BCDToCurr(two, back));
  EXPECT_EQ(back.Image, 123500);
  TBcd bad = two;
  bad.Fraction[15] = 0x3A;  // a digit above 9
  EXPECT_FALSE(BCDToCurr(bad, back));
  EXPECT_TRUE(CurrToBCD(Currency::FromImage(1000000), two, 3, 0));
  EXPECT_FALSE(CurrToBCD(Currency::FromImage(10000000), two, 3, 0)) << "1000 has four digits";
  // A TBcd as constructed is a valid zero.
  TBcd empty;
  ASSERT_TRUE(BCDToCurr(empty, back));
  EXPECT_EQ(back.Image, 0);
}

}  // namespace
