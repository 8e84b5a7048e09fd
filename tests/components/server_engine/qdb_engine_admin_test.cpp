// The engine component administering the database server its own process runs (EngineType
// etServer): refusals with the engine's codes, the forms the engine stores (day numbers from 1,
// rights masks), the host's log, the sessions of the main listener, and a stopped or client
// engine.
#include <gtest/gtest.h>

#include <memory>

#include "components/component_messages.h"
#include "components/qdb_engine.h"
#include "engine/base/error_codes.h"
#include "engine/remote/socket_channel.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/remote_session.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/string_list.h"
#include "tests/components/server_engine/server_engine_support.h"
#include "tests/engine/storage/storage_test_support.h"

namespace qdb {
namespace {

// Runs TQDBEngine as a server inside the test process and checks its administration calls, in
// places against what GetDataEngine() holds beneath it. The fixture registers a server factory
// before it creates the engine, and StartServer then configures and activates it. ErrorOf turns a
// refusal into its code, with 0 for a call that raised nothing, and lets other kinds of exception
// through. The last test also logs a TDataSession in over the loopback address, so that the main
// listener has a real session to report.
uint16_t ErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const EQDBEngineError& error) {
    return error.ErrorCode();
  }
  return 0;
}

class ServerEngineTest : public ::testing::Test {
 protected:
  ServerEngineTest() {
    server_engine_testing::RegisterTestServer();
    engine_ = std::make_unique<TQDBEngine>();
  }
  // The engine is reset by hand because members are destroyed only after this body has run, which
  // would be after the factory was taken back.
  ~ServerEngineTest() override {
    engine_.reset();
    server_engine_testing::UnregisterTestServer();
  }

  // Starts the engine as a server on ephemeral ports of 127.0.0.1 with a new configuration.
  void StartServer() {
    engine_->SetEngineType(etServer);
    engine_->SetServerName("Acervo");
    engine_->SetServerMainAddress("127.0.0.1");
    // Port 0 leaves the choice to the system, so a client has to ask ServerMainPort() for the
    // number actually bound.
    engine_->SetServerMainPort(0);
    engine_->SetServerAdminAddress("127.0.0.1");
    engine_->SetServerAdminPort(0);
    engine_->SetServerConfigFileName(folder_.Path() + "acervo.scf");
    // Activation comes last, once the type, addresses, ports and configuration file are set.
    engine_->SetActive(true);
  }

  // Declared before the engine, so the folder with the configuration file is destroyed after it.
  TScratchFolder folder_;
  std::unique_ptr<TQDBEngine> engine_;
};

TEST_F(ServerEngineTest, AStoppedEngineRefusesAndAClientEngineAnswersEmpty) {
  TStringList names;
  try {
    engine_->GetServerUserNames(names);
    ADD_FAILURE() << "a stopped engine answered";
  } catch (const EDatabaseError& error) {
    EXPECT_STREQ(error.what(), msg::kEngineNotActive);
  }
  EXPECT_THROW(engine_->AddServerProcedure("Soma", ""), EDatabaseError);

  engine_->SetActive(true);  // etClient
  // The leftover entry shows that the call empties the list rather than leaving it alone.
  names.Add("stale");
  engine_->GetServerDatabaseNames(names);
  EXPECT_EQ(names.Count(), 0);
  // A client engine accepts the call without an error and keeps nothing: the user list stays
  // empty.
  engine_->AddServerUser("bia", "senha", "", false, 1);
  engine_->GetServerUserNames(names);
  EXPECT_EQ(names.Count(), 0);
  // The password, the administrator flag and the connection count start with values unlike the
  // expected ones, so the checks pass only if the call overwrites them.
  std::string password = "stale", description = "stale";
  bool administrator = true;
  uint16_t connections = 9;
  engine_->GetServerUser("bia", password, description, administrator, connections);
  EXPECT_EQ(password, "");
  EXPECT_FALSE(administrator);
  EXPECT_EQ(connections, 0);
  EXPECT_EQ(engine_->GetServerSessionCount(), 0);
  EXPECT_EQ(engine_->GetServerLogCount(), 0);
}

TEST_F(ServerEngineTest, RefusalsCarryTheEngineCodes) {
  StartServer();
  EXPECT_EQ(ErrorOf([&] { engine_->AddServerDatabase("memory", "", folder_.Path()); }),
            QDB_REMOTEINVDB);
  EXPECT_EQ(ErrorOf([&] { engine_->AddServerUser("", "", "", false, 1); }), QDB_REMOTEINVUSER);
  engine_->AddServerUser("bia", "senha", "leitora", false, 3);
  // User names are compared without regard to case, so "BIA" collides with the "bia" added above.
  EXPECT_EQ(ErrorOf([&] { engine_->AddServerUser("BIA", "", "", false, 1); }),
            QDB_REMOTEDUPUSER);
  TProcedureRights procedureRights{prExecute};
  // The procedure is looked up before its user: the same call fails first for the missing
  // procedure and then, once that is added, for the missing grant.
  EXPECT_EQ(ErrorOf([&] { engine_->GetServerProcedureUser("Soma", "bia", procedureRights); }),
            QDB_PROCEDURENOTFOUND);
  engine_->AddServerProcedure("Soma", "soma dois inteiros");
  EXPECT_EQ(ErrorOf([&] { engine_->GetServerProcedureUser("Soma", "bia", procedureRights); }),
            QDB_PROCEDUREUSERNOTFOUND);
  engine_->AddServerProcedureUser("soma", "bia", TProcedureRights{prExecute});
  // Emptied first, because the set already held prExecute and would match even if the call wrote
  // nothing.
  procedureRights = {};
  engine_->GetServerProcedureUser("SOMA", "bia", procedureRights);
  EXPECT_EQ(procedureRights, TProcedureRights{prExecute});

  std::string password, description;
  bool administrator = true;
  uint16_t connections = 0;
  engine_->GetServerUser("Bia", password, description, administrator, connections);
  EXPECT_EQ(password, "senha");
  EXPECT_EQ(description, "leitora");
  EXPECT_FALSE(administrator);
  EXPECT_EQ(connections, 3);
}

TEST_F(ServerEngineTest, SetsAndDaysAreStoredInTheEngineForms) {
  StartServer();
  engine_->AddServerDatabase("Biblioteca", "acervo", folder_.Path() + "biblioteca");
  engine_->AddServerDatabaseUser("Biblioteca", "ana", TDatabaseRights{drRead, drInsert});
  TDatabaseRights rights;
  engine_->GetServerDatabaseUser("Biblioteca", "ana", rights);
  EXPECT_EQ(rights, (TDatabaseRights{drRead, drInsert}));
  // These eleven rights fill bits 0 to 10 of the stored mask, and 2^11 - 1 is 0x7FF.
  const TDatabaseRights all{drRead,  drInsert, drUpdate,   drDelete, drCreate, drAlter,
                            drDrop,  drRename, drMaintain, drBackup, drRestore};
  engine_->AddServerDatabaseUser("Biblioteca", "bia", all);
  uint32_t mask = 0;
  GetDataEngine().GetServerDatabaseUser("Biblioteca", "bia", mask);
  EXPECT_EQ(mask, 0x7FFu);
  // A grant of no right the components know reads as the empty set.
  GetDataEngine().ModifyServerDatabaseUser("Biblioteca", "bia", 0x800);
  // The mask 0x800 is bit 11, one above the highest of the eleven rights. Starting from drRead
  // shows that the set is emptied, not left as it was.
  rights = {drRead};
  engine_->GetServerDatabaseUser("Biblioteca", "bia", rights);
  EXPECT_EQ(rights, TDatabaseRights{});

  struct TDays {
    TEventDayOfMonth DayOfMonth;
    TEventDayOfWeek DayOfWeek;
    uint8_t StoredDayOfMonth;
    uint8_t StoredDayOfWeek;
  };
  // Each row pairs the component's values with the numbers the engine stores. Weekdays run from
  // Sunday as 1 through Wednesday as 4 to Saturday as 7; days of the month keep their own number,
  // and mdLastDayOfWeek lies beyond them at 36.
  const TDays cases[] = {{md1st, wdSunday, 1, 1},
                         {mdLastDayOfWeek, wdSaturday, 36, 7},
                         {md31st, wdWednesday, 31, 4}};
  for (const TDays& days : cases) {
    // The stored day differs in each case, so the names Evento1, Evento36 and Evento31 do not
    // collide.
    const std::string name = "Evento" + std::to_string(days.StoredDayOfMonth);
    TEventSchedule event;
    event.Description = "fechamento do mês";
    event.RunType = rtMonthly;
    event.DayOfMonth = days.DayOfMonth;
    event.DayOfWeek = days.DayOfWeek;
    // The first day and the last month are the ends of their ranges, where a shift by one would
    // show.
    event.Days[0] = true;
    event.Months[11] = true;
    engine_->AddServerEvent(name, event);
    // The engine's own form is read before the component's. A round trip alone would also pass if
    // both conversions were wrong in the same way.
    TEventTimetable stored;
    TDateTime lastRun = -1;
    GetDataEngine().GetServerEvent(name, stored, lastRun);
    EXPECT_EQ(stored.DayOfMonth, days.StoredDayOfMonth) << name;
    EXPECT_EQ(stored.DayOfWeek, days.StoredDayOfWeek) << name;
    TEventSchedule read;
    engine_->GetServerEvent(name, read, lastRun);
    EXPECT_EQ(read.DayOfMonth, days.DayOfMonth) << name;
    EXPECT_EQ(read.DayOfWeek, days.DayOfWeek) << name;
    EXPECT_EQ(read.Description, "fechamento do mês");
    EXPECT_TRUE(read.Days[0] && read.Months[11] && !read.Days[1]);
  }

  TServerConfig config;
  TStringList authorized, blocked;
  engine_->GetServerConfig(config, authorized, blocked);
  // The count is taken before the change, so the check does not depend on how many addresses a new
  // configuration starts with.
  const int addresses = authorized.Count();
  config.ConnectTimeout = 30;
  authorized.Add("127.0.0.*");
  engine_->ModifyServerConfig(config, authorized, blocked);
  TServerConfig stored;
  engine_->GetServerConfig(stored, authorized, blocked);
  engine_->GetServerConfig(stored, authorized, blocked);
  EXPECT_EQ(stored.ConnectTimeout, 30);
  EXPECT_EQ(authorized.Count(), addresses + 1);  // filled afresh each time
  EXPECT_GE(authorized.IndexOf("127.0.0.*"), 0);
}

TEST_F(ServerEngineTest, TheLogIsTheHostsAndSessionsAreTheMainListeners) {
  StartServer();
  EXPECT_EQ(engine_->GetServerLogCount(), 0);
  const TLogRecord none = engine_->GetServerLogRecord(1);
  EXPECT_EQ(none.DateTime, 0);
  EXPECT_EQ(none.EventType, leNone);
  EXPECT_EQ(none.Text, "");

  // The component gets its log from these handlers. Without them, as checked above, the count is 0
  // and a record comes back blank.
  engine_->Instance().OnServerLogCount = [](TQDBEngineInstance*, int32_t& count) { count = 7; };
  engine_->Instance().OnServerLogRecord = [](TQDBEngineInstance* sender, int32_t number,
                                             TLogRecord& record) {
    EXPECT_NE(sender, nullptr);
    record.EventType = leLogin;
    record.Text = "entrada nº " + std::to_string(number);
    record.ClientSession = number;
  };
  EXPECT_EQ(engine_->GetServerLogCount(), 7);
  const TLogRecord login = engine_->GetServerLogRecord(3);
  EXPECT_EQ(login.EventType, leLogin);
  EXPECT_EQ(login.Text, "entrada nº 3");
  EXPECT_EQ(login.ClientSession, 3);

  // A client of the main listener, seen and ended through the engine component.
  engine_->AddServerUser("ana", "ana-2026", "", false, 5);
  // Fatal, because 0 means no running server and the login below would have nothing to reach.
  ASSERT_GT(server_engine_testing::ServerMainPort(), 0);
  auto client = std::make_unique<TDataSession>(&GetDataEngine());
  client->SetIsRemote(true);
  client->Remote().Address = "127.0.0.1";
  client->Remote().Port = server_engine_testing::ServerMainPort();
  client->Remote().SetEncryptPassword("quintarobel");
  client->Remote().UserName = "ana";
  client->Remote().Password = "ana-2026";
  // The address, port, user and passwords must all be in place before this call.
  client->Remote().Login();
  EXPECT_EQ(engine_->GetServerSessionCount(), 1);
  EXPECT_EQ(engine_->GetServerConnectedSessionCount(), 1);
  EXPECT_GE(engine_->GetServerUpTime(), 0);
  int32_t id = 0;
  TDateTime created = 0, last = 0;
  std::string user = "stale", address = "stale", lastAddress = "stale";
  bool encrypted = true;
  // Sessions are numbered from 1. The call must succeed for the later steps, which use the id it
  // fills in.
  ASSERT_TRUE(engine_->GetServerSessionInfo(1, id, created, last, user, address, encrypted,
                                            lastAddress));
  EXPECT_EQ(id, client->Remote().RemoteID());
  EXPECT_EQ(user, "ana");
  EXPECT_EQ(address, "127.0.0.1");
  EXPECT_FALSE(encrypted);
  // With one client logged in, number 2 does not exist; the call must return false and leave these
  // strings alone.
  user = address = lastAddress = "kept";
  EXPECT_FALSE(engine_->GetServerSessionInfo(2, id, created, last, user, address, encrypted,
                                             lastAddress));
  EXPECT_EQ(user, "kept");
  EXPECT_EQ(address, "kept");
  EXPECT_EQ(lastAddress, "kept");
  // Removing the session takes it out of the count at once, so a later disconnect by the same id
  // finds nothing and returns false.
  EXPECT_TRUE(engine_->RemoveServerSession(id));
  EXPECT_EQ(engine_->GetServerSessionCount(), 0);
  EXPECT_FALSE(engine_->DisconnectServerSession(id));
  // The client is destroyed while the listener is still running, before the stop below.
  client.reset();

  engine_->StopMainServer();
  // An uptime of -1 marks a stopped main listener; a running one reports 0 or more.
  EXPECT_EQ(engine_->GetServerUpTime(), -1);
  engine_->StartMainServer();
  EXPECT_GE(engine_->GetServerUpTime(), 0);
}

}  // namespace
}  // namespace qdb
