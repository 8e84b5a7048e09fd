// The engine session each server session owns, seen through real connections: its name, user
// and address, its path, rights and password callbacks, the engine's server hooks, the in-memory
// files of the sweep and the connection threads' priority.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "engine/base/error_codes.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "platform/rtl/clock.h"
#include "server/base_thread.h"
#include "server/engine_server.h"
#include "server/event_due.h"
#include "server/server_session.h"
#include "server/server_thread.h"
#include "tests/server/server_test_support.h"

namespace qdb {
namespace {

using server_test::Eventually;
using server_test::TRawClient;
using server_test::TTestServer;

// The server runs from the constructor on. A test adds its users and handlers to the running
// server and then looks at the engine session from inside a handler, through a raw client's
// request.
class EngineSessionTest : public ::testing::Test {
 protected:
  EngineSessionTest() { server_.Start(); }
  int32_t MainPort() { return server_->MainPort(); }
  // A failed ASSERT leaves only this helper; the calling test goes on and fails at its login.
  void AddUser(const std::string& name) {
    ASSERT_TRUE(server_->Configuration().AddUser(
        name, {.Password = "pw", .Description = {}, .Administrator = false,
               .MaxConnections = 5}));
  }
  // A handler that answers with the texts `texts` gives for the session.
  void Answer(uint16_t code, std::function<std::vector<std::string>(TServerSession&)> texts) {
    // `texts` is captured by value because the handler runs on connection threads, after Answer
    // has returned. The texts are worked out before BeginReply, so a raise there comes before
    // anything of the reply is packed.
    server_->RegisterMainHandler(code, [texts](TServerThread& thread, TServerSession& session) {
      const std::vector<std::string> answer = texts(session);
      thread.BeginReply();
      for (const auto& text : answer) thread.Codec().PackString(text);
      thread.EndReply();
    });
  }
  // Takes the next text of the last reply. Each call moves on, so the calls must follow the order
  // in which the handler packed the texts.
  static std::string Text(TRawClient& client) {
    std::string text;
    client.Codec().UnpackString(text);
    return text;
  }

  TTestServer server_;
};

TEST_F(EngineSessionTest, LoginNamesTheEngineSessionAndConnectionsSetItsAddress) {
  AddUser("ana");
  Answer(REQUEST_GETDBUSER, [](TServerSession& session) {
    const TDataSession& engine = session.DataSession();
    return std::vector<std::string>{engine.Name(), engine.UserName(), engine.Address()};
  });
  // The session belongs to the server and not to the connection, so this pointer is used after the
  // client below is gone, while the server still keeps the disconnected session.
  TServerSession* kept = nullptr;
  int32_t handle = 0;
  std::string uniqueID;
  {
    TRawClient client(MainPort());
    ASSERT_EQ(client.Connect(), 0);
    ASSERT_EQ(client.Login("ana", "pw"), 0);
    // Saved while the client lives: a reconnection has to present both the handle and the unique
    // ID.
    handle = client.Handle();
    uniqueID = client.UniqueID();
    ASSERT_EQ(client.Request(REQUEST_GETDBUSER), 0);
    // The engine session's name joins the user and the session's handle: handle 5 gives "ana_5".
    EXPECT_EQ(Text(client), "ana_" + std::to_string(handle));
    EXPECT_EQ(Text(client), "ana");
    EXPECT_EQ(Text(client), "127.0.0.1");
    kept = static_cast<TServerSession*>(server_->Sessions().Find(handle));
  }
  // The server notices a drop on its own threads, a little later. Without this wait the address
  // below could still be that of the old connection.
  ASSERT_TRUE(Eventually([&] { return server_->GetConnectedServerSessionCount() == 0; }));
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->DataSession().Address(), "");
  TRawClient again(MainPort());
  ASSERT_EQ(again.Reconnect(handle, uniqueID), 0);
  ASSERT_EQ(again.Request(REQUEST_GETDBUSER), 0);
  EXPECT_EQ(Text(again), "ana_" + std::to_string(handle));
  // Skips the user name, the second of the three texts, to get to the address.
  Text(again);
  EXPECT_EQ(Text(again), "127.0.0.1");
}

// The engine asks for a password and reports a procedure's progress in the middle of a request:
// both go to the connection serving the session, after a reconnection the new one; a session
// that lost its connection takes the failure answers without touching the old one.
TEST_F(EngineSessionTest, EngineCallbacksFollowTheSessionToItsNewConnection) {
  server_->RegisterMainHandler(REQUEST_OPENDATADIR, [](TServerThread& thread,
                                                       TServerSession& session) {
    // Each of the two callbacks interrupts this one request: the client gets QDB_REMOTECALLBACK in
    // place of the result, and the handler goes on once its answer is in. The client thus sees
    // three replies, the third carrying the two integers packed below.
    const bool supplied = session.DataSession().AskForPassword();
    bool abort = false;
    session.DataSession().DoProcedureProgress("step", 40, abort);
    thread.BeginReply();
    thread.Codec().PackInteger(supplied ? 1 : 0);
    thread.Codec().PackInteger(abort ? 1 : 0);
    thread.EndReply();
  });
  // Answers the callback at hand and returns the code of the reply that follows:
  // QDB_REMOTECALLBACK after the password, because the progress comes next, and 0 after the
  // progress, because the request is then done.
  const auto answerBoolean = [](TRawClient& client, bool value) {
    return client.Request(REQUEST_CALLBACKRESPONSE, [value](TMessageCodec& c) {
      const uint8_t byte = value ? 1 : 0;
      c.Pack(&byte, 1);
    });
  };
  auto first = server_test::AdministratorClient(MainPort(), false);
  const int32_t handle = first->Handle();
  const std::string uniqueID = first->UniqueID();
  ASSERT_EQ(first->Request(REQUEST_OPENDATADIR), QDB_REMOTECALLBACK);
  EXPECT_EQ(first->Codec().UnpackWord(), 0);
  // Here the password is declined and the progress is answered with true, which asks for an abort,
  // so the result is 0 and then 1.
  ASSERT_EQ(answerBoolean(*first, false), QDB_REMOTECALLBACK);
  EXPECT_EQ(first->Codec().UnpackWord(), 7);
  ASSERT_EQ(answerBoolean(*first, true), 0);
  EXPECT_EQ(first->Codec().UnpackInteger(), 0);
  EXPECT_EQ(first->Codec().UnpackInteger(), 1);
  first.reset();
  ASSERT_TRUE(Eventually([&] { return server_->GetConnectedServerSessionCount() == 0; }));
  {
    // Detached: both callbacks take their failure answers at once.
    auto* session = static_cast<TServerSession*>(server_->Sessions().Find(handle));
    ASSERT_NE(session, nullptr);
    bool abort = false;
    EXPECT_FALSE(session->DataSession().AskForPassword());
    session->DataSession().DoProcedureProgress("x", 1, abort);
    // With nobody to ask, the progress turns the false it was given into a request to abort, so
    // that a procedure does not run on for a lost client.
    EXPECT_TRUE(abort);
  }
  // The new connection gives the opposite answers, true and then false, and so expects 1 and then
  // 0. Answers left over from the first connection would show.
  TRawClient second(MainPort());
  ASSERT_EQ(second.Reconnect(handle, uniqueID), 0);
  ASSERT_EQ(second.Request(REQUEST_OPENDATADIR), QDB_REMOTECALLBACK);
  EXPECT_EQ(second.Codec().UnpackWord(), 0);  // the password
  ASSERT_EQ(answerBoolean(second, true), QDB_REMOTECALLBACK);
  EXPECT_EQ(second.Codec().UnpackWord(), 7);  // the procedure's progress
  EXPECT_EQ(Text(second), "step");
  EXPECT_EQ(second.Codec().UnpackWord(), 40);
  ASSERT_EQ(answerBoolean(second, false), 0);
  EXPECT_EQ(second.Codec().UnpackInteger(), 1);
  EXPECT_EQ(second.Codec().UnpackInteger(), 0);
}

// The path and rights callbacks answer for the logged-in user; a right the user's grant lacks is
// 11288 naming the user and the database, carried to the client in the error reply.
TEST_F(EngineSessionTest, PathAndRightsCallbacksFollowTheUsersGrant) {
  AddUser("ana");
  // Both databases use this one path. What tells them apart is the grant: "ana" has read on Books
  // and nothing on Hidden.
  const std::string dataPath = server_.Folder() + "books";
  TConfiguration& config = server_->Configuration();
  bool directoryError = false;
  ASSERT_TRUE(config.AddDatabase("Books", {}, dataPath, directoryError));
  ASSERT_TRUE(config.AddDatabaseUser("Books", "ana", drRead));
  ASSERT_TRUE(config.AddDatabase("Hidden", {}, dataPath, directoryError));
  // Opens a database by name the way the engine does for a server session and checks one right.
  server_->RegisterMainHandler(REQUEST_TABLEEXISTS, [](TServerThread& thread,
                                                       TServerSession& session) {
    std::string name;
    thread.Codec().UnpackString(name);
    const auto right = static_cast<uint8_t>(thread.Codec().UnpackInteger());
    TDataSession& engine = session.DataSession();
    std::string path;
    int32_t rights = 0;
    // The outer try turns whatever the engine raises into an error reply. Its `return` matters: it
    // keeps ReplyResult(0) from sending a second reply to the same request.
    try {
      engine.DoGetPath(name, path);
      engine.DoGetRights(name, rights);
      TDataDirectory* directory = engine.OpenDataDirectory(name, path, false, true);
      // The rights have to be set on the open directory before the check, which is given only the
      // directory and the right asked for.
      directory->SetServerRights(rights);
      try {
        engine.DoCheckRights(directory, right);
      } catch (...) {
        // A refused right must not leave the directory open in the session, so it is closed here
        // before the error goes on to the outer catch that answers the client.
        engine.CloseDataDirectory(directory);
        throw;
      }
      engine.CloseDataDirectory(directory);
    } catch (const std::exception& error) {
      return thread.ReplyWithException(error, session.UserName);
    }
    thread.ReplyResult(0);
  });
  TRawClient client(MainPort());
  ASSERT_EQ(client.Connect(), 0);
  ASSERT_EQ(client.Login("ana", "pw"), 0);
  // Sends one name and one right, in the order the handler unpacks them, and returns the reply's
  // code. In an error reply the names stay in the codec for the caller to read.
  const auto check = [&](const std::string& database, int32_t right) {
    return client.Request(REQUEST_TABLEEXISTS, [&](TMessageCodec& c) {
      c.PackString(database);
      c.PackInteger(right);
    });
  };
  struct Case {
    const char* database;
    int32_t right;
    int32_t result;
  };
  // With the read grant alone, rights 0 and 12 pass while 1, 10 and 11 are refused. Hidden, which
  // exists without a grant, answers just as Nowhere does, so a user cannot tell the two apart.
  // MEMORY passes with right 10, the same one refused on Books.
  for (const Case& c : {Case{"Books", 0, 0}, Case{"books", 1, QDB_REMOTENOTAUTH},
                        Case{"Books", 10, QDB_REMOTENOTAUTH}, Case{"Books", 11, QDB_REMOTENOTAUTH},
                        Case{"Books", 12, 0}, Case{"Hidden", 0, QDB_REMOTENODB},
                        Case{"Nowhere", 0, QDB_REMOTENODB}, Case{"MEMORY", 10, 0}}) {
    SCOPED_TRACE(std::string(c.database) + " " + std::to_string(c.right));
    ASSERT_EQ(check(c.database, c.right), c.result);
    // Only a missing right puts the user and the database into the reply, in that order. The
    // database comes back as the client wrote it: "books" for the second case.
    if (c.result == QDB_REMOTENOTAUTH) {
      EXPECT_EQ(Text(client), "ana");
      EXPECT_EQ(Text(client), c.database);
    }
  }
}

// The engine's server hooks, as a host would install them.
struct THookLog {
  // Hooks add events from the server's threads while the test's thread reads them, so both sides
  // take this lock.
  std::mutex lock;
  std::vector<std::string> events;
  // Only its address counts: the connect hook hands it over as the host's object, and the later
  // hooks must get the same one back.
  int connectObject = 0;

  void Add(std::string event) {
    std::lock_guard<std::mutex> guard(lock);
    events.push_back(std::move(event));
  }
  // Returns a copy made under the lock, so the caller can compare it while hooks go on adding.
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> guard(lock);
    return events;
  }
};

THookLog* HookLogOf(void* clientData) { return static_cast<THookLog*>(clientData); }

// Installs its hooks on the engine GetDataEngine returns, with log_ as their data. A server made
// in a test body is destroyed before the fixture is, so the hooks and the log are still there
// while it shuts down.
class ServerHooksTest : public ::testing::Test {
 protected:
  ServerHooksTest() {
    TDataEngine& engine = GetDataEngine();
    engine.IsServer = true;
    engine.SetServerStartCallback(&log_, [](void* data) {
      HookLogOf(data)->Add("start");
      return true;
    });
    engine.SetServerStopCallback(&log_, [](void* data) {
      HookLogOf(data)->Add("stop");
      return true;
    });
    engine.SetServerConnectCallback(
        &log_, [](void* data, bool encrypted, const std::string& address, void*& userData) {
          HookLogOf(data)->Add("connect " + address + (encrypted ? " encrypted" : ""));
          // `userData` is a reference here, so this stores the host's object with the session. The
          // reconnect, login, logout and disconnect hooks then receive it.
          userData = &HookLogOf(data)->connectObject;
          return true;
        });
    engine.SetServerReconnectCallback(
        &log_, [](void* data, bool, const std::string& address, void* userData) {
          HookLogOf(data)->Add("reconnect " + address + Mine(data, userData));
          return true;
        });
    engine.SetServerLoginCallback(&log_,
                                  [](void* data, const std::string& user, void* userData) {
                                    HookLogOf(data)->Add("login " + user + Mine(data, userData));
                                    return true;
                                  });
    engine.SetServerLogoutCallback(&log_, [](void* data, void*& userData) {
      // Noted before the pointer is cleared on the next line; the other way round the event would
      // read "(other)".
      HookLogOf(data)->Add("logout" + Mine(data, userData));
      userData = nullptr;
      return true;
    });
    engine.SetServerDisconnectCallback(
        &log_, [](void* data, void* userData, const std::string& lastAddress) {
          HookLogOf(data)->Add("disconnect " + lastAddress + Mine(data, userData));
          return true;
        });
    engine.SetServerLogEventCallback(&log_, [](void* data, const TDataLogRecord& record) {
      // Keeps only the records of a listener starting; others would put lines into the event list
      // that the test does not expect.
      if (record.Text.starts_with("Starting")) HookLogOf(data)->Add("log " + record.Text);
      return true;
    });
    engine.SetServerLogCountCallback(&log_, [](void*, int32_t& count) {
      count = 42;
      return true;
    });
  }
  // The hooks point at log_, which goes away with the fixture, so each one installed by the
  // constructor is taken out. IsServer goes back to false for the tests that use the same engine
  // afterwards.
  ~ServerHooksTest() override {
    TDataEngine& engine = GetDataEngine();
    engine.SetServerStartCallback(nullptr, nullptr);
    engine.SetServerStopCallback(nullptr, nullptr);
    engine.SetServerConnectCallback(nullptr, nullptr);
    engine.SetServerReconnectCallback(nullptr, nullptr);
    engine.SetServerLoginCallback(nullptr, nullptr);
    engine.SetServerLogoutCallback(nullptr, nullptr);
    engine.SetServerDisconnectCallback(nullptr, nullptr);
    engine.SetServerLogEventCallback(nullptr, nullptr);
    engine.SetServerLogCountCallback(nullptr, nullptr);
    engine.IsServer = false;
  }
  // Tells by address whether a hook got the object the connect hook had stored: " (mine)" if so, "
  // (other)" for anything else, null included.
  static std::string Mine(void* data, void* userData) {
    return userData == &HookLogOf(data)->connectObject ? " (mine)" : " (other)";
  }

  THookLog log_;
};

TEST_F(ServerHooksTest, NotificationsReachTheHooksWithTheHostsObject) {
  // With no log set in the server's options, both the log records and the log count are expected
  // to go through the engine's hooks.
  TTestServer server([](TDataServerOptions& options) { options.Log = {}; });
  server.Start();
  const int32_t port = server->MainPort();
  {
    // A connection that never logs in leaves no session behind: its drop shows up as a logout,
    // with no disconnect event before it.
    TRawClient anonymous(port);
    ASSERT_EQ(anonymous.Connect(), 0);
  }
  // Lets the first connection's logout happen before the next one connects. Without the wait the
  // two could swap places in the event list.
  ASSERT_TRUE(Eventually([&] { return server->GetServerSessionCount() == 0; }));
  int32_t handle = 0;
  std::string uniqueID;
  {
    // Dropped after a login, the session stays and the hooks see a disconnect instead of a logout.
    // The handle and unique ID saved here let the next block take the session up again.
    auto client = server_test::AdministratorClient(port, false);
    handle = client->Handle();
    uniqueID = client->UniqueID();
  }
  ASSERT_TRUE(Eventually([&] { return server->GetConnectedServerSessionCount() == 0; }));
  {
    TRawClient again(port);
    ASSERT_EQ(again.Reconnect(handle, uniqueID), 0);
    ASSERT_TRUE(again.Send(REQUEST_LOGOUT));
    EXPECT_TRUE(again.Closed());
  }
  ASSERT_TRUE(Eventually([&] { return server->GetServerSessionCount() == 0; }));
  // The number the log count hook gives, handed through unchanged.
  EXPECT_EQ(server->GetLogCount(), 42);
  server->StopMainServer();
  // The complete sequence, so a missing, extra or misplaced event fails the test. The listeners
  // log the port they were asked for, 0, and not the one the clients reach through MainPort().
  const std::vector<std::string> expected = {
      "log Starting server on address 127.0.0.1 and port 0",
      "start",
      "log Starting admin server on address 127.0.0.1 and port 0",
      "connect 127.0.0.1",
      "logout (mine)",
      "connect 127.0.0.1",
      "login Admin (mine)",
      "disconnect 127.0.0.1 (mine)",
      "reconnect 127.0.0.1 (mine)",
      "logout (mine)",
      "stop",
  };
  EXPECT_EQ(log_.Events(), expected);
}

// A connect hook that raises refuses the handshake with an error reply and leaves no session.
TEST_F(ServerHooksTest, AFailingConnectHookLeavesNoSession) {
  // Takes the place of the fixture's hook and needs no data of its own. The lambda spells out its
  // bool result because a body that only throws would otherwise be deduced as void.
  GetDataEngine().SetServerConnectCallback(
      nullptr, [](void*, bool, const std::string&, void*&) -> bool {
        throw std::runtime_error("host refuses");
      });
  TTestServer server;
  server.Start();
  TRawClient client(server->MainPort());
  EXPECT_EQ(client.Connect(), QDB_REMOTEUNKNOWN);
  EXPECT_TRUE(client.Closed());
  EXPECT_EQ(server->GetServerSessionCount(), 0);
}

// The scheduled-event work goes to the engine's hook when the host gave the server none; with
// neither, a due event does not complete.
TEST_F(ServerHooksTest, ScheduledEventsRunThroughTheEnginesHook) {
  // Ends in the year 9999, so the event is due whenever the test is run.
  TEventTimetable once{.RunType = rtOnce, .EndDate = EncodeDate(9999, 12, 31),
                       .EndTime = EncodeTime(23, 59, 59, 999)};
  {
    TTestServer server;
    ASSERT_TRUE(server->Configuration().AddEvent("tidy", once));
    server->CheckScheduledEvents();
    // At this point neither the options nor the engine have a hook for scheduled events, so
    // nothing could mark the event as completed.
    EXPECT_TRUE(server.Logged("Scheduled event tidy did not complete"));
  }
  GetDataEngine().SetServerScheduledEventCallback(
      &log_, [](void* data, const std::string& name, bool& completed) {
        HookLogOf(data)->Add("event " + name);
        // The server's log line follows this flag: "completed" when it is set, "did not complete"
        // when nothing sets it.
        completed = true;
        return true;
      });
  TTestServer server;
  ASSERT_TRUE(server->Configuration().AddEvent("tidy", once));
  server->CheckScheduledEvents();
  EXPECT_TRUE(server.Logged("Scheduled event tidy completed"));
  // The fixture's destructor does not take this hook out, so the test does it itself; otherwise
  // the engine would keep a pointer to a log that is gone.
  GetDataEngine().SetServerScheduledEventCallback(nullptr, nullptr);
  // Just the one event, from the second server. Neither server was started, so no start or
  // listener events stand beside it.
  EXPECT_EQ(log_.Events(), std::vector<std::string>{"event tidy"});
}

// The engine's listener control and state reach the server it made.
TEST_F(ServerHooksTest, TheEngineStartsStopsAndCountsThroughItsServer) {
  TDataEngine bare;
  bare.IsServer = true;
  // Marked as a server but without one made, the engine answers 0. That differs from the -1
  // expected further down, when a server exists and its main listener is stopped.
  EXPECT_EQ(bare.GetServerUpTime(), 0);  // no server made
  EXPECT_FALSE(bare.RemoveServerSession(1));
  server_test::TServerEngine made;
  TDataEngine& engine = made.Engine();
  auto* server = made.Server();
  ASSERT_NE(server, nullptr);
  EXPECT_GE(engine.GetServerUpTime(), 0);
  int32_t handle = 0;
  {
    auto client = server_test::AdministratorClient(server->MainPort(), false);
    handle = client->Handle();
    EXPECT_EQ(engine.GetServerConnectedSessionCount(), 1);
    TServerSessionInfo info;
    // Sessions are counted from 1 here: with one session, position 1 answers and position 2 is
    // refused.
    ASSERT_TRUE(engine.GetServerSessionInfo(1, info));
    EXPECT_EQ(info.Handle, handle);
    EXPECT_EQ(info.UserName, "Admin");
    EXPECT_FALSE(engine.GetServerSessionInfo(2, info));
    // Cuts the connection but keeps the session. That is why the count below is still 1 and
    // RemoveServerSession has something to remove, while a second removal of the same handle
    // returns false.
    EXPECT_TRUE(engine.DisconnectServerSession(handle));
    EXPECT_TRUE(client->Closed());
  }
  EXPECT_EQ(engine.GetServerSessionCount(), 1);
  EXPECT_TRUE(engine.RemoveServerSession(handle));
  EXPECT_FALSE(engine.RemoveServerSession(handle));
  EXPECT_EQ(engine.GetServerSessionCount(), 0);
  engine.StopMainServer();
  EXPECT_EQ(engine.GetServerUpTime(), -1);
  engine.StopAdminServer();
  EXPECT_FALSE(server->AdminListener().Active());
  engine.StartAdminServer();
  engine.StartMainServer();
  // Starting the main listener again ends the -1 of the stopped state.
  EXPECT_GE(engine.GetServerUpTime(), 0);
  EXPECT_EQ(engine.GetServerMemoryUsage(), 0);
  engine.Reset();
  EXPECT_EQ(engine.GetServerSessionCount(), 0);
}

// With no server session left the sweep empties every in-memory database; one kept session,
// even disconnected, keeps them.
TEST(SweepMemoryFiles, GoWhenNoServerSessionIsLeft) {
  TTestServer server;
  server.Start();
  TFileRegistry& memory = GetDataEngine().Files(true);
  // Creates an in-memory file and closes it at once. The file stays in the registry without anyone
  // holding it open, so only the sweep can be what removes it later.
  const auto makeFile = [&](const std::string& name) {
    TBaseFile* file = nullptr;
    const int32_t handle = memory.CreateFile(name, file, false, false);
    ASSERT_GE(handle, 0);
    memory.CloseFile(file, handle);
  };
  // The pattern asks for names with a folder part, such as "host1234/T1.dat". The names are
  // listed, not just counted, so that a failed check can print what was left over.
  const auto names = [&] {
    std::vector<std::string> found;
    memory.GetFileNames("*/*", {.IncludePath = true, .IncludeExtensions = true}, found);
    return found;
  };
  const auto count = [&] { return names().size(); };
  server->RemoveDeadSessions();  // what earlier tests left in memory
  const size_t before = count();
  ASSERT_EQ(before, 0u) << ::testing::PrintToString(names());
  // Made after the first sweep, which would have removed them.
  makeFile("host1234/T1.dat");
  makeFile("host1234/T1.idx");
  {
    // One session on each listener. Both connections drop at the end of the block, and the wait
    // after it makes sure the sweep finds them disconnected.
    auto kept = server_test::AdministratorClient(server->MainPort(), false);
    auto admin = server_test::AdministratorClient(server->AdminPort(), true);
  }
  ASSERT_TRUE(Eventually([&] { return server->GetConnectedServerSessionCount() == 0; }));
  server->RemoveDeadSessions();
  EXPECT_EQ(count(), before + 2);  // a disconnected logged-in session stays, and so do its files

  // Changes the limit alone, by reading the settings and writing them back. At 0 no dropped
  // session may be kept for the count, but those inside their grace still stay, hence the clock
  // below.
  TServerSettings settings = server->Configuration().GetServer();
  settings.MaxDeadSessions = 0;
  server->Configuration().ModifyServer(settings);
  {
    // Past their grace, inside which no dropped session goes for the count.
    TFixedClock clock(Now() + (server->Options().TransactionGraceSeconds + 1) / 86400.0);
    TClockOverride override(clock);
    server->RemoveDeadSessions();  // both dropped sessions go, and nothing keeps the files
  }
  EXPECT_EQ(server->GetServerSessionCount(), 0);
  EXPECT_EQ(count(), before);

  makeFile("host1234/T2.dat");
  // This session is still connected during the sweep; even so, an administration session does not
  // keep the in-memory files.
  auto admin = server_test::AdministratorClient(server->AdminPort(), true);
  server->RemoveDeadSessions();  // only an administration session: the files go
  EXPECT_EQ(count(), before);
}

// Connection and scheduled-event threads run below the normal priority: a nice value above the
// process's own.
TEST(ThreadPriority, ConnectionThreadsRunWithAHigherNiceValue) {
  const int own = getpriority(PRIO_PROCESS, 0);
  // 19 is the highest nice value, so no thread could be above it and the comparison would have no
  // meaning.
  if (own >= 19) GTEST_SKIP() << "the process runs at the lowest priority already";
  // On Linux each thread has its own nice value, so this has to be called on the thread being
  // measured, with that thread's own ID.
  const auto threadNice = [] { return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())); };
  // Outside the nice range of -20 to 19: if the event never runs, the comparison at the end fails.
  // It is atomic because another thread writes it.
  std::atomic<int> event{-100};
  TTestServer server([&](TDataServerOptions& options) {
    options.OnScheduledEvent = [&](const std::string&, bool& completed) {
      event = threadNice();
      completed = true;
    };
  });
  std::atomic<int> request{-100};
  server->RegisterMainHandler(REQUEST_GETDBUSER, [&](TServerThread& thread, TServerSession&) {
    // Measured before the reply is sent, so the value is already there when the client's request
    // returns.
    request = threadNice();
    thread.ReplyResult(0);
  });
  server.Start();
  auto client = server_test::AdministratorClient(server->MainPort(), false);
  ASSERT_EQ(client->Request(REQUEST_GETDBUSER), 0);
  EXPECT_GT(request.load(), own);
  ASSERT_TRUE(server->Configuration().AddEvent(
      "tidy", {.RunType = rtOnce, .EndDate = EncodeDate(9999, 12, 31),
               .EndTime = EncodeTime(23, 59, 59, 999)}));
  server->CheckScheduledEvents();
  // The event runs on a thread of its own. Its completion line in the log shows that the hook has
  // finished, so `event` may be read.
  ASSERT_TRUE(server.Logged("Scheduled event tidy completed"));
  EXPECT_GT(event.load(), own);
}

}  // namespace
}  // namespace qdb
