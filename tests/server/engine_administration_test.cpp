// The engine's administration of its own server: the refusals with their names, what a client
// engine answers, the settings' rules, one atomic check-and-change, and the procedure hook's
// inside-engine mark.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/base/error_codes.h"
#include "engine/storage/data_session.h"
#include "engine/storage/server_administration.h"
#include "server/configuration.h"
#include "tests/server/server_test_support.h"

namespace qdb {
namespace {

// The name the test server is made with; the refusal loop compares it with the remote name of each
// error, and TStoreOnlyServer answers it too.
constexpr const char* kServerName = "Biblioteca";

class EngineAdministrationTest : public ::testing::Test {
 protected:
  EngineAdministrationTest() : made_(kServerName), engine_(made_.Engine()) {}

  // Declared before engine_ on purpose: members are built in declaration order, so the reference
  // binds to the engine of a finished made_. With the two swapped, Engine() would be called on an
  // object not yet built.
  server_test::TServerEngine made_;
  TDataEngine& engine_;
  TScratchFolder folder_;
};

// One refused call and the names its error must carry. A name a row leaves out stays empty and is
// compared as well, so a row also asserts what the error does not name: "unknown grant" gives user
// and database, and its procedure and event must be "".
struct TRefusal {
  const char* what;
  std::function<void(TDataEngine&)> call;
  uint16_t code;
  std::string user{}, database{}, procedure{}, event{};
};

TEST_F(EngineAdministrationTest, RefusalsRaiseTheirErrorNamingTheServerAndChangeNothing) {
  const std::string path = folder_.Path() + "acervo";
  // These four entries are what the duplicate rows collide with, in another case: "ANA" against
  // "ana", "acervo" against "Acervo". The error carries the name as the caller wrote it, hence
  // "ANA" in the row.
  engine_.AddServerUser("ana", {.Password = "pw", .Description = "Ana"});
  engine_.AddServerDatabase("Acervo", "livros", path);
  engine_.AddServerProcedure("Soma", "soma dois inteiros");
  engine_.AddServerEvent("Limpeza", {.Description = "noite"});
  const std::vector<TRefusal> refusals = {
      {"empty user", [](TDataEngine& e) { e.AddServerUser("", {}); }, QDB_REMOTEINVUSER},
      {"duplicate user, other case",
       [](TDataEngine& e) { e.AddServerUser("ANA", {}); }, QDB_REMOTEDUPUSER, "ANA"},
      {"unknown user", [](TDataEngine& e) { e.DeleteServerUser("bia"); }, QDB_REMOTENOUSER,
       "bia"},
      {"memory in lower case",
       [&](TDataEngine& e) { e.AddServerDatabase("memory", "", path); }, QDB_REMOTEINVDB, "",
       "memory"},
      {"query database",
       [&](TDataEngine& e) { e.AddServerDatabase("REMOTE_QUERY", "", path); }, QDB_REMOTEINVDB,
       "", "REMOTE_QUERY"},
      {"duplicate database",
       [&](TDataEngine& e) { e.AddServerDatabase("acervo", "", path); }, QDB_REMOTEDUPDB, "",
       "acervo"},
      {"unknown database", [](TDataEngine& e) { e.DeleteServerDatabase("Outro"); },
       QDB_REMOTENODB, "", "Outro"},
      {"grant on an unknown database",
       [](TDataEngine& e) { e.AddServerDatabaseUser("Outro", "ana", 1); }, QDB_REMOTENODB, "",
       "Outro"},
      {"unknown grant",
       [](TDataEngine& e) {
         // Only a place for the call to write to; the row looks at the error alone. Database and
         // user both exist here, so the missing grant itself is what gets reported.
         uint32_t rights = 0;
         e.GetServerDatabaseUser("Acervo", "ana", rights);
       },
       QDB_REMOTENODBUSER, "ana", "Acervo"},
      {"empty procedure", [](TDataEngine& e) { e.AddServerProcedure("", ""); },
       QDB_INVPROCEDURENAME},
      {"duplicate procedure", [](TDataEngine& e) { e.AddServerProcedure("soma", ""); },
       QDB_PROCEDUREEXISTS, "", "", "soma"},
      {"grant of an unknown procedure",
       [](TDataEngine& e) {
         // The procedure is missing, so the error names it alone: the user stays empty although
         // "ana" was passed.
         uint32_t rights = 0;
         e.GetServerProcedureUser("Produto", "ana", rights);
       },
       QDB_PROCEDURENOTFOUND, "", "", "Produto"},
      {"known procedure without that user",
       [](TDataEngine& e) {
         // This time the procedure exists and the user's grant does not, so the error has another
         // code and names both.
         uint32_t rights = 0;
         e.GetServerProcedureUser("Soma", "ana", rights);
       },
       QDB_PROCEDUREUSERNOTFOUND, "ana", "", "Soma"},
      {"empty event", [](TDataEngine& e) { e.AddServerEvent("", {}); }, QDB_INVEVENTNAME},
      {"duplicate event", [](TDataEngine& e) { e.AddServerEvent("limpeza", {}); },
       QDB_EVENTEXISTS, "", "", "", "limpeza"},
      {"unknown event", [](TDataEngine& e) { e.DeleteServerEvent("Backup"); }, QDB_EVENTNOTFOUND,
       "", "", "", "Backup"},
  };
  for (const TRefusal& refusal : refusals) {
    SCOPED_TRACE(refusal.what);
    try {
      refusal.call(engine_);
      // Reached only when the call returned without raising. The failure is recorded and the loop
      // goes on, so one row that is not refused does not hide the others.
      ADD_FAILURE() << "not refused";
    } catch (const EQDBEngineError& error) {
      EXPECT_EQ(error.ErrorCode(), refusal.code);
      EXPECT_EQ(error.ErrorRemoteName(), kServerName);
      EXPECT_EQ(error.ErrorUserName(), refusal.user);
      EXPECT_EQ(error.ErrorDatabaseName(), refusal.database);
      EXPECT_EQ(error.ErrorProcedureName(), refusal.procedure);
      EXPECT_EQ(error.ErrorEventName(), refusal.event);
    }
  }
  // Starts with a leftover entry to show that the getter replaces the list's content instead of
  // appending to it. The same list is then passed to the other three getters.
  std::vector<std::string> list{"stale"};
  engine_.GetServerUserNames(list);
  // The test never added "Admin": a made engine starts with it. Neither "ANA" nor an empty name
  // may have slipped in through the refused calls.
  EXPECT_EQ(list, (std::vector<std::string>{"Admin", "ana"}));
  engine_.GetServerDatabaseNames(list);
  EXPECT_EQ(list, std::vector<std::string>{"Acervo"});
  engine_.GetServerProcedureNames(list);
  EXPECT_EQ(list, std::vector<std::string>{"Soma"});
  engine_.GetServerEventNames(list);
  EXPECT_EQ(list, std::vector<std::string>{"Limpeza"});
}

TEST_F(EngineAdministrationTest, ChangesReadBackAndReachTheServerItself) {
  engine_.AddServerUser("ana", {.Password = "pw", .Description = "Ana", .MaxConnections = 3});
  engine_.ModifyServerUserPassword("ana", "nova");
  TUserSettings user;
  // Asked for as "ANA" although stored as "ana". Changing the password must leave the other
  // settings alone, so MaxConnections is still 3.
  engine_.GetServerUser("ANA", user);
  EXPECT_EQ(user.Password, "nova");
  EXPECT_EQ(user.MaxConnections, 3);
  // Looks past the engine into the server's own configuration: the password changed through the
  // engine has to be the one a login is checked against.
  EXPECT_TRUE(made_.Server()->Configuration().LoginUser("ana", "nova"));

  engine_.AddServerDatabase("Acervo", "livros", folder_.Path() + "acervo");
  engine_.AddServerDatabaseUser("Acervo", "ana", 0x201);
  // Replaces the mask of the grant made just before: 0x201 sets bits 0 and 9, 0x7FF sets bits 0 to
  // 10. The read below uses "acervo" in lower case and must give the later mask.
  engine_.ModifyServerDatabaseUser("Acervo", "ana", 0x7FF);
  uint32_t rights = 0;
  engine_.GetServerDatabaseUser("acervo", "ana", rights);
  EXPECT_EQ(rights, 0x7FFu);
  std::vector<std::string> grants;
  engine_.GetServerDatabaseUserNames("Acervo", grants);
  EXPECT_EQ(grants, std::vector<std::string>{"ana"});

  TEventTimetable event{.Description = "noite", .RunType = rtMonthly, .Interval = 2};
  event.DayOfMonth = 36;  // the last weekday of the month
  event.DayOfWeek = 1;    // Sunday
  event.Days[0] = true;
  event.Months[11] = true;
  engine_.AddServerEvent("Limpeza", event);
  TEventTimetable read;
  // Set to a value the call must overwrite: the 0 expected below, for an event that has not run
  // yet, can then only come from GetServerEvent.
  TDateTime lastRun = -1;
  engine_.GetServerEvent("limpeza", read, lastRun);
  EXPECT_EQ(read.DayOfMonth, 36);
  EXPECT_EQ(read.DayOfWeek, 1);
  EXPECT_EQ(read.RunType, rtMonthly);
  EXPECT_TRUE(read.Days[0] && read.Months[11]);
  EXPECT_EQ(lastRun, 0);

  TServerSettings settings;
  settings.Timeout = 30;
  settings.DeadSessionInterval = 5;
  settings.AuthorizedAddresses = {"127.0.0.1", "10.*"};
  engine_.ModifyServerConfig(settings);
  TServerSettings stored;
  // The settings written above leave the blocked addresses empty, so this leftover has to vanish
  // when the stored configuration is read into the same object.
  stored.BlockedAddresses = {"stale"};
  engine_.GetServerConfig(stored);
  EXPECT_EQ(stored.Timeout, 30);
  EXPECT_EQ(stored.DeadSessionInterval, 5);
  EXPECT_EQ(stored.AuthorizedAddresses, settings.AuthorizedAddresses);
  EXPECT_TRUE(stored.BlockedAddresses.empty());
}

// A default-made engine is not a server. Its list getters empty the caller's list, and its changes
// return without raising and without effect.
TEST(EngineAdministrationClientTest, AClientEngineAnswersEmptyAndChangesNothing) {
  TDataEngine client;
  std::vector<std::string> list{"stale"};
  client.GetServerUserNames(list);
  EXPECT_TRUE(list.empty());
  client.AddServerUser("ana", {});
  // On a server engine this name is refused with QDB_REMOTEINVDB, as the refusal table shows. Here
  // the call must simply return, or the exception would fail the test.
  client.AddServerDatabase("memory", "", "");
  client.DeleteServerProcedure("Soma");
  // Unlike a list, a number passed for output is left as it was, so the 7 must survive the call.
  uint32_t rights = 7;
  client.GetServerProcedureUser("Soma", "ana", rights);
  EXPECT_EQ(rights, 7u);
  TServerSettings settings;
  settings.AuthorizedAddresses = {"stale"};
  client.GetServerConfig(settings);
  EXPECT_TRUE(settings.AuthorizedAddresses.empty());
  client.ModifyServerConfig(settings);
  TDataLogRecord record;
  EXPECT_FALSE(client.GetServerLogRecord(1, record));
  EXPECT_EQ(client.GetServerSessionCount(), 0);
}

// A store whose database check lets another administrator delete the database at that moment:
// the delete must wait for the grant that checked, or the grant would report a duplicate.
class TRacingConfiguration : public TConfiguration {
 public:
  // The first lookup starts a delete on another thread and gives it up to 300 ms. If the caller
  // did not hold the store across its check and its change, the delete would finish in that time
  // and the lookup would miss the database. If it does, the wait runs out and the grant goes on.
  bool GetDatabase(const std::string& name, std::string& description,
                   std::string& path) const override {
    if (!raced_) {
      // Set before the delete starts, so that a later lookup, on either thread, does not start a
      // second one.
      raced_ = true;
      auto* self = const_cast<TRacingConfiguration*>(this);
      // The async policy forces a thread of its own; a deferred task would not run during
      // wait_for. The future is kept in a member because the destructor of one made by std::async
      // waits for its task: as a local it would block here, while the delete waits for this very
      // caller.
      deleter_ = std::async(std::launch::async, [self, name] { return self->DeleteDatabase(name); });
      deleter_.wait_for(std::chrono::milliseconds(300));
    }
    return TConfiguration::GetDatabase(name, description, path);
  }
  // Waits for the delete to finish and gives its result. A future's get() may be called once only,
  // so this may be too, and only after a lookup has started the delete.
  bool DeletedAfterwards() const { return deleter_.get(); }

 private:
  mutable bool raced_ = false;
  mutable std::future<bool> deleter_;
};

// The least server TServerAdministration can work on: a name and the store under test. The
// remaining methods do nothing or give fixed answers.
class TStoreOnlyServer : public TServerControl {
 public:
  explicit TStoreOnlyServer(TServerConfigStore& store) : store_(store) {}
  const std::string& Name() const override { return name_; }
  TServerConfigStore& ConfigStore() override { return store_; }
  void SetDeadSessionInterval(uint16_t) override {}
  void StartMainServer() override {}
  void StopMainServer() override {}
  void StartAdminServer() override {}
  void StopAdminServer() override {}
  int64_t GetUpTime() const override { return -1; }
  int32_t GetServerSessionCount() override { return 0; }
  int32_t GetConnectedServerSessionCount() override { return 0; }
  bool GetServerSessionInfo(int32_t, TServerSessionInfo&) override { return false; }
  bool DisconnectServerSession(int32_t) override { return false; }
  bool RemoveServerSession(int32_t) override { return false; }

 private:
  TServerConfigStore& store_;
  std::string name_ = kServerName;
};

TEST(EngineAdministrationRaceTest, ADatabaseDeletedDuringAGrantIsNeverReportedAsADuplicate) {
  TRacingConfiguration store;
  bool directoryError = false;
  ASSERT_TRUE(store.AddDatabase("Acervo", "", "", directoryError));
  TStoreOnlyServer server(store);
  // Must return without raising: the check found the database, and the delete it set off may not
  // come between the check and the storing of the grant.
  TServerAdministration(server).AddDatabaseUser("Acervo", "ana", 1);
  // True means the database was still there when the delete got its turn, after the grant. The
  // empty list below shows that the delete then took effect.
  EXPECT_TRUE(store.DeletedAfterwards());
  std::vector<std::string> list;
  store.GetAllDatabaseList(list);
  EXPECT_TRUE(list.empty());
}

struct TProcedureSeen {
  bool insideDuringHook = false;
  bool raise = false;
};

// Notes whether the session counts as inside the engine at the moment of the call, before it may
// raise, so both runs of the test record it. It leaves the output parameters untouched.
bool MarkingProcedure(void* data, TDataSession* session, const std::string&, uint16_t,
                      TFieldDefinition* const*, const void*, uint16_t&, TFieldDefinition**&,
                      void*&, uint16_t&, void**&) {
  auto& seen = *static_cast<TProcedureSeen*>(data);
  seen.insideDuringHook = session->InsideEngine();
  if (seen.raise) throw std::runtime_error("falhou");
  return true;
}

TEST_F(EngineAdministrationTest, AProcedureRunsInsideTheEngineAndLeavesItAlsoWhenItRaises) {
  TDataSession* session = engine_.StartDataSession();
  TProcedureSeen seen;
  engine_.SetServerProcedureCallback(&seen, MarkingProcedure);
  // None of the outputs starts at zero or, for the record, at null. As the hook writes none of
  // them, the zeros and the null expected afterwards are the engine's own doing.
  uint16_t outCount = 9, blobCount = 9;
  TFieldDefinition** definitions = nullptr;
  void* record = &seen;
  void** blobs = nullptr;
  engine_.ServerProcedure(session, "Soma", 0, nullptr, nullptr, outCount, definitions, record,
                          blobCount, blobs);
  EXPECT_TRUE(seen.insideDuringHook);
  EXPECT_FALSE(session->InsideEngine());
  EXPECT_EQ(outCount, 0);
  EXPECT_EQ(record, nullptr);
  EXPECT_EQ(blobCount, 0);

  // Clears the mark left by the first run too; otherwise the check after the raise would pass on
  // the old value.
  seen = {.insideDuringHook = false, .raise = true};
  EXPECT_THROW(engine_.ServerProcedure(session, "Soma", 0, nullptr, nullptr, outCount, definitions,
                                       record, blobCount, blobs),
               std::runtime_error);
  EXPECT_TRUE(seen.insideDuringHook);
  EXPECT_FALSE(session->InsideEngine());
  // The engine holds the address of the local `seen`, so the hook is taken out before that goes
  // out of scope.
  engine_.SetServerProcedureCallback(nullptr, nullptr);
  engine_.CloseDataSession(session);
}

}  // namespace
}  // namespace qdb
