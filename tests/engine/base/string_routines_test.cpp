/*
 * Checks the string helpers in two styles, functions that return strings and functions that write
 * into a caller's character buffer, along with character sets and the SQL names of types and plan
 * steps. Positions count from 1, and 0 means not found. The two styles differ on out-of-range
 * counts, so one cannot stand in for the other unchecked.
 */
#include "engine/base/string_routines.h"

#include <gtest/gtest.h>

#include "engine/base/char_classes.h"
#include "engine/base/sql_type_text.h"

namespace qdb {
namespace {

TEST(StringRoutines, CuttingAndSearching) {
  EXPECT_EQ(PadLeftStr("7", 3, '0'), "007");
  EXPECT_EQ(PadRightStr("ab", 4, '.'), "ab..");
  // Padding never shortens: a text already wider than asked comes back whole.
  EXPECT_EQ(PadLeftStr("abcd", 3, '0'), "abcd");
  EXPECT_EQ(RepeatStr("ab", 3), "ababab");
  EXPECT_EQ(RepeatStr("ab", -1), "");
  EXPECT_EQ(LeftStr("abc", 5), "abc");
  EXPECT_EQ(RightStr("abc", 2), "bc");
  EXPECT_EQ(RightStr("abc", 5), "abc");
  EXPECT_EQ(MidStr("abcdef", 2, 3), "bcd");
  EXPECT_EQ(MidStr("abcdef", 5, 10), "ef");
  EXPECT_EQ(MidStr("abc", 4, 1), "");
  EXPECT_EQ(PosStr("cd", "abcdcd"), 3);
  EXPECT_EQ(PosStr("x", "abc"), 0);
  EXPECT_EQ(LastPosStr("\\", "C:\\data\\tables"), 8);
  EXPECT_EQ(LastPosStr("x", "abc"), 0);
}

TEST(StringRoutines, ItemsAndLists) {
  // A separator at the end adds no empty item, but two in a row enclose one.
  EXPECT_EQ(StrToList("a;b;", ";"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(StrToList("", ";"), std::vector<std::string>{});
  EXPECT_EQ(StrToList("a;;b", ";"), (std::vector<std::string>{"a", "", "b"}));
  std::string rest = "one, two", item;
  // The text is both input and output: the item and its separator are cut off the front. Without a
  // separator left, the whole text is the item and the rest becomes empty.
  ExtractFirstItem(rest, ", ", item);
  EXPECT_EQ(item, "one");
  EXPECT_EQ(rest, "two");
  ExtractFirstItem(rest, ", ", item);
  EXPECT_EQ(item, "two");
  EXPECT_EQ(rest, "");
}

TEST(StringRoutines, QuotesAndLineBreaks) {
  EXPECT_EQ(QuoteSQLStr("O'Hara"), "'O''Hara'");
  EXPECT_EQ(QuoteSQLStr("a\tb"), "'a'+#9+'b'");
  // Control characters stand outside the quotes as # and their code, joined by +. Two in a row
  // have an empty literal between them, and nothing follows one that ends the text.
  EXPECT_EQ(QuoteSQLStr("a\r\n"), "'a'+#13+''+#10");
  EXPECT_EQ(QuoteSQLStr(""), "''");
  // The first argument picks which doubled quote is halved; 0, used below, halves both kinds.
  EXPECT_EQ(UndoubleQuotes('\'', "O''Hara \"\""), "O'Hara \"\"");
  EXPECT_EQ(UndoubleQuotes('"', "O''Hara \"\""), "O''Hara \"");
  EXPECT_EQ(UndoubleQuotes(0, "O''Hara \"\""), "O'Hara \"");
  EXPECT_EQ(UndoubleQuotes('\'', "''''"), "''");
  EXPECT_EQ(RemoveLineBreaks("a\r\nb\nc"), "abc");
}

TEST(StringBuffers, TrimCopyRepeat) {
  char s[16] = "xxabcxx";
  StrTrimChar(s, 'x');
  EXPECT_STREQ(s, "abc");
  char all[8] = "xxx";
  StrTrimLeftChar(all, 'x');
  EXPECT_STREQ(all, "");
  char dest[32];
  // Asking for more than the text holds gives an empty result here, while RightStr returns the
  // whole text and StrLeftCopy below copies all of it.
  StrRightCopy("abc", 5, dest);
  EXPECT_STREQ(dest, "");
  StrRightCopy("abc", 2, dest);
  EXPECT_STREQ(dest, "bc");
  StrLeftCopy("abc", 5, dest);
  EXPECT_STREQ(dest, "abc");
  // A count of 0 still writes the text once, unlike RepeatStr, which gives nothing for -1.
  StrRepeatCopy("ab", 0, dest);
  EXPECT_STREQ(dest, "ab");
  StrRepeatCopy("ab", 3, dest);
  EXPECT_STREQ(dest, "ababab");
}

TEST(StringBuffers, SearchAndReplace) {
  EXPECT_EQ(StrPosition("c", "abc"), 3);
  EXPECT_EQ(StrPosition("d", "abc"), 0);
  // Matches do not overlap: five letters hold two pairs and one letter over.
  EXPECT_EQ(StrOccurs("aa", "aaaaa"), 2);
  EXPECT_EQ(StrOccurs("", "abc"), 0);
  // Two matches each shrink by one, so 5 becomes 3; this is the length StrReplaceAll writes below,
  // without the terminator.
  EXPECT_EQ(StrReplacedLength("aa", "b", "aaaaa"), 3);
  char dest[32];
  StrReplaceAll("aa", "b", "aaaaa", dest);
  EXPECT_STREQ(dest, "bba");
  StrReplaceAll("a", "xyz", "banana", dest);
  EXPECT_STREQ(dest, "bxyznxyznxyz");
  StrReplaceAll("a", "a", "banana", dest);
  EXPECT_STREQ(dest, "banana");
  // An empty search text matches nothing, so the source is copied unchanged.
  StrReplaceAll("", "x", "ab", dest);
  EXPECT_STREQ(dest, "ab");
}

TEST(CharClasses, SetsAndIdentifiers) {
  TCharSet set = StrToCharSet("cab\x01\xFF");
  // Members come out in code order, whatever order they went in. The expected literal is split
  // because a, b and c would otherwise be read as more hex digits of the escape.
  EXPECT_EQ(CharSetToStr(set),
            "\x01"
            "abc\xFF");
  // The letter a has code 97, which is 12 * 8 + 1.
  EXPECT_EQ(set.Bits[12], 0x0E) << "a, b, c are bits 1 to 3 of byte 12";
  // The explicit length keeps the zero character in the string; a plain literal would end before
  // it.
  EXPECT_EQ(CharSetToStr(StrToCharSet(std::string("a\0", 2))), "a") << "code 0 is never written";
  EXPECT_TRUE(IsIdentStartChar(0xE7));
  EXPECT_FALSE(IsIdentStartChar(0xFF));
  EXPECT_FALSE(IsIdentStartChar('1'));
  EXPECT_TRUE(IsIdentChar('1'));
  EXPECT_TRUE(IsIdentSymbolChar('@'));
  std::string spaces;
  // Goes through the nonzero codes in ascending order, so the comparison fixes the whole set; the
  // blank itself is not in it.
  for (int c = 1; c < 256; ++c)
    if (IsDefaultSpaceChar(static_cast<unsigned char>(c))) spaces += static_cast<char>(c);
  EXPECT_EQ(spaces, "*+,-./:;<=>\\`");
}

TEST(SqlTypeText, FieldTypesAndPlanTexts) {
  // Character types print one less than their size, 21 giving VARCHAR(20), while byte types print
  // the size as it is. The subtype chooses among names of one type, and an unlisted type such as
  // 13 gives an empty text.
  struct Case {
    uint16_t type, subType, size, decimals;
    const char* expected;
  } cases[] = {
      {1, 0, 21, 0, "VARCHAR(20)"},   {1, 31, 11, 0, "CHAR(10)"},
      {1, 32, 41, 0, "WIDECHAR(40)"}, {1, 50, 39, 0, "GUID"},
      {2, 0, 4, 0, "DATE"},           {3, 22, 10, 0, "MEMO"},
      {3, 26, 10, 0, "GRAPHIC"},      {3, 0, 10, 0, "BLOB"},
      {4, 0, 2, 0, "BOOLEAN"},        {5, 0, 2, 0, "SMALLINT"},
      {6, 29, 4, 0, "AUTOINC"},       {6, 0, 4, 0, "INTEGER"},
      {7, 21, 8, 0, "MONEY"},         {7, 0, 8, 0, "FLOAT"},
      {8, 0, 34, 2, "DECIMAL(0,2)"},  {9, 0, 16, 0, "BYTES(16)"},
      {10, 0, 4, 0, "TIME"},          {11, 0, 8, 0, "TIMESTAMP"},
      {12, 0, 2, 0, "WORD"},          {15, 0, 30, 0, "VARBYTES(30)"},
      {18, 0, 8, 0, "LARGEINT"},      {13, 0, 8, 0, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DataTypeToSQLStr(c.type, c.subType, c.size, c.decimals), c.expected);
  EXPECT_EQ(OptimizeLevelToStr(olPartial), "PARTIALLY-OPTIMIZED");
  EXPECT_EQ(JoinTypeToStr(jtNone), "CARTESIAN JOIN");
  EXPECT_EQ(JoinTypeToStr(jtRightOuter), "");
  EXPECT_EQ(MergeTypeToStr(mtIntersectAll), "INTERSECT ALL");
  EXPECT_EQ(MergeTypeToStr(mtNone), "");
}

}  // namespace
}  // namespace qdb
