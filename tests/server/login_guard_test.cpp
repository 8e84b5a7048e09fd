// The cost of failed logins per address or user name: free failures, then a doubling wait up to
// its ceiling; a success clears the key, whatever its letter case; the table forgets quiet addresses and never holds more than its
// bound, dropping the one quiet the longest.
#include "server/login_guard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace qdb {
namespace {

TEST(LoginGuardTest, DelayDoublesAfterTheFreeFailuresUpToTheCeiling) {
  TLoginGuard guard({.FreeFailures = 2, .FirstDelayMs = 100, .MaxDelayMs = 700});
  const int32_t expected[] = {0, 0, 100, 200, 400, 700, 700};
  for (const int32_t delay : expected) {
    EXPECT_EQ(guard.DelayMs("10.0.0.1"), delay);
    guard.Failed("10.0.0.1");
  }
  EXPECT_EQ(guard.DelayMs("10.0.0.2"), 0);
  guard.Succeeded("10.0.0.1");
  EXPECT_EQ(guard.DelayMs("10.0.0.1"), 0);
}

// Keyed by user name, the failures of one user count together whatever their letter case, as the
// configuration finds the user.
TEST(LoginGuardTest, UserNamesCountTogetherWhateverTheirLetterCase) {
  TLoginGuard guard({.FreeFailures = 1, .FirstDelayMs = 100, .MaxDelayMs = 700});
  guard.Failed("ana");
  guard.Failed("ANA");
  EXPECT_EQ(guard.DelayMs("Ana"), 200);
  guard.Succeeded("aNa");
  EXPECT_EQ(guard.DelayMs("ana"), 0);
}

TEST(LoginGuardTest, TableStaysWithinItsBoundAndForgetsQuietAddresses) {
  TLoginGuard bounded({.FreeFailures = 0, .FirstDelayMs = 10, .MaxAddresses = 3});
  for (int i = 1; i <= 5; ++i) {
    bounded.Failed("10.0.0." + std::to_string(i));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(bounded.DelayMs("10.0.0.1"), 0);  // dropped, the quietest
  EXPECT_EQ(bounded.DelayMs("10.0.0.2"), 0);
  EXPECT_EQ(bounded.DelayMs("10.0.0.5"), 20);

  TLoginGuard forgetful({.FreeFailures = 0, .FirstDelayMs = 10, .ForgetAfterSeconds = 0});
  forgetful.Failed("10.0.0.9");
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(forgetful.DelayMs("10.0.0.9"), 0);
}

}  // namespace
}  // namespace qdb
