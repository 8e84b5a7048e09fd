/*
 * Checks value conversion at two levels. The table test writes a canonical text into a raw buffer,
 * lets ConvertValue overwrite that buffer in place, and renders the result back to text. The token
 * tests go through AssignConvertedValue, which adds what a buffer lacks: the NULL flag, the
 * declared size and the copying of BLOBs. The parameterized tests run under two decimal
 * separators, because some conversions follow the current separator and others must not.
 */
#include "engine/expr/value_conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/rtl/clock.h"
#include "tests/engine/expr/value_tokens.h"
#include "tests/support/decimal_separator_scope.h"

namespace qdb {
namespace {

using test::Const;
using test::RenderToken;
using test::RenderValue;
using test::Typed;

// One conversion, filled by position, so a new field has to go in the same place in every row. The
// source size is not listed because the test derives it from the text. The decimals matter for
// BCD: "12#5" converted with DestDecimals 2 is expected as "12.50", padded to its places.
struct ConversionCase {
  uint8_t Source;
  const char* SourceText;  // canonical text; a '#' stands for the current decimal separator
  uint8_t SourceDecimals;
  uint8_t Dest;
  uint16_t DestSize;  // 0: the type's default size
  uint8_t DestDecimals;
  bool Converted;
  // The destination's canonical text ('#' as above), looked at after a conversion and after a
  // failed one from text; other failures must leave zeros.
  const char* Expected;
};

// One-letter type names keep each table row on a single line.
constexpr uint8_t S = kTypeString, D = kTypeDate, B = kTypeBoolean, I16 = kTypeSmallInt,
                  I32 = kTypeInteger, F = kTypeFloat, M = kTypeBcd, Y = kTypeBytes, T = kTypeTime,
                  TS = kTypeTimeStamp, W = kTypeWord, I64 = kTypeLargeInt, BL = kTypeBlob;

// Grouped by source type. Narrowing keeps the low bits: 70000 - 65536 gives 4464, and 4294967297,
// which is 2^32 + 1, gives 1. Fractions are dropped toward zero on the way to integers, but BCD
// rounds, so 1.23456 becomes 1.2346. Nonzero numbers become the Boolean 65535, while the text
// "true" becomes 1. Raw bytes are read in little-endian order: "AB" is 0x4241, or 16961. The
// LARGEINT 922337203685478 fails as BCD because it is just beyond what a 64-bit count of
// ten-thousandths can hold.
const ConversionCase kCases[] = {
    // From text.
    {S, "2019-11-19", 0, D, 0, 0, true, "2019-11-19"},
    {S, "2019-13-45", 0, D, 0, 0, false, "1899-12-30"},
    {S, "10:20:30.400", 0, T, 0, 0, true, "10:20:30.400"},
    {S, "2:05 pm", 0, T, 0, 0, true, "14:05:00.000"},
    {S, "25:00", 0, T, 0, 0, false, "00:00:00.000"},
    {S, "2019-11-19 10:20:30", 0, TS, 0, 0, true, "2019-11-19 10:20:30.000"},
    {S, "10:20", 0, TS, 0, 0, true, "1899-12-30 10:20:00.000"},
    {S, "someday", 0, TS, 0, 0, false, "1899-12-30 00:00:00.000"},
    {S, "true", 0, B, 0, 0, true, "1"},
    {S, "TRUE", 0, B, 0, 0, true, "1"},
    {S, "False", 0, B, 0, 0, true, "0"},
    {S, "yes", 0, B, 0, 0, false, "0"},
    {S, "12", 0, I16, 0, 0, true, "12"},
    {S, "70000", 0, I16, 0, 0, true, "4464"},
    {S, "abc", 0, I32, 0, 0, false, "0"},
    {S, "-123", 0, I32, 0, 0, true, "-123"},
    {S, "-1", 0, W, 0, 0, true, "65535"},
    {S, "9223372036854775807", 0, I64, 0, 0, true, "9223372036854775807"},
    {S, "1e3", 0, I64, 0, 0, false, "0"},
    {S, "12.5", 0, F, 0, 0, true, "12.5"},
    {S, "1e999", 0, F, 0, 0, false, "0"},
    {S, "12#5", 0, M, 0, 2, true, "12.50"},
    {S, "twelve", 0, M, 0, 2, false, "0"},
    {S, "abcdef", 0, Y, 4, 0, true, "abcd"},
    {S, "abc", 0, BL, 8, 0, false, ""},
    {S, "abcdefghijklmnopqrst", 0, S, 11, 0, true, "abcdefghij"},
    // From a date.
    {D, "2019-11-19", 0, S, 0, 0, true, "2019-11-19"},
    {D, "2019-11-19", 0, TS, 0, 0, true, "2019-11-19 00:00:00.000"},
    {D, "2019-11-19", 0, I32, 0, 0, false, ""},
    {D, "2019-11-19", 0, T, 0, 0, false, ""},
    // From a Boolean.
    {B, "1", 0, S, 0, 0, true, "True"},
    {B, "0", 0, S, 0, 0, true, "False"},
    {B, "1", 0, I16, 0, 0, true, "1"},
    {B, "1", 0, I32, 0, 0, true, "1"},
    {B, "0", 0, W, 0, 0, true, "0"},
    {B, "1", 0, I64, 0, 0, true, "1"},
    {B, "1", 0, F, 0, 0, true, "1"},
    {B, "1", 0, M, 0, 2, true, "1.00"},
    {B, "1", 0, D, 0, 0, false, ""},
    // From SMALLINT.
    {I16, "-5", 0, S, 0, 0, true, "-5"},
    {I16, "-5", 0, B, 0, 0, true, "65535"},
    {I16, "0", 0, B, 0, 0, true, "0"},
    {I16, "-5", 0, I32, 0, 0, true, "-5"},
    {I16, "-5", 0, I64, 0, 0, true, "-5"},
    {I16, "-5", 0, F, 0, 0, true, "-5"},
    {I16, "-5", 0, M, 0, 2, true, "-5.00"},
    {I16, "-1", 0, W, 0, 0, true, "65535"},
    {I16, "-5", 0, TS, 0, 0, false, ""},
    // From INTEGER.
    {I32, "70000", 0, S, 0, 0, true, "70000"},
    {I32, "70000", 0, B, 0, 0, true, "65535"},
    {I32, "70000", 0, I16, 0, 0, true, "4464"},
    {I32, "70000", 0, W, 0, 0, true, "4464"},
    {I32, "-7", 0, I64, 0, 0, true, "-7"},
    {I32, "-7", 0, F, 0, 0, true, "-7"},
    {I32, "123", 0, M, 0, 4, true, "123.0000"},
    {I32, "5", 0, T, 0, 0, false, ""},
    // From FLOAT.
    {F, "12.5", 0, S, 0, 0, true, "12.5"},
    {F, "0.5", 0, B, 0, 0, true, "65535"},
    {F, "0", 0, B, 0, 0, true, "0"},
    {F, "2.9", 0, I32, 0, 0, true, "2"},
    {F, "-2.9", 0, I32, 0, 0, true, "-2"},
    {F, "-2.9", 0, I16, 0, 0, true, "-2"},
    {F, "65537.7", 0, W, 0, 0, true, "1"},
    {F, "-2.9", 0, I64, 0, 0, true, "-2"},
    {F, "1e20", 0, I64, 0, 0, false, ""},
    {F, "1.23456", 0, M, 0, 4, true, "1.2346"},
    {F, "1e300", 0, M, 0, 4, false, ""},
    {F, "1.5", 0, D, 0, 0, false, ""},
    // From BCD.
    {M, "12.5", 2, S, 0, 0, true, "12#50"},
    {M, "-0.25", 4, S, 0, 0, true, "-0#2500"},
    {M, "7", 0, S, 0, 0, true, "7"},
    {M, "12.5", 2, B, 0, 0, true, "65535"},
    {M, "-2.9", 2, I32, 0, 0, true, "-2"},
    {M, "-2.9", 2, I16, 0, 0, true, "-2"},
    {M, "2.9", 2, W, 0, 0, true, "2"},
    {M, "-2.9", 2, I64, 0, 0, true, "-2"},
    {M, "12.5", 2, F, 0, 0, true, "12.5"},
    {M, "12.5", 2, T, 0, 0, false, ""},
    // From a time.
    {T, "10:20:30.400", 0, S, 0, 0, true, "10:20:30.400"},
    {T, "10:20", 0, S, 0, 0, true, "10:20"},
    {T, "10:20", 0, I32, 0, 0, false, ""},
    {T, "10:20", 0, D, 0, 0, false, ""},
    // From a timestamp.
    {TS, "2019-11-19 10:20:30.400", 0, S, 0, 0, true, "2019-11-19 10:20:30.400"},
    {TS, "2019-11-19 10:20:30.400", 0, D, 0, 0, true, "2019-11-19"},
    {TS, "2019-11-19 10:20:30.400", 0, T, 0, 0, true, "10:20:30.400"},
    {TS, "2019-11-19 10:20:30.400", 0, F, 0, 0, false, ""},
    // From WORD.
    {W, "65535", 0, S, 0, 0, true, "65535"},
    {W, "65535", 0, B, 0, 0, true, "65535"},
    {W, "65535", 0, I16, 0, 0, true, "-1"},
    {W, "65535", 0, I32, 0, 0, true, "65535"},
    {W, "65535", 0, I64, 0, 0, true, "65535"},
    {W, "65535", 0, F, 0, 0, true, "65535"},
    {W, "2", 0, M, 0, 1, true, "2.0"},
    // From LARGEINT.
    {I64, "-9223372036854775808", 0, S, 0, 0, true, "-9223372036854775808"},
    {I64, "4294967297", 0, B, 0, 0, true, "65535"},
    {I64, "4294967297", 0, I16, 0, 0, true, "1"},
    {I64, "4294967297", 0, W, 0, 0, true, "1"},
    {I64, "4294967297", 0, I32, 0, 0, true, "1"},
    {I64, "4294967297", 0, F, 0, 0, true, "4294967297"},
    {I64, "42", 0, M, 0, 2, true, "42.00"},
    {I64, "922337203685478", 0, M, 0, 2, false, ""},
    // Raw bytes to and from bytes; nothing becomes a BLOB.
    {I32, "65", 0, Y, 4, 0, true, "A"},
    {Y, "AB", 0, I16, 0, 0, true, "16961"},
    {Y, "AB", 0, BL, 8, 0, false, ""},
    {BL, "memo", 0, I32, 0, 0, true, "1869440365"},
};

// The parameter is the decimal separator in force during the test.
class ValueConversion : public testing::TestWithParam<char> {
 protected:
  // Works on its own copy of the text, so the table rows stay unchanged for the run with the other
  // separator.
  std::string WithSeparator(std::string text) const {
    std::replace(text.begin(), text.end(), '#', GetParam());
    return text;
  }
};

// Runs the whole table under one separator. A row that fails does not stop the loop, and the trace
// names its types, text and separator.
TEST_P(ValueConversion, EveryListedPairAndItsFailures) {
  const test_support::DecimalSeparatorScope separator(GetParam());
  for (const ConversionCase& c : kCases) {
    const std::string sourceText = WithSeparator(c.SourceText);
    // The filler is nonzero, so zeros found after a failure must have been written by the
    // conversion and cannot be left over from the setup.
    std::vector<uint8_t> buffer(kConversionBufferSize, 0xCC);
    // Sources are written with "." whatever the locale; only text sources take the separator.
    test::WriteValue(c.Source, c.Source == kTypeString ? sourceText : std::string(c.SourceText),
                     c.SourceDecimals, buffer.data());
    // For text this counts the terminator: "12" has size 3. It is taken after the separator is put
    // in, from the same text that was written.
    const auto sourceSize = static_cast<uint16_t>(test::SizeOfType(c.Source, sourceText));
    const uint16_t destSize = c.DestSize != 0 ? c.DestSize : GetDefaultDataSize(c.Dest, 0);
    SCOPED_TRACE(testing::Message() << int(c.Source) << " '" << sourceText << "' -> " << int(c.Dest)
                                    << " with '" << GetParam() << "'");
    EXPECT_EQ(ConvertValue(c.Source, sourceSize, c.SourceDecimals, c.Dest, destSize, c.DestDecimals,
                           buffer.data()),
              c.Converted);
    // A failed conversion from text still has a defined result, such as 0 for "abc" as INTEGER, so
    // it is rendered too. Failures from other types carry an empty Expected that is not compared.
    // BLOB rows are left to the zero check below.
    if (c.Dest != kTypeBlob && (c.Converted || c.Source == kTypeString)) {
      EXPECT_EQ(RenderValue(c.Dest, buffer.data(), destSize), WithSeparator(c.Expected));
    }
    // A failed date or timestamp text leaves 1899-12-30, whose stored day number is not zero, so
    // the all-zero check would reject it. The rendered text above has already covered these rows.
    // A failed time is midnight, which is zero bytes, and needs no exception.
    const bool leavesZeroDate =
        c.Source == kTypeString && (c.Dest == kTypeDate || c.Dest == kTypeTimeStamp);
    // Looks at the destination's size alone; bytes of the buffer beyond it may hold anything.
    if (!c.Converted && !leavesZeroDate) {
      EXPECT_TRUE(
          std::all_of(buffer.begin(), buffer.begin() + destSize, [](uint8_t b) { return b == 0; }));
    }
  }
}

// A time carries no date, so the conversion has to take one from the clock.
TEST_P(ValueConversion, TimeToTimestampTakesTodaysDate) {
  const test_support::DecimalSeparatorScope separator(GetParam());
  const TExpTokenPtr stamp = Typed(kTypeTimeStamp, 8);
  // A fixed clock makes the expected date stable. Its own time, 23:59:59.999, differs from the
  // source's 10:20:30, so a result that took the clock's time as well would show up. The override
  // has to be in place before the assignment reads the clock.
  const TFixedClock clock(EncodeDateTime(2024, 2, 29, 23, 59, 59, 999));
  const TClockOverride today(clock);
  AssignConvertedValue(*stamp, *Const(kTypeTime, "10:20:30"));
  EXPECT_EQ(RenderToken(*stamp), "2024-02-29 10:20:30.000");
}

// The counterpart of the BCD rows: under a comma, BCD 12.5 with two decimals becomes "12,50", but
// FLOAT stays "12.5".
TEST_P(ValueConversion, FloatTextUsesThePointWhateverTheSeparator) {
  const test_support::DecimalSeparatorScope separator(GetParam());
  const TExpTokenPtr text = Typed(kTypeString, 20);
  AssignConvertedValue(*text, *Const(kTypeFloat, "12.5"));
  EXPECT_EQ(RenderToken(*text), "12.5");
}

// Runs each parameterized test once per separator. The names are spelled out because GoogleTest
// accepts letters, digits and underscores in them, not the separators themselves.
INSTANTIATE_TEST_SUITE_P(DecimalSeparators, ValueConversion, testing::Values('.', ','),
                         [](const testing::TestParamInfo<char>& info) {
                           return info.param == '.' ? "Point" : "Comma";
                         });

// Size 11 leaves room for ten characters and the terminator, so the twenty-character source loses
// its second half.
TEST(AssignConvertedValue, CutsTextsToTheDestinationSize) {
  TExpTokenPtr destToken = Typed(kTypeString, 11);
  TExpToken& dest = *destToken;
  AssignConvertedValue(dest, *test::Str("abcdefghijklmnopqrst"));
  EXPECT_EQ(RenderToken(dest), "abcdefghij");
}

// Text that is no number must not raise an error here; it turns the destination into NULL.
TEST(AssignConvertedValue, FailureAndNullSourceGiveNullWithAZeroedValue) {
  TExpTokenPtr destToken = Typed(kTypeInteger, 4);
  TExpToken& dest = *destToken;
  AssignConvertedValue(dest, *test::Str("abc"));
  EXPECT_TRUE(dest.IsNull);
  // RenderValue is called directly because RenderToken would answer "NULL" without looking at the
  // bytes.
  EXPECT_EQ(test::RenderValue(kTypeInteger, dest.Value(), 4), "0");

  // The BLOB is declared with 40 bytes, and a NULL source must bring it down to 1.
  TExpTokenPtr blobToken = Typed(kTypeBlob, 40, kSubTypeMemo);
  TExpToken& blob = *blobToken;
  AssignConvertedValue(blob, *test::Null(kTypeString, 10));
  EXPECT_TRUE(blob.IsNull);
  EXPECT_EQ(blob.DataSize(), 1);
}

// The raw conversion of 5 to Boolean gives 65535; the assignment must reduce that to 1.
TEST(AssignConvertedValue, NormalizesBooleansAndKeepsTheNullFlag) {
  TExpTokenPtr destToken = Typed(kTypeBoolean, 2);
  TExpToken& dest = *destToken;
  AssignConvertedValue(dest, *test::Int(5));
  EXPECT_EQ(RenderToken(dest), "1");
  // Only the evaluator clears a NULL flag.
  dest.IsNull = true;
  // The value is still replaced, from 1 to 0, although the flag set by hand stays.
  AssignConvertedValue(dest, *test::Int(0));
  EXPECT_TRUE(dest.IsNull);
  EXPECT_EQ(test::RenderValue(kTypeBoolean, dest.Value(), 2), "0");
}

// All 800 characters must arrive, since the destination has room for 899 and a terminator.
TEST(AssignConvertedValue, LongTextsConvertWithoutOverrunningTheWorkBuffer) {
  const std::string long_text(800, 'x');
  TExpTokenPtr destToken = Typed(kTypeString, 900);
  TExpToken& dest = *destToken;
  AssignConvertedValue(dest, *test::Str(long_text));
  EXPECT_EQ(RenderToken(dest), long_text);
}

// ConvertValue refuses BLOB destinations, so these assignments need a path of their own, one that
// also sets the destination's size.
TEST(AssignConvertedValue, BlobsAreCopiedNotConverted) {
  // Text into a memo: the bytes and size of the text, zero-terminated.
  TExpTokenPtr memoToken = Typed(kTypeBlob, 1, kSubTypeMemo);
  TExpToken& memo = *memoToken;
  AssignConvertedValue(memo, *test::Str("notes"));
  // The memo was declared with size 1 and grows to five characters plus the zero.
  EXPECT_EQ(memo.DataSize(), 6);
  EXPECT_EQ(RenderToken(memo), "notes");

  // A graphic BLOB into a memo gains a terminator byte.
  TExpTokenPtr graphicToken = Typed(kTypeBlob, 3, kSubTypeGraphic);
  TExpToken& graphic = *graphicToken;
  // Three bytes fill the graphic BLOB completely, with no terminator among them; the memo made
  // from it therefore has size 4.
  std::memcpy(graphic.Value(), "abc", 3);
  TExpTokenPtr memoFromGraphicToken = Typed(kTypeBlob, 1, kSubTypeMemo);
  TExpToken& memoFromGraphic = *memoFromGraphicToken;
  AssignConvertedValue(memoFromGraphic, graphic);
  EXPECT_EQ(memoFromGraphic.DataSize(), 4);
  EXPECT_EQ(RenderToken(memoFromGraphic), "abc");

  // A memo into a CHAR(3).
  TExpTokenPtr textToken = Typed(kTypeString, 4);
  TExpToken& text = *textToken;
  // Reuses the memo filled with "notes" at the start of this test. Size 4 holds three characters
  // and the terminator.
  AssignConvertedValue(text, memo);
  EXPECT_EQ(RenderToken(text), "not");
}

// Types a reader does not handle give 0 and no error: a DATE read as extended, and a FLOAT read as
// integer even though 7 is whole. A LARGEINT read as integer keeps its low 32 bits, so 4294967297
// reads as 1.
TEST(NumericReaders, ReadEveryNumericTypeAndNothingElse) {
  EXPECT_EQ(ValueToExtended(kTypeBcd, Const(kTypeBcd, "12.5", 2)->Value()), 12.5L);
  EXPECT_EQ(ValueToExtended(kTypeWord, Const(kTypeWord, "65535")->Value()), 65535.0L);
  EXPECT_EQ(ValueToExtended(kTypeDate, Const(kTypeDate, "2019-11-19")->Value()), 0.0L);
  EXPECT_EQ(ValueToInteger(kTypeLargeInt, Const(kTypeLargeInt, "4294967297")->Value()), 1);
  EXPECT_EQ(ValueToInteger(kTypeSmallInt, Const(kTypeSmallInt, "-3")->Value()), -3);
  EXPECT_EQ(ValueToInteger(kTypeFloat, Const(kTypeFloat, "7")->Value()), 0);
  EXPECT_EQ(NormalizeBoolean(0xFFFF), 1);
  EXPECT_EQ(IntegerSign(-40), -1);
}

}  // namespace
}  // namespace qdb
