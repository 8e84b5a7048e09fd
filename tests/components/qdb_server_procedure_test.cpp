// Server procedures end to end: a session component calls the procedures of a server whose engine
// component runs them (procedure_host.cpp). Parameters go in and out whole, progress reaches the
// client and its abort reaches the procedure, rights are checked, and a failing procedure's
// message reaches the caller.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "components/qdb_session.h"
#include "engine/base/error_codes.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/string_list.h"
#include "tests/components/components_test_support.h"
#include "tests/server/book_table_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/qdbsrv_process.h"
#include "tests/support/server_waits.h"

namespace qdb {
namespace {

using components_testing::ComponentsTest;

// Calls procedures on a real server process and checks what comes back in the session's parameter
// list. SetUp starts the server, lets an administrator session grant ana the execute right on four
// procedures and opens client_ on the main port as ana. A test then fills RemoteParams, calls a
// procedure by name and reads the outputs from that same list. server_ is declared before client_,
// so the session is destroyed while the server object still exists.
class ServerProcedureTest : public ComponentsTest {
 protected:
  void SetUp() override {
    server_ = std::make_unique<qdbsrv_test::TQdbsrv>(PROCEDURE_HOST_PATH);
    auto admin = Session("Admin", server_->AdminPort(), "Admin", qdbsrv_test::kAdminPassword);
    // Set before Open, because the administration port refuses a session without encryption.
    admin->SetRemoteEncryption(true);
    admin->Open();
    // Only ana receives the right, which lets leitor stand for a user without it in the first
    // test.
    for (const char* procedure : {"Soma", "TextoLongo", "Progresso", "Falha"})
      admin->AddRemoteProcedureUser(procedure, "ana", TProcedureRights{prExecute});
    client_ = Session("Cliente", server_->MainPort(), "ana", qdbsrv_test::kAnaPassword);
    client_->Open();
  }

  std::unique_ptr<TQDBSession> Session(const std::string& name, int32_t port,
                                       const std::string& user, const std::string& password) {
    // The session is returned closed, so a caller can still change properties such as encryption
    // before opening it.
    auto session = std::make_unique<TQDBSession>();
    session->SetSessionName(name);
    session->SetSessionType(stRemote);
    session->SetRemoteAddress("127.0.0.1");
    session->SetRemotePort(port);
    session->SetRemoteEncryptionPassword(qdbsrv_test::kTrafficPassword);
    session->SetRemoteUser(user);
    session->SetRemotePassword(password);
    return session;
  }

  std::unique_ptr<qdbsrv_test::TQdbsrv> server_;
  std::unique_ptr<TQDBSession> client_;
};

TEST_F(ServerProcedureTest, SomaAddsAndLeavesOnlyItsOutputs) {
  client_->RemoteParams().CreateParam(ftInteger, "A")->SetAsInteger(2);
  client_->RemoteParams().CreateParam(ftInteger, "B")->SetAsInteger(40);
  client_->CallRemoteProcedure("Soma");
  ASSERT_NE(client_->RemoteParamByName("Resultado"), nullptr);
  EXPECT_EQ(client_->RemoteParamByName("Resultado")->AsInteger(), 42);
  // The outputs replace the inputs: two parameters went in and only Resultado is left.
  EXPECT_EQ(client_->RemoteParams().Count(), 1);
  EXPECT_EQ(client_->RemoteParams().FindParam("A"), nullptr);
  EXPECT_EQ(client_->RemoteParams().FindParam("B"), nullptr);

  // Without the execute right the procedure is not there for the user.
  auto reader = Session("Leitor", server_->MainPort(), "leitor", qdbsrv_test::kLeitorPassword);
  reader->Open();
  reader->RemoteParams().CreateParam(ftInteger, "A")->SetAsInteger(1);
  reader->RemoteParams().CreateParam(ftInteger, "B")->SetAsInteger(1);
  try {
    reader->CallRemoteProcedure("Soma");
    // Reached only if the call returns normally; without this line a missing exception would let
    // the test pass.
    ADD_FAILURE() << "a user without the right ran the procedure";
  } catch (const EQDBEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), QDB_PROCEDURENOTFOUND);
  }
  // A refused call leaves the parameter list as it was, so A and B are both still there.
  EXPECT_EQ(reader->RemoteParams().Count(), 2);
}

TEST_F(ServerProcedureTest, AMegabyteMemoComesBackWhole) {
  // 1 << 20 is 1048576 bytes, and the reply must have exactly that length.
  constexpr int32_t kSize = 1 << 20;
  client_->RemoteParams().CreateParam(ftInteger, "Tamanho")->SetAsInteger(kSize);
  client_->CallRemoteProcedure("TextoLongo");
  TQDBParam* text = client_->RemoteParamByName("Texto");
  ASSERT_NE(text, nullptr);
  const std::string value = text->AsString();
  ASSERT_EQ(value.size(), static_cast<size_t>(kSize));
  // Mismatches are counted and checked once, so a damaged reply gives one failure instead of up to
  // a million. The expected text repeats the alphabet: index 25 is z and index 26 is a again.
  size_t wrong = 0;
  for (size_t i = 0; i < value.size(); ++i)
    if (value[i] != static_cast<char>('a' + i % 26)) ++wrong;
  EXPECT_EQ(wrong, 0u);
  // The server keeps nothing of it: a second call brings it again.
  client_->RemoteParams().Clear();
  client_->RemoteParams().CreateParam(ftInteger, "Tamanho")->SetAsInteger(3);
  client_->CallRemoteProcedure("TextoLongo");
  EXPECT_EQ(client_->RemoteParamByName("Texto")->AsString(), "abc");
}

TEST_F(ServerProcedureTest, ProgressReachesTheClientAndItsAbortStopsTheProcedure) {
  // Passos is 5 in both cases, so a full run reports at 0, 20, 40, 60, 80 and 100 percent, six
  // reports in all. With AbortAt 40 the third report is the last.
  struct TCase {
    uint16_t AbortAt;  // 0: never
    std::vector<uint16_t> Percents;
    int32_t Reported;
    bool Aborted;
  };
  const TCase cases[] = {
      {0, {0, 20, 40, 60, 80, 100}, 6, false},
      {40, {0, 20, 40}, 3, true},
  };
  for (const TCase& c : cases) {
    std::vector<uint16_t> percents;
    std::string lastStatus;
    // The handler captures this iteration's locals by reference, so each round installs a new one
    // before its call.
    client_->OnRemoteProcedureProgress = [&](TQDBSession* sender, const std::string& status,
                                             uint16_t percent, bool& abort) {
      EXPECT_EQ(sender, client_.get());
      percents.push_back(percent);
      lastStatus = status;
      // abort is only ever set to true here; otherwise it keeps the value the session passed in.
      if (c.AbortAt != 0 && percent >= c.AbortAt) abort = true;
    };
    client_->RemoteParams().Clear();
    client_->RemoteParams().CreateParam(ftInteger, "Passos")->SetAsInteger(5);
    client_->RemoteParams().CreateParam(ftInteger, "Pausa")->SetAsInteger(0);
    client_->CallRemoteProcedure("Progresso");
    EXPECT_EQ(percents, c.Percents);
    // Steps count from 0, so six reports end with "passo 5" and the aborted run's three with
    // "passo 2".
    EXPECT_EQ(lastStatus, "passo " + std::to_string(c.Percents.size() - 1));
    // An aborted procedure still returns its outputs, so the call ends normally in both cases.
    EXPECT_EQ(client_->RemoteParamByName("Relatados")->AsInteger(), c.Reported);
    EXPECT_EQ(client_->RemoteParamByName("Abortado")->AsBoolean(), c.Aborted);
  }
}

TEST_F(ServerProcedureTest, AFailingProcedureGivesItsMessageToTheCaller) {
  try {
    client_->CallRemoteProcedure("Falha");
    ADD_FAILURE() << "the failing procedure answered";
  } catch (const EQDBEngineError& error) {
    // The text is searched for within the message, so whatever the engine puts around it does not
    // matter.
    EXPECT_NE(std::string(error.what()).find("Falha proposital: ação recusada"),
              std::string::npos)
        << error.what();
  }
  // The session goes on.
  client_->RemoteParams().Clear();
  client_->RemoteParams().CreateParam(ftInteger, "A")->SetAsInteger(1);
  client_->RemoteParams().CreateParam(ftInteger, "B")->SetAsInteger(1);
  client_->CallRemoteProcedure("Soma");
  EXPECT_EQ(client_->RemoteParamByName("Resultado")->AsInteger(), 2);
}

TEST_F(ServerProcedureTest, TheBookProceduresReadTheCallersDatabase) {
  {
    // The table is written straight into the server's data directory by a local session. The block
    // closes that database before the procedures open it from the server's side.
    TQDBDatabase local(&DefaultSession());
    local.SetDatabaseName("Livraria");
    local.SetDirectory(server_->DataPath());
    local.Open();
    local.Handle()->FreeDataCursor(&book_table::Make(*local.Handle(), 30));
  }
  auto admin = Session("Admin", server_->AdminPort(), "Admin", qdbsrv_test::kAdminPassword);
  admin->SetRemoteEncryption(true);
  admin->Open();
  // client_ is already logged in when these rights are granted, and they apply to its next calls
  // without a new login.
  admin->AddRemoteProcedureUser("Livro", "ana", TProcedureRights{prExecute});
  admin->AddRemoteProcedureUser("Contar", "ana", TProcedureRights{prExecute});

  struct TLookup {
    int32_t Code;
    const char* Name;  // null: no such row, no outputs
  };
  for (const TLookup& lookup : {TLookup{120, "Nome120"}, TLookup{10, "Nome10"},
                                TLookup{125, nullptr}}) {
    // The previous call left its outputs in the list, and Codigo is an output name as well as an
    // input name, so the list is emptied before each lookup.
    client_->RemoteParams().Clear();
    client_->RemoteParams().CreateParam(ftInteger, "Codigo")->SetAsInteger(lookup.Code);
    client_->CallRemoteProcedure("Livro");
    if (lookup.Name == nullptr) {
      EXPECT_EQ(client_->RemoteParams().Count(), 0) << lookup.Code;
      continue;
    }
    ASSERT_EQ(client_->RemoteParams().Count(), 2) << lookup.Code;
    EXPECT_EQ(client_->RemoteParamByName("Codigo")->AsInteger(), lookup.Code);
    EXPECT_EQ(client_->RemoteParamByName("Nome")->AsString(), lookup.Name);
  }
  // The counts fit thirty codes running 10, 20 and so on to 300: 20 divides fifteen of them, 7
  // divides only 70, 140, 210 and 280, and 1000 divides none.
  for (const auto& [divisor, count] : {std::pair{20, 15}, std::pair{7, 4}, std::pair{1000, 0}}) {
    client_->RemoteParams().Clear();
    client_->RemoteParams().CreateParam(ftInteger, "Divisor")->SetAsInteger(divisor);
    client_->CallRemoteProcedure("Contar");
    EXPECT_EQ(client_->RemoteParamByName("Quantos")->AsInteger(), count) << divisor;
  }
}

using test_support::Eventually;

using test_support::TChildProcess;

// Adds clients that run in a process of their own, since only a killed process drops its session
// without closing it. The helper's printed lines tell the test when it has reached the point where
// it should die.
class KilledProcedureClientTest : public ServerProcedureTest {
 protected:
  std::unique_ptr<TChildProcess> Helper(int32_t port, const std::string& user,
                                        const std::string& password, const std::string& mode) {
    auto helper = std::make_unique<TChildProcess>(
        PROCEDURE_CLIENT_HELPER_PATH,
        std::vector<std::string>{std::to_string(port), user, password,
                                 qdbsrv_test::kTrafficPassword, mode});
    std::string line;
    // Waiting for "ready" here means that callers get a helper that is already running, with its
    // next line still unread.
    helper->ReadLine(line, test_support::kLongWait);
    EXPECT_EQ(line, "ready");
    return helper;
  }

  std::unique_ptr<TQDBSession> Administrator() {
    auto admin = Session("Admin", server_->AdminPort(), "Admin", qdbsrv_test::kAdminPassword);
    admin->SetRemoteEncryption(true);
    admin->Open();
    return admin;
  }

  // Whether a transaction on the server's "Biblioteca" can start from a local session now.
  bool LocalTransactionStarts() {
    TQDBDatabase local(&DefaultSession());
    local.SetDatabaseName("Local");
    local.SetDirectory(server_->DataPath());
    local.Open();
    // Starting a transaction is the probe for the lock. Any engine error counts as held, and a
    // successful start is rolled back at once so that the probe itself leaves nothing locked.
    try {
      local.StartTransaction();
    } catch (const EQDBEngineError&) {
      return false;
    }
    local.Rollback();
    return true;
  }
};

TEST_F(KilledProcedureClientTest, AClientKilledInItsProgressEventAbortsTheProcedure) {
  // The fixture's own client is dropped so that the single session counted below can only be the
  // helper's.
  client_.reset();
  auto admin = Administrator();
  auto helper = Helper(server_->MainPort(), "ana", qdbsrv_test::kAnaPassword, "progress");
  std::string line;
  // The helper prints this line from its progress event, so the kill lands while the procedure is
  // still running.
  ASSERT_EQ(helper->ReadLine(line, test_support::kLongWait), TChildProcess::TLineEnd::Newline);
  ASSERT_EQ(line, "progress");
  EXPECT_EQ(admin->GetRemoteSessionCount(), 1);
  EXPECT_FALSE(LocalTransactionStarts());  // the client's transaction holds the lock
  helper->Kill();

  // The procedure hears the abort at its next report and ends, its outputs built and freed.
  ASSERT_EQ(server_->Process().ReadLine(line, test_support::kLongWait),
            TChildProcess::TLineEnd::Newline);
  // rfind with position 0 tests for a prefix. The rest of the line is left open, since how far the
  // procedure got depends on timing.
  EXPECT_EQ(line.rfind("Progresso aborted after ", 0), 0u) << line;
  // The session expires and takes its transaction and handles with it.
  EXPECT_TRUE(Eventually([&] { return admin->GetRemoteSessionCount() == 0; }));
  // The count above has reached 0 by now, so the lock can be tried once without polling.
  EXPECT_TRUE(LocalTransactionStarts());
  // The server goes on serving procedures.
  client_ = Session("Cliente", server_->MainPort(), "ana", qdbsrv_test::kAnaPassword);
  client_->RemoteParams().CreateParam(ftInteger, "A")->SetAsInteger(3);
  client_->RemoteParams().CreateParam(ftInteger, "B")->SetAsInteger(4);
  client_->Open();
  client_->CallRemoteProcedure("Soma");
  EXPECT_EQ(client_->RemoteParamByName("Resultado")->AsInteger(), 7);
}

TEST_F(KilledProcedureClientTest, AnAdministratorKilledMidRequestIsSwept) {
  auto admin = Administrator();
  // Taken before the helper connects and compared at the end, so the test need not assume how many
  // sessions are counted.
  const int32_t sessions = admin->GetRemoteSessionCount();
  auto helper = Helper(server_->AdminPort(), "Admin", qdbsrv_test::kAdminPassword, "admin");
  // Killed once its requests are under way.
  std::string line;
  ASSERT_EQ(helper->ReadLine(line, test_support::kLongWait), TChildProcess::TLineEnd::Newline);
  ASSERT_EQ(line, "asking");
  helper->Kill();
  // Its session is removed as a dead one, logged under its user.
  const auto swept = [&] {
    const int32_t count = admin->GetRemoteLogCount();
    for (int32_t number = 1; number <= count; ++number) {
      const TDataLogRecord record = admin->GetRemoteLogRecord(number);
      if (record.EventType == leDeadSession && record.ClientUser == "Admin") return true;
    }
    return false;
  };
  EXPECT_TRUE(Eventually(swept));
  EXPECT_EQ(admin->GetRemoteSessionCount(), sessions);
  // Another request on the surviving administrator session shows that the server still answers
  // after the sweep.
  TStringList users;
  admin->GetRemoteUserNames(users);
  EXPECT_GE(users.IndexOf("ana"), 0);
}

}  // namespace
}  // namespace qdb
