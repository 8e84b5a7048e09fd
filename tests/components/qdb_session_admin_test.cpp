// A session component administering a real qdbsrv through its administration port: changes made
// by one administration session are read back through another, sets and event days travel in the
// engine's forms, errors name the server, and a local session asks nothing.
#include <gtest/gtest.h>

#include "components/qdb_session.h"
#include "engine/base/error_codes.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/string_list.h"
#include "tests/components/components_test_support.h"
#include "tests/support/qdbsrv_process.h"

namespace qdb {
namespace {

using components_testing::ComponentsTest;

// Administers a real server through session components and checks the effect from another session,
// after a restart or from an ordinary client. Administrator builds a session for the
// administration port, and Client turns the same setup into an unencrypted one for ana on the main
// port; both return it closed, so a test can adjust it before Open. ErrorOf turns an expected
// refusal into its error code, which lets a test check several in a row on one session.
class SessionAdministrationTest : public ComponentsTest {
 protected:
  void SetUp() override { server_ = std::make_unique<qdbsrv_test::TQdbsrv>(); }

  // A session on the administration port as the administrator.
  std::unique_ptr<TQDBSession> Administrator(const std::string& name, bool encrypted = true,
                                             const std::string& user = "Admin",
                                             const std::string& password =
                                                 qdbsrv_test::kAdminPassword) {
    auto session = std::make_unique<TQDBSession>();
    session->SetSessionName(name);
    session->SetSessionType(stRemote);
    session->SetRemoteAddress("127.0.0.1");
    session->SetRemotePort(server_->AdminPort());
    session->SetRemoteEncryption(encrypted);
    session->SetRemoteEncryptionPassword(qdbsrv_test::kTrafficPassword);
    session->SetRemoteUser(user);
    session->SetRemotePassword(password);
    return session;
  }

  // Returns 0 when the call succeeds, so comparing with a specific code also fails if nothing was
  // thrown. Exceptions other than EQDBEngineError pass through, and remoteName is written only on
  // an engine error.
  static uint16_t ErrorOf(const std::function<void()>& call, std::string* remoteName = nullptr) {
    try {
      call();
    } catch (const EQDBEngineError& error) {
      if (remoteName != nullptr) *remoteName = error.ErrorRemoteName();
      return error.ErrorCode();
    }
    return 0;
  }

  // A session on the main port as "ana".
  std::unique_ptr<TQDBSession> Client(const std::string& name) {
    auto session = Administrator(name, false, "ana", qdbsrv_test::kAnaPassword);
    // Replaces the administration port set by Administrator, which works because the session is
    // not open yet.
    session->SetRemotePort(server_->MainPort());
    return session;
  }

  std::unique_ptr<qdbsrv_test::TQdbsrv> server_;
};

TEST_F(SessionAdministrationTest, ChangesOfOneAdministratorAreSeenByAnother) {
  auto admin = Administrator("Admin1");
  auto other = Administrator("Admin2");
  // Both sessions are open before the first change, so other has to see changes made during its
  // own lifetime.
  admin->Open();
  other->Open();

  admin->AddRemoteUser("bia", "bia-pw", "Bibliotecária", false, 4);
  // The variables start with values different from those expected, so an output that is never
  // written fails the checks below.
  std::string password = "stale", description;
  bool isAdministrator = true;
  uint16_t maxConnections = 0;
  other->GetRemoteUser("bia", password, description, isAdministrator, maxConnections);
  EXPECT_EQ(password, "");  // the server never sends a password
  EXPECT_EQ(description, "Bibliotecária");
  EXPECT_FALSE(isAdministrator);
  EXPECT_EQ(maxConnections, 4);
  TStringList names;
  other->GetRemoteUserNames(names);
  EXPECT_GE(names.IndexOf("bia"), 0);

  const std::string path = server_->DataPath() + "../acervo2";
  admin->AddRemoteDatabase("Acervo2", "segundo acervo", path);
  admin->AddRemoteDatabaseUser("Acervo2", "bia", TDatabaseRights{drRead, drBackup});
  // The engine session returns the rights as one number, 513, which is 512 + 1: two bits for two
  // rights. The component turns it back into a set.
  EXPECT_EQ(other->Handle()->Remote().GetRemoteDatabaseUser("Acervo2", "bia"), 513);
  TDatabaseRights rights;
  other->GetRemoteDatabaseUser("Acervo2", "bia", rights);
  EXPECT_EQ(rights, (TDatabaseRights{drRead, drBackup}));
  other->GetRemoteDatabaseUserNames("Acervo2", names);
  // names still held the user names from the earlier call, so a count of 1 also shows that the
  // list is cleared before it is filled.
  EXPECT_EQ(names.Count(), 1);

  admin->AddRemoteProcedure("Soma", "soma dois inteiros");
  admin->AddRemoteProcedureUser("Soma", "bia", TProcedureRights{prExecute});
  TProcedureRights procedureRights;
  other->GetRemoteProcedureUser("Soma", "bia", procedureRights);
  EXPECT_EQ(procedureRights, TProcedureRights{prExecute});

  TEventSchedule event;
  event.Description = "fim do mês";
  event.RunType = rtMonthly;
  // Together with DayOfWeek this means the last Saturday of the month. The engine session carries
  // the pair as 36 and 7, and the component maps it back to the two enum values.
  event.DayOfMonth = mdLastDayOfWeek;
  event.DayOfWeek = wdSaturday;
  event.Days[6] = true;
  event.Months[0] = true;
  admin->AddRemoteEvent("Fechamento", event);
  TEventTimetable wire;
  TDateTime lastRun = -1;
  other->Handle()->Remote().GetRemoteEvent("Fechamento", wire, lastRun);
  EXPECT_EQ(wire.DayOfMonth, 36);
  EXPECT_EQ(wire.DayOfWeek, 7);
  TEventSchedule read;
  // The event was added as "Fechamento", so this lookup also shows that names are matched without
  // regard to case.
  other->GetRemoteEvent("fechamento", read, lastRun);
  EXPECT_EQ(read.DayOfMonth, mdLastDayOfWeek);
  EXPECT_EQ(read.DayOfWeek, wdSaturday);
  EXPECT_EQ(read.Description, "fim do mês");
  EXPECT_TRUE(read.Days[6] && read.Months[0]);

  TServerConfig config;
  TStringList authorized, blocked;
  // ModifyRemoteConfig takes the whole configuration and both lists, so the current ones are read
  // first and only the wanted entries are changed.
  admin->GetRemoteConfig(config, authorized, blocked);
  config.ConnectTimeout = 30;
  authorized.Add("10.0.0.*");
  admin->ModifyRemoteConfig(config, authorized, blocked);
  TServerConfig stored;
  other->GetRemoteConfig(stored, authorized, blocked);
  // The second read goes into lists that are already filled; if it appended, the two authorized
  // addresses would become four.
  other->GetRemoteConfig(stored, authorized, blocked);
  EXPECT_EQ(stored.ConnectTimeout, 30);
  EXPECT_EQ(authorized.Count(), 2);  // the component clears its lists each time
  TServerSettings twice;
  other->Handle()->Remote().GetRemoteConfig(twice);
  // Here the same double read goes into one struct through the engine session, and 2 + 2 gives the
  // 4 addresses expected below.
  other->Handle()->Remote().GetRemoteConfig(twice);
  EXPECT_EQ(twice.AuthorizedAddresses.size(), 4u);  // the engine session appends

  EXPECT_GT(other->GetRemoteLogCount(), 0);
  // Log records are numbered from 1, not 0.
  const TDataLogRecord first = other->GetRemoteLogRecord(1);
  EXPECT_FALSE(first.Text.empty());
  EXPECT_EQ(other->GetRemoteAdminPort(), server_->AdminPort());

  std::string remoteName;
  // BIA counts as a duplicate of bia, since user names are compared without regard to case.
  EXPECT_EQ(ErrorOf([&] { admin->AddRemoteUser("BIA", "", "", false, 1); }, &remoteName),
            QDB_REMOTEDUPUSER);
  EXPECT_FALSE(remoteName.empty());
  EXPECT_EQ(ErrorOf([&] { admin->DeleteRemoteDatabase("Nenhum"); }), QDB_REMOTENODB);
  // Soma exists and ana is a known user, so the error is about the missing grant alone.
  EXPECT_EQ(ErrorOf([&] { admin->GetRemoteProcedureUser("Soma", "ana", procedureRights); }),
            QDB_PROCEDUREUSERNOTFOUND);
  EXPECT_EQ(ErrorOf([&] { admin->GetRemoteMainThreadCacheSize(); }), QDB_REMOTEINVREQUEST);
  // The session is still usable after the refusals.
  admin->DeleteRemoteUser("bia");
  other->GetRemoteUserNames(names);
  // IndexOf gives a negative result for a name that is not in the list.
  EXPECT_LT(names.IndexOf("bia"), 0);
}

TEST_F(SessionAdministrationTest, ChangesOutliveARestartOfTheServer) {
  {
    // This session lives only inside the block, so it is gone before the server is restarted.
    auto admin = Administrator("Antes");
    admin->Open();
    admin->AddRemoteUser("bia", "bia-2026", "leitora", false, 7);
    admin->AddRemoteDatabase("Acervo2", "segundo acervo", server_->DataPath() + "acervo2");
    admin->AddRemoteDatabaseUser("Acervo2", "bia", TDatabaseRights{drRead, drBackup});
    admin->AddRemoteProcedure("Soma", "soma dois inteiros");
    admin->AddRemoteProcedureUser("Soma", "bia", TProcedureRights{prExecute});
    TEventSchedule event;
    event.Description = "fim do mês";
    event.RunType = rtMonthly;
    event.DayOfMonth = mdLastDayOfWeek;
    event.DayOfWeek = wdSaturday;
    event.Months[5] = true;
    admin->AddRemoteEvent("Fechamento", event);
    TServerConfig config;
    TStringList authorized, blocked;
    admin->GetRemoteConfig(config, authorized, blocked);
    // Only MaxConnections and the blocked list differ from what was read, and both are looked for
    // again after the restart.
    config.MaxConnections = 33;
    blocked.Add("10.9.9.*");
    admin->ModifyRemoteConfig(config, authorized, blocked);
  }
  server_->Restart();

  // A new session is built after the restart, so it takes the administration port that the server
  // has now.
  auto admin = Administrator("Depois");
  admin->Open();
  std::string password, description;
  bool administrator = true;
  uint16_t connections = 0;
  admin->GetRemoteUser("bia", password, description, administrator, connections);
  EXPECT_EQ(description, "leitora");
  EXPECT_FALSE(administrator);
  EXPECT_EQ(connections, 7);
  std::string path;
  // The database was added as "Acervo2"; the lookup ignores case after the restart as well.
  admin->GetRemoteDatabase("acervo2", description, path);
  EXPECT_EQ(description, "segundo acervo");
  TDatabaseRights rights;
  admin->GetRemoteDatabaseUser("Acervo2", "bia", rights);
  EXPECT_EQ(rights, (TDatabaseRights{drRead, drBackup}));
  admin->GetRemoteProcedure("Soma", description);
  EXPECT_EQ(description, "soma dois inteiros");
  TProcedureRights procedureRights;
  admin->GetRemoteProcedureUser("Soma", "bia", procedureRights);
  EXPECT_EQ(procedureRights, TProcedureRights{prExecute});
  TEventSchedule read;
  TDateTime lastRun = -1;
  admin->GetRemoteEvent("Fechamento", read, lastRun);
  EXPECT_EQ(read.Description, "fim do mês");
  EXPECT_EQ(read.RunType, rtMonthly);
  EXPECT_EQ(read.DayOfMonth, mdLastDayOfWeek);
  EXPECT_EQ(read.DayOfWeek, wdSaturday);
  // Checking that the neighbouring month is clear catches a schedule stored one position off.
  EXPECT_TRUE(read.Months[5] && !read.Months[4]);
  TServerConfig config;
  TStringList authorized, blocked;
  admin->GetRemoteConfig(config, authorized, blocked);
  EXPECT_EQ(config.MaxConnections, 33);
  // An ASSERT, because the next line reads entry 0 and must not run on an empty list.
  ASSERT_EQ(blocked.Count(), 1);
  EXPECT_EQ(blocked[0], "10.9.9.*");
  // The new user logs in on the main port with the password it was given.
  auto client = Administrator("Bia", false, "bia", "bia-2026");
  client->SetRemotePort(server_->MainPort());
  client->Open();
  EXPECT_TRUE(client->Active());
}

TEST_F(SessionAdministrationTest, TheMainListenerStopsAndItsSessionsAreManaged) {
  auto admin = Administrator("Admin1");
  admin->Open();
  auto client = Client("Cliente");
  client->Open();
  // Two sessions are open, yet the count is 1: the administrator's own session is not included.
  EXPECT_EQ(admin->GetRemoteSessionCount(), 1);
  int32_t id = 0;
  TDateTime created = 0, last = 0;
  std::string user = "stale", address, lastAddress;
  bool encrypted = true;
  // Sessions are numbered from 1 here, while id receives the session's own identifier, the one
  // used below to disconnect and remove it.
  ASSERT_TRUE(admin->GetRemoteSessionInfo(1, id, created, last, user, address, encrypted,
                                          lastAddress));
  EXPECT_EQ(id, client->Handle()->Remote().RemoteID());
  EXPECT_EQ(user, "ana");
  EXPECT_FALSE(encrypted);
  user = "kept";
  // There is no second session, so the call returns false and leaves the outputs alone, which the
  // marker in user shows.
  EXPECT_FALSE(admin->GetRemoteSessionInfo(2, id, created, last, user, address, encrypted,
                                           lastAddress));
  EXPECT_EQ(user, "kept");

  // Disconnected, the client comes back on its next call; removed, it is refused.
  EXPECT_TRUE(admin->DisconnectRemoteSession(id));
  // The name itself is not important; the question forces a round trip, for which the client has
  // to connect again.
  EXPECT_FALSE(client->Handle()->Remote().GetRemoteServerName().empty());
  // The id read before the disconnect still works, so the client returned to its old session and
  // did not get a new one.
  EXPECT_TRUE(admin->RemoveRemoteSession(id));
  EXPECT_EQ(ErrorOf([&] { client->Handle()->Remote().GetRemoteServerName(); }),
            QDB_REMOTECONNECT);

  admin->StopRemoteServer();
  // -1 stands for a stopped main listener. The administration port keeps answering, which is what
  // allows the server to be started again from here.
  EXPECT_EQ(admin->GetRemoteUpTime(), -1);
  auto refused = Client("Recusado");
  EXPECT_EQ(ErrorOf([&] { refused->Open(); }), QDB_REMOTECONNECT);
  admin->StartRemoteServer();
  EXPECT_GE(admin->GetRemoteUpTime(), 0);
  // Asked for any free port, the listener may bind another one when started again.
  refused->SetRemotePort(admin->GetRemoteMainPort());
  // The component whose Open failed before is used again; after a failed attempt it needs only the
  // current port.
  refused->Open();
  EXPECT_TRUE(refused->Active());
}

TEST_F(SessionAdministrationTest, AProcedureNeedsTheExecuteRightAndLeavesOnlyItsOutputs) {
  auto admin = Administrator("Admin1");
  admin->Open();
  // The procedure has to be registered before a right on it can be granted further down.
  admin->AddRemoteProcedure("Soma", "soma dois inteiros");
  auto client = Client("Cliente");
  client->Open();
  client->RemoteParams().CreateParam(ftInteger, "A")->SetAsInteger(2);
  client->RemoteParams().CreateParam(ftInteger, "B")->SetAsInteger(3);
  EXPECT_EQ(ErrorOf([&] { client->CallRemoteProcedure("Soma"); }), QDB_PROCEDURENOTFOUND);
  EXPECT_EQ(client->RemoteParams().Count(), 2);  // a refused call leaves the inputs
  // The grant reaches a client that is already connected, so its next call is accepted without a
  // new login.
  admin->AddRemoteProcedureUser("Soma", "ana", TProcedureRights{prExecute});
  // This server runs no procedure code: the call answers no out-parameters.
  client->CallRemoteProcedure("Soma");
  // An accepted call takes the inputs out even when no output replaces them, whereas the refused
  // one above kept both.
  EXPECT_EQ(client->RemoteParams().Count(), 0);
  EXPECT_EQ(client->RemoteParams().FindParam("A"), nullptr);
}

TEST_F(SessionAdministrationTest, TheAdministrationPortWantsEncryptionAndAnAdministrator) {
  auto plain = Administrator("Plain", false);
  // Each refusal has a single cause: here the administrator's name and password are right and only
  // encryption is off.
  EXPECT_EQ(ErrorOf([&] { plain->Open(); }), QDB_REMOTEENCRYPTREQ);
  auto reader = Administrator("Reader", true, "ana", qdbsrv_test::kAnaPassword);
  // Here encryption is on and the password is ana's own, so only the missing administrator right
  // is left to refuse.
  EXPECT_EQ(ErrorOf([&] { reader->Open(); }), QDB_REMOTENOTADMIN);
}

TEST_F(SessionAdministrationTest, ALocalSessionAsksNothingAndAnswersEmpty) {
  TQDBSession local;
  local.SetSessionName("Local");
  TStringList names;
  // A closed session throws even for a list it could simply leave empty; the quiet answers below
  // begin only once it is open.
  EXPECT_THROW(local.GetRemoteUserNames(names), EDatabaseError);
  local.Open();
  // The leftover entry shows that a local session still clears the list it is given.
  names.Add("stale");
  local.GetRemoteUserNames(names);
  EXPECT_EQ(names.Count(), 0);
  int32_t id = 0;
  TDateTime created = 0, last = 0;
  std::string user, address, lastAddress;
  bool encrypted = false;
  EXPECT_FALSE(local.GetRemoteSessionInfo(1, id, created, last, user, address, encrypted,
                                          lastAddress));
  EXPECT_EQ(local.GetRemoteServerName(), "");
  EXPECT_EQ(local.GetRemoteLogRecord(1).Text, "");
  // On a local session a change has no effect and raises no error, so this line passes by simply
  // returning.
  local.AddRemoteUser("bia", "", "", false, 1);
  // Progress is a server procedure's, on the session its server hands it: nothing here.
  bool abort = false;
  local.SendProcedureProgress("passo", 50, abort);
  // abort keeps the false it was given, so a caller looping on it would carry on.
  EXPECT_FALSE(abort);
}

}  // namespace
}  // namespace qdb
