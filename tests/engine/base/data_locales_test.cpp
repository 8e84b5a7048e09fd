/*
 * Checks the locale table, the byte orders used for sorting and the format settings of single
 * locales. The fixture's tests share one static table, filled once before the first of them runs,
 * so a character map requested by one test is still there for the next. The settings tests call
 * static functions and need no table. The last test swaps the current settings, which are shared
 * state, and puts them back.
 */
#include "engine/base/data_locales.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/base/code_page.h"
#include "engine/base/locale_compare.h"

namespace qdb {
namespace {

constexpr int32_t kPortugueseBrazil = 1046;

class DataLocalesTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { locales_.PopulateLocales(); }
  static TDataLocales locales_;
};
TDataLocales DataLocalesTest::locales_;

TEST_F(DataLocalesTest, AnsiStandardFirstThenSortedByName) {
  std::vector<TDataLocales::TLocaleName> names;
  locales_.GetLocaleNames(names);
  ASSERT_GT(names.size(), 50u);
  EXPECT_EQ(names[0].Name, "ANSI Standard");
  EXPECT_EQ(names[0].ID, 0);
  EXPECT_EQ(locales_.Locale(0).ShortName(), "ANSI");
  // The check starts at the second entry because the first is pinned to the front whatever its
  // name. Order is judged by CompareAnsiStr, not by byte values.
  EXPECT_TRUE(std::is_sorted(names.begin() + 1, names.end(), [](const auto& a, const auto& b) {
    return CompareAnsiStr(a.Name, b.Name) < 0;
  }));
  auto has = [&](const char* name, int32_t id) {
    return std::any_of(names.begin(), names.end(),
                       [&](const auto& n) { return n.Name == name && n.ID == id; });
  };
  EXPECT_TRUE(has("Portuguese (Brazil)", 1046));
  EXPECT_TRUE(has("English (United States)", 0x0409));
  EXPECT_TRUE(has("German (Germany)", 0x0407));
  // 0x10407 is German (0x0407) with a sort order in the bits above the low 16, so cutting an
  // identifier to 16 bits would merge the two entries.
  EXPECT_TRUE(has("German (German Phone Book)", 0x10407));
  EXPECT_EQ(locales_.FindLocale(1046)->ShortName(), "PTB");
}

TEST_F(DataLocalesTest, NamesAndIdentifiers) {
  EXPECT_EQ(locales_.ConvertLocaleConstantToID("ansi standard"), 0);
  // An unknown name gives 0, which is also the identifier of ANSI Standard; only
  // IsValidLocaleConstant tells the two apart.
  EXPECT_EQ(locales_.ConvertLocaleConstantToID("No Such Locale"), 0);
  EXPECT_TRUE(locales_.IsValidLocaleConstant("ansi standard"));
  EXPECT_FALSE(locales_.IsValidLocaleConstant("No Such Locale"));
  EXPECT_EQ(locales_.ConvertLocaleConstantToID("PORTUGUESE (BRAZIL)"), 1046);
  EXPECT_EQ(locales_.ConvertIDToLocaleConstant(1046), "Portuguese (Brazil)");
  EXPECT_EQ(locales_.ConvertIDToLocaleConstant(0x7FFF), "");
  EXPECT_TRUE(TDataLocales::IsValidLocale(0));
  EXPECT_TRUE(TDataLocales::IsValidLocale(1046));
  EXPECT_FALSE(TDataLocales::IsValidLocale(0x7FFF));
}

TEST_F(DataLocalesTest, CharacterMaps) {
  const TLocaleCharMap& unknown = locales_.GetLocaleCharMap(0x7FFF);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(unknown[i], i) << "ANSI Standard keeps byte order";

  const TLocaleCharMap& map = locales_.GetLocaleCharMap(kPortugueseBrazil);
  for (int i = 0; i < 32; ++i) ASSERT_EQ(map[i], i);
  // Sorting a copy and finding value i at place i proves a permutation: a byte listed twice would
  // push another one out.
  std::vector<unsigned char> sorted(map.begin(), map.end());
  std::sort(sorted.begin(), sorted.end());
  for (int i = 0; i < 256; ++i) ASSERT_EQ(sorted[i], i) << "every byte exactly once";
  // Ranks 0 to 31 are fixed by value, so the first pair compared is ranks 32 and 33. Equality is
  // allowed because different bytes may compare as equal.
  for (int k = 33; k < 256; ++k)
    ASSERT_LE(CompareLocaleChars(kPortugueseBrazil, map[k - 1], map[k]), 0) << "rank " << k;
  // The map leads from rank to byte, so the rank of a byte has to be searched for.
  auto rank = [&](unsigned char c) { return std::find(map.begin(), map.end(), c) - map.begin(); };
  // By value 0xC9 (201) comes after 'Z' (90); the locale's order must put it between 'D' and 'F'
  // instead.
  EXPECT_LT(rank(0xC9 /* É */), rank('Z'));
  EXPECT_LT(rank('D'), rank(0xC9));
  EXPECT_LT(rank(0xC9), rank('F'));
  EXPECT_EQ(&map, &locales_.GetLocaleCharMap(kPortugueseBrazil)) << "built once";
}

TEST(LocaleSettings, AnsiStandardIsFixed) {
  TLocaleSettings s;
  TDataLocales::GetDefaultLocaleSettings(0, s);
  EXPECT_EQ(s.ShortDateFormat, "yyyy-mm-dd");
  EXPECT_EQ(s.LongTimeFormat, "hh:mm:ss");
  EXPECT_EQ(s.ShortTimeFormat.find("AMPM"), std::string::npos);
  EXPECT_EQ(s.DecimalSeparator, '.');
  EXPECT_EQ(s.DateSeparator, '-');
  EXPECT_EQ(s.LongMonthNames[11], "December");
  EXPECT_EQ(s.ShortDayNames[0], "Sun");
}

TEST(LocaleSettings, FromIcuSymbols) {
  TLocaleSettings pt;
  TDataLocales::GetDefaultLocaleSettings(kPortugueseBrazil, pt);
  EXPECT_EQ(pt.CurrencyString, "R$");
  EXPECT_EQ(pt.DecimalSeparator, ',');
  EXPECT_EQ(pt.ThousandSeparator, '.');
  EXPECT_EQ(pt.DateSeparator, '/');
  EXPECT_EQ(pt.ShortDateFormat, "dd/MM/yyyy");
  EXPECT_EQ(pt.CurrencyFormat, 2);  // "R$ 1"
  EXPECT_EQ(pt.NegCurrFormat, 9);   // "-R$ 1"
  EXPECT_EQ(pt.CurrencyDecimals, 2);
  EXPECT_EQ(pt.ShortTimeFormat, "hh:mm");
  EXPECT_EQ(pt.LongTimeFormat, "hh:mm:ss");
  // The literal is UTF-8 while the settings hold code page text, where the ç is one byte instead
  // of two.
  EXPECT_EQ(pt.LongMonthNames[2], Utf8ToAnsi("março"));
  EXPECT_EQ(pt.LongDayNames[0], "domingo");

  TLocaleSettings us;
  TDataLocales::GetDefaultLocaleSettings(0x0409, us);
  EXPECT_EQ(us.CurrencyString, "$");
  EXPECT_EQ(us.CurrencyFormat, 0);
  EXPECT_EQ(us.ShortTimeFormat, "h:mm AMPM");
  EXPECT_EQ(us.LongDateFormat, "dddd, MMMM d, yyyy");
  EXPECT_EQ(us.LongDayNames[6], "Saturday");

  TLocaleSettings de;
  TDataLocales::GetDefaultLocaleSettings(0x0407, de);
  EXPECT_EQ(de.CurrencyFormat, 3);  // "1 €"
  EXPECT_EQ(de.CurrencyString, "\x80") << "the euro sign of Windows-1252";
  EXPECT_EQ(de.DateSeparator, '.');
}

TEST(LocaleSettings, SavedAndRestoredUnderTheLocaleSection) {
  TLocaleSettings saved, pt, current;
  // The lock spans the whole swap, and the saved settings return before it is released. The check
  // in between is an EXPECT, so its failure still lets the restore and the unlock run.
  LockLocaleSettings();
  GetLocaleSettings(saved);
  TDataLocales::GetDefaultLocaleSettings(kPortugueseBrazil, pt);
  SetLocaleSettings(pt);
  EXPECT_EQ(CurrentDecimalSeparator(), ',');
  SetLocaleSettings(saved);
  UnlockLocaleSettings();
  GetLocaleSettings(current);
  EXPECT_EQ(current, saved);
}

}  // namespace
}  // namespace qdb
