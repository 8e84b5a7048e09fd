/*
 * Checks how a field's type, subtype and length decide its stored size, its index key and the
 * texts accepted as its value. One helper builds a definition and derives its data size; another
 * encodes a value into a slot made of a null byte followed by the key. The expected keys are
 * spelled out byte by byte, because keys are ordered by comparing their bytes from the first on.
 */
#include "engine/base/field_type_rules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/base/bcd_money.h"
#include "engine/base/sortable_keys.h"
#include "platform/rtl/bcd.h"

namespace qdb {
namespace {

// The data size is derived from the other three members, so it is set last. Types of fixed size
// leave the length at 0.
TFieldDefinition Field(uint8_t type, uint8_t subType = 0, uint16_t length = 0) {
  TFieldDefinition field;
  field.DataType = type;
  field.SubType = subType;
  field.Length = length;
  SetFieldDataSize(field);
  return field;
}

TEST(FieldTypeRules, DataKeyAndDefaultSizes) {
  struct Case {
    uint8_t type, subType;
    uint16_t length;
    uint16_t dataSize, keySize, defaultSize;
  };
  // Strings add one byte to their length for the terminator: 20 characters take 21 bytes, and 20
  // wide ones 2 * 20 + 1 = 41. Byte fields add none. A BCD value is stored in 34 bytes but has a
  // key of 8. The default size does not depend on the length, and type 13 has a default of 0
  // though its data size follows its length.
  const Case cases[] = {
      {kTypeString, 0, 20, 21, 21, 513},
      {kTypeString, kSubTypeFixedChar, 20, 21, 21, 513},
      {kTypeString, kSubTypeWideChar, 20, 41, 41, 256},
      {kTypeString, kSubTypeGuid, 38, 39, 39, 39},
      {kTypeDate, 0, 0, 4, 4, 4},
      {kTypeBlob, kSubTypeMemo, 0, 8, 8, 513},
      {kTypeBoolean, 0, 0, 2, 2, 2},
      {kTypeSmallInt, 0, 0, 2, 2, 2},
      {kTypeInteger, kSubTypeAutoInc, 0, 4, 4, 4},
      {kTypeFloat, kSubTypeMoney, 0, 8, 8, 8},
      {kTypeBcd, 0, 0, 34, 8, 34},
      {kTypeBytes, 0, 16, 16, 16, 513},
      {kTypeTime, 0, 0, 4, 4, 4},
      {kTypeTimeStamp, 0, 0, 8, 8, 8},
      {kTypeWord, 0, 0, 2, 2, 2},
      {kTypeVarBytes, 0, 100, 100, 100, 513},
      {kTypeLargeInt, 0, 0, 8, 8, 8},
      {13, 0, 7, 7, 7, 0},
  };
  for (const auto& c : cases) {
    // The casts make the trace print numbers; a uint8_t would be streamed as a character.
    SCOPED_TRACE(testing::Message() << int(c.type) << "/" << int(c.subType));
    const TFieldDefinition field = Field(c.type, c.subType, c.length);
    EXPECT_EQ(field.DataSize, c.dataSize);
    EXPECT_EQ(GetFieldKeySize(field), c.keySize);
    EXPECT_EQ(GetDefaultDataSize(c.type, c.subType), c.defaultSize);
  }
  TFieldDefinition bcd = Field(kTypeBcd);
  bcd.Decimals = 3;
  // The helper ran before Decimals was set, so the data decimals are derived here.
  SetFieldDataDecimals(bcd);
  EXPECT_EQ(bcd.DataDecimals, 3);
}

std::vector<uint8_t> EncodedKey(const TFieldDefinition& field, const void* value,
                                int32_t locale = 0, bool caseInsensitive = false) {
  // The filler 0xEE makes a key byte the encoder fails to write show up in the comparison.
  std::vector<uint8_t> slot(1 + GetFieldKeySize(field), 0xEE);
  slot[0] = 1;
  EncodeFieldKey(field, value, slot.data(), locale, caseInsensitive);
  EXPECT_EQ(slot[0], 1);  // the null byte is the caller's
  return slot;
}

TEST(FieldTypeRules, KeysOfNumbersAndDates) {
  // 738000 is 0x000B42D0. The key stores the high byte first with the sign bit flipped, giving 80
  // 0B 42 D0, so that negative numbers sort before positive ones. In the same way -2, 0xFFFE,
  // becomes 7F FE below, while a boolean is stored without the flip.
  const int32_t day = 738000;
  EXPECT_EQ(EncodedKey(Field(kTypeDate), &day), (std::vector<uint8_t>{1, 0x80, 0x0B, 0x42, 0xD0}));
  const int16_t small = -2;
  EXPECT_EQ(EncodedKey(Field(kTypeSmallInt), &small), (std::vector<uint8_t>{1, 0x7F, 0xFE}));
  const int16_t boolean = 1;
  EXPECT_EQ(EncodedKey(Field(kTypeBoolean), &boolean), (std::vector<uint8_t>{1, 0, 1}));
  // -1.0 is BF F0 followed by six zero bytes. A negative double has all its bits inverted, so that
  // the larger magnitude sorts lower.
  const double stamp = -1.0;
  EXPECT_EQ(EncodedKey(Field(kTypeTimeStamp), &stamp),
            (std::vector<uint8_t>{1, 0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  // The zero in the middle shows that bytes are copied whole and do not end at a zero as strings
  // do.
  const uint8_t bytes[4] = {9, 0, 8, 7};
  EXPECT_EQ(EncodedKey(Field(kTypeBytes, 0, 4), bytes), (std::vector<uint8_t>{1, 9, 0, 8, 7}));
}

TEST(FieldTypeRules, BcdKeysAreMoneyKeys) {
  const TFieldDefinition field = Field(kTypeBcd);
  TBcd a{}, b{}, c{};
  // 1.23451 and 1.23459 differ only beyond the fourth decimal; 1.2346 does not.
  a.Precision = b.Precision = 6;
  // Six digits with five decimal places, packed two to a byte: 12 34 51 reads as 1.23451.
  a.SignSpecialPlaces = b.SignSpecialPlaces = 5;
  std::memcpy(a.Fraction, "\x12\x34\x51", 3);
  std::memcpy(b.Fraction, "\x12\x34\x59", 3);
  // The image is the amount times 10000, so 12346 stands for 1.2346.
  CurrencyToBCD(4, c, Currency::FromImage(12346));
  const auto keyA = EncodedKey(field, &a), keyB = EncodedKey(field, &b),
             keyC = EncodedKey(field, &c);
  // Both are cut to 1.2345. Rounding would take 1.23459 to 1.2346 and give it the key of c.
  EXPECT_EQ(keyA, keyB);
  EXPECT_LT(keyA, keyC);
  std::vector<uint8_t> expected(9);
  expected[0] = 1;
  CurrencyToKey(Currency::FromImage(12345), expected.data() + 1);
  EXPECT_EQ(keyA, expected);
}

TEST(FieldTypeRules, StringKeysUpperCaseOnlyTheKey) {
  const TFieldDefinition field = Field(kTypeString, 0, 6);
  char value[7] = "a\xE7\xE3o";  // "ação" in Windows-1252
  value[5] = 'x';                // a stale byte after the terminator
  const int32_t portugueseBrazil = 1046;
  // The stale 'x' must not reach the key: everything after the terminator is zero, so equal texts
  // give equal keys.
  EXPECT_EQ(EncodedKey(field, value, portugueseBrazil, true),
            (std::vector<uint8_t>{1, 'A', 0xC7, 0xC3, 'O', 0, 0, 0}));
  // The upper-casing is done in the key alone; the caller's value keeps its letters.
  EXPECT_STREQ(value, "a\xE7\xE3o");
  EXPECT_EQ(EncodedKey(field, value, 0, false),
            (std::vector<uint8_t>{1, 'a', 0xE7, 0xE3, 'o', 0, 0, 0}));
  // A value that fills its area without a terminator is cut so that the key stays terminated.
  const char full[8] = "abcdefg";
  // The seven letters fill the seven bytes of the area, so 'g' gives way to the closing zero.
  EXPECT_EQ(EncodedKey(field, full, 0, true),
            (std::vector<uint8_t>{1, 'A', 'B', 'C', 'D', 'E', 'F', 0}));
}

TEST(FieldTypeRules, ValueTextsSuitTheirTypes) {
  struct Case {
    uint8_t type;
    const char* text;
    bool valid;
  };
  // The cases sit at the edges of each type: 29 February exists in 2024 but not the 30th, and
  // 9223372036854775808 is one more than a LargeInt holds. A time stamp also takes a date or a
  // time alone, a blob only the empty text, and the CURRENT_ words match in any letter case.
  const Case cases[] = {
      {kTypeDate, "current_date", true},
      {kTypeDate, "2024-02-30", false},
      {kTypeDate, "2024-02-29", true},
      {kTypeDate, "CURRENT_TIME", false},
      {kTypeBlob, "", true},
      {kTypeBlob, "x", false},
      {kTypeString, "anything", true},
      {kTypeBytes, "anything", true},
      {kTypeTime, "Current_Time", true},
      {kTypeTime, "10:15 PM", true},
      {kTypeTime, "25:00", false},
      {kTypeTimeStamp, "CURRENT_DATE", true},
      {kTypeTimeStamp, "2024-01-01 10:00", true},
      {kTypeTimeStamp, "10:00", true},
      {kTypeTimeStamp, "2024-01-01", true},
      {kTypeTimeStamp, "soon", false},
      {kTypeBoolean, "false", true},
      {kTypeBoolean, "0", false},
      {kTypeSmallInt, "-32768", true},
      {kTypeSmallInt, "40000", false},
      {kTypeInteger, "2147483647", true},
      {kTypeInteger, "1.5", false},
      {kTypeFloat, "-1.5E3", true},
      {kTypeFloat, "abc", false},
      {kTypeBcd, "12.3456", true},
      {kTypeBcd, "1e16", false},
      {kTypeWord, "65535", true},
      {kTypeWord, "-1", false},
      {kTypeLargeInt, "-9223372036854775808", true},
      {kTypeLargeInt, "9223372036854775808", false},
      {14, "anything", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.type) << " " << c.text);
    EXPECT_EQ(IsValidFieldValueText(c.text, c.type), c.valid);
  }
}

}  // namespace
}  // namespace qdb
