#include "engine/base/pattern_match.h"

#include <gtest/gtest.h>

#include "engine/base/code_page.h"

namespace qdb {
namespace {

constexpr int32_t kPortugueseBrazil = 1046;

TEST(StrLike, CasesWithAndWithoutLocale) {
  struct Case {
    const char* value;
    const char* pattern;
    char escape;
    bool expected;
  } cases[] = {
      {"abc", "a%c", 0, true},      {"abc", "a_", 0, false},
      {"abc", "a__", 0, true},      {"", "%", 0, true},
      {"anything", "%", 0, true},   {"", "", 0, true},
      {"", "_", 0, false},          {"a", "", 0, false},
      {"a%b", "a\\%b", '\\', true}, {"axb", "a\\%b", '\\', false},
      {"a_b", "a\\_b", '\\', true}, {"axb", "a\\_b", '\\', false},
      {"aXbXc", "%X%c", 0, true},  // both need the "%" to give back characters
      {"aXbXc", "%b%c", 0, true},   {"aXbXc", "%X%d", 0, false},
      {"ab", "%b_", 0, false},      {"abcabd", "%abd", 0, true},
      {"abc", "ABC", 0, false},  // case-sensitive
      {"abc", "%%", 0, true},       {"abc", "a%%c", 0, true},
      {"a", "a%%", 0, true},  // a run of "%" takes the empty rest as one "%" does
      {"", "%%", 0, true},          {"a", "a%\\%", '\\', false},
  };
  for (int32_t locale : {0, kPortugueseBrazil}) {
    for (const Case& c : cases) {
      EXPECT_EQ(StrLike(locale, c.value, c.pattern, c.escape), c.expected)
          << "locale " << locale << ": " << c.value << " LIKE " << c.pattern;
    }
  }
}

TEST(StrLike, LocaleComparesThroughItsCollation) {
  std::string value = Utf8ToAnsi("ação");
  EXPECT_TRUE(StrLike(kPortugueseBrazil, value.c_str(), "aca_", 0));
  EXPECT_FALSE(StrLike(0, value.c_str(), "aca_", 0));
  EXPECT_FALSE(StrLike(kPortugueseBrazil, value.c_str(), "ACA%", 0)) << "case still counts";
}

TEST(WildcardMatch, PlainAndSqlModes) {
  struct Case {
    const char* value;
    const char* pattern;
    bool sqlMode;
    char escape;
    bool caseSensitive;
    bool expected;
  } cases[] = {
      {"", "*", false, 0, false, true},
      {"admin", "*", false, 0, false, true},
      {"", "", false, 0, false, true},
      {"", "a", false, 0, false, false},
      {"a", "", false, 0, false, false},
      {"", "**", false, 0, false, true},  // a run of any-run characters matches nothing too
      {"a", "a%%", true, 0, false, true},
      {"a", "a**", false, '*', false, false},  // an escaped "*" is a character
      {"a", "a", false, '*', false, true},
      {"192.168.0.17", "192.168.*", false, 0, false, true},
      {"192.168.0.17", "192.169.*", false, 0, false, false},
      {"ADMIN", "ad*n", false, 0, false, true},
      {"ADMIN", "ad*n", false, 0, true, false},
      {"table.dat", "*.DAT", false, 0, false, true},
      {"table.dat", "*.*", false, 0, false, true},
      {"abc", "a_c", false, 0, false, false},  // "_" is literal in plain mode
      {"abc", "a_c", true, 0, false, true},
      {"abc", "%", true, 0, false, true},
      {"abc", "a%", true, 0, false, true},
      {"a%c", "a!%c", true, '!', false, true},
      {"abc", "a!%c", true, '!', false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WildcardMatch(c.value, c.pattern, c.sqlMode, c.escape, c.caseSensitive), c.expected)
        << c.value << " ~ " << c.pattern << (c.sqlMode ? " (SQL)" : "");
  }
}

}  // namespace
}  // namespace qdb
