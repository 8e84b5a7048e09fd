/*
 * Exercises a sorted string list whose order, duplicate test and searches all go through one
 * locale-aware, case-insensitive comparison. Changing the locale changes that comparison, so items
 * already stored have to be put in order again before a search can find them. Searches return a
 * flag and report the position through a reference argument, which one of them also reads as its
 * starting point.
 */
#include "engine/base/locale_string_list.h"

#include <gtest/gtest.h>

#include "engine/base/code_page.h"
#include "platform/rtl/exceptions.h"

namespace qdb {
namespace {

constexpr int32_t kPortugueseBrazil = 1046;

std::vector<std::string> Items(const TLocaleStringList& list) {
  std::vector<std::string> items;
  for (int i = 0; i < list.Count(); ++i) items.push_back(list.Strings(i));
  return items;
}

TEST(LocaleStringList, SortedCaseInsensitiveWithoutDuplicates) {
  TLocaleStringList list;
  EXPECT_TRUE(list.Sorted());
  EXPECT_EQ(list.Duplicates(), dupIgnore);
  list.Add("apple");
  // An ignored duplicate returns the index of the item already there and keeps its spelling, so
  // the list still holds "apple".
  EXPECT_EQ(list.Add("Apple"), 0);
  list.Add("Banana");
  list.Add("cherry");
  EXPECT_EQ(Items(list), (std::vector<std::string>{"apple", "Banana", "cherry"}));
  list.SetDuplicates(dupError);
  EXPECT_THROW(list.Add("APPLE"), EListError);
  list.SetDuplicates(dupAccept);
  // Accepting duplicates lets "APPLE" in beside "apple", taking the count from 3 to 4.
  list.Add("APPLE");
  EXPECT_EQ(list.Count(), 4);
  // A sorted list picks the position itself, so inserting at a chosen index is refused.
  EXPECT_THROW(list.Insert(0, "x"), EListError);
}

TEST(LocaleStringList, OrderFollowsTheLocale) {
  TLocaleStringList list;
  std::vector<std::string> words = {"Zebra", Utf8ToAnsi("Évora"), "Fada", "Ema"};
  for (const auto& w : words) list.Add(w);
  EXPECT_EQ(list.Strings(3), Utf8ToAnsi("Évora")) << "byte order without a locale";
  // Setting the locale reorders the existing items: É leaves its place after "Z" and moves between
  // "Ema" and "Fada".
  list.SetLocaleID(kPortugueseBrazil);
  EXPECT_EQ(Items(list), (std::vector<std::string>{"Ema", Utf8ToAnsi("Évora"), "Fada", "Zebra"}));
  int index;
  // Found without accent and in upper case, since the list compares by the locale with case
  // ignored.
  EXPECT_TRUE(list.Find(Utf8ToAnsi("EVORA"), index));
  EXPECT_EQ(index, 1);
}

TEST(LocaleStringList, Searches) {
  TLocaleStringList list;
  for (const char* s : {"abc*", "abcxyz", "mno", "xyz"}) list.Add(s);
  int index = 0;
  // A stored item ending in "*" matches texts that begin with what precedes it; "abcdef" starts
  // with "abc". The text "ab" is too short for that, and plain Find takes the "*" literally.
  EXPECT_TRUE(list.FindUsingPartials("abcdef", index));
  EXPECT_EQ(list.Strings(index), "abc*");
  EXPECT_TRUE(list.FindUsingPartials("ABCdef", index));
  EXPECT_FALSE(list.FindUsingPartials("ab", index));
  EXPECT_FALSE(list.Find("abcdef", index));

  index = 0;
  EXPECT_TRUE(list.FindPartial("abc", index, 3));
  EXPECT_EQ(list.Strings(index).substr(0, 3), "abc");
  // Index 2 is "mno", past both items starting with "abc"; a failed search leaves the index as it
  // was.
  index = 2;
  EXPECT_FALSE(list.FindPartial("abc", index, 3)) << "starts at the given index";
  EXPECT_EQ(index, 2);

  EXPECT_TRUE(list.Find("MNO", index));
  EXPECT_EQ(index, 2);
  EXPECT_FALSE(list.Find("n", index));
  EXPECT_EQ(index, 3) << "where it would go";
  EXPECT_EQ(list.IndexOf("XYZ"), 3);
  EXPECT_EQ(list.IndexOf("q"), -1);
}

TEST(LocaleStringList, EmptyListAnswersFalseAtZero) {
  TLocaleStringList list;
  // Starting from 7 shows that a failed search really writes 0. FindPartial below reads its index,
  // so it starts from 0 instead.
  int index = 7;
  EXPECT_FALSE(list.Find("a", index));
  EXPECT_EQ(index, 0);
  index = 7;
  EXPECT_FALSE(list.FindUsingPartials("a", index));
  EXPECT_EQ(index, 0);
  index = 0;
  EXPECT_FALSE(list.FindPartial("a", index, 1));
  EXPECT_EQ(index, 0);
  EXPECT_THROW(list.Strings(0), EListError);
}

}  // namespace
}  // namespace qdb
