/*
 * Checks how a Variant converts its value to other types, which conversions raise EConvertError,
 * and how variants compare and expose array elements. A table holds one row per kind of value with
 * the expected result of four conversions, and a helper turns each entry into either an equality
 * check or an expected exception. Text conversions depend on the shared format settings, which one
 * test changes and then puts back.
 */
#include "platform/rtl/variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/format_settings.h"

namespace {

// What each conversion of a value gives; nullopt: the conversion raises EConvertError.
struct Case {
  const char* label;
  Variant value;
  std::optional<int32_t> as_integer;
  std::optional<double> as_double;
  std::optional<bool> as_boolean;
  std::optional<std::string> as_string;
};

// The conversion arrives as a callable, not as a result, so that it runs inside EXPECT_THROW; a
// value computed by the caller would throw before the check began.
template <typename T, typename F>
void Expect(const std::optional<T>& expected, F convert) {
  if (expected) {
    EXPECT_EQ(convert(), *expected);
  } else {
    EXPECT_THROW(convert(), EConvertError);
  }
}

TEST(Variant, ConversionsOfEachKind) {
  const auto none = std::nullopt;
  // Unassigned converts to zero, False and empty text, whereas Null gives only empty text.
  // Integers round halves to even, also from text: 2.5 gives 2 and "1.5" gives 2. 5000000000 is
  // beyond 32 bits, so it fails as an integer but not as a double. Text counts as a boolean when
  // it is "false" or " 12 ", but not "1.5".
  const Case cases[] = {
      {"unassigned", Variant(), 0, 0.0, false, ""},
      {"null", Variant::Null(), none, none, none, ""},
      {"integer", Variant(42), 42, 42.0, true, "42"},
      {"small", Variant(short{-7}), -7, -7.0, true, "-7"},
      {"word", Variant(static_cast<unsigned short>(65535)), 65535, 65535.0, true, "65535"},
      {"int64", Variant(5000000000LL), none, 5e9, true, "5000000000"},
      {"double", Variant(2.5), 2, 2.5, true, "2.5"},  // halves round to even
      {"double up", Variant(3.5), 4, 3.5, true, "3.5"},
      {"huge", Variant(1e20), none, 1e20, true, "1E20"},
      {"currency", Variant(Currency::FromImage(12345)), 1, 1.2345, true, "1.2345"},
      {"true", Variant(true), 1, 1.0, true, "True"},
      {"text number", Variant(" 12 "), 12, 12.0, true, " 12 "},
      {"text decimal", Variant("1.5"), 2, 1.5, none, "1.5"},
      {"text bool", Variant("false"), none, none, false, "false"},
      {"text other", Variant("abc"), none, none, none, "abc"},
      {"bytes", Variant(std::vector<uint8_t>{'A', 'B'}), none, none, none, "AB"},
      {"array", VarArrayOf({1, "a"}), none, none, none, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Expect(c.as_integer, [&] { return c.value.AsInteger(); });
    Expect(c.as_double, [&] { return c.value.AsDouble(); });
    Expect(c.as_boolean, [&] { return c.value.AsBoolean(); });
    Expect(c.as_string, [&] { return c.value.AsString(); });
  }
}

TEST(Variant, ConversionErrorsNameBothTypes) {
  try {
    Variant("abc").AsInteger();
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "Could not convert variant of type (String) into type (Integer)");
  }
  try {
    Variant::Null().AsDateTime();
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "Could not convert variant of type (Null) into type (Date)");
  }
}

TEST(Variant, DatesCurrencyAndText) {
  const TDateTime leap = EncodeDate(2024, 2, 29);
  EXPECT_EQ(Variant::FromDate(leap).AsString(), "29/02/2024");
  // Half a day is noon; the time is written only when the serial has a fraction.
  EXPECT_EQ(Variant::FromDate(leap + 0.5).AsString(), "29/02/2024 12:00:00");
  EXPECT_EQ(Variant("29/02/2024").AsDateTime(), leap);
  EXPECT_THROW(Variant("31/02/2024").AsDateTime(), EConvertError);
  // 0.00005 is half a unit and goes up to 1, not to the even 0, unlike the integer conversion
  // below, where -2.5 gives -2.
  EXPECT_EQ(Variant("0.00005").AsCurrency(), Currency::FromImage(1));
  EXPECT_EQ(Variant(-1.23455).AsCurrency(), Currency::FromImage(-12346));
  EXPECT_EQ(Variant(Currency::FromImage(-25000)).AsInteger(), -2);
  EXPECT_THROW(Variant(true).AsDateTime(), EConvertError);
}

TEST(Variant, TextFollowsTheDecimalSeparator) {
  // Variants read these settings on each conversion, so the copy must be restored or other tests
  // in the process would meet a comma where they expect a point. A failed EXPECT does not end the
  // test, so the restoring line is still reached.
  TFormatSettings saved = FormatSettings();
  FormatSettings().DecimalSeparator = ',';
  EXPECT_EQ(Variant(1.5).AsString(), "1,5");
  EXPECT_EQ(Variant("2,25").AsDouble(), 2.25);
  EXPECT_THROW(Variant("2.25").AsDouble(), EConvertError);
  FormatSettings() = saved;
}

TEST(Variant, EqualityAcrossWidthsButNotAcrossKinds) {
  EXPECT_TRUE(Variant(1) == Variant(short{1}));
  // Numbers compare by value across integer and floating types, but text and booleans are separate
  // kinds, so neither "1" nor True equals 1.
  EXPECT_TRUE(Variant(1) == Variant(1.0));
  EXPECT_FALSE(Variant(1) == Variant("1"));
  EXPECT_FALSE(Variant(true) == Variant(1));
  EXPECT_TRUE(Variant::Null() == Variant::Null());
  // Null equals Null, yet differs from a variant that was never assigned.
  EXPECT_FALSE(Variant::Null() == Variant());
  EXPECT_TRUE(VarArrayOf({1, "a"}) == VarArrayOf({1, "a"}));
  // The last argument makes the comparison ignore case, accented letters included.
  EXPECT_NE(VarCompareValues(Variant("ação"), Variant("AÇÃO"), false), 0);
  EXPECT_EQ(VarCompareValues(Variant("ação"), Variant("AÇÃO"), true), 0);
}

TEST(Variant, ArraysGiveTheirElements) {
  const Variant bytes(std::vector<uint8_t>{7, 8});
  EXPECT_TRUE(bytes.IsArray());
  EXPECT_EQ(bytes.ArrayLength(), 2u);
  EXPECT_EQ(bytes[1].AsInteger(), 8);
  EXPECT_EQ(bytes[1].Type(), VarType::Byte);
  // Indexes start at 0, so with two elements 2 is the first one out of range.
  EXPECT_THROW(bytes[2], EListError);
  EXPECT_EQ(VarArrayOf({65, 66}).AsBytes(), (std::vector<uint8_t>{65, 66}));
  // Each element must fit in a byte; 300 is refused rather than cut down to 44.
  EXPECT_THROW(VarArrayOf({300}).AsBytes(), EConvertError);
}

}  // namespace
