/*
 * Tests facts and services taken from the operating system: tick counts, new GUIDs, directories,
 * names, identifiers and clocks. Since their values differ between machines and runs, the tests
 * check shape, limits and relations instead of fixed results.
 */
#include "engine/base/os_process.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace qdb {
namespace {

TEST(OSProcess, TicksElapsedSurvivesOneWrap) {
  // The counter wraps at 4294967296: 296 ticks up to the wrap and 704 after it make 1000, which
  // unsigned subtraction gives directly.
  EXPECT_EQ(TicksElapsed(4294967000u, 704u), 1000u);
  EXPECT_EQ(TicksElapsed(100u, 350u), 250u);
  const uint32_t start = GetTicks();
  Sleep(20);
  EXPECT_GE(TicksElapsed(start, GetTicks()), 20u);
}

// {XXXXXXXX-XXXX-4XXX-[89AB]XXX-XXXXXXXXXXXX} in upper-case hexadecimal: a random (version 4) GUID.
bool IsBracedRandomGUID(const std::string& text) {
  // 32 digits, 4 hyphens and 2 braces make 38 characters.
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
  for (size_t i = 1; i < 37; ++i) {
    const char c = text[i];
    // Counting the opening brace as 0, groups of 8, 4, 4, 4 and 12 digits put the hyphens here.
    if (i == 9 || i == 14 || i == 19 || i == 24) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  // Position 15 opens the third group and holds the version; position 20 opens the fourth and
  // holds the variant.
  return text[15] == '4' && std::string("89AB").find(text[20]) != std::string::npos;
}

TEST(OSProcess, GUIDsAreBracedUpperCaseAndNew) {
  // The checker is tried on bad input first: this text has 42 characters, and the next one is well
  // formed except for its lower-case digits.
  EXPECT_FALSE(IsBracedRandomGUID("{0123456789AB-CDEF-4000-8000-000000000000}"));
  EXPECT_FALSE(IsBracedRandomGUID("{01234567-89ab-4def-8000-000000000000}"));
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string guid = NewGUIDStr();
    EXPECT_TRUE(IsBracedRandomGUID(guid)) << guid;
    seen.insert(guid);
  }
  EXPECT_EQ(seen.size(), 100u);
}

TEST(OSProcess, Facts) {
  const std::string temp = GetTempDirectory();
  ASSERT_FALSE(temp.empty());
  // The closing slash lets callers append a file name directly.
  EXPECT_EQ(temp.back(), '/');
  struct stat info {};
  EXPECT_EQ(stat(temp.c_str(), &info), 0);
  // 15 characters is the limit of a NetBIOS computer name; the next check shows that no domain
  // part is included.
  EXPECT_LE(GetComputerNameStr().size(), 15u);
  EXPECT_EQ(GetComputerNameStr().find('.'), std::string::npos);
  EXPECT_FALSE(GetWorkingDirectory().empty());
  EXPECT_NE(GetProcessIdentifier(), 0u);
  EXPECT_NE(GetThreadIdentifier(), 0u);
  // UTC and local time differ by whole quarter hours at most 14 hours apart.
  const double hours = (Now() - NowUTC()) * 24;
  // The two clocks are read one after the other, so the bounds leave a little room for the time
  // between.
  EXPECT_LE(std::fabs(hours), 14.01);
  // An offset of 5.75 hours, for example, gives 23 quarters.
  EXPECT_NEAR(hours * 4, std::round(hours * 4), 0.01);
}

}  // namespace
}  // namespace qdb
