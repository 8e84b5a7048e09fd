/*
 * Drives a real data server through its administration and main ports, and checks due events,
 * dead-session sweeps, thread and descriptor counts, and shutdown. A raw client packs a request's
 * fields through a codec, gets back a result code, and then reads the answer's fields from the
 * same codec in the order they were packed, so a skipped or extra read shifts everything after it.
 * Sweeps and event checks are called directly on the server, the sweeps with the clock overridden
 * where the time matters. What the server finishes on its own threads is polled for with
 * Eventually rather than read once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <dirent.h>
#include <future>

#include "engine/base/error_codes.h"
#include "platform/rtl/clock.h"
#include "server/data_server.h"
#include "server/event_due.h"
#include "server/server_session.h"
#include "server/server_thread.h"
#include "tests/server/server_test_support.h"
#include "tests/support/thread_probe.h"

namespace qdb {
namespace {

using server_test::Eventually;
using server_test::kAdminPassword;
using server_test::TRawClient;
using server_test::TTestServer;

// Each case gets a freshly started server, so users, databases and sessions made in one case never
// show up in another.
class AdminTest : public ::testing::Test {
 protected:
  AdminTest() { server_.Start(); }
  // Logged in over an encrypted connection, which the administration port insists on; the main
  // port is used without encryption.
  std::unique_ptr<TRawClient> Admin() {
    return server_test::AdministratorClient(server_->AdminPort(), true);
  }
  std::unique_ptr<TRawClient> Main() {
    return server_test::AdministratorClient(server_->MainPort(), false);
  }
  // Packs the texts in the order given. They are captured by value because the returned function
  // is called after the argument is gone.
  static std::function<void(TMessageCodec&)> Strings(std::vector<std::string> texts) {
    return [texts](TMessageCodec& c) {
      for (const auto& text : texts) c.PackString(text);
    };
  }

  TTestServer server_;
};

TEST_F(AdminTest, HandshakeNeedsEncryptionAndLoginAnAdministrator) {
  TRawClient plain(server_->AdminPort());
  EXPECT_EQ(plain.Connect(false), QDB_REMOTEENCRYPTREQ);
  EXPECT_TRUE(plain.Closed());
  ASSERT_TRUE(server_->Configuration().AddUser("ana", {.Password = "pw", .Description = {}}));
  TRawClient client(server_->AdminPort());
  // One connection carries on through three refusals and a success: a request before the login and
  // a login without administrator rights are both turned down, yet the later login as Admin on the
  // same connection works.
  ASSERT_EQ(client.Connect(true), 0);
  EXPECT_EQ(client.Request(REQUEST_GETUSERNAMES), QDB_REMOTEINVREQUEST);
  EXPECT_EQ(client.Login("ana", "pw"), QDB_REMOTENOTADMIN);
  EXPECT_TRUE(server_.Logged("Invalid admin login"));
  EXPECT_EQ(client.Login("Admin", kAdminPassword), 0);
  ASSERT_EQ(client.Request(REQUEST_GETUSERNAMES), 0);
  // The two names are Admin and the "ana" added above.
  EXPECT_EQ(client.Codec().UnpackInteger(), 2);
  EXPECT_TRUE(server_.Logged("Admin connection rejected, encrypted connection required"));
  EXPECT_TRUE(server_.Logged("Admin login"));
}

TEST_F(AdminTest, TableErrorsCarryTheirNamesAndTheSessionStaysUsable) {
  auto admin = Admin();
  EXPECT_EQ(admin->Request(REQUEST_ADDDB, Strings({"memory"})), QDB_REMOTEINVDB);
  EXPECT_EQ(admin->Request(REQUEST_GETUSER, Strings({"nobody"})), QDB_REMOTENOUSER);
  // The error answer has a body too: the name that was not found follows the result code and is
  // read from the codec like any other field.
  std::string user;
  admin->Codec().UnpackString(user);
  EXPECT_EQ(user, "nobody");
  // Packs an event's fields in the fixed order the server reads them. Arrays go in as one field
  // each: seven day flags, then two single bytes, then twelve month flags. The same function is
  // sent twice, so the second request differs in nothing and must fail on the name alone.
  const auto addEvent = [](TMessageCodec& c) {
    c.PackString("nightly");
    c.PackString("");
    const uint8_t runType = rtDaily;
    c.Pack(&runType, 1);
    const TDateTime zero = 0;
    for (int i = 0; i < 4; ++i) c.Pack(&zero, sizeof zero);
    c.PackWord(1);
    const uint8_t days[7] = {};
    c.Pack(days, 7);
    const uint8_t day = 0;
    c.Pack(&day, 1);
    c.Pack(&day, 1);
    const uint8_t months[12] = {};
    c.Pack(months, 12);
  };
  EXPECT_EQ(admin->Request(REQUEST_ADDEVENT, addEvent), 0);
  EXPECT_EQ(admin->Request(REQUEST_ADDEVENT, addEvent), QDB_EVENTEXISTS);
  ASSERT_EQ(admin->Request(REQUEST_GETEVENT, Strings({"nightly"})), 0);
  // Eleven fields stand before the last run in the answer, and each has to be skipped, since the
  // codec only reads forward. Starting from -1 shows that the 0 was really read: an event just
  // added has never run.
  for (int i = 0; i < 11; ++i) admin->Codec().SkipUnpack();
  TDateTime lastRun = -1;
  admin->Codec().Unpack(&lastRun, sizeof lastRun);
  EXPECT_EQ(lastRun, 0);
  // A logged-in administrator gets the same code for this request as a client gets before its
  // login, and the session has by now outlived four earlier errors or refusals.
  EXPECT_EQ(admin->Request(REQUEST_GETMAINTHREADCACHESIZE), QDB_REMOTEINVREQUEST);
}

TEST_F(AdminTest, GrantsNeedTheirDatabaseOrProcedureAndNameTheirUser) {
  auto admin = Admin();
  const std::string folder = server_.Folder() + "db1";
  ASSERT_EQ(admin->Request(REQUEST_ADDDB, Strings({"Books", "", folder})), 0);
  ASSERT_EQ(admin->Request(REQUEST_ADDPROC, Strings({"Tidy", "sweeps"})), 0);
  // Captures by value, as the packing function runs later, from the table of cases.
  const auto grant = [](std::string object, std::string user, int32_t rights) {
    return [=](TMessageCodec& c) {
      c.PackString(object);
      c.PackString(user);
      c.PackInteger(rights);
    };
  };
  struct Case {
    uint16_t code;
    std::function<void(TMessageCodec&)> pack;
    int32_t result;
  };
  // The order matters, because each case works on what the ones before it left. Books gets its
  // grant for "ana" in the third case, which makes the fourth a duplicate, while "bia" has none to
  // modify. Adding "tidy" collides with "Tidy", so procedure names are compared without regard to
  // case. REQUEST_GETPROC has to stay last: its answer is read after the loop.
  const Case cases[] = {
      {REQUEST_ADDDBUSER, grant("Books", "", 1), QDB_REMOTEINVDBUSER},
      {REQUEST_ADDDBUSER, grant("Nowhere", "ana", 1), QDB_REMOTENODB},
      {REQUEST_ADDDBUSER, grant("Books", "ana", 3), 0},
      {REQUEST_ADDDBUSER, grant("Books", "ana", 3), QDB_REMOTEDUPDBUSER},
      {REQUEST_MODIFYDBUSER, grant("Books", "bia", 3), QDB_REMOTENODBUSER},
      {REQUEST_GETDBUSER, Strings({"Books", "ana"}), 0},
      {REQUEST_ADDPROCUSER, grant("Tidy", "", 1), QDB_INVPROCEDUREUSER},
      {REQUEST_ADDPROCUSER, grant("Gone", "ana", 1), QDB_PROCEDURENOTFOUND},
      {REQUEST_ADDPROCUSER, grant("Tidy", "ana", 1), 0},
      {REQUEST_DELETEPROCUSER, Strings({"Tidy", "bia"}), QDB_PROCEDUREUSERNOTFOUND},
      {REQUEST_ADDPROC, Strings({"tidy", ""}), QDB_PROCEDUREEXISTS},
      {REQUEST_GETPROC, Strings({"Tidy"}), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(admin->Request(c.code, c.pack), c.result) << c.code;
  std::string description;
  admin->Codec().UnpackString(description);
  EXPECT_EQ(description, "sweeps");
  uint32_t rights = 0;
  // Asked of the configuration itself rather than through a request, to show that the grant was
  // stored and that the refused duplicate and the refused change for "bia" left its rights at 3.
  ASSERT_TRUE(server_->Configuration().GetDatabaseUser("Books", "ana", rights));
  EXPECT_EQ(rights, 3u);
}

// A short time-out is stored as it is given; only 0, which would cut every connection before
// its first request, becomes one second.
TEST_F(AdminTest, ModifyConfigKeepsAShortTimeOut) {
  auto admin = Admin();
  // The first pair is spelled out to give the list its element type; the others follow from it.
  // With 0 given, 1 is expected back.
  for (const auto& [given, stored] : {std::pair<uint16_t, uint16_t>{30, 30}, {2, 2}, {0, 1}}) {
    ASSERT_EQ(admin->Request(REQUEST_MODIFYCONFIG,
                             [given = given](TMessageCodec& c) {
                               const uint8_t no = 0;
                               c.Pack(&no, 1);
                               // The time-out is the second of the five words, between 100 and 30.
                               // The lambda copies it under its own name because it comes from a
                               // structured binding.
                               for (uint16_t value : {uint16_t{100}, given, uint16_t{30},
                                                      uint16_t{43200}, uint16_t{64}})
                                 c.PackWord(value);
                               c.PackString("");
                               c.PackInteger(1);
                               c.PackString("*");
                               c.PackInteger(0);
                             }),
              0);
    ASSERT_EQ(admin->Request(REQUEST_GETCONFIG), 0);
    // Read in the order it was packed: the flag byte is skipped, the first word (100) dropped, and
    // the next word is the time-out.
    admin->Codec().SkipUnpack();
    admin->Codec().UnpackWord();
    EXPECT_EQ(admin->Codec().UnpackWord(), stored) << given;
  }
}

TEST_F(AdminTest, OldClientsUserGetsOneHundredConnections) {
  // The version is passed both to the client and to its handshake, so the server treats the
  // session as an old client's.
  TRawClient old(server_->AdminPort(), 40800);
  ASSERT_EQ(old.Connect(true, 40800), 0);
  ASSERT_EQ(old.Login("Admin", kAdminPassword), 0);
  ASSERT_EQ(old.Request(REQUEST_ADDUSER,
                        [](TMessageCodec& c) {
                          c.PackString("ana");
                          c.PackString("pw");
                          c.PackString("");
                          // The request ends with this flag. An old client sends no connection
                          // limit, so the server has to supply the 100 itself.
                          const uint8_t no = 0;
                          c.Pack(&no, 1);
                        }),
            0);
  TUserSettings user;
  ASSERT_TRUE(server_->Configuration().GetUser("ana", user));
  EXPECT_EQ(user.MaxConnections, 100);
}

// 1220 and 1230 on a session whose request is still running: the busy connection is cut (shut
// down by the administrator's thread, which wakes its reads), and the administrator gets the
// session once the request ends.
TEST_F(AdminTest, DisconnectAndRemoveCutABusySession) {
  std::atomic<bool> release{false};
  std::atomic<bool> inside{false};
  server_test::RegisterBlockingHandler(*server_, REQUEST_STARTTRANS, inside, release);
  // Both flags are reset each round, since the handler is registered once and shared by the two
  // rounds.
  for (uint16_t code : {REQUEST_DISCONNECTSESSION, REQUEST_REMOVESESSION}) {
    SCOPED_TRACE(code);
    release = false;
    inside = false;
    auto busy = Main();
    const int32_t handle = busy->Handle();
    ASSERT_TRUE(busy->Send(REQUEST_STARTTRANS));
    // Without this wait the administrator might reach the session before its request began, and
    // nothing busy would be cut.
    ASSERT_TRUE(Eventually([&] { return inside.load(); }));
    auto admin = Admin();
    // On a thread of its own, because the administrator's request does not return until the busy
    // one ends, and that is released only further down by this thread.
    auto answer = std::async(std::launch::async, [&] {
      return admin->Request(code, [&](TMessageCodec& c) { c.PackInteger(handle); });
    });
    EXPECT_TRUE(busy->Closed());  // cut while its request still runs
    release = true;
    ASSERT_EQ(answer.get(), 0);
    uint8_t done = 0;
    admin->Codec().Unpack(&done, 1);
    EXPECT_EQ(done, 1);
    // Disconnecting keeps the session without a connection, so one remains; removing leaves none.
    // In both rounds no connected session is left.
    const int32_t kept = code == REQUEST_DISCONNECTSESSION ? 1 : 0;
    EXPECT_TRUE(Eventually([&] { return server_->GetServerSessionCount() == kept; }));
    EXPECT_EQ(server_->GetConnectedServerSessionCount(), 0);
    // Clears the session the disconnect round keeps, so that the next round counts from none.
    server_->RemoveServerSession(handle);
  }
}

TEST_F(AdminTest, SessionInfoAndCountsSkipAdministrationSessions) {
  // The administrator connects first, so finding the client at position 1 shows that
  // administration sessions are passed over and not merely listed later. Positions start at 1, and
  // asking for 2 answers found = 0 with result code 0, not an error.
  auto admin = Admin();
  auto client = Main();
  ASSERT_EQ(admin->Request(REQUEST_GETSESSIONS), 0);
  EXPECT_EQ(admin->Codec().UnpackInteger(), 1);
  ASSERT_EQ(admin->Request(REQUEST_GETSESSIONINFO, [](TMessageCodec& c) { c.PackInteger(1); }),
            0);
  uint8_t found = 0;
  admin->Codec().Unpack(&found, 1);
  ASSERT_EQ(found, 1);
  EXPECT_EQ(admin->Codec().UnpackInteger(), client->Handle());
  ASSERT_EQ(admin->Request(REQUEST_GETSESSIONINFO, [](TMessageCodec& c) { c.PackInteger(2); }),
            0);
  admin->Codec().Unpack(&found, 1);
  EXPECT_EQ(found, 0);
  ASSERT_EQ(admin->Request(REQUEST_GETLOGCOUNT), 0);
  EXPECT_GT(admin->Codec().UnpackInteger(), 0);
}

// The main listener stopped from the administration port: up time -1 while the administration
// listener serves on; memory usage is always 0.
TEST_F(AdminTest, UpTimeFollowsTheMainListenerAndMemoryUsageIsZero) {
  auto admin = Admin();
  const auto int64Of = [&](uint16_t code) {
    EXPECT_EQ(admin->Request(code), 0);
    // Starts at -2 so that an answer never read cannot pass for the -1 of a stopped listener.
    int64_t value = -2;
    admin->Codec().Unpack(&value, sizeof value);
    return value;
  };
  EXPECT_GE(int64Of(REQUEST_GETUPTIME), 0);
  ASSERT_EQ(admin->Request(REQUEST_STOPSERVER), 0);
  EXPECT_EQ(int64Of(REQUEST_GETUPTIME), -1);
  ASSERT_EQ(admin->Request(REQUEST_GETMEMORYUSAGE), 0);
  double usage = -1;
  admin->Codec().Unpack(&usage, sizeof usage);
  EXPECT_EQ(usage, 0.0);
  ASSERT_EQ(admin->Request(REQUEST_STARTSERVER), 0);
  EXPECT_GE(int64Of(REQUEST_GETUPTIME), 0);
}

// Sessions left disconnected by dropped clients, main and administration ones alike.
class SweepTest : public ::testing::Test {
 protected:
  SweepTest() {
    server_.Start();
    server_->Configuration().ModifyServer([&] {
      TServerSettings settings = server_->Configuration().GetServer();
      // At most two dead sessions are kept, for up to 43200 seconds, which is half a day.
      settings.MaxDeadSessions = 2;
      settings.DeadSessionExpires = 43200;
      return settings;
    }());
  }
  // The client is a temporary and is destroyed at the end of the statement, which drops its
  // connection without a logout and leaves the session behind. The server notices in its own time,
  // so callers wait on Disconnected() before going on.
  void Drop(int32_t port, bool encrypted) { server_test::AdministratorClient(port, encrypted); }
  // Scans main and administration sessions together: four of one and three of the other count as
  // 7.
  int32_t Disconnected() {
    int32_t count = 0;
    server_->Sessions().Scan([&](TBaseSession& s) { count += s.Connected() ? 0 : 1; });
    return count;
  }
  TDateTime Latest() {
    TDateTime latest = 0;
    server_->Sessions().Scan([&](TBaseSession& s) { latest = std::max(latest, s.LastConnected); });
    return latest;
  }
  // The clock a second past the grace of the session dropped last, while it lives.
  struct PastTheGrace {
    // Times are in days, hence the division by 86400. The clock is declared before the override
    // that refers to it, so it is built first and destroyed last. Create this only after the drops
    // have been seen, as Latest() is read once, here.
    explicit PastTheGrace(SweepTest& test)
        : clock(test.Latest() + (test.server_->Options().TransactionGraceSeconds + 1) / 86400.0),
          override(clock) {}
    TFixedClock clock;
    TClockOverride override;
  };
  // A busy session is waited for as long as a loaded machine may keep its holder from letting go.
  TTestServer server_{[](TDataServerOptions& options) {
    // The number of tries times the wait of 10 comes to kLongWaitMs in all.
    options.SweepLock = {.WaitCount = static_cast<uint32_t>(test_support::kLongWaitMs / 10),
                         .WaitTime = 10};
  }};
};

// Inside their grace every dropped session stays; past it, MaxDeadSessions of each kind.
TEST_F(SweepTest, KeepsMaxDeadSessionsOfEachKindOnceTheirGraceIsOver) {
  for (int i = 0; i < 4; ++i) Drop(server_->MainPort(), false);
  for (int i = 0; i < 3; ++i) Drop(server_->AdminPort(), true);
  ASSERT_TRUE(Eventually([&] { return Disconnected() == 7; }));
  // The limit of two is already exceeded for both kinds, yet nothing goes, because the grace comes
  // before the limit.
  server_->RemoveDeadSessions();
  EXPECT_EQ(server_->GetServerSessionCount(), 4);
  EXPECT_EQ(server_->GetAdminSessionCount(), 3);
  PastTheGrace past(*this);
  server_->RemoveDeadSessions();
  EXPECT_EQ(server_->GetServerSessionCount(), 2);
  EXPECT_EQ(server_->GetAdminSessionCount(), 2);
  EXPECT_TRUE(server_.Logged("Dead session removed"));
}

TEST_F(SweepTest, ExpiresSessionsByTheClock) {
  Drop(server_->MainPort(), false);
  Drop(server_->AdminPort(), true);
  ASSERT_TRUE(Eventually([&] { return Disconnected() == 2; }));
  const TDateTime last = Latest();
  {
    // One session of each kind is below the limit of two, so only age can remove them. At 43200
    // seconds, last + 0.5 days, they are still kept; two seconds later both are gone. The block
    // ends the first override before the second begins.
    TFixedClock clock(last + 43200.0 / 86400.0);
    TClockOverride override(clock);
    server_->RemoveDeadSessions();
    EXPECT_EQ(server_->GetServerSessionCount(), 1);
    EXPECT_EQ(server_->GetAdminSessionCount(), 1);
  }
  TFixedClock clock(last + 43202.0 / 86400.0);
  TClockOverride override(clock);
  server_->RemoveDeadSessions();
  EXPECT_EQ(server_->GetServerSessionCount(), 0);
  EXPECT_EQ(server_->GetAdminSessionCount(), 0);
}

TEST_F(SweepTest, WaitsForABusyDisconnectedSession) {
  Drop(server_->MainPort(), false);
  Drop(server_->MainPort(), false);
  Drop(server_->MainPort(), false);
  ASSERT_TRUE(Eventually([&] { return Disconnected() == 3; }));
  PastTheGrace past(*this);
  // Three dead sessions against a limit of two: one has to go. This one stays locked while the
  // sweep begins.
  TBaseSession* busy = server_->Sessions().Acquire(3, {});
  ASSERT_NE(busy, nullptr);
  // Let go once the sweep waits between its tries of the busy session.
  const test_support::TThreadProbe sweeper;
  // Unlocked from another thread, since this one is inside the sweep. Waiting until the sweep
  // sleeps proves that it met the lock and waited, instead of finding the session already free.
  auto unlock = std::async(std::launch::async, [&] {
    sweeper.WaitUntilSleeping();
    server_->Sessions().Unlock(busy);
  });
  server_->RemoveDeadSessions();
  unlock.get();
  EXPECT_EQ(server_->GetServerSessionCount(), 2);
}

TEST(EventDue, ByRunTypeWindowsAndLastRun) {
  const TDateTime day = EncodeDate(2026, 3, 2);  // a Monday
  TEventTimetable daily{.RunType = rtDaily,
                        .StartDate = EncodeDate(2026, 1, 1),
                        .EndDate = EncodeDate(2026, 12, 31),
                        .StartTime = EncodeTime(2, 0, 0, 0),
                        .EndTime = EncodeTime(3, 0, 0, 0),
                        .Interval = 1};
  TEventTimetable once = daily;
  once.RunType = rtOnce;
  TEventTimetable monthly = daily;
  monthly.RunType = rtMonthly;
  // Values above 31 pick a week of the month instead of a date: 32 is the first and, below, 36 the
  // last. DayOfWeek counts from Sunday as 1, so Monday is 2, whereas the weekly Days array is
  // indexed from Sunday as 0.
  monthly.DayOfMonth = 32;
  monthly.DayOfWeek = 2;
  monthly.Months.fill(true);
  // Copied after the months are filled in, so it is open in every month too.
  TEventTimetable lastMonday = monthly;
  lastMonday.DayOfMonth = 36;
  TEventTimetable weekly = daily;
  weekly.RunType = rtWeekly;
  weekly.Days[1] = true;  // Monday
  const TDateTime at2 = day + EncodeTime(2, 0, 0, 0);
  struct Case {
    const char* name;
    const TEventTimetable& event;
    TDateTime lastRun;
    TDateTime now;
    bool due;
  };
  // March 2026 has Mondays on the 2nd, 9th, 16th, 23rd and 30th. So at2 + 7 is the second Monday
  // and not due for the first-Monday event, and at2 + 21 is the 23rd, not yet the last. The daily
  // window runs from 2:00 to 3:00: 2:00 itself is due, a millisecond before it or after 3:00 is
  // not.
  const Case cases[] = {
      {"daily at the window's start", daily, at2 - 1, at2, true},
      {"daily before the window", daily, at2 - 1, at2 - EncodeTime(0, 0, 0, 1), false},
      {"daily after the window", daily, at2 - 1, day + EncodeTime(3, 0, 0, 1), false},
      {"daily ran today", daily, at2, at2 + EncodeTime(0, 30, 0, 0), false},
      {"daily outside the dates", daily, 0, EncodeDate(2027, 1, 1) + EncodeTime(2, 30, 0, 0),
       false},
      {"daily last run ahead", daily, at2 + 5, at2, false},
      {"once never ran", once, 0, at2, true},
      {"once ran", once, at2 - 10, at2, false},
      {"weekly on its day", weekly, at2 - 7, at2, true},
      {"weekly a day early", weekly, at2 - 6, at2 - 1 + EncodeTime(0, 0, 0, 0), false},
      {"first Monday", monthly, at2 - 30, at2, true},
      {"first Monday ran today", monthly, at2, at2 + EncodeTime(0, 1, 0, 0), false},
      {"second Monday", monthly, at2 - 30, at2 + 7, false},
      {"last Monday", lastMonday, at2 - 30, EncodeDate(2026, 3, 30) + EncodeTime(2, 0, 0, 0),
       true},
      {"not the last Monday", lastMonday, at2 - 30, at2 + 21, false},
  };
  for (const Case& c : cases) EXPECT_EQ(EventIsDue(c.event, c.lastRun, c.now), c.due) << c.name;
}

TEST(ScheduledEvents, RunOnTheirOwnThreadAndAnUnfinishedOnceRunsAgain) {
  // Declared before the server, so that they outlive it: its event threads write to them through
  // references.
  std::atomic<int> runs{0};
  std::atomic<bool> complete{false};
  TTestServer server([&](TDataServerOptions& options) {
    options.OnScheduledEvent = [&](const std::string&, bool& completed) {
      ++runs;
      completed = complete.load();
    };
  });
  // Open on all dates and through the whole day, so only the last run decides whether it is due,
  // whatever the time of the test.
  TEventTimetable once{.RunType = rtOnce,
                       .StartDate = 0,
                       .EndDate = EncodeDate(9999, 12, 31),
                       .StartTime = 0,
                       .EndTime = EncodeTime(23, 59, 59, 999)};
  ASSERT_TRUE(server->Configuration().AddEvent("once", once));
  server->CheckScheduledEvents();
  // Both conditions are needed: the running count is also 0 before an event has started, and the
  // run count rises before the event has ended.
  ASSERT_TRUE(Eventually([&] { return server->RunningEventCount() == 0 && runs == 1; }));
  EXPECT_TRUE(server.Logged("Scheduled event once did not complete"));
  complete = true;
  server->CheckScheduledEvents();
  ASSERT_TRUE(Eventually([&] { return server->RunningEventCount() == 0 && runs == 2; }));
  EXPECT_TRUE(server.Logged("Scheduled event once completed"));
  // A completed once event must not start again, so this check leaves the count at two runs.
  server->CheckScheduledEvents();
  EXPECT_TRUE(Eventually([&] { return server->RunningEventCount() == 0; }));
  EXPECT_EQ(runs, 2);
}

// Counts every entry of the folder, including "." and ".." and the descriptor opened to read it,
// so three open files give 6. The surplus is the same each time, which makes the number good for
// comparing two calls, not as a count by itself.
int32_t OpenDescriptors() {
  int32_t count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir) != nullptr) ++count;
    closedir(dir);
  }
  return count;
}

TEST(ServerChurn, ClientsComeAndGoWithoutLeaks) {
  // Every client comes from one address, faster than the server sees the last ones go.
  TTestServer server([](TDataServerOptions& options) {
    options.MainMaxConnectionsPerAddress = 100;
  });
  server.Start();
  // Taken after the start, so the listeners' own descriptors are part of the figure to come back
  // to.
  const int32_t descriptors = OpenDescriptors();
  std::vector<std::thread> clients;
  std::atomic<int> failures{0};
  // Twenty threads of 25 rounds make 500 connections. Failures are only counted in the threads and
  // checked once all are joined.
  for (int c = 0; c < 20; ++c) {
    clients.emplace_back([&] {
      for (int round = 0; round < 25; ++round) {
        TRawClient client(server->MainPort());
        if (client.Connect() != 0 || client.Login("Admin", kAdminPassword) != 0) ++failures;
        // A logout ends the session as well as the connection, unlike a dropped client, which is
        // why the session count can return to 0 without a sweep.
        client.Send(REQUEST_LOGOUT);
        if (!client.Closed()) ++failures;
      }
    });
  }
  for (auto& thread : clients) thread.join();
  EXPECT_EQ(failures, 0);
  EXPECT_TRUE(Eventually([&] { return server->GetServerSessionCount() == 0; }));
  EXPECT_TRUE(Eventually([&] { return server->MainListener().IdleThreadCount() <= 10; }));
  EXPECT_TRUE(Eventually([&] { return server->MainListener().ThreadCount() <= 10; }));
  EXPECT_TRUE(Eventually([&] { return OpenDescriptors() == descriptors; }));
}

TEST(ServerFree, JoinsARunningRequestAndARunningEvent) {
  // These flags outlive the server, whose handler and event write to them. The two "ended" flags
  // are set last in their threads' work, so finding them true right after Free() shows that it
  // waited for both.
  std::atomic<bool> eventEnded{false};
  std::atomic<bool> requestEnded{false};
  std::atomic<bool> eventStarted{false};
  std::atomic<bool> requestStarted{false};
  TTestServer server([&](TDataServerOptions& options) {
    options.OnScheduledEvent = [&](const std::string&, bool& completed) {
      eventStarted = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      completed = true;
      eventEnded = true;
    };
  });
  server->RegisterMainHandler(REQUEST_STARTTRANS, [&](TServerThread& thread, TServerSession&) {
    requestStarted = true;
    // Holds the request until the server asks its thread to stop, then runs on a little longer, so
    // a Free() that only gave the signal would return before requestEnded is set.
    Eventually([&] { return thread.Terminated(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    requestEnded = true;
    thread.ReplyResult(0);
  });
  server.Start();
  TEventTimetable once{.RunType = rtOnce, .EndDate = EncodeDate(9999, 12, 31),
                       .EndTime = EncodeTime(23, 59, 59, 999)};
  ASSERT_TRUE(server->Configuration().AddEvent("slow", once));
  TRawClient client(server->MainPort());
  ASSERT_EQ(client.Connect(), 0);
  ASSERT_EQ(client.Login("Admin", kAdminPassword), 0);
  ASSERT_TRUE(client.Send(REQUEST_STARTTRANS));
  server->CheckScheduledEvents();
  // Free() must find both at work; called earlier, it could pass with nothing to join.
  ASSERT_TRUE(Eventually([&] { return eventStarted && requestStarted; }));
  server.Free();
  EXPECT_TRUE(eventEnded);
  EXPECT_TRUE(requestEnded);
  EXPECT_TRUE(client.Closed());
}

}  // namespace
}  // namespace qdb
