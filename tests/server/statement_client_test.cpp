// The engine's statement client (a TQueryStatement of a remote database) against an in-process
// server whose statement handlers the tests replace: the callbacks a server sends while a
// statement runs reach the statement's callbacks by kind and are answered with their flags, and a
// reply that does not hold what it claims gives 15002 before anything is built from it, leaving
// no result cursor or database behind and the session serving on.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/sql/remote_statement.h"
#include "server/engine_callbacks.h"
#include "server/main_requests.h"
#include "server/server_thread.h"
#include "tests/server/remote_test_support.h"
#include "tests/server/table_requests_fixture.h"

namespace qdb::server_test {
namespace {

using remote_test::ErrorOf;

// Each test runs a client session that has logged in to the fixture's in-process server and opened
// one database there. Tests swap single request handlers on that server and watch what the client
// makes of the replies, while requests whose handlers were not swapped still get their usual
// answers.
class StatementClientTest : public TableRequestsTest {
 protected:
  void SetUp() override {
    // The base fixture goes first because the login below needs its server's port, and the
    // database can only be opened once the session is logged in.
    TableRequestsTest::SetUp();
    RegisterRemoteChannels(GetDataEngine());
    client_ = std::make_unique<TDataSession>(&GetDataEngine());
    remote_test::LogInAsAdmin(*client_, server_->MainPort());
    library_ = client_->OpenDataDirectory("Biblioteca", "", false, true);
  }
  void TearDown() override {
    // The client session goes before the base fixture is torn down, so that whatever it still
    // sends while closing happens with the fixture in place. From here on library_ dangles.
    client_.reset();
    TableRequestsTest::TearDown();
  }

  // Creates and prepares in one step, through whatever handler is registered for the prepare
  // request at that moment. A test that has replaced that handler must restore it first. The
  // statement belongs to the caller, who hands it back through FreeQueryStatement.
  TQueryStatement& Prepared(const std::string& sql) {
    TQueryStatement& statement = *TQueryStatement::Create(*library_);
    statement.PrepareStatement(sql, 1, 1);
    return statement;
  }

  // The databases the client session has open.
  int32_t OpenDatabases() const {
    int32_t count = 0;
    // NextObject takes both variables by reference and moves on from the handle it finds in them,
    // so the walk starts from 0 and ends when the call returns false.
    int32_t handle = 0;
    THandleObject* object = nullptr;
    while (client_->DataDirectories().NextObject(handle, object)) ++count;
    return count;
  }

  // The rows of a SELECT run through a new statement.
  int32_t CountRows(const std::string& sql) {
    TQueryStatement& statement = Prepared(sql);
    TDataCursor* result = nullptr;
    std::string plan;
    statement.ExecuteStatement(result, {}, false, plan);
    // Copied before the statement is freed, because the count lives in the statement.
    const int32_t rows = statement.RowsAffected;
    library_->FreeQueryStatement(&statement);
    return rows;
  }

  // Replaces the handler of `code` by one that reads nothing, calls back as `callBack` does (when
  // given) and replies with what `reply` packs.
  void Reply(uint16_t code, const std::function<void(TMessageCodec&)>& reply,
             const std::function<void(TServerThread&)>& callBack = {}) {
    // The handler keeps its own copies of both functions, so it may outlive this call. Whatever
    // those functions captured by reference must still live as long as the handler can be called.
    // It stays in force until another one is registered for the same code.
    server_->RegisterMainHandler(code, [reply, callBack](TServerThread& thread, TServerSession&) {
      if (callBack) callBack(thread);
      thread.BeginReply();
      reply(thread.Codec());
      thread.EndReply();
    });
  }

  std::unique_ptr<TDataSession> client_;
  // Obtained from client_ and not owned here, so it is valid only while client_ exists.
  TDataDirectory* library_ = nullptr;
};

// What the statement's callbacks heard, in order.
std::vector<std::string> gHeard;

TEST_F(StatementClientTest, CallbacksReachTheStatementByKindAndAreAnswered) {
  TQueryStatement& statement = Prepared("UPDATE Acervo SET Nome = Nome");
  // The list is global and outlives a single test, so each test that reads it empties it first.
  // The callbacks below capture nothing and get a null data pointer, which leaves the global as
  // their way to report.
  gHeard.clear();
  statement.SetProgressCallback(nullptr, [](void*, uint16_t percent) {
    gHeard.push_back("progress " + std::to_string(percent));
    return true;
  });
  statement.SetAbortProgressCallback(nullptr, [](void*, uint16_t percent, bool& abort) {
    gHeard.push_back("abort progress " + std::to_string(percent));
    // The handler asks with 30 and then 60. The first leaves abort false and is recorded as "go
    // on", the second sets it and is recorded as "abort".
    if (percent >= 50) abort = true;
  });
  statement.SetSteppedProgressCallback(nullptr, [](void*, const std::string& step, uint16_t p) {
    gHeard.push_back(step + " " + std::to_string(p));
    return true;
  });
  statement.SetLogCallback(nullptr, [](void*, const std::string& line) {
    gHeard.push_back("log " + line);
    return true;
  });
  statement.SetDataLostCallback(nullptr, [](void*, TDataLossCause cause, const std::string& context,
                                            bool& keepGoing, bool& stopAsking) {
    gHeard.push_back("lost " + std::to_string(static_cast<int>(cause)) + " " + context);
    // Both flags are turned round from what the handler asks with (true and false), so "stop, ask
    // no more" on the server side can only come from this callback.
    keepGoing = false;
    stopAsking = true;
  });
  std::vector<std::string> answers;
  // Packs the two values that open an execute reply: the time as a double, then the affected rows
  // as an integer.
  const auto executed = [](TMessageCodec& codec, double seconds, int32_t rows) {
    codec.Pack(&seconds, sizeof seconds);
    codec.PackInteger(rows);
  };
  Reply(
      REQUEST_EXECUTESTMT, [&](TMessageCodec& codec) { executed(codec, 0.25, 7); },
      [&](TServerThread& thread) {
        // The callbacks go out before the reply is begun, one after another, so the order of
        // gHeard is the order of these calls.
        void* to = CallbackData(thread);
        ForwardProgress(to, 10);
        for (const uint16_t percent : {30, 60}) {
          bool abort = false;
          ForwardAbortProgress(to, percent, abort);
          answers.push_back(abort ? "abort" : "go on");
        }
        ForwardSteppedProgress(to, "Passo", 70);
        ForwardLog(to, "linha");
        bool keepGoing = true;
        bool stopAsking = false;
        ForwardDataLost(to, static_cast<TDataLossCause>(2), "campo", keepGoing, stopAsking);
        answers.push_back(std::string(keepGoing ? "continue" : "stop") +
                          (stopAsking ? ", ask no more" : ""));
      });
  TDataCursor* result = nullptr;
  // No plan is asked for in this run, so the string must come back exactly as it went in.
  std::string plan = "untouched";
  statement.ExecuteStatement(result, {}, false, plan);
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(plan, "untouched");
  EXPECT_EQ(statement.RowsAffected, 7);
  EXPECT_DOUBLE_EQ(statement.ExecutionTime, 0.25);
  EXPECT_EQ(gHeard,
            (std::vector<std::string>{"progress 10", "abort progress 30", "abort progress 60",
                                      "Passo 70", "log linha", "lost 2 campo"}));
  EXPECT_EQ(answers, (std::vector<std::string>{"go on", "abort", "stop, ask no more"}));

  // Without callbacks the questions are answered as they were asked.
  TQueryStatement& silent = Prepared("UPDATE Acervo SET Nome = Nome");
  // The answers of the first run are dropped, so that the comparison below sees only the second
  // one.
  answers.clear();
  Reply(
      REQUEST_EXECUTESTMT, [&](TMessageCodec& codec) { executed(codec, 0, 0); },
      [&](TServerThread& thread) {
        // Asked with true on purpose: a client that answered with a fixed false would turn this
        // into "go on", while one that returns the flag as it came gives "abort".
        bool abort = true;
        ForwardAbortProgress(CallbackData(thread), 5, abort);
        bool keepGoing = true;
        bool stopAsking = false;
        ForwardDataLost(CallbackData(thread), static_cast<TDataLossCause>(1), "", keepGoing,
                        stopAsking);
        answers.push_back(std::string(abort ? "abort" : "go on") + (keepGoing ? ", continue" : ""));
      });
  silent.ExecuteStatement(result, {}, false, plan);
  EXPECT_EQ(answers, std::vector<std::string>{"abort, continue"});

  // A statement whose freeing fails on the server goes without a word.
  server_->RegisterMainHandler(
      REQUEST_FREESTMT, [](TServerThread&, TServerSession&) { RaiseError(QDB_REMOTEINVREQUEST); });
  // The handler raises an error for this request, and 0 from ErrorOf means that none of it came
  // out of the call on the client.
  EXPECT_EQ(ErrorOf([&] { library_->FreeQueryStatement(&silent); }), 0);
}

TEST_F(StatementClientTest, SavingAResultNamesItsTargetAndAsksForProgressOnlyWithACallback) {
  TQueryStatement& statement = Prepared("SELECT Codigo, Nome FROM Acervo");
  std::vector<std::string> sent;
  server_->RegisterMainHandler(REQUEST_SAVERESULT, [&](TServerThread& thread, TServerSession&) {
    TMessageCodec& codec = thread.Codec();
    // The unpacking follows the order of the request: statement handle, database, table, then one
    // byte that asks for progress. The handler calls back only when that byte is set.
    const int32_t handle = codec.UnpackInteger();
    std::string database;
    std::string table;
    codec.UnpackString(database);
    codec.UnpackString(table);
    uint8_t progress = 0;
    codec.Unpack(&progress, 1);
    sent.push_back(std::to_string(handle) + " " + database + " " + table + " " +
                   std::to_string(progress));
    if (progress != 0) ForwardProgress(CallbackData(thread), 100);
    thread.BeginReply();
    thread.EndReply();
  });
  // The client's own idea of the statement's handle, compared below with the one the server
  // unpacked.
  const int32_t handle = statement.Remote()->RemoteID();
  // Run without a progress callback, this must send 0 as the last byte. The second save, made
  // after the callback is set, must send 1 and is the only one heard in gHeard.
  statement.SaveResultToTable("Outra", "Copia", false);
  gHeard.clear();
  statement.SetProgressCallback(nullptr, [](void*, uint16_t percent) {
    gHeard.push_back("saved " + std::to_string(percent));
    return true;
  });
  statement.SaveResultToTable("Outra", "Copia", true);
  const std::string prefix = std::to_string(handle) + " Outra Copia ";
  EXPECT_EQ(sent, (std::vector<std::string>{prefix + "0", prefix + "1"}));
  EXPECT_EQ(gHeard, std::vector<std::string>{"saved 100"});
}

TEST_F(StatementClientTest, DamagedRepliesGiveTheEngineErrorAndLeaveNothing) {
  // The prepare reply's kind and flags (a SELECT's result not live) and its parameter count.
  const auto head = [](TMessageCodec& codec, uint8_t kind, int32_t parameters, bool live) {
    const uint8_t bytes[4] = {kind, static_cast<uint8_t>(live ? 1 : 0), 0, 0};
    // Each byte is packed as an item of its own, since the client checks the width of every one of
    // them; a later case sends a wider item in this place.
    for (const uint8_t byte : bytes) codec.Pack(&byte, 1);
    codec.PackInteger(parameters);
  };
  const auto selectHead = [&](TMessageCodec& codec, int32_t parameters, bool live = false) {
    head(codec, 1, parameters, live);
  };
  // An INSERT's whole reply.
  const auto insertWith = [&](TMessageCodec& codec, int32_t parameters) {
    // The rest of the reply is well formed, so the parameter count is the one thing the client can
    // object to.
    head(codec, 2, parameters, true);
    codec.PackString(kAcervo);
  };
  const struct {
    const char* what;
    uint16_t code;
    std::function<void(TMessageCodec&)> reply;
  } cases[] = {
      {"a negative parameter count", REQUEST_PREPARESTMT,
       [&](TMessageCodec& c) { insertWith(c, -1); }},
      {"2^31 - 1 parameters", REQUEST_PREPARESTMT,
       [&](TMessageCodec& c) { insertWith(c, INT32_MAX); }},
      {"a flag two bytes wide", REQUEST_PREPARESTMT,
       [&](TMessageCodec& c) {
         // A two-byte word stands where the first of the four one-byte items belongs. The three
         // bytes and the count after it are sound.
         c.PackWord(1);
         for (int i = 0; i < 3; ++i) c.Pack("\0", 1);
         c.PackInteger(0);
       }},
      {"a result cursor without a handle", REQUEST_PREPARESTMT,
       [&](TMessageCodec& c) {
         // The head is sound and announces a SELECT, but the cursor handle that follows is 0.
         selectHead(c, 0);
         c.PackInteger(0);
         c.PackString("resultado");
         for (int i = 0; i < 4; ++i) c.Pack("\0", 1);
       }},
      {"a result table without its definitions", REQUEST_PREPARESTMT,
       [&](TMessageCodec& c) {
         selectHead(c, 0);
         c.PackInteger(77);
         c.PackString("resultado");
         for (int i = 0; i < 4; ++i) c.Pack("\0", 1);
         // This one-byte item, after the four flags, announces definitions. One integer follows
         // and then the reply ends, so the client runs out of data while reading them.
         c.Pack("\0", 1);
         c.PackInteger(12);
       }},
      {"a live result without its database's name", REQUEST_PREPARESTMT,
       [&](TMessageCodec& c) {
         selectHead(c, 0, true);
         c.PackString("");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Reply(c.code, c.reply);
    // Created directly and not through Prepared(), because the preparation is expected to raise an
    // error and the statement must still be at hand to be examined and freed.
    TQueryStatement& statement = *TQueryStatement::Create(*library_);
    EXPECT_EQ(ErrorOf([&] { statement.PrepareStatement("SELECT * FROM Acervo", 1, 1); }),
              QDB_UNCOMPRESS);
    EXPECT_EQ(statement.Remote()->ResultCursor(), nullptr);
    library_->FreeQueryStatement(&statement);
    // No database of results is left, and the session serves on.
    EXPECT_EQ(OpenDatabases(), 1);
    // Puts the real statement handlers back, since CountRows prepares a statement of its own and
    // would otherwise meet the damaged reply again.
    RegisterStatementRequests(*server_);
    EXPECT_EQ(CountRows("SELECT * FROM Acervo"), 10);
  }

  // A plan longer than its text, and a transaction's table count past what the reply holds.
  TQueryStatement& select = Prepared("SELECT Codigo FROM Acervo");
  Reply(REQUEST_EXECUTESTMT, [](TMessageCodec& c) {
    const double seconds = 0;
    c.Pack(&seconds, sizeof seconds);
    c.PackInteger(10);
    // Claims a plan of 40 characters while the text sent after it has 5.
    c.PackInteger(40);
    c.PackString("plano");
  });
  TDataCursor* result = nullptr;
  std::string plan;
  EXPECT_EQ(ErrorOf([&] { select.ExecuteStatement(result, {}, true, plan); }), QDB_UNCOMPRESS);
  EXPECT_TRUE(plan.empty());
  EXPECT_EQ(result, nullptr);
  TQueryStatement& start = Prepared("START TRANSACTION WITH Acervo");
  Reply(REQUEST_EXECUTESTMT, [](TMessageCodec& c) {
    const double seconds = 0;
    c.Pack(&seconds, sizeof seconds);
    c.PackInteger(0);
    // Announces 2^31 - 1 table names and sends a single one, so the client must check the count
    // against the reply before reserving room for it.
    c.PackInteger(INT32_MAX);
    c.PackString("Acervo");
  });
  EXPECT_EQ(ErrorOf([&] { start.ExecuteStatement(result, {}, false, plan); }), QDB_UNCOMPRESS);
  // The replaced handler started nothing on the server, and the client must not believe itself in
  // a transaction after the error.
  EXPECT_FALSE(library_->InTransaction());
}

}  // namespace
}  // namespace qdb::server_test
