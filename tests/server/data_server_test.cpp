#include "server/data_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <dirent.h>
#include <future>

#include "engine/base/error_codes.h"
#include "platform/rtl/clock.h"
#include "server/base_thread.h"
#include "server/server_session.h"
#include "server/server_thread.h"
#include "server/engine_server.h"
#include "tests/server/server_test_support.h"

namespace qdb {
namespace {

using server_test::Eventually;
using server_test::kAdminPassword;
using server_test::TRawClient;
using server_test::TTestServer;

class DataServerTest : public ::testing::Test {
 protected:
  DataServerTest() { server_.Start(); }
  int32_t MainPort() { return server_->MainPort(); }
  int32_t AdminPort() { return server_->AdminPort(); }
  // A client of the main port, connected and logged in as the administrator.
  std::unique_ptr<TRawClient> LoggedIn() {
    return server_test::AdministratorClient(MainPort(), false);
  }
  void AddUser(const std::string& name, uint16_t maxConnections) {
    ASSERT_TRUE(server_->Configuration().AddUser(
        name, {.Password = "pw", .Description = {}, .Administrator = false,
               .MaxConnections = maxConnections}));
  }

  TTestServer server_;
};

TEST_F(DataServerTest, ListenersLogTheirStartAndAnswerAnEphemeralPort) {
  EXPECT_GT(MainPort(), 0);
  EXPECT_GT(AdminPort(), 0);
  EXPECT_GE(server_->GetUpTime(), 0);
  EXPECT_TRUE(server_.Logged("Starting server on address 127.0.0.1 and port 0"));
  server_->StartMainServer();  // a running listener: nothing, no second record
  int32_t starts = 0;
  for (const auto& text : server_.LogTexts()) starts += text.starts_with("Starting server") ? 1 : 0;
  EXPECT_EQ(starts, 1);
  server_->StopMainServer();
  EXPECT_EQ(server_->GetUpTime(), -1);  // the admin listener still runs
}

TEST_F(DataServerTest, StoppingTheMainListenerCutsConnectionsAndKeepsLoggedInSessions) {
  auto loggedIn = LoggedIn();
  TRawClient anonymous(MainPort());
  ASSERT_EQ(anonymous.Connect(), 0);
  server_->StopMainServer();
  EXPECT_TRUE(loggedIn->Closed());
  EXPECT_TRUE(anonymous.Closed());
  EXPECT_EQ(server_->GetServerSessionCount(), 1);
  EXPECT_EQ(server_->GetConnectedServerSessionCount(), 0);
  server_->StartMainServer();
  TRawClient again(server_->MainPort());
  EXPECT_EQ(again.Reconnect(loggedIn->Handle(), loggedIn->UniqueID()), 0);
}

TEST_F(DataServerTest, HandshakeChecksTheVersionAndSendsWhatTheClientKnows) {
  struct Case {
    int64_t version;
    int32_t result;
    bool build;
    bool uniqueID;
  };
  for (const Case& c : {Case{39999, QDB_REMOTEVERSION, false, false},
                        Case{50000, QDB_REMOTEVERSION, false, false},
                        Case{40000, 0, false, false}, Case{42200, 0, false, false},
                        Case{42300, 0, true, false}, Case{43700, 0, true, false},
                        Case{43800, 0, true, true}, Case{49900, 0, true, true}}) {
    SCOPED_TRACE(c.version);
    TRawClient client(MainPort(), c.version);
    ASSERT_EQ(client.Connect(false, c.version), c.result);
    if (c.result != 0) {
      EXPECT_TRUE(client.Closed());
      continue;
    }
    EXPECT_EQ(client.ServerVersion(), 44300);
    EXPECT_EQ(client.Build(), c.build ? 1 : 0);
    EXPECT_EQ(client.Edition(), "QDBVCLCSSRC");
    EXPECT_EQ(client.UniqueID().empty(), !c.uniqueID);
  }
  EXPECT_TRUE(server_.Logged("Connection rejected, incorrect client version"));
}

TEST_F(DataServerTest, RequestsBeforeLoginAreInvalidAndTheSessionStaysUsable) {
  TRawClient client(MainPort());
  ASSERT_EQ(client.Connect(), 0);
  EXPECT_EQ(client.Request(REQUEST_GETDBNAMES), QDB_REMOTEINVREQUEST);
  EXPECT_EQ(client.Login("Admin", "wrong"), QDB_REMOTEINVLOGIN);
  EXPECT_EQ(client.Login("Admin", kAdminPassword), 0);
  EXPECT_EQ(client.Request(REQUEST_CALLBACKRESPONSE), QDB_REMOTEINVREQUEST);  // none waits
  EXPECT_TRUE(server_.Logged("Invalid login"));
  EXPECT_TRUE(server_.Logged("Login"));
}

TEST_F(DataServerTest, MalformedLoginBlockIsAnInvalidLogin) {
  std::vector<uint8_t> nameTooLong(32, 0);
  nameTooLong[8] = 250;  // the name would run through the proof and past the end
  std::vector<uint8_t> noRoomForProof(16, 0);
  noRoomForProof[8] = 1;
  for (std::vector<uint8_t> plain :
       {nameTooLong, noRoomForProof, std::vector<uint8_t>(13, 0), std::vector<uint8_t>{}}) {
    TRawClient client(MainPort());
    ASSERT_EQ(client.Connect(), 0);
    TCipherKey(server_test::kPassword).Encrypt(plain.data(), static_cast<int64_t>(plain.size()));
    EXPECT_EQ(client.LoginBlock(plain), QDB_REMOTEINVLOGIN);
    EXPECT_EQ(client.Login("Admin", kAdminPassword), 0);
  }
}

TEST_F(DataServerTest, SecondHandshakeOnOneConnectionLeavesOneSession) {
  TRawClient client(MainPort());
  ASSERT_EQ(client.Connect(), 0);
  const std::string first = client.UniqueID();
  ASSERT_EQ(client.Connect(), 0);
  EXPECT_NE(client.UniqueID(), first);
  EXPECT_EQ(server_->GetServerSessionCount(), 1);
  EXPECT_EQ(server_->GetConnectedServerSessionCount(), 1);
  // Logged in before the second handshake: the first session is kept, disconnected.
  ASSERT_EQ(client.Login("Admin", kAdminPassword), 0);
  ASSERT_EQ(client.Connect(), 0);
  EXPECT_EQ(server_->GetServerSessionCount(), 2);
  EXPECT_EQ(server_->GetConnectedServerSessionCount(), 1);
  // At the connection limit the session being replaced does not count.
  TServerSettings settings = server_->Configuration().GetServer();
  settings.MaxConnections = 1;
  server_->Configuration().ModifyServer(settings);
  EXPECT_EQ(client.Connect(), 0);
  TRawClient other(MainPort());
  EXPECT_EQ(other.Connect(), QDB_REMOTEMAXCONNECT);
}

// A second login on a connection is refused and counts no connection: the first user's stays.
TEST_F(DataServerTest, SecondLoginIsRefusedAndTheFirstUserKeepsTheConnection) {
  AddUser("ana", 1);
  AddUser("bia", 1);
  TRawClient client(MainPort());
  ASSERT_EQ(client.Connect(), 0);
  ASSERT_EQ(client.Login("ana", "pw"), 0);
  EXPECT_EQ(client.Login("bia", "pw"), QDB_REMOTEINVREQUEST);
  EXPECT_EQ(client.Login("ana", "pw"), QDB_REMOTEINVREQUEST);
  TRawClient other(MainPort());
  ASSERT_EQ(other.Connect(), 0);
  EXPECT_EQ(other.Login("ana", "pw"), QDB_REMOTEMAXCONNECT);
  EXPECT_EQ(other.Login("bia", "pw"), 0);
}

TEST_F(DataServerTest, DroppedSessionsAreFreedOrKeptForAReconnection) {
  {
    TRawClient anonymous(MainPort());
    ASSERT_EQ(anonymous.Connect(), 0);
  }
  EXPECT_TRUE(Eventually([&] { return server_->GetServerSessionCount() == 0; }));
  int32_t handle = 0;
  std::string uniqueID;
  {
    auto client = LoggedIn();
    handle = client->Handle();
    uniqueID = client->UniqueID();
  }
  EXPECT_TRUE(Eventually([&] { return server_->GetConnectedServerSessionCount() == 0; }));
  EXPECT_EQ(server_->GetServerSessionCount(), 1);

  TRawClient stranger(MainPort());
  EXPECT_EQ(stranger.Reconnect(handle, "{00000000-0000-0000-0000-000000000000}"),
            QDB_REMOTECONNECT);
  EXPECT_TRUE(stranger.Closed());
  TRawClient owner(MainPort());
  ASSERT_EQ(owner.Reconnect(handle, uniqueID), 0);
  EXPECT_EQ(owner.Request(REQUEST_GETMAINTHREADCACHESIZE), QDB_REMOTEINVREQUEST);  // logged in, no handler
  EXPECT_EQ(server_->GetConnectedServerSessionCount(), 1);
  EXPECT_TRUE(server_.Logged("Re-connection accepted"));
}

// The old connection is still inside a request: it is cut, the reconnection takes the session
// once the request ends, and the user's single connection is counted once.
TEST_F(DataServerTest, ReconnectionTakesABusySessionOver) {
  AddUser("ana", 1);
  std::atomic<bool> release{false};
  std::atomic<bool> inside{false};
  server_test::RegisterBlockingHandler(*server_, REQUEST_STARTTRANS, inside, release);
  TRawClient old(MainPort());
  ASSERT_EQ(old.Connect(), 0);
  ASSERT_EQ(old.Login("ana", "pw"), 0);
  ASSERT_TRUE(old.Send(REQUEST_STARTTRANS));
  ASSERT_TRUE(Eventually([&] { return inside.load(); }));
  TRawClient fresh(MainPort());
  auto answer = std::async(std::launch::async,
                           [&] { return fresh.Reconnect(old.Handle(), old.UniqueID()); });
  EXPECT_TRUE(old.Closed());
  release = true;
  EXPECT_EQ(answer.get(), 0);
  EXPECT_EQ(server_->GetServerSessionCount(), 1);
  EXPECT_TRUE(Eventually([&] { return server_->GetConnectedServerSessionCount() == 1; }));
}

// A session that stays busy longer than the tries: the reconnection answers 10243 and the
// session is still there for a later one.
TEST_F(DataServerTest, ReconnectionGivesUpOnASessionThatStaysBusy) {
  std::atomic<bool> release{false};
  std::atomic<bool> inside{false};
  server_test::RegisterBlockingHandler(*server_, REQUEST_STARTTRANS, inside, release);
  auto old = LoggedIn();
  ASSERT_TRUE(old->Send(REQUEST_STARTTRANS));
  ASSERT_TRUE(Eventually([&] { return inside.load(); }));
  TRawClient fresh(MainPort());
  EXPECT_EQ(fresh.Reconnect(old->Handle(), old->UniqueID()), QDB_SESSIONLOCKFAILED);
  release = true;
  EXPECT_TRUE(Eventually([&] { return server_->GetConnectedServerSessionCount() == 0; }));
  TRawClient later(MainPort());
  EXPECT_EQ(later.Reconnect(old->Handle(), old->UniqueID()), 0);
}

// Before 4.38 a client names no unique identifier, and a session is resumed only by its handle
// together with its identifier: such a client cannot reconnect, whatever process and thread it
// names. A later client naming the identifier can.
TEST_F(DataServerTest, ReconnectionWithoutTheUniqueIdentifierIsRefused) {
  constexpr int64_t kOld = 43700;
  int32_t handle = 0;
  {
    TRawClient client(MainPort(), kOld);
    ASSERT_EQ(client.Connect(false, kOld), 0);
    EXPECT_TRUE(client.UniqueID().empty());
    ASSERT_EQ(client.Login("Admin", kAdminPassword), 0);
    handle = client.Handle();
  }
  ASSERT_TRUE(Eventually([&] { return server_->GetConnectedServerSessionCount() == 0; }));
  TRawClient sameThread(MainPort(), kOld);
  EXPECT_EQ(sameThread.Reconnect(handle, "", kOld, false, 7), QDB_REMOTECONNECT);
  TRawClient emptyID(MainPort());
  EXPECT_EQ(emptyID.Reconnect(handle, ""), QDB_REMOTECONNECT);
  EXPECT_EQ(server_->GetServerSessionCount(), 1);
}

TEST_F(DataServerTest, PingIsNeverAnsweredEvenAsTheFirstMessage) {
  TRawClient client(MainPort());
  ASSERT_TRUE(client.Send(REQUEST_PING));
  EXPECT_EQ(client.Receive(200), -1);
  EXPECT_EQ(client.Connect(), 0);
  ASSERT_EQ(client.Login("Admin", kAdminPassword), 0);
  ASSERT_TRUE(client.Send(REQUEST_PING));
  EXPECT_EQ(client.Receive(200), -1);
  EXPECT_EQ(client.Request(REQUEST_GETDBNAMES), 0);
}

// A client that never answers a data-lost callback: once the time-out has passed the request
// goes on as if "continue" were False, and its reply still comes.
TEST_F(DataServerTest, UnansweredCallbackTakesItsFailureAnswerAfterTheTimeOut) {
  TServerSettings settings = server_->Configuration().GetServer();
  settings.Timeout = 1;
  server_->Configuration().ModifyServer(settings);
  server_->RegisterMainHandler(REQUEST_STARTTRANS, [](TServerThread& thread, TServerSession&) {
    const bool answered = thread.Callback(TCallbackType::ctDataLost, [](TMessageCodec& c) {
      const uint8_t cause = 1;
      c.Pack(&cause, 1);
      c.PackString("T09_ACER");
      const uint8_t yes = 1;
      c.Pack(&yes, 1);
      c.Pack(&yes, 1);
    }, true);
    server_test::ReplyInteger(thread, answered ? 1 : 0);
  });
  auto client = LoggedIn();
  ASSERT_EQ(client->Request(REQUEST_STARTTRANS), QDB_REMOTECALLBACK);
  EXPECT_EQ(client->Codec().UnpackWord(), 6);
  ASSERT_EQ(client->Receive(), 0);
  EXPECT_EQ(client->Codec().UnpackInteger(), 0);
}

TEST_F(DataServerTest, SilentClientLosesItsConnectionAndKeepsItsSession) {
  TServerSettings settings = server_->Configuration().GetServer();
  settings.Timeout = 1;
  server_->Configuration().ModifyServer(settings);
  auto client = LoggedIn();
  EXPECT_TRUE(client->Closed());
  EXPECT_EQ(server_->GetServerSessionCount(), 1);
  EXPECT_TRUE(Eventually([&] { return server_->GetConnectedServerSessionCount() == 0; }));
}

TEST_F(DataServerTest, MalformedFramesCloseTheirConnectionAndOthersAreServedOn) {
  auto good = LoggedIn();
  const std::vector<std::vector<uint8_t>> frames = {
      std::vector<uint8_t>(40, 0xAB),  // foreign signature
      [] {
        TMessageCodec codec(DefaultSignatureDigest());
        codec.BeginPack(REQUEST_PING);
        codec.EndPack();
        std::vector<uint8_t> bytes(codec.Message().begin(), codec.Message().end());
        bytes[16] = 33;  // a total that is no multiple of 8
        return bytes;
      }(),
  };
  for (const auto& frame : frames) {
    TRawClient bad(MainPort());
    bad.SendBytes(frame);
    EXPECT_TRUE(bad.Closed());
  }
  // An item that runs past its message: an error reply, and the connection goes on.
  TRawClient truncated(MainPort());
  EXPECT_EQ(truncated.Request(REQUEST_CONNECTPARAMS), QDB_UNCOMPRESS);
  EXPECT_TRUE(truncated.Closed());
  EXPECT_EQ(good->Request(REQUEST_GETDBNAMES), 0);
}

TEST_F(DataServerTest, CallbacksServeNestedRequestsAndDoNotNest) {
  server_->RegisterMainHandler(REQUEST_OPENDATADIR, [](TServerThread& thread, TServerSession&) {
    bool supplied = false;
    const bool answered = thread.Callback(TCallbackType::ctPassword, {}, true);
    if (answered) {
      uint8_t value = 0;
      thread.Codec().Unpack(&value, 1);
      supplied = value != 0;
    }
    server_test::ReplyInteger(thread, supplied ? 1 : 0);
  });
  server_->RegisterMainHandler(REQUEST_ADDPASSWORD, [](TServerThread& thread, TServerSession&) {
    // A second callback while one waits takes the failure answer at once.
    const bool answered = thread.Callback(TCallbackType::ctDataLost, {}, true);
    server_test::ReplyInteger(thread, answered ? 1 : 2);
  });
  auto client = LoggedIn();
  ASSERT_EQ(client->Request(REQUEST_OPENDATADIR), QDB_REMOTECALLBACK);
  EXPECT_EQ(client->Codec().UnpackWord(), 0);
  ASSERT_EQ(client->Request(REQUEST_ADDPASSWORD), 0);
  EXPECT_EQ(client->Codec().UnpackInteger(), 2);
  ASSERT_TRUE(client->Send(REQUEST_PING));
  ASSERT_EQ(client->Request(REQUEST_CALLBACKRESPONSE,
                            [](TMessageCodec& c) {
                              const uint8_t yes = 1;
                              c.Pack(&yes, 1);
                            }),
            0);
  EXPECT_EQ(client->Codec().UnpackInteger(), 1);
}

TEST_F(DataServerTest, ExceptionsInHandlersBecomeErrorRepliesAndQuietRecordErrorsAreNotLogged) {
  server_->RegisterMainHandler(REQUEST_STARTTRANS, [](TServerThread&, TServerSession&) {
    RaiseError(QDB_KEYVIOL);
  });
  server_->RegisterMainHandler(REQUEST_COMMITTRANS, [](TServerThread&, TServerSession&) {
    throw std::runtime_error("plain failure");
  });
  auto client = LoggedIn();
  EXPECT_EQ(client->Request(REQUEST_STARTTRANS), QDB_KEYVIOL);
  EXPECT_EQ(client->Request(REQUEST_COMMITTRANS), QDB_REMOTEUNKNOWN);
  EXPECT_TRUE(server_.Logged("Engine error [plain failure]"));
  for (const auto& text : server_.LogTexts()) EXPECT_EQ(text.find("9729"), std::string::npos);
}

TEST_F(DataServerTest, MemoryPathFromTheProcessTextStaysAPlainName) {
  TServerSession session(*server_);
  struct Case {
    const char* process;
    bool allowed;
  };
  for (const Case& c : {Case{"host1234", true}, Case{"", false}, Case{"../etc", false},
                        Case{"a/b", false}, Case{"a\\b", false}, Case{"x*", false},
                        Case{"x?", false}, Case{"a..b", false}}) {
    SCOPED_TRACE(c.process);
    session.UserProcess = c.process;
    if (c.allowed) {
      EXPECT_EQ(session.GetPath("MEMORY"), std::string(c.process) + "@");
    } else {
      EXPECT_EQ(ErrorCodeOf([&] { session.GetPath("memory"); }), QDB_REMOTENODB);
    }
  }
  EXPECT_EQ(ErrorCodeOf([&] { session.GetPath("nowhere"); }), QDB_REMOTENODB);
  EXPECT_EQ(session.GetRights("Memory"), TConfiguration::GetAdminRights());
}

// The log names the configured port, and "all addresses" for an empty address; whether the
// default port can be bound here does not matter to the text.
TEST(DataServerLog, AnEmptyAddressAndTheDefaultPortAreNamedAsSuch) {
  TTestServer server([](TDataServerOptions& options) {
    options.MainAddress.clear();
    options.MainPort = 12005;
  });
  bool started = true;
  try {
    server->StartMainServer();
  } catch (const std::exception&) {
    started = false;  // another program holds the port
  }
  EXPECT_TRUE(server.Logged("Starting server on all addresses and port 12005"));
  if (!started) return;
  server->StopMainServer();
  server->StopMainServer();  // stopped already: no second record
  int32_t stops = 0;
  for (const auto& text : server.LogTexts())
    stops += text == "Stopping server on all addresses and port 12005" ? 1 : 0;
  EXPECT_EQ(stops, 1);
}

// A connection's thread looks for the next request for the configured spin before it sleeps: with
// the longest spin, a request sent at once and one sent only after the spin has run out are both
// served, and a client that goes away while the thread spins loses its connection at once and
// keeps its session for a reconnection.
TEST(DataServerSpin, ASpinningConnectionServesLateRequestsAndSeesItsClientGo) {
  TTestServer server(
      [](TDataServerOptions& options) { options.ReceiveSpin = TDataSocket::kMaxReceiveSpin; });
  server.Start();
  auto client = server_test::AdministratorClient(server->MainPort(), false);
  for (const int32_t pauseMs : {0, TDataSocket::kMaxReceiveSpin / 1000 + 50}) {
    SCOPED_TRACE(pauseMs);
    std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    // Logged in, and no handler for the code: the reply of a request served.
    EXPECT_EQ(client->Request(REQUEST_GETMAINTHREADCACHESIZE), QDB_REMOTEINVREQUEST);
  }
  client.reset();
  EXPECT_TRUE(Eventually([&] { return server->GetConnectedServerSessionCount() == 0; }));
  EXPECT_EQ(server->GetServerSessionCount(), 1);
}

TEST(DataServerPathPolicy, AllowAnyPathLiftsTheCheck) {
  TTestServer server([](TDataServerOptions& options) {
    options.PathPolicy = TClientPathPolicy::AllowAnyPath;
  });
  TServerSession session(*server);
  session.UserProcess = "../anywhere";
  session.UserName = "Ana";
  EXPECT_EQ(session.GetPath("Memory"), "../anywhere@616e61");
}

}  // namespace
}  // namespace qdb

namespace qdb {
namespace {

TEST(EngineServer, AServerEngineMakesItsServerThroughTheRegisteredFactory) {
  server_test::TServerEngine made("Library");
  TDataEngine& engine = made.Engine();
  auto* server = made.Server();
  EXPECT_EQ(server->Name(), "Library");
  {
    server_test::TRawClient client(server->MainPort());
    EXPECT_EQ(client.Connect(), 0);
  }
  engine.Reset();
  EXPECT_EQ(engine.Server(), nullptr);
}

}  // namespace
}  // namespace qdb
