// The cost of failed logins per address or user name: free failures, then a doubling wait up to
// its ceiling; a success clears the key, whatever its letter case; the table forgets quiet
// addresses and never holds more than its bound, dropping the one quiet the longest. Then the
// server's use of its two guards, seen through the guards themselves: what each login counts,
// that the wait a guard names is waited (measured from below only: a loaded machine may make any
// wait longer), and what a good login clears.
#include "server/login_guard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "engine/base/error_codes.h"
#include "tests/server/server_test_support.h"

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

using server_test::kAdminPassword;
using server_test::TRawClient;
using server_test::TTestServer;

int64_t MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

// A connection is cut after its third failed login; the address's failures count across
// connections, the first five free, then each attempt waits what the guard names before its
// answer, twice as long each time; a good login clears the address.
TEST(LoginGuardTest, TheServerCountsAnAddresssFailuresAndWaitsItsDelay) {
  TTestServer server;
  server.Start();
  const int32_t port = server->MainPort();
  TLoginGuard& byAddress = server->LoginGuard();
  const std::string address = "127.0.0.1";
  {
    TRawClient guesser(port);
    ASSERT_EQ(guesser.Connect(), 0);
    for (const char* password : {"a", "b", "c"})
      EXPECT_EQ(guesser.Login("Admin", password), QDB_REMOTEINVLOGIN);
    EXPECT_TRUE(guesser.Closed());
  }
  for (int failure = 4; failure <= 7; ++failure) {
    SCOPED_TRACE(failure);
    const int32_t delay = byAddress.DelayMs(address);
    EXPECT_EQ(delay, failure <= 5 ? 0 : 250 << (failure - 6));
    TRawClient guesser(port);
    ASSERT_EQ(guesser.Connect(), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(guesser.Login("nobody", "x"), QDB_REMOTEINVLOGIN);
    EXPECT_GE(MsSince(start), delay - 5);
  }
  EXPECT_EQ(byAddress.DelayMs(address), 1000);
  TRawClient owner(port);
  ASSERT_EQ(owner.Connect(), 0);
  EXPECT_EQ(owner.Login("Admin", kAdminPassword), 0);
  EXPECT_EQ(byAddress.DelayMs(address), 0);
}

// Guesses at one user's password from many addresses, one each, so that no address pays: past
// the user's five free failures every attempt naming the user, in any letter case, waits twice
// as long as the one before, up to the cap. The owner's good login from an address that never
// failed waits the cap and no more, and clears the user.
TEST(LoginGuardTest, TheServerMakesGuessesFromManyAddressesMeetTheUsersDelayUpToItsCap) {
  TTestServer server([](TDataServerOptions& options) { options.UserLoginGuard.MaxDelayMs = 1000; });
  server.Start();
  const int32_t port = server->MainPort();
  TLoginGuard& byUser = server->UserLoginGuard();
  const auto from = [](int last) { return "127.0.0." + std::to_string(last); };
  const int32_t expected[] = {0, 0, 0, 0, 0, 250, 500, 1000, 1000};
  for (int guess = 0; guess < 9; ++guess) {
    SCOPED_TRACE(guess);
    EXPECT_EQ(byUser.DelayMs("admin"), expected[guess]);
    TRawClient guesser(port, 44300, from(10 + guess).c_str());
    ASSERT_EQ(guesser.Connect(), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(guesser.Login(guess % 2 == 0 ? "Admin" : "ADMIN", "guess"), QDB_REMOTEINVLOGIN);
    EXPECT_GE(MsSince(start), expected[guess] - 5);
    EXPECT_EQ(server->LoginGuard().DelayMs(from(10 + guess)), 0);  // one failure: free
  }
  EXPECT_EQ(byUser.DelayMs("Admin"), 1000);  // the cap, not the 4,000 ms the doubling reached
  TRawClient owner(port, 44300, from(50).c_str());
  ASSERT_EQ(owner.Connect(), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(owner.Login("Admin", kAdminPassword), 0);
  EXPECT_GE(MsSince(start), 995);  // the user's delay, though this address never failed
  EXPECT_EQ(byUser.DelayMs("ADMIN"), 0);
}

}  // namespace
}  // namespace qdb
