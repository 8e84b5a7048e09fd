/*
 * Checks rounding and truncating of floats and money, money's conversion to and from BCD fields,
 * and small flag and counter helpers. The number tests run tables of rows, with a trace naming the
 * row that failed. Money is compared through its Image, a whole count of ten-thousandths, so those
 * expectations are exact, while floats are compared with a small tolerance.
 */
#include "engine/base/rounding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "engine/base/bcd_money.h"
#include "engine/base/flags_and_counters.h"
#include "platform/rtl/exceptions.h"

namespace qdb {
namespace {

TEST(Rounding, FloatsRoundHalfAwayFromZeroAndTruncateTowardIt) {
  struct Case {
    uint8_t decimals;
    double x, truncated, rounded;
  };
  const Case cases[] = {
      {2, 1.239, 1.23, 1.24},
      {2, -1.239, -1.23, -1.24},
      {1, 0.25, 0.2, 0.3},
      {0, 2.5, 2, 3},
      {0, -2.5, -2, -3},
      {0, 0, 0, 0},
      {30, 1.5, 1.5, 1.5},  // more than 20 decimals count as 20
      // Adding the half in double precision would round these up to the next whole number.
      {0, 0.49999999999999994, 0, 0},
      {0, -0.49999999999999994, 0, 0},
  };
  for (const auto& c : cases) {
    // The cast prints the count as a number; a uint8_t would be streamed as a character.
    SCOPED_TRACE(testing::Message() << int(c.decimals) << " " << c.x);
    EXPECT_DOUBLE_EQ(TruncateFloat(c.decimals, c.x), c.truncated);
    EXPECT_DOUBLE_EQ(RoundFloat(c.decimals, c.x), c.rounded);
  }
}

TEST(Rounding, MoneyRoundsOnItsExactImage) {
  struct Case {
    uint8_t decimals;
    int64_t value, truncated, rounded;
  };
  // One unit of the image is 0.0001, so two decimals leave steps of 100: 12350 lies halfway
  // between 12300 and 12400 and goes up, while -12349 falls back to -12300.
  const Case cases[] = {
      {0, -25000, -20000, -30000},  // -2.5
      {0, 25000, 20000, 30000},
      {0, 24999, 20000, 20000},
      {2, 12350, 12300, 12400},  // 1.235
      {2, -12349, -12300, -12300},
      {3, 1, 0, 0},
      {4, 12345, 12345, 12345},
      {9, -12345, -12345, -12345},  // at most 4 decimals
      {1, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.decimals) << " " << c.value);
    EXPECT_EQ(TruncateCurrency(c.decimals, Currency::FromImage(c.value)).Image, c.truncated);
    EXPECT_EQ(RoundCurrency(c.decimals, Currency::FromImage(c.value)).Image, c.rounded);
  }
  // The largest image ends in .5807, so rounding to whole units would go up past what 64 bits
  // hold; the call must throw rather than wrap.
  EXPECT_THROW(RoundCurrency(0, Currency::FromImage(std::numeric_limits<int64_t>::max())),
               EMathError);
}

TEST(Rounding, BcdFieldValuesConvertThroughMoney) {
  TBcd bcd;
  std::memset(static_cast<void*>(&bcd), 0xFF, sizeof bcd);  // every stale byte must go
  CurrencyToBCD(2, bcd, Currency::FromImage(-12345678));    // -1234.5678 to 2 decimals
  EXPECT_EQ(bcd.Precision, 32);
  // The high bit carries the minus sign and the low bits the 2 decimal places.
  EXPECT_EQ(bcd.SignSpecialPlaces, 0x82);
  EXPECT_EQ(bcd.Fraction[31], 0);
  EXPECT_EQ(BCDToCurrency(bcd).Image, -12345700);

  EXPECT_EQ(BCDToCurrency(TBcd{}).Image, 0);
  TBcd broken{};
  broken.Precision = 1;
  // The high half of the byte is the first digit, and 15 is no decimal digit.
  broken.Fraction[0] = 0xF0;
  EXPECT_THROW(BCDToCurrency(broken), EConvertError);
  // 100 with 30 decimals needs 33 digits, one more than the precision of 32 seen above.
  EXPECT_THROW(CurrencyToBCD(30, bcd, Currency::FromImage(1000000)), EConvertError);
}

TEST(Rounding, OldBcdIntegersCarryTheirDecimalsInTheLastDigit) {
  struct Case {
    int64_t old;
    int64_t value;
  };
  // The last digit counts the decimals of the digits before it: 1502 is 150 with 2 decimals, 1.50,
  // image 15000. 255 is 25 with 5 decimals, 0.00025, or 2.5 image units, which goes to the even 2;
  // 2516 gives 2.51 units and so 3.
  const Case cases[] = {
      {1502, 15000},   {-1502, -15000}, {12344, 1234}, {12345, 123},  // 0.01234
      {1230, 1230000}, {0, 0},          {7, 0},        {-30, -30000},
      {155, 2},        {255, 2},        {2516, 3},     {-155, -2},  // ties go to even
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.old);
    EXPECT_EQ(OldBCDToCurrency(c.old).Image, c.value);
  }
}

TEST(Rounding, FlagsAndWrappingCounter) {
  uint32_t flags = 0;
  SetFlag(flags, 3, true);
  SetFlag(flags, 35, true);  // bit 35 mod 32 is bit 3 again
  SetFlag(flags, 31, true);
  EXPECT_EQ(flags, 0x80000008u);
  EXPECT_TRUE(IsFlagSet(flags, 67));
  SetFlag(flags, 3, false);
  EXPECT_FALSE(IsFlagSet(flags, 3));
  // After the largest value the count restarts at 1, skipping zero and the negative numbers.
  EXPECT_EQ(IncrementWrapped(std::numeric_limits<int32_t>::max()), 1);
  EXPECT_EQ(IncrementWrapped(41), 42);
}

}  // namespace
}  // namespace qdb
