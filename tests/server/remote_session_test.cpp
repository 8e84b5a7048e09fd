// Remote engine sessions against a real qdbsrv: login, databases, transactions, backups and a
// connection cut under them, each under plain, encrypted and compressed traffic where the
// traffic matters.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <atomic>
#include <thread>

#include "engine/base/error_codes.h"
#include "engine/remote/request_codes.h"
#include "platform/rtl/exceptions.h"
#include "tests/server/remote_test_support.h"
#include "tests/support/relay.h"
#include "tests/support/server_waits.h"

namespace qdb {
namespace {

using remote_test::kAnaPassword;
using remote_test::kLeitorPassword;
using remote_test::RemoteSession;
using remote_test::TQdbsrv;
using remote_test::TTraffic;
using server_test::Eventually;

using remote_test::ErrorOf;

int32_t RecordCount(TDataDirectory& directory, const std::string& name) {
  TDataTable* table = directory.OpenDataTable(name, name);
  const int32_t count = table->DataFile()->RecordCount();
  directory.CloseDataTable(table);
  return count;
}

class RemoteSessionTest : public ::testing::TestWithParam<TTraffic> {
 protected:
  void SetUp() override {
    remote_test::PrepareClientEngine();
    server_ = std::make_unique<TQdbsrv>();
    local_ = remote_test::LocalSession(*server_, library_);
    for (const char* name : {"T04_LEIT", "T09_ACER"}) {
      storage_testing::CreateTestTable(*library_, name, true);
      TDataTable* table = library_->OpenDataTable(name, name);
      for (int i = 0; i < 3; ++i) storage_testing::AppendRecord(*table);
      library_->CloseDataTable(table, {.FreeIfTemporary = true});
    }
  }
  void TearDown() override {
    if (HasFailure()) std::cerr << "server log:\n" << server_->LogText();
    local_.reset();
    server_.reset();
  }

  // A session of `user`, logged in.
  std::unique_ptr<TDataSession> LoggedIn(const std::string& user = "ana",
                                         const std::string& password = kAnaPassword) {
    auto session = RemoteSession(*server_, GetParam(), user, password);
    session->Remote().Login();
    return session;
  }

  // The server's count of sessions, asked on the administration port.
  int32_t ServerSessions() {
    auto admin = remote_test::Administrator(*server_);
    if (admin->Request(REQUEST_GETSESSIONS) != 0) return -1;
    return admin->Codec().UnpackInteger();
  }

  std::unique_ptr<TQdbsrv> server_;
  std::unique_ptr<TDataSession> local_;
  TDataDirectory* library_ = nullptr;
};

// Answers the login callback from a list of tries, then declines.
struct TLoginTries {
  std::vector<std::pair<std::string, std::string>> Tries;
  size_t Asked = 0;

  static bool Answer(void* data, std::string& user, std::string& password) {
    auto& tries = *static_cast<TLoginTries*>(data);
    if (tries.Asked >= tries.Tries.size()) return false;
    user = tries.Tries[tries.Asked].first;
    password = tries.Tries[tries.Asked].second;
    ++tries.Asked;
    return true;
  }
};

TEST_P(RemoteSessionTest, LoginAllowsTwoWrongPasswordsAndRefusesTheThird) {
  {
    auto session = RemoteSession(*server_, GetParam(), "", "");
    TLoginTries tries{{{"ana", "x"}, {"ana", "y"}, {"ana", kAnaPassword}}};
    session->Remote().SetLoginCallback(&tries, TLoginTries::Answer);
    session->Remote().Login();
    EXPECT_TRUE(session->Remote().LoggedIn());
    EXPECT_EQ(tries.Asked, 3u);
    EXPECT_EQ(session->Remote().GetRemoteEngineVersion(), "4.43 Build 1");
  }
  auto refused = RemoteSession(*server_, GetParam(), "", "");
  TLoginTries wrong{{{"ana", "x"}, {"ana", "y"}, {"ana", "z"}, {"ana", kAnaPassword}}};
  refused->Remote().SetLoginCallback(&wrong, TLoginTries::Answer);
  EXPECT_EQ(ErrorOf([&] { refused->Remote().Login(); }), QDB_REMOTEINVLOGIN);
  EXPECT_EQ(wrong.Asked, 3u);
  EXPECT_FALSE(refused->Remote().Connected());
}

TEST_P(RemoteSessionTest, DecliningTheLoginLeavesNoSessionOnTheServer) {
  auto session = RemoteSession(*server_, GetParam(), "", "");
  TLoginTries none;
  session->Remote().SetLoginCallback(&none, TLoginTries::Answer);
  EXPECT_THROW(session->Remote().Login(), EAbort);
  EXPECT_FALSE(session->Remote().Connected());
  EXPECT_TRUE(Eventually([&] { return ServerSessions() == 0; }));
}

TEST_P(RemoteSessionTest, DatabasesAreThoseTheUserMayRead) {
  auto ana = LoggedIn();
  TDataDirectory* remote = ana->OpenDataDirectory("biblioteca", "", false, true);
  std::vector<std::string> remoteNames;
  std::vector<std::string> localNames;
  remote->ListTableNames(remoteNames);
  library_->ListTableNames(localNames);
  std::sort(remoteNames.begin(), remoteNames.end());
  std::sort(localNames.begin(), localNames.end());
  EXPECT_EQ(remoteNames, localNames);
  EXPECT_TRUE(remote->DataTableExists("T09_ACER", false, false));
  EXPECT_FALSE(remote->DataTableExists("T99_NADA", false, false));
  EXPECT_FALSE(remote->ReadOnly());

  // The client's own in-memory database, whatever the letter case, with every right.
  TDataDirectory* memory = ana->OpenDataDirectory("memory", "", false, true);
  std::vector<std::string> none;
  memory->ListTableNames(none);
  EXPECT_TRUE(none.empty());
  std::string description;
  TDateTime when = 0;
  EXPECT_EQ(ErrorOf([&] { memory->BackupInfo("nenhuma.bkp", description, when, none); }), 0);

  auto leitor = LoggedIn("leitor", kLeitorPassword);
  std::vector<std::string> databases;
  leitor->Remote().GetRemoteDatabaseNames(databases);
  EXPECT_EQ(databases, std::vector<std::string>{"Biblioteca"});
  for (const char* name : {"Privado", "Desconhecido"})
    EXPECT_EQ(ErrorOf([&] { leitor->OpenDataDirectory(name, "", false, true); }),
              QDB_REMOTENODB)
        << name;
  EXPECT_EQ(leitor->Remote().GetRemoteDatabaseUser("Biblioteca", "leitor"),
            static_cast<int32_t>(drRead));
  EXPECT_EQ(ErrorOf([&] { leitor->Remote().GetRemoteDatabaseUser("Biblioteca", "ana"); }),
            QDB_REMOTENODBUSER);
}

TEST_P(RemoteSessionTest, ARemoteTransactionHoldsTheDatabaseUntilItEnds) {
  auto ana = LoggedIn();
  TDataDirectory* remote = ana->OpenDataDirectory("Biblioteca", "", false, true);
  remote->StartTransaction();
  EXPECT_TRUE(remote->InTransaction());
  EXPECT_EQ(ErrorOf([&] { library_->StartTransaction(); }), QDB_TRANSLOCK);
  // ReleaseLocks 0 still ends the transaction on the server.
  remote->CommitTransaction({.ForceFlush = false, .ReleaseLocks = false});
  EXPECT_FALSE(remote->InTransaction());
  library_->StartTransaction();
  library_->RollbackTransaction();

  remote->StartTransaction({"T04_LEIT", "T09_ACER"});
  EXPECT_TRUE(remote->RestrictedTransaction());
  remote->RollbackTransaction();
  EXPECT_FALSE(remote->InTransaction());
  for (const char* text : {"Transaction started", "Transaction committed",
                           "Restricted transaction started", "Transaction rolled back"})
    EXPECT_TRUE(server_->Logged(text)) << text;
}

TEST_P(RemoteSessionTest, ClosingADatabaseAtItsLastUseEndsItsTransaction) {
  auto ana = LoggedIn();
  TDataDirectory* first = ana->OpenDataDirectory("Biblioteca", "", false, true);
  TDataDirectory* second = ana->OpenDataDirectory("Biblioteca", "", false, true);
  ASSERT_EQ(first, second);
  first->StartTransaction();
  ana->CloseDataDirectory(first);
  EXPECT_EQ(ErrorOf([&] { library_->StartTransaction(); }), QDB_TRANSLOCK);
  ana->CloseDataDirectory(second);
  EXPECT_TRUE(Eventually([&] { return ErrorOf([&] { library_->StartTransaction(); }) == 0; }));
  library_->RollbackTransaction();
}

// Collects what a remote backup or restore reports.
struct TReports {
  std::vector<std::string> Steps;
  uint16_t MaxPercent = 0;
  std::vector<std::string> Lines;

  void Attach(TDataDirectory& directory) {
    directory.SetSteppedProgressCallback(
        this, [](void* data, const std::string& status, uint16_t percent) {
          auto& reports = *static_cast<TReports*>(data);
          reports.Steps.push_back(status);
          reports.MaxPercent = std::max(reports.MaxPercent, percent);
          return true;
        });
    directory.SetLogCallback(this, [](void* data, const std::string& line) {
      static_cast<TReports*>(data)->Lines.push_back(line);
      return true;
    });
  }
};

TEST_P(RemoteSessionTest, BackupAndRestoreRunOnTheServerAndReportToTheClient) {
  auto ana = LoggedIn();
  TDataDirectory* remote = ana->OpenDataDirectory("Biblioteca", "", false, true);
  TReports reports;
  reports.Attach(*remote);
  ASSERT_TRUE(remote->Backup("copia.bkp", "semanal", 6, {"T04_LEIT", "T09_ACER"}));
  EXPECT_EQ(reports.MaxPercent, 100);
  EXPECT_FALSE(reports.Steps.empty());
  EXPECT_NE(std::find(reports.Lines.begin(), reports.Lines.end(),
                      "Backup of table T09_ACER completed"),
            reports.Lines.end());
  EXPECT_TRUE(std::filesystem::exists(server_->DataPath() + "copia.bkp"));

  std::string description;
  TDateTime when = 0;
  std::vector<std::string> tables;
  ASSERT_TRUE(remote->BackupInfo("copia.bkp", description, when, tables));
  EXPECT_EQ(description, "semanal");
  EXPECT_EQ(tables, (std::vector<std::string>{"T04_LEIT", "T09_ACER"}));
  // Reading a backup needs the restore right, not the backup right.
  auto leitor = LoggedIn("leitor", kLeitorPassword);
  TDataDirectory* read = leitor->OpenDataDirectory("Biblioteca", "", false, true);
  EXPECT_EQ(ErrorOf([&] { read->BackupInfo("copia.bkp", description, when, tables); }),
            QDB_REMOTENOTAUTH);

  // The local session loses a table; the restore through the server brings its rows back.
  library_->DeleteDataTable("T04_LEIT");
  ASSERT_FALSE(library_->DataTableExists("T04_LEIT", false, false));
  reports = {};
  ASSERT_TRUE(remote->Restore("copia.bkp", {"T04_LEIT"}));
  EXPECT_EQ(reports.MaxPercent, 100);
  EXPECT_EQ(RecordCount(*library_, "T04_LEIT"), 3);

  for (const char* name : {"../fora.bkp", "/tmp/fora.bkp", "*.bkp", ""})
    EXPECT_EQ(ErrorOf([&] { remote->Backup(name, "", 0, {"T04_LEIT"}); }), QDB_REMOTEINVREQUEST)
        << name;
}

TEST_P(RemoteSessionTest, ServerInformationAndTheUsersOwnPassword) {
  auto leitor = LoggedIn("leitor", kLeitorPassword);
  TRemoteSession& remote = leitor->Remote();
  EXPECT_EQ(remote.GetRemoteServerName(), "qdbsrv");
  EXPECT_GT(remote.GetRemoteUTCDateTime(), 45000.0);
  EXPECT_EQ(ErrorOf([&] { remote.ModifyRemoteUserPassword("ana", "x"); }), QDB_REMOTENOUSER);
  remote.ModifyRemoteUserPassword("LEITOR", "novo-2026");
  remote.Logout();
  EXPECT_FALSE(remote.Connected());
  // The old password is refused; with no login callback to ask, the login gives up.
  EXPECT_THROW(LoggedIn("leitor", kLeitorPassword), EAbort);
  EXPECT_NO_THROW(LoggedIn("leitor", "novo-2026"));
}

// A guard taken and ended inside another (a call that takes the session lock while its caller
// still reads a reply) leaves the outer reply readable; what is left unread goes as the outermost
// guard ends.
TEST_P(RemoteSessionTest, ANestedRequestGuardLeavesTheOuterReplyReadable) {
  auto ana = LoggedIn();
  TRemoteSession& remote = ana->Remote();
  std::vector<std::string> expected;
  remote.GetRemoteDatabaseNames(expected);
  ASSERT_FALSE(expected.empty());
  std::vector<std::string> names;
  {
    TRemoteSession::TRequest outer(remote);
    remote.BeginRequest(REQUEST_GETDBNAMES);
    remote.SendReceive();
    const int32_t count = remote.UnpackInteger();
    ASSERT_EQ(count, static_cast<int32_t>(expected.size()));
    for (int32_t i = 0; i < count; ++i) {
      {
        TRemoteSession::TRequest inner(remote);
        TRemoteSession::TRequest innermost(remote);
      }
      names.push_back(remote.UnpackString());
    }
  }
  EXPECT_EQ(names, expected);
  {
    TRemoteSession::TRequest outer(remote);
    remote.BeginRequest(REQUEST_GETDBNAMES);
    remote.SendReceive();
    { TRemoteSession::TRequest inner(remote); }
    EXPECT_GT(remote.Channel().RemainingSize(), 0);
  }
  EXPECT_EQ(remote.Channel().RemainingSize(), 0);
  // The session serves on.
  std::vector<std::string> again;
  remote.GetRemoteDatabaseNames(again);
  EXPECT_EQ(again, expected);
}

INSTANTIATE_TEST_SUITE_P(Traffic, RemoteSessionTest,
                         ::testing::Values(TTraffic{"Plain", false, 0},
                                           TTraffic{"Encrypted", true, 0},
                                           TTraffic{"Compressed", false, 6},
                                           TTraffic{"EncryptedCompressed", true, 6}),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- the connection cut under a session ----

class RemoteConnectionTest : public RemoteSessionTest {
 protected:
  // The administrator cuts the session's connection; the session stays on the server.
  void CutConnection(TDataSession& session) { remote_test::CutConnection(*server_, session); }
};

TEST_P(RemoteConnectionTest, ThePingReconnectsAndTheTransactionSurvives) {
  auto ana = LoggedIn();
  TDataDirectory* remote = ana->OpenDataDirectory("Biblioteca", "", false, true);
  remote->StartTransaction();
  ana->Remote().SetPingInterval(1);
  ana->Remote().SetPing(true);
  EXPECT_TRUE(ana->Remote().PingThreadRunning());
  // (The ping may have reconnected before the cut is looked for.)
  remote_test::DisconnectSession(*server_, *ana);
  // Within two intervals the ping has found the cut and connected again, unasked.
  EXPECT_TRUE(server_->Logged("Re-connection accepted"));
  EXPECT_EQ(ErrorOf([&] { library_->StartTransaction(); }), QDB_TRANSLOCK);
  remote->CommitTransaction({.ForceFlush = false, .ReleaseLocks = true});
  EXPECT_EQ(ErrorOf([&] { library_->StartTransaction(); }), 0);
  library_->RollbackTransaction();
  ana->Remote().SetPing(false);
  EXPECT_FALSE(ana->Remote().PingThreadRunning());
}

TEST_P(RemoteConnectionTest, WithoutPingTheNextCallReconnectsOnce) {
  auto ana = LoggedIn();
  TDataDirectory* remote = ana->OpenDataDirectory("Biblioteca", "", false, true);
  remote->StartTransaction();
  ASSERT_NO_FATAL_FAILURE(CutConnection(*ana));
  // The cut is found before the request is written: nothing is lost, nothing asked.
  EXPECT_TRUE(remote->DataTableExists("T04_LEIT", false, false));
  EXPECT_TRUE(remote->InTransaction());
  remote->CommitTransaction({.ForceFlush = false, .ReleaseLocks = true});
  EXPECT_TRUE(server_->Logged("Re-connection accepted"));
}

// A request that may not run twice finds the cut before it is written and goes out once on the
// new connection; one that may run twice is written without looking, meets the cut and is sent
// again. Either way the call succeeds and the session reconnects once for each cut.
TEST_P(RemoteConnectionTest, ACutBetweenCallsLosesNeitherAWriteNorARepeatableRead) {
  auto ana = LoggedIn();
  TDataDirectory* remote = ana->OpenDataDirectory("Biblioteca", "", false, true);
  ASSERT_NO_FATAL_FAILURE(CutConnection(*ana));
  EXPECT_EQ(ErrorOf([&] { remote->StartTransaction(); }), 0);
  EXPECT_TRUE(remote->InTransaction());
  EXPECT_EQ(ErrorOf([&] { library_->StartTransaction(); }), QDB_TRANSLOCK);

  ASSERT_NO_FATAL_FAILURE(CutConnection(*ana));
  EXPECT_TRUE(remote->DataTableExists("T04_LEIT", false, false));
  EXPECT_EQ(ErrorOf([&] { remote->CommitTransaction({.ForceFlush = false, .ReleaseLocks = true}); }),
            0);
  EXPECT_FALSE(remote->InTransaction());
  EXPECT_EQ(ErrorOf([&] { library_->StartTransaction(); }), 0);
  library_->RollbackTransaction();
  EXPECT_TRUE(server_->Logged("Re-connection accepted"));
}

TEST_P(RemoteConnectionTest, TheReconnectCallbackMayDecline) {
  auto ana = LoggedIn();
  TDataDirectory* remote = ana->OpenDataDirectory("Biblioteca", "", false, true);
  struct TAnswer {
    int Asked = 0;
  } answer;
  ana->Remote().SetReconnectCallback(&answer, [](void* data, bool& proceed, bool& stopAsking) {
    ++static_cast<TAnswer*>(data)->Asked;
    proceed = false;
    stopAsking = true;
  });
  ASSERT_NO_FATAL_FAILURE(CutConnection(*ana));
  // Declining arrives as the lost connection; the next call is not asked again and gives up
  // silently.
  EXPECT_EQ(ErrorOf([&] { remote->DataTableExists("T04_LEIT", false, false); }),
            QDB_REMOTECOMMLOST);
  EXPECT_THROW(remote->DataTableExists("T04_LEIT", false, false), EAbort);
  EXPECT_EQ(answer.Asked, 1);
}

TEST_P(RemoteConnectionTest, AWrongTrafficPasswordNeverLogsIn) {
  auto session = RemoteSession(*server_, GetParam(), "", "");
  TLoginTries tries{{{"ana", kAnaPassword}, {"ana", kAnaPassword}, {"ana", kAnaPassword}}};
  session->Remote().SetLoginCallback(&tries, TLoginTries::Answer);
  session->Remote().SetEncryptPassword("outra");
  const uint16_t error = ErrorOf([&] { session->Remote().Login(); });
  EXPECT_NE(error, 0);
  if (!GetParam().Encrypted) {
    EXPECT_EQ(error, QDB_REMOTEINVLOGIN);
  }
  EXPECT_FALSE(session->Remote().LoggedIn());
}

INSTANTIATE_TEST_SUITE_P(Traffic, RemoteConnectionTest,
                         ::testing::Values(TTraffic{"Plain", false, 0},
                                           TTraffic{"Encrypted", true, 0}),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- lost replies and stalls, through a relay ----

class RemoteRelayTest : public RemoteSessionTest {
 protected:
  // A logged-in session of "ana" reaching the server through the relay.
  std::unique_ptr<TDataSession> ThroughRelay() {
    relay_ = std::make_unique<test_support::TRelay>(server_->MainPort());
    auto session = RemoteSession(*server_, GetParam());
    session->Remote().Port = relay_->Port();
    session->Remote().Login();
    return session;
  }
  void TearDown() override {
    relay_.reset();
    RemoteSessionTest::TearDown();
  }
  std::unique_ptr<test_support::TRelay> relay_;
};

TEST_P(RemoteRelayTest, ALostReplyIsRepeatedOnlyWhenRepeatingIsHarmless) {
  auto ana = ThroughRelay();
  TDataDirectory* remote = ana->OpenDataDirectory("Biblioteca", "", false, true);
  // An existence test whose reply is lost is asked again on a new connection.
  relay_->LoseReplies(1);
  int32_t frames = relay_->Frames();
  EXPECT_TRUE(remote->DataTableExists("T04_LEIT", false, false));
  EXPECT_EQ(relay_->Cuts(), 1);
  EXPECT_EQ(relay_->Frames() - frames, 3);  // the request, the reconnection, the request again

  // A commit whose reply is lost ran on the server: it is not sent again, the caller learns of
  // the lost connection, and the session is connected again.
  remote->StartTransaction();
  relay_->LoseReplies(1);
  frames = relay_->Frames();
  EXPECT_EQ(ErrorOf([&] { remote->CommitTransaction({.ForceFlush = false, .ReleaseLocks = true}); }),
            QDB_REMOTECOMMLOST);
  EXPECT_EQ(relay_->Frames() - frames, 2);  // the commit and the reconnection
  EXPECT_TRUE(ana->Remote().Connected());
  EXPECT_EQ(ErrorOf([&] { library_->StartTransaction(); }), 0);  // committed once, on the server
  library_->RollbackTransaction();

  // A second loss within one call reaches the caller.
  relay_->LoseReplies(2);
  EXPECT_EQ(ErrorOf([&] { remote->DataTableExists("T04_LEIT", false, false); }),
            QDB_REMOTECOMMLOST);
  EXPECT_EQ(relay_->Cuts(), 4);
}

TEST_P(RemoteRelayTest, AStallAsksTheTimeOutCallback) {
  auto ana = ThroughRelay();
  TDataDirectory* remote = ana->OpenDataDirectory("Biblioteca", "", false, true);
  ana->Remote().TimeOut = 1;
  struct TAsked {
    int Count = 0;
  } asked;
  ana->Remote().SetTimeoutCallback(&asked, [](void* data, bool& stayConnected) {
    ++static_cast<TAsked*>(data)->Count;
    stayConnected = true;
  });
  relay_->StallNextReply(1600);
  EXPECT_TRUE(remote->DataTableExists("T04_LEIT", false, false));
  EXPECT_EQ(relay_->Stalls(), 1);
  EXPECT_GE(asked.Count, 1);

  // Declining to wait gives up the connection.
  ana->Remote().SetTimeoutCallback(nullptr, [](void*, bool& stayConnected) { stayConnected = false; });
  relay_->StallNextReply(1600);
  EXPECT_EQ(ErrorOf([&] { remote->DataTableExists("T04_LEIT", false, false); }),
            QDB_REMOTECOMMLOST);
}

TEST_P(RemoteRelayTest, EncipheredTrafficShowsNoNameAfterTheClearHeader) {
  auto ana = ThroughRelay();
  TDataDirectory* remote = ana->OpenDataDirectory("Biblioteca", "", false, true);
  EXPECT_TRUE(remote->DataTableExists("T09_ACER", false, false));
  const std::vector<uint8_t> bytes = relay_->ClientBytes();
  const std::string text(bytes.begin(), bytes.end());
  const bool seen = text.find("T09_ACER") != std::string::npos;
  EXPECT_EQ(seen, !GetParam().Encrypted && GetParam().Compression == 0);
}

INSTANTIATE_TEST_SUITE_P(Traffic, RemoteRelayTest,
                         ::testing::Values(TTraffic{"Plain", false, 0},
                                           TTraffic{"Encrypted", true, 0},
                                           TTraffic{"Compressed", false, 6}),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- killed clients ----

int32_t OpenDescriptors(pid_t pid) {
  int32_t count = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
    ++count;
  return count;
}

int32_t Threads(pid_t pid) {
  int32_t count = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task"))
    ++count;
  return count;
}

class RemoteKilledClientTest : public RemoteSessionTest {
 protected:
  std::unique_ptr<test_support::TChildProcess> StartClient() {
    auto client = std::make_unique<test_support::TChildProcess>(
        REMOTE_CLIENT_HELPER_PATH,
        std::vector<std::string>{std::to_string(server_->MainPort()), "ana", kAnaPassword,
                                 remote_test::kTrafficPassword});
    std::string line;
    client->ReadLine(line, test_support::kLongWait);
    EXPECT_EQ(line, "ready");
    return client;
  }
};

TEST_P(RemoteKilledClientTest, AKilledClientLeavesNothingBehindOnceItsSessionExpires) {
  const pid_t server = server_->Process().Pid();
  const int32_t descriptors = OpenDescriptors(server);
  auto holder = StartClient();
  EXPECT_EQ(ErrorOf([&] { library_->StartTransaction(); }), QDB_TRANSLOCK);
  holder->Kill();
  auto sender = StartClient();
  sender->Send("long");
  std::string line;
  sender->ReadLine(line, test_support::kLongWait);
  EXPECT_EQ(line, "sending");
  sender->Kill();
  // Swept every second, expired after two: the transaction lock and the sessions go.
  EXPECT_TRUE(Eventually([&] { return ErrorOf([&] { library_->StartTransaction(); }) == 0; }));
  library_->RollbackTransaction();
  EXPECT_TRUE(Eventually([&] { return ServerSessions() == 0; }));
  EXPECT_TRUE(Eventually([&] { return OpenDescriptors(server) == descriptors; }));
}

TEST_P(RemoteKilledClientTest, AClientKilledInABackupsProgressEventLeavesNothingBehind) {
  // A second database for the backup, with a table to copy.
  TDataDirectory* other = local_->OpenDataDirectory("Privado", server_->PrivatePath(), false, true);
  storage_testing::CreateTestTable(*other, "T20_ARQ", true);
  TDataTable* table = other->OpenDataTable("T20_ARQ", "T20_ARQ");
  for (int i = 0; i < 50; ++i) storage_testing::AppendRecord(*table);
  other->CloseDataTable(table, {.FreeIfTemporary = true});
  local_->CloseDataDirectory(other);
  // The server's resting state once a client has come and gone: the connection thread it made
  // waits in its cache.
  LoggedIn().reset();
  ASSERT_TRUE(Eventually([&] { return ServerSessions() == 0; }));
  const pid_t server = server_->Process().Pid();
  const int32_t descriptors = OpenDescriptors(server);
  const int32_t threads = Threads(server);

  auto client = StartClient();
  EXPECT_EQ(ErrorOf([&] { library_->StartTransaction(); }), QDB_TRANSLOCK);
  client->Send("backup");
  std::string line;
  client->ReadLine(line, test_support::kLongWait);
  ASSERT_EQ(line, "progress");
  client->Kill();
  // The session lock is free once the client is gone: the administrator's disconnect, which
  // waits for it, finds the session still there and ends its connection (a lock kept would give
  // the busy session's error instead), and the session stays until it expires.
  auto admin = remote_test::Administrator(*server_);
  ASSERT_EQ(admin->Request(REQUEST_GETSESSIONINFO, [](TMessageCodec& c) { c.PackInteger(1); }), 0);
  uint8_t found = 0;
  admin->Codec().Unpack(&found, 1);
  ASSERT_EQ(found, 1);
  const int32_t handle = admin->Codec().UnpackInteger();
  ASSERT_EQ(admin->Request(REQUEST_DISCONNECTSESSION,
                           [&](TMessageCodec& c) { c.PackInteger(handle); }),
            0);
  uint8_t done = 0;
  admin->Codec().Unpack(&done, 1);
  EXPECT_EQ(done, 1);
  admin.reset();
  // After expiry nothing of it remains: no session, no transaction lock, no open table, no
  // descriptor or thread beyond the resting state.
  EXPECT_TRUE(Eventually([&] { return ErrorOf([&] { library_->StartTransaction(); }) == 0; }));
  library_->RollbackTransaction();
  EXPECT_TRUE(Eventually([&] { return ServerSessions() == 0; }));
  // (At most: the administration connection that counted the sessions may still have been
  // closing when the resting state was taken.)
  EXPECT_TRUE(Eventually([&] { return OpenDescriptors(server) <= descriptors; }))
      << OpenDescriptors(server) << " descriptors against " << descriptors;
  EXPECT_TRUE(Eventually([&] { return Threads(server) <= threads; }))
      << Threads(server) << " threads against " << threads;
  // Every table of both folders can be taken exclusively again.
  other = local_->OpenDataDirectory("Privado", server_->PrivatePath(), false, true);
  for (TDataDirectory* directory : {library_, other}) {
    std::vector<std::string> names;
    directory->ListTableNames(names);
    for (const std::string& name : names) {
      TDataTable* exclusive = nullptr;
      EXPECT_NO_THROW(exclusive = directory->OpenDataTable(name, name, {.Exclusive = true}))
          << name;
      if (exclusive != nullptr) directory->CloseDataTable(exclusive);
    }
  }
  local_->CloseDataDirectory(other);
}

INSTANTIATE_TEST_SUITE_P(Traffic, RemoteKilledClientTest,
                         ::testing::Values(TTraffic{"Plain", false, 0}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace qdb
