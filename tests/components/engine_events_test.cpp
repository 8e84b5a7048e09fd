// The engine's transaction and SQL triggers and server notifications as the engine holder passes
// them to its events: session and database wrappers, UTF-8 texts, and handler failures turned
// into engine errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/engine_conversions.h"
#include "components/qdb_database.h"
#include "components/qdb_engine_instance.h"
#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/string_list.h"
#include "tests/components/components_test_support.h"

namespace qdb {
namespace {

using components_testing::ComponentsTest;

// The database must be open before CreateTable, which works on its engine handle. As a member of
// the derived class, database_ is destroyed before the scratch folder and the startup object of
// the base class.
class EngineEventsTest : public ComponentsTest {
 protected:
  EngineEventsTest() {
    database_.SetDatabaseName("Escola");
    database_.SetDirectory(folder_.Path());
    database_.Open();
    CreateTable(database_, "Livros");
  }
  TQDBEngineInstance& Holder() { return Engine().Instance(); }
  TQDBDatabase database_;
};

// Runs one transaction on the whole database and one limited to a table list, and expects the same
// pair of wrappers in all four trigger calls.
TEST_F(EngineEventsTest, TransactionTriggersSeeWrappersOfTheEngineObjects) {
  std::vector<std::string> calls;
  TQDBSession* firstSession = nullptr;
  TQDBDatabase* firstDatabase = nullptr;
  // The first call stores the wrapper pointers and later calls compare with them, so a wrapper
  // made anew for each trigger would fail. The handle check ties the wrapper to the engine
  // database that database_ has open.
  auto note = [&](const std::string& what, TQDBSession* session, TQDBDatabase* database) {
    calls.push_back(what + " " + database->DatabaseName());
    if (!firstSession) firstSession = session, firstDatabase = database;
    EXPECT_EQ(session, firstSession);
    EXPECT_EQ(database, firstDatabase);
    EXPECT_TRUE(session->AcquiredHandle());
    EXPECT_TRUE(database->AcquiredHandle());
    EXPECT_EQ(database->Handle(), database_.Handle());
    EXPECT_EQ(database->Session(), session);
  };
  // A null list means the whole database. Text() ends each name with a line break, so the table
  // case logs "start Livros", the break, then " Escola".
  Holder().StartTransactionTrigger = [&](TQDBEngineInstance* sender, TQDBSession* session,
                                         TQDBDatabase* database, const TStringList* tables) {
    EXPECT_EQ(sender, &Holder());
    note(tables ? "start " + tables->Text() : "start all", session, database);
  };
  Holder().CommitTrigger = [&](TQDBEngineInstance*, TQDBSession* s, TQDBDatabase* d) {
    note("commit", s, d);
  };
  Holder().RollbackTrigger = [&](TQDBEngineInstance*, TQDBSession* s, TQDBDatabase* d) {
    note("rollback", s, d);
  };
  // Counted before the first trigger runs, because that call brings the session wrapper into the
  // list. The checks below expect one more than this, then this number again.
  const int sessions = Engine().SessionCount();
  database_.StartTransaction();
  database_.Commit(false);
  TStringList tables;
  tables.Add("Livros");
  database_.StartTransaction(&tables);
  database_.Rollback();
  EXPECT_EQ(calls, (std::vector<std::string>{"start all Escola", "commit Escola",
                                             "start Livros\n Escola", "rollback Escola"}));
  // The session wrapper is listed while its engine session lives; closing the database frees
  // the database wrapper, and stopping the engine, which stops the session, frees the session
  // wrapper while the holder goes through its list.
  EXPECT_EQ(Engine().SessionCount(), sessions + 1);
  database_.Close();
  EXPECT_EQ(database_.Handle(), nullptr);
  Engine().SetActive(false);
  EXPECT_EQ(Engine().SessionCount(), sessions);
  EXPECT_FALSE(DefaultSession().Active());
}

// A handler can fail in two ways. A plain exception becomes QDB_TRANSTRIGGERERROR with its text
// inside the message, while an engine error raised by the handler keeps its own code, here
// QDB_TABLEEXISTS.
TEST_F(EngineEventsTest, AFailingTransactionTriggerFailsTheOperationWithAnEngineError) {
  const struct {
    const char* thrown;
    uint16_t code;
  } cases[] = {{"plain", QDB_TRANSTRIGGERERROR}, {"engine", QDB_TABLEEXISTS}};
  for (const auto& c : cases) {
    // The handler holds c by reference, so it is set anew in each pass and must not run after the
    // loop.
    Holder().StartTransactionTrigger = [&](TQDBEngineInstance*, TQDBSession*, TQDBDatabase*,
                                           const TStringList*) {
      if (std::string(c.thrown) == "plain") throw Exception("Sem permissão");
      Holder().Handle().RaiseError(QDB_TABLEEXISTS, {.TableName = "Livros"});
    };
    try {
      database_.StartTransaction();
      ADD_FAILURE() << c.thrown;
    } catch (const EQDBEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), c.code) << c.thrown;
      if (c.code == QDB_TRANSTRIGGERERROR) {
        EXPECT_NE(e.Message().find("Sem permissão"), std::string::npos) << e.Message();
        // The database as the engine names it: its folder.
        const std::string folder = folder_.Path().substr(0, folder_.Path().size() - 1);
        // The last character of Path(), the separator, is cut off before the search. Only the
        // opening quote is part of the searched text, so the message may continue after the
        // folder.
        EXPECT_NE(e.Message().find("'" + folder), std::string::npos) << e.Message();
      }
    }
    // The refused start must leave no transaction open, or the next pass would begin inside one.
    EXPECT_FALSE(database_.InTransaction()) << c.thrown;
  }
  // The last handler still throws and refers to a case of the finished loop. With it removed, a
  // normal start and commit show that the failures left the database usable.
  Holder().StartTransactionTrigger = nullptr;
  database_.StartTransaction();
  database_.Commit(false);
}

// Calls the engine's trigger entry directly, so no SQL is executed and the kind, time and row
// count are simply the values passed in.
TEST_F(EngineEventsTest, SQLTriggerGetsTheStatementKindAndText) {
  TDataEngine& engine = Holder().Handle();
  // No handler: nothing happens, nothing is wrapped.
  engine.SQLTrigger(DefaultSession().Handle(), database_.Handle(), 2, "x", 0, 0);
  EXPECT_EQ(database_.Handle()->CallbackDatabaseObject(), nullptr);
  std::string seen;
  // The same handler serves both calls below: it checks the numbers, records the text, and throws
  // only when the statement contains "falha".
  Holder().SQLTrigger = [&](TQDBEngineInstance*, TQDBSession*, TQDBDatabase* database,
                            TSQLStatementType type, const std::string& sql, double time,
                            int32_t rows) {
    EXPECT_EQ(type, ConvertStatementType(2));
    EXPECT_EQ(time, 0.25);
    EXPECT_EQ(rows, 3);
    seen = database->DatabaseName() + ": " + sql;
    if (sql.find("falha") != std::string::npos) throw Exception("Recusado");
  };
  // The accented letters go in as single bytes, E7 and E3, and must reach the handler as UTF-8.
  engine.SQLTrigger(DefaultSession().Handle(), database_.Handle(), 2,
                    "UPDATE Livros SET Autor='Concei\xE7\xE3o'", 0.25, 3);
  EXPECT_EQ(seen, "Escola: UPDATE Livros SET Autor='Conceição'");
  try {
    engine.SQLTrigger(DefaultSession().Handle(), database_.Handle(), 2, "falha", 0.25, 3);
    FAIL();
  } catch (const EQDBEngineError& e) {
    // The error message here is exactly the handler's text, whereas the transaction trigger test
    // only looks for that text within a longer message.
    EXPECT_EQ(e.ErrorCode(), QDB_SQLTRIGGERERROR);
    EXPECT_EQ(e.ErrorMessage(), "Recusado");
  }
}

// Data the host attaches to one connection: the connect handler allocates it, login reads it and
// logout deletes it. The delete goes through a TServerUserData pointer, which requires a virtual
// destructor in that base.
class TConnection : public TServerUserData {
 public:
  std::string Log;
};

// Calls the hooks by hand in the order of a connection's life, with no server running. One user
// data pointer travels through connect, login and logout.
TEST_F(EngineEventsTest, ServerNotificationsReachTheHolderEvents) {
  const TEngineHooks& hooks = Holder().Handle().Hooks();
  std::string log;
  Holder().OnServerStart = [&](TQDBEngineInstance*) { log += "start;"; };
  // The data parameter is a reference to the pointer, so what the handler stores there comes back
  // in the caller's userData.
  Holder().OnServerConnect = [&](TQDBEngineInstance*, bool encrypted, const std::string& address,
                                 TServerUserData*& data) {
    auto* connection = new TConnection;
    connection->Log = address + (encrypted ? " encrypted" : "");
    data = connection;
  };
  Holder().OnServerLogin = [&](TQDBEngineInstance*, const std::string& user,
                               TServerUserData* data) {
    // The cast down is valid because the connect handler above puts nothing but a TConnection into
    // the pointer.
    log += static_cast<TConnection*>(data)->Log + " " + user + ";";
  };
  // Setting the pointer to null through the reference keeps the caller from holding a deleted
  // object; the check after ServerLogout relies on it.
  Holder().OnServerLogout = [&](TQDBEngineInstance*, TServerUserData*& data) {
    delete data;
    data = nullptr;
  };
  Holder().OnServerScheduledEvent = [&](TQDBEngineInstance*, const std::string& name,
                                        bool& completed) {
    log += name + ";";
    completed = true;
  };
  void* userData = nullptr;
  hooks.ServerStart();
  hooks.ServerConnect(true, "10.0.0.7", userData);
  // A fatal check, because the login handler would dereference the pointer next.
  ASSERT_NE(userData, nullptr);
  hooks.ServerLogin("Jo\xE3o", userData);
  hooks.ServerLogout(userData);
  EXPECT_EQ(userData, nullptr);
  bool completed = false;
  hooks.ServerScheduledEvent("C\xF3pia",
                                      completed);
  EXPECT_TRUE(completed);
  // Connect writes only to the connection's own Log, which login then copies out with the user
  // name. That is why the address first appears in the login entry and logout adds nothing.
  EXPECT_EQ(log, "start;10.0.0.7 encrypted João;Cópia;");
  // The defaults clear the server events and keep the triggers.
  Holder().CommitTrigger = [](TQDBEngineInstance*, TQDBSession*, TQDBDatabase*) {};
  Holder().SetDefaults();
  EXPECT_FALSE(Holder().OnServerStart);
  EXPECT_FALSE(Holder().OnServerConnect);
  EXPECT_TRUE(Holder().CommitTrigger);
  // The hook can still be called once its event is cleared; the log must stay as it was.
  hooks.ServerStart();
  EXPECT_EQ(log, "start;10.0.0.7 encrypted João;Cópia;");
  // SetDefaults leaves this trigger in place, so it has to be removed explicitly.
  Holder().CommitTrigger = nullptr;
}

// The host's log is a plain vector behind three events: append, count and read by number. Texts
// change from the engine's single-byte form to UTF-8 on the way in and back again on the way out.
TEST_F(EngineEventsTest, TheHostKeepsTheServerLogInUtf8) {
  const TEngineHooks& hooks = Holder().Handle().Hooks();
  std::vector<TLogRecord> kept;
  Holder().OnServerLogEvent = [&](TQDBEngineInstance*, const TLogRecord& record) {
    kept.push_back(record);
  };
  Holder().OnServerLogCount = [&](TQDBEngineInstance*, int32_t& count) {
    count = static_cast<int32_t>(kept.size());
  };
  // Numbers start at 0. Record 1 gets a user name whose first letter has no place in the engine's
  // text, to test the way back.
  Holder().OnServerLogRecord = [&](TQDBEngineInstance*, int32_t number, TLogRecord& record) {
    record = kept.at(static_cast<size_t>(number));
    if (number == 1) record.ClientUser = "Łukasz";
  };
  TDataLogRecord login;
  login.EventType = leLogin;
  login.Text = "Entrada de Jo\xE3o";
  login.ClientUser = "Jo\xE3o";
  // Logged twice so that a record number 1 exists for the last check.
  hooks.ServerLogEvent(login);
  hooks.ServerLogEvent(login);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].Text, "Entrada de João");
  EXPECT_EQ(kept[0].EventType, leLogin);
  int32_t count = 0;
  hooks.ServerLogCount(count);
  EXPECT_EQ(count, 2);
  TDataLogRecord read;
  hooks.ServerLogRecord(0, read);
  EXPECT_EQ(read.Text, login.Text);
  EXPECT_EQ(read.ClientUser, login.ClientUser);
  // A text the engine cannot hold is not refused: the log still reads.
  hooks.ServerLogRecord(1, read);
  // The letter Ł takes two bytes in UTF-8 but is replaced as one character, so a single question
  // mark stands before "ukasz".
  EXPECT_EQ(read.ClientUser, "?ukasz");
}

}  // namespace
}  // namespace qdb
