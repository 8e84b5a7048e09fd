// Sessions dropped without a logout hold none of the server's memory once their grace period is
// over: twenty sessions of a read-only user on a real qdbsrv, each filled with cursors and
// statements (each statement's result made), one of them to its cap of statements, are cut off at
// once (the server runs without a memory budget here); once the sweep has been, the server's
// resident memory is back near where it started, and a session that reconnects finds its cursors
// and statements gone (11308), their handles kept from new ones until it frees them, and its
// database still open. The in-memory tables of a user and process text stay while a session of
// theirs is live and go with the last one, by the sweep or when it goes.
#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/error_codes.h"
#include "server/session_handles.h"
#include "tests/server/raw_sql_client.h"
#include "tests/server/remote_test_support.h"
#include "tests/support/process_usage.h"
#include "tests/support/sanitizer_build.h"

namespace qdb {
namespace {

using server_test::RunSql;
using server_test::TRawClient;
using test_support::ResidentKB;

// As many sessions as a busy server's clients, each on a connection thread of its own, so that
// the memory lies in many of the allocator's thread heaps. Each holds some 28 MB; one is filled
// to its cap of statements. Not all can be: each statement's result keeps two files open, and
// twenty sessions' 2,048 results would pass a process's usual limit of open files.
constexpr int kSessions = 20;
constexpr int32_t kStatements = 16;
constexpr int32_t kCursors = TSessionHandles::kCursorCapacity / 2;
constexpr const char* kSwept = "locks released and cursors and statements freed";
constexpr int64_t kSlackKB = 64 * 1024;

void PackByte(TMessageCodec& codec, uint8_t value) {
  codec.Pack(&value, 1);
}

// A read-only user's session with `statements` statements, each run, and cursors open on the
// table up to `cursors` in all; left connected.
struct TFilledSession {
  int32_t WantedStatements = 0;
  int32_t WantedCursors = 0;
  std::unique_ptr<TRawClient> Client;
  int32_t Database = 0;
  std::vector<int32_t> Cursors;
  std::vector<int32_t> Statements;
  bool Filled = false;

  TFilledSession(int32_t statements, int32_t cursors)
      : WantedStatements(statements), WantedCursors(cursors) {}

  void Fill(int32_t port) {
    const int32_t statements = WantedStatements;
    const int32_t cursors = WantedCursors;
    Client = server_test::DatabaseClient(port, "leitor", remote_test::kLeitorPassword, "Biblioteca",
                                         Database);
    for (int32_t i = 0; i < statements; ++i) {
      const int32_t statement = server_test::NewStatement(*Client, Database);
      if (statement == 0 ||
          server_test::PrepareSql(*Client, statement, "SELECT * FROM Acervo") != 0 ||
          server_test::ExecuteSql(*Client, statement) != 0)
        return;
      Statements.push_back(statement);
    }
    // A statement's result is a cursor of the session too: the rest of the cursors' room.
    while (static_cast<int32_t>(Cursors.size() + Statements.size()) < cursors) {
      const int32_t cursor = server_test::NewCursor(*Client, Database);
      if (cursor == 0 || Client->Request(REQUEST_OPENCURSOR, [&](TMessageCodec& c) {
            c.PackInteger(cursor);
            c.PackString("Acervo");
            PackByte(c, 0);
            PackByte(c, 0);
          }) != 0)
        return;
      Cursors.push_back(cursor);
    }
    Filled = true;
  }
};

std::vector<TFilledSession> Sessions(int count, int32_t statements, int32_t cursors) {
  std::vector<TFilledSession> sessions;
  for (int i = 0; i < count; ++i) sessions.emplace_back(statements, cursors);
  return sessions;
}

class DeadSessionMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Sessions filled past any memory budget, to see the sweep free what they hold.
    server_ = remote_test::ServerKeepingDeadSessions(
        "1", {"--session-memory", "0", "--user-memory", "0"});
    ASSERT_FALSE(HasFatalFailure());
    int32_t database = 0;
    auto owner = server_test::DatabaseClient(server_->MainPort(), "ana", remote_test::kAnaPassword,
                                             "Biblioteca", database);
    ASSERT_EQ(RunSql(*owner, database, "CREATE TABLE Acervo (Codigo INTEGER, Titulo VARCHAR(40))"),
              0);
    ASSERT_EQ(RunSql(*owner, database, "INSERT INTO Acervo VALUES (1, 'Memorias Postumas')"), 0);
    for (int i = 0; i < 6; ++i)
      ASSERT_EQ(RunSql(*owner, database, "INSERT INTO Acervo SELECT * FROM Acervo"), 0);
    owner->Send(REQUEST_LOGOUT);
  }
  void TearDown() override {
    if (HasFailure()) std::cerr << "server log:\n" << server_->LogText();
    server_.reset();
  }

  pid_t Pid() { return server_->Process().Pid(); }

  // The sessions, filled at once from threads of their own and then dropped; true when each was
  // filled.
  bool FillAndDrop(std::vector<TFilledSession>& sessions) {
    std::vector<std::thread> fillers;
    for (TFilledSession& session : sessions)
      fillers.emplace_back([&] {
        try {
          session.Fill(server_->MainPort());
        } catch (const std::exception&) {
          // Not filled: the caller says so.
        }
      });
    for (std::thread& filler : fillers) filler.join();
    bool filled = true;
    for (const TFilledSession& session : sessions) filled = filled && session.Filled;
    return filled;
  }
  // Waits for the sweep to have freed `count` sessions in all.
  bool Swept(size_t count) {
    return test_support::Eventually([&] {
      const std::string log = server_->LogText();
      size_t found = 0;
      for (size_t at = log.find(kSwept); at != std::string::npos; at = log.find(kSwept, at + 1))
        ++found;
      return found >= count;
    });
  }

  // A read-only user's client with the in-memory database of its process text open.
  std::unique_ptr<TRawClient> MemoryClient(const std::string& process, int32_t& database) {
    auto client = std::make_unique<TRawClient>(server_->MainPort());
    client->SetProcess(process);
    if (client->Connect() != 0 || client->Login("leitor", remote_test::kLeitorPassword) != 0 ||
        client->Request(REQUEST_OPENDATADIR, [&](TMessageCodec& c) {
          c.PackString("Memory");
          PackByte(c, 0);
        }) != 0)
      throw std::runtime_error("no in-memory database for " + process);
    database = client->Codec().UnpackInteger();
    return client;
  }
  // A table of the client's in-memory database with 2^doublings rows.
  static bool MakeTable(TRawClient& client, int32_t database, const std::string& table,
                        int doublings) {
    if (RunSql(client, database,
               "CREATE TABLE " + table + " (Codigo INTEGER, Titulo VARCHAR(40))") != 0 ||
        RunSql(client, database, "INSERT INTO " + table + " VALUES (1, 'Dom Casmurro')") != 0)
      return false;
    for (int i = 0; i < doublings; ++i)
      if (RunSql(client, database, "INSERT INTO " + table + " SELECT * FROM " + table) != 0)
        return false;
    return true;
  }

  std::unique_ptr<remote_test::TQdbsrv> server_;
};

TEST_F(DeadSessionMemoryTest, TheSweepFreesWhatDroppedSessionsHeld) {
  // Where the server starts: its connection threads made and their memory in use once, and one
  // request as large as a client may send, a statement text of 16 MB, taken and freed.
  {
    std::vector<TFilledSession> warm = Sessions(kSessions, 16, 32);
    ASSERT_TRUE(FillAndDrop(warm));
    int32_t database = 0;
    auto client = server_test::DatabaseClient(server_->MainPort(), "leitor",
                                              remote_test::kLeitorPassword, "Biblioteca", database);
    const int32_t statement = server_test::NewStatement(*client, database);
    ASSERT_EQ(server_test::PrepareSql(
                  *client, statement,
                  "SELECT * FROM Acervo WHERE Titulo <> '" + std::string(16 << 20, 'x') + "'"),
              0);
  }
  ASSERT_TRUE(Swept(kSessions + 1));
  const int64_t start = ResidentKB(Pid());

  std::vector<TFilledSession> sessions = Sessions(kSessions, kStatements, kCursors);
  sessions.front() =
      TFilledSession(TSessionHandles::kStatementCapacity, TSessionHandles::kStatementCapacity + 16);
  ASSERT_TRUE(FillAndDrop(sessions));
  const int64_t filled = ResidentKB(Pid());
  ASSERT_GT(filled, start + 2 * kSlackKB) << "the sessions hold too little to tell";

  const int32_t handle = sessions.front().Client->Handle();
  const std::string uniqueID = sessions.front().Client->UniqueID();
  const int32_t database = sessions.front().Database;
  const int32_t cursor = sessions.front().Cursors.front();
  const int32_t statement = sessions.front().Statements.front();
  sessions.clear();
  ASSERT_TRUE(Swept(2 * kSessions));
  // The sanitizer build's allocator keeps freed memory in its quarantine: there only the handles
  // can be checked.
  if (!test_support::kAddressSanitizer) {
    EXPECT_TRUE(test_support::Eventually([&] { return ResidentKB(Pid()) < start + kSlackKB; }))
        << "started at " << start << " kB, filled " << filled << " kB, now " << ResidentKB(Pid())
        << " kB";
  }

  // The handles stay taken until the client frees them, so that no new cursor or statement
  // answers to one the client still holds.
  TRawClient again(server_->MainPort());
  ASSERT_EQ(again.Reconnect(handle, uniqueID), 0);
  EXPECT_EQ(again.Request(REQUEST_CLOSECURSOR, [&](TMessageCodec& c) { c.PackInteger(cursor); }),
            QDB_REMOTEINVREQUEST);
  EXPECT_EQ(server_test::PrepareSql(again, statement, "SELECT * FROM Acervo"),
            QDB_REMOTEINVREQUEST);
  EXPECT_EQ(server_test::NewStatement(again, database), 0) << "every statement handle still taken";
  EXPECT_EQ(again.Request(REQUEST_FREESTMT, [&](TMessageCodec& c) { c.PackInteger(statement); }),
            0);
  EXPECT_EQ(again.Request(REQUEST_FREESTMT, [&](TMessageCodec& c) { c.PackInteger(statement); }),
            QDB_REMOTEINVREQUEST);
  EXPECT_EQ(again.Request(REQUEST_FREECURSOR, [&](TMessageCodec& c) { c.PackInteger(cursor); }), 0);
  EXPECT_EQ(RunSql(again, database, "SELECT * FROM Acervo"), 0);
}

TEST_F(DeadSessionMemoryTest, TheInMemoryTablesOfGoneSessionsGo) {
  constexpr int kDoublings = 17;  // 131,072 rows
  constexpr int64_t kMemorySlackKB = 32 * 1024;
  // Where the server starts: one such session dropped and swept before.
  {
    int32_t database = 0;
    auto warm = MemoryClient("aquecimento", database);
    ASSERT_TRUE(MakeTable(*warm, database, "Lista", 10));
  }
  ASSERT_TRUE(Swept(1));

  // A live session of the same user and process text as the first dropped one, with its own
  // table.
  int32_t liveDatabase = 0;
  auto live = MemoryClient("processo-0", liveDatabase);
  ASSERT_EQ(RunSql(*live, liveDatabase, "CREATE TABLE Propria (Codigo INTEGER)"), 0);
  ASSERT_EQ(RunSql(*live, liveDatabase, "INSERT INTO Propria VALUES (5)"), 0);
  const int64_t start = ResidentKB(Pid());

  int64_t filled = 0;
  {
    // The makers stay connected until all four tables are there, so that none is swept before.
    std::vector<std::unique_ptr<TRawClient>> clients(4);
    std::vector<std::thread> makers;
    std::atomic<int> made{0};
    for (int i = 0; i < 4; ++i)
      makers.emplace_back([&, i] {
        try {
          int32_t database = 0;
          clients[i] = MemoryClient("processo-" + std::to_string(i), database);
          if (MakeTable(*clients[i], database, "Lista", kDoublings)) ++made;
        } catch (const std::exception&) {
          // Not made: counted below.
        }
      });
    for (std::thread& maker : makers) maker.join();
    ASSERT_EQ(made.load(), 4);
    filled = ResidentKB(Pid());
  }
  ASSERT_GT(filled, start + 2 * kMemorySlackKB) << "the tables hold too little to tell";
  ASSERT_TRUE(Swept(5));
  // The live session keeps its own table and its dropped sibling's; a process text with no live
  // session left has none.
  EXPECT_EQ(RunSql(*live, liveDatabase, "SELECT * FROM Propria"), 0);
  EXPECT_EQ(RunSql(*live, liveDatabase, "SELECT * FROM Lista"), 0);
  int32_t again = 0;
  auto other = MemoryClient("processo-3", again);
  EXPECT_NE(RunSql(*other, again, "SELECT * FROM Lista"), 0);
  // The last session of its process text takes them all when it goes.
  ASSERT_TRUE(live->Send(REQUEST_LOGOUT));
  ASSERT_TRUE(live->Closed());
  if (!test_support::kAddressSanitizer) {
    EXPECT_TRUE(
        test_support::Eventually([&] { return ResidentKB(Pid()) < start + kMemorySlackKB; }))
        << "started at " << start << " kB, filled " << filled << " kB, now " << ResidentKB(Pid())
        << " kB";
  }
}

// A session that goes (here by the client's logout) takes the in-memory tables it made, unless a
// live session of the same user and process text remains to use them.
TEST_F(DeadSessionMemoryTest, TheInMemoryTablesOfASessionThatGoesStayForALiveSibling) {
  int32_t liveDatabase = 0;
  auto live = MemoryClient("processo-0", liveDatabase);
  struct TCase {
    const char* Process;
    bool Kept;
  };
  for (const TCase& c : {TCase{"processo-0", true}, TCase{"processo-1", false}}) {
    SCOPED_TRACE(c.Process);
    {
      int32_t database = 0;
      auto leaving = MemoryClient(c.Process, database);
      ASSERT_TRUE(MakeTable(*leaving, database, "Comum", 2));
      ASSERT_TRUE(leaving->Send(REQUEST_LOGOUT));
      ASSERT_TRUE(leaving->Closed());
      // The connection closes while the session goes: a reconnection waits for the session's
      // lock, held until it has gone, and then finds none.
      TRawClient probe(server_->MainPort());
      EXPECT_NE(probe.Reconnect(leaving->Handle(), leaving->UniqueID()), 0);
    }
    int32_t database = 0;
    auto reader = MemoryClient(c.Process, database);
    // The tables go just after the session.
    EXPECT_TRUE(test_support::Eventually(
        [&] { return (RunSql(*reader, database, "SELECT * FROM Comum") == 0) == c.Kept; }));
  }
}

// An in-memory table stays while any live session of its user and process text remains (one
// connected, or dropped inside its grace), whatever that session has open when its sibling goes,
// and goes with the last of them, whatever was open until then. Each row has a process text of
// its own: a maker makes the table, a sibling of the same process text reads it (and keeps a
// cursor open on it where the row says), then they leave as the row says, the sweep past their
// grace; a session of that process text that comes later finds the table or not.
TEST_F(DeadSessionMemoryTest, AnInMemoryTableStaysWhileASessionOfItsProcessTextLives) {
  enum class TSibling { Lives, DropsWithTheMaker, DropsAfterTheMaker };
  struct TCase {
    const char* Name;
    bool MakerLogsOut;  // else its connection drops
    bool CursorOpen;
    TSibling Sibling;
    bool SiblingOpensMemory = true;  // else it opens only "Biblioteca"
  };
  const TCase cases[] = {
      {"the maker drops, the sibling lives", false, false, TSibling::Lives},
      {"the maker drops, the sibling lives with a cursor open", false, true, TSibling::Lives},
      {"the maker logs out, the sibling lives with a cursor open", true, true, TSibling::Lives},
      {"both drop at once", false, false, TSibling::DropsWithTheMaker},
      {"both drop at once, the sibling's cursor open", false, true, TSibling::DropsWithTheMaker},
      {"the maker drops, then the sibling with its cursor open", false, true,
       TSibling::DropsAfterTheMaker},
      {"the maker logs out, then the sibling with its cursor open drops", true, true,
       TSibling::DropsAfterTheMaker},
      {"the maker drops, a sibling that never opened Memory lives", false, false, TSibling::Lives,
       false},
      {"the maker drops, then a sibling that never opened Memory", false, false,
       TSibling::DropsAfterTheMaker, false},
  };
  struct TRow {
    std::string Process;
    std::unique_ptr<TRawClient> Maker;
    std::unique_ptr<TRawClient> Sibling;
    int32_t SiblingDatabase = 0;
  };
  std::vector<TRow> rows(std::size(cases));
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(cases[i].Name);
    TRow& row = rows[i];
    row.Process = "partilha-" + std::to_string(i);
    int32_t database = 0;
    row.Maker = MemoryClient(row.Process, database);
    ASSERT_TRUE(MakeTable(*row.Maker, database, "Comum", 4));
    if (!cases[i].SiblingOpensMemory) {
      row.Sibling = std::make_unique<TRawClient>(server_->MainPort());
      row.Sibling->SetProcess(row.Process);
      ASSERT_EQ(row.Sibling->Connect(), 0);
      ASSERT_EQ(row.Sibling->Login("leitor", remote_test::kLeitorPassword), 0);
      continue;
    }
    row.Sibling = MemoryClient(row.Process, row.SiblingDatabase);
    ASSERT_EQ(RunSql(*row.Sibling, row.SiblingDatabase, "SELECT * FROM Comum"), 0);
    if (cases[i].CursorOpen) {
      const int32_t cursor = server_test::NewCursor(*row.Sibling, row.SiblingDatabase);
      ASSERT_EQ(row.Sibling->Request(REQUEST_OPENCURSOR,
                                     [&](TMessageCodec& c) {
                                       c.PackInteger(cursor);
                                       c.PackString("Comum");
                                       PackByte(c, 0);
                                       PackByte(c, 0);
                                     }),
                0);
    }
  }
  // The makers leave, and the siblings that go with them; the sweep abandons the dropped ones.
  size_t dropped = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (cases[i].MakerLogsOut) {
      ASSERT_TRUE(rows[i].Maker->Send(REQUEST_LOGOUT));
      ASSERT_TRUE(rows[i].Maker->Closed());
    } else {
      ++dropped;
    }
    rows[i].Maker.reset();
    if (cases[i].Sibling == TSibling::DropsWithTheMaker) {
      rows[i].Sibling.reset();
      ++dropped;
    }
  }
  ASSERT_TRUE(Swept(dropped));
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(cases[i].Name);
    if (rows[i].Sibling == nullptr || !cases[i].SiblingOpensMemory) continue;
    EXPECT_EQ(RunSql(*rows[i].Sibling, rows[i].SiblingDatabase, "SELECT * FROM Comum"), 0);
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    if (cases[i].Sibling != TSibling::DropsAfterTheMaker) continue;
    rows[i].Sibling.reset();
    ++dropped;
  }
  ASSERT_TRUE(Swept(dropped));
  // A third session of the pair: the table is there while a sibling lives, gone with the last.
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(cases[i].Name);
    int32_t database = 0;
    auto later = MemoryClient(rows[i].Process, database);
    EXPECT_EQ(RunSql(*later, database, "SELECT * FROM Comum") == 0,
              cases[i].Sibling == TSibling::Lives);
  }
}

// A session of the pair that logs in while the last one goes finds every table of the folder or
// none, never some of them, and never an error: the joiners log in and list the in-memory tables
// as the last session's logout deletes a folder of many tables.
TEST_F(DeadSessionMemoryTest, ASessionJoiningAsTheLastOneGoesFindsAllTablesOrNone) {
  constexpr int kRounds = 4;
  constexpr int kTables = 200;
  constexpr int kJoiners = 8;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    const std::string process = "corrida-" + std::to_string(round);
    int32_t makerDatabase = 0;
    auto maker = MemoryClient(process, makerDatabase);
    for (int t = 0; t < kTables; ++t)
      ASSERT_EQ(RunSql(*maker, makerDatabase, "CREATE TABLE T" + std::to_string(t) + " (C INTEGER)"),
                0);
    std::vector<std::unique_ptr<TRawClient>> joiners;
    for (int j = 0; j < kJoiners; ++j) {
      joiners.push_back(std::make_unique<TRawClient>(server_->MainPort()));
      joiners.back()->SetProcess(process);
      ASSERT_EQ(joiners.back()->Connect(), 0);
    }
    std::vector<int32_t> found(kJoiners, -1);
    std::vector<std::thread> threads;
    ASSERT_TRUE(maker->Send(REQUEST_LOGOUT));
    for (int j = 0; j < kJoiners; ++j)
      threads.emplace_back([&, j] {
        TRawClient& joiner = *joiners[j];
        if (joiner.Login("leitor", remote_test::kLeitorPassword) != 0 ||
            joiner.Request(REQUEST_OPENDATADIR, [&](TMessageCodec& c) {
              c.PackString("Memory");
              PackByte(c, 0);
            }) != 0)
          return;
        const int32_t database = joiner.Codec().UnpackInteger();
        if (joiner.Request(REQUEST_GETTABLENAMES,
                           [&](TMessageCodec& c) { c.PackInteger(database); }) != 0)
          return;
        found[j] = joiner.Codec().UnpackInteger();
      });
    for (std::thread& thread : threads) thread.join();
    ASSERT_TRUE(maker->Closed());
    for (int j = 0; j < kJoiners; ++j)
      EXPECT_TRUE(found[j] == 0 || found[j] == kTables) << "joiner " << j << ": " << found[j];
  }
}

}  // namespace
}  // namespace qdb
