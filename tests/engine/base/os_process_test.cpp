#include "engine/base/os_process.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <set>

namespace qdb {
namespace {

TEST(OSProcess, TicksElapsedSurvivesOneWrap) {
  EXPECT_EQ(TicksElapsed(4294967000u, 704u), 1000u);
  EXPECT_EQ(TicksElapsed(100u, 350u), 250u);
  const uint32_t start = GetTicks();
  Sleep(20);
  EXPECT_GE(TicksElapsed(start, GetTicks()), 20u);
}

TEST(OSProcess, GUIDsAreBracedUpperCaseAndNew) {
  const std::regex form(
      "\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}");
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string guid = NewGUIDStr();
    EXPECT_TRUE(std::regex_match(guid, form)) << guid;
    seen.insert(guid);
  }
  EXPECT_EQ(seen.size(), 100u);
}

TEST(OSProcess, Facts) {
  const std::string temp = GetTempDirectory();
  ASSERT_FALSE(temp.empty());
  EXPECT_EQ(temp.back(), '/');
  struct stat info {};
  EXPECT_EQ(stat(temp.c_str(), &info), 0);
  EXPECT_LE(GetComputerNameStr().size(), 15u);
  EXPECT_EQ(GetComputerNameStr().find('.'), std::string::npos);
  EXPECT_FALSE(GetWorkingDirectory().empty());
  EXPECT_NE(GetProcessIdentifier(), 0u);
  EXPECT_NE(GetThreadIdentifier(), 0u);
  // UTC and local time differ by whole quarter hours at most 14 hours apart.
  const double hours = (Now() - NowUTC()) * 24;
  EXPECT_LE(std::fabs(hours), 14.01);
  EXPECT_NEAR(hours * 4, std::round(hours * 4), 0.01);
}

}  // namespace
}  // namespace qdb
