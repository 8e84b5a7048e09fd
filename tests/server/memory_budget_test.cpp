// No user's requests make a real qdbsrv hold memory without bound: a session, and all sessions of
// one user together, hold at most their budget (here 16 MB a session and 40 MB a user) through
// cursors, statements and open BLOBs, and a request past it is refused with 11016 while other
// users are served as before. Shown with the server's resident memory from /proc: a read-only
// user who opens a 1 MB BLOB again and again on two cursors, one who fills session after session
// with cursors and statements, and one who keeps statement after statement with a large result.
#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/error_codes.h"
#include "engine/cursor/blob_buffer.h"
#include "tests/server/hostile_rights_fixture.h"
#include "tests/server/raw_sql_client.h"
#include "tests/server/remote_test_support.h"
#include "tests/support/process_usage.h"
#include "tests/support/sanitizer_build.h"

namespace qdb {
namespace {

using hostile_test::PackByte;
using hostile_test::TUser;
using server_test::RunSql;
using server_test::TRawClient;
using test_support::kAddressSanitizer;
using test_support::ResidentKB;

constexpr int64_t kSessionBudgetMB = 16;
constexpr int64_t kUserBudgetMB = 40;
// What a few connection threads and the allocator's spare pages may add besides.
constexpr int64_t kSlackKB = 24 * 1024;
// The sanitizer build's allocator keeps what a refused request made and freed in its quarantine
// (256 MB), so there the server's resident memory tells nothing of the budget: only the refusals
// are checked.
constexpr bool kResidentTells = !kAddressSanitizer;

class MemoryBudgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<remote_test::TQdbsrv>();
    server_->RestartWith({"--session-memory", std::to_string(kSessionBudgetMB), "--user-memory",
                          std::to_string(kUserBudgetMB)});
    owner_ = std::make_unique<TUser>(server_->MainPort(), "ana", remote_test::kAnaPassword);
    ownerDatabase_ = owner_->Open("Biblioteca");
    ASSERT_NE(ownerDatabase_, 0);
  }
  void TearDown() override {
    if (HasFailure()) std::cerr << "server log:\n" << server_->LogText();
  }
  int64_t Resident() const { return ResidentKB(server_->Process().Pid()); }
  std::unique_ptr<TUser> Reader() {
    return std::make_unique<TUser>(server_->MainPort(), "leitor", remote_test::kLeitorPassword);
  }
  // A statement made, prepared and run, and kept with its result: the first result that is not 0.
  // The owner's table Grande of 131,072 rows of distinct titles of some 190 characters: ordered,
  // more than a session's budget of result.
  void FillLargeTable() {
    constexpr int kDoublings = 17;
    ASSERT_EQ(
        owner_->Sql(ownerDatabase_, "CREATE TABLE Grande (Codigo INTEGER, Titulo VARCHAR(200))"),
        0);
    ASSERT_EQ(owner_->Sql(ownerDatabase_, "INSERT INTO Grande VALUES (0, REPEAT('t', 180))"), 0);
    for (int i = 0, rows = 1; i < kDoublings; ++i, rows *= 2) {
      const std::string next = "Codigo + " + std::to_string(rows);
      ASSERT_EQ(owner_->Sql(ownerDatabase_, "INSERT INTO Grande SELECT " + next + ", CAST(" +
                                                next + " AS VARCHAR(10)) || REPEAT('t', 180) " +
                                                "FROM Grande"),
                0);
    }
  }
  static int32_t RunKept(TUser& user, int32_t database, const std::string& sql) {
    TRawClient& client = user.Client();
    int32_t result =
        client.Request(REQUEST_CREATESTMT, [&](TMessageCodec& c) { c.PackInteger(database); });
    if (result != 0) return result;
    const int32_t statement = client.Codec().UnpackInteger();
    result = user.Prepare(statement, sql);
    return result != 0 ? result : user.Execute(statement);
  }

  std::unique_ptr<remote_test::TQdbsrv> server_;
  std::unique_ptr<TUser> owner_;
  int32_t ownerDatabase_ = 0;
};

// The cursor's first record as the server sends it, empty when it could not be read.
std::vector<uint8_t> FirstRecord(TUser& user, int32_t cursor) {
  const int32_t bookmarkSize = user.BookmarkSize(cursor);
  const std::vector<uint8_t> none(static_cast<size_t>(bookmarkSize), 0);
  if (user.Client().Request(REQUEST_GETNEXTRECORD, [&](TMessageCodec& c) {
        c.PackInteger(cursor);
        c.Pack(none.data(), bookmarkSize);
        PackByte(c, 0);
        PackByte(c, 0);
        c.PackInteger(1);
      }) != 0)
    return {};
  TMessageCodec& codec = user.Client().Codec();
  uint16_t read = 0;
  codec.Unpack(&read, 2);
  TCursorPositionBlock block;
  UnpackPositionBlock(codec, block, bookmarkSize);
  std::vector<uint8_t> record(static_cast<size_t>(codec.PeekItemLength()), 0);
  codec.Unpack(record.data(), static_cast<int32_t>(record.size()));
  return read == 0 ? record : std::vector<uint8_t>{};
}

// OPENBLOB of the field on the record as read (so each open makes a buffer of its own).
int32_t OpenBlob(TUser& user, int32_t cursor, const std::vector<uint8_t>& record) {
  return user.Client().Request(REQUEST_OPENBLOB, [&](TMessageCodec& c) {
    c.PackInteger(cursor);
    c.PackWord(2);
    c.Pack(record.data(), static_cast<int32_t>(record.size()));
    PackByte(c, bmRead);
    PackByte(c, 0);
    PackByte(c, 0);
  });
}

TEST_F(MemoryBudgetTest, OpensOfABlobStopAtTheSessionsBudget) {
  constexpr int kOpensPerCursor = 128;
  ASSERT_EQ(owner_->Sql(ownerDatabase_, "CREATE TABLE Capas (Codigo INTEGER, Texto MEMO)"), 0);
  ASSERT_EQ(owner_->Sql(ownerDatabase_, "INSERT INTO Capas VALUES (1, REPEAT('x', 1048576))"), 0);
  auto reader = Reader();
  const int32_t database = reader->Open("Biblioteca");
  ASSERT_NE(database, 0);
  std::vector<int32_t> cursors;
  std::vector<std::vector<uint8_t>> records;
  for (int i = 0; i < 2; ++i) {
    cursors.push_back(reader->Cursor(database, "Capas"));
    ASSERT_NE(cursors.back(), 0);
    records.push_back(FirstRecord(*reader, cursors.back()));
    ASSERT_FALSE(records.back().empty());
  }
  const int64_t start = Resident();
  int opened = 0;
  int refused = 0;
  int other = 0;
  for (int i = 0; i < 2; ++i)
    for (int open = 0; open < kOpensPerCursor; ++open) {
      const int32_t result = OpenBlob(*reader, cursors[i], records[i]);
      (result == 0 ? opened : result == QDB_OSENOMEM ? refused : other) += 1;
    }
  const int64_t grown = Resident() - start;
  EXPECT_EQ(other, 0);
  EXPECT_GT(refused, 0) << "every open held: " << opened;
  EXPECT_LE(opened, kSessionBudgetMB);
  if (kResidentTells) {
    EXPECT_LT(grown, kSessionBudgetMB * 1024 + kSlackKB) << "opened " << opened;
  }

  // Another user opens the same BLOB meanwhile; the reader opens again once it freed its own.
  const int32_t ownCursor = owner_->Cursor(ownerDatabase_, "Capas");
  const std::vector<uint8_t> ownRecord = FirstRecord(*owner_, ownCursor);
  EXPECT_EQ(OpenBlob(*owner_, ownCursor, ownRecord), 0);
  for (const int32_t cursor : cursors)
    ASSERT_EQ(reader->Client().Request(REQUEST_FREEALLBLOBS,
                                       [&](TMessageCodec& c) {
                                         c.PackInteger(cursor);
                                         PackByte(c, 1);
                                       }),
              0);
  EXPECT_EQ(OpenBlob(*reader, cursors[0], records[0]), 0);
  EXPECT_NE(server_->LogText().find("Memory budget reached"), std::string::npos);
}

TEST_F(MemoryBudgetTest, SessionsFilledWithCursorsAndStatementsStopAtTheUsersBudget) {
  constexpr int kSessions = 8;
  constexpr int kStatements = 16;
  constexpr int kCursors = 1024;
  ASSERT_EQ(owner_->Sql(ownerDatabase_, "CREATE TABLE Acervo (Codigo INTEGER, Titulo VARCHAR(40))"),
            0);
  ASSERT_EQ(owner_->Sql(ownerDatabase_, "INSERT INTO Acervo VALUES (1, 'Memorias Postumas')"), 0);
  const int64_t start = Resident();
  std::vector<std::unique_ptr<TUser>> sessions;
  int granted = 0;
  int refused = 0;
  int other = 0;
  for (int s = 0; s < kSessions; ++s) {
    sessions.push_back(Reader());
    TUser& session = *sessions.back();
    const int32_t database = session.Open("Biblioteca");
    ASSERT_NE(database, 0);
    // Each step's first result that is not 0.
    const auto made = [&](uint16_t code, const std::function<int32_t(int32_t)>& use) {
      int32_t result =
          session.Client().Request(code, [&](TMessageCodec& c) { c.PackInteger(database); });
      if (result == 0) result = use(session.Client().Codec().UnpackInteger());
      (result == 0 ? granted : result == QDB_OSENOMEM ? refused : other) += 1;
    };
    for (int i = 0; i < kStatements; ++i)
      made(REQUEST_CREATESTMT, [&](int32_t statement) {
        const int32_t prepared = session.Prepare(statement, "SELECT * FROM Acervo");
        return prepared != 0 ? prepared : session.Execute(statement);
      });
    for (int i = 0; i < kCursors; ++i)
      made(REQUEST_CREATECURSOR, [&](int32_t cursor) {
        return session.Client().Request(REQUEST_OPENCURSOR, [&](TMessageCodec& c) {
          c.PackInteger(cursor);
          c.PackString("Acervo");
          PackByte(c, 0);
          PackByte(c, 0);
        });
      });
  }
  const int64_t grown = Resident() - start;
  EXPECT_EQ(other, 0);
  EXPECT_GT(refused, 0) << "every cursor and statement held: " << granted;
  if (kResidentTells) {
    EXPECT_LT(grown, kUserBudgetMB * 1024 + kSlackKB) << "granted " << granted;
  }
  // Another user is served as before.
  EXPECT_NE(owner_->Cursor(ownerDatabase_, "Acervo"), 0);
  EXPECT_EQ(RunSql(owner_->Client(), ownerDatabase_, "SELECT * FROM Acervo"), 0);
}

// An in-memory table grown by doubling stops at the user's budget, counted once however many of
// the user's sessions share the folder; the table is refused its next doubling, not lost.
TEST_F(MemoryBudgetTest, AnInMemoryTableStopsAtTheUsersBudget) {
  constexpr int kDoublings = 19;  // 524,288 rows of 500 bytes, were nothing refused
  auto reader = Reader();
  const int32_t memory = reader->Open("Memory");
  ASSERT_NE(memory, 0);
  ASSERT_EQ(reader->Sql(memory, "CREATE TABLE Rascunho (Texto VARCHAR(500))"), 0);
  ASSERT_EQ(reader->Sql(memory, "INSERT INTO Rascunho VALUES (REPEAT('y', 500))"), 0);
  const int64_t start = Resident();
  int32_t result = 0;
  int doubled = 0;
  for (; doubled < kDoublings && result == 0; ++doubled)
    result = RunKept(*reader, memory, "INSERT INTO Rascunho SELECT * FROM Rascunho");
  const int64_t grown = Resident() - start;
  EXPECT_EQ(result, QDB_OSENOMEM) << "doubled " << doubled << " times";
  // One doubling may pass the budget before the next is refused.
  if (kResidentTells) {
    EXPECT_LT(grown, 2 * kUserBudgetMB * 1024 + kSlackKB) << "doubled " << doubled << " times";
  }
  EXPECT_TRUE(reader->TableExists(memory, "Rascunho"));
  // Another user is served as before.
  EXPECT_EQ(owner_->Sql(ownerDatabase_, "CREATE TABLE Outra (Codigo INTEGER)"), 0);
}

// A canned result keeps its index whole in the server's memory, far beyond a statement's fixed
// charge: of 131,072 rows of distinct titles, ordered, more than the session's budget (the run is
// stopped as its index grows past it), made distinct, some 9 MB. A reader who keeps statement
// after statement with such a result is refused at its budget; the owner is served as before.
TEST_F(MemoryBudgetTest, StatementsKeepingLargeResultsStopAtTheSessionsBudget) {
  constexpr int kStatements = 6;
  ASSERT_NO_FATAL_FAILURE(FillLargeTable());
  struct TCase {
    const char* Kept;
    const char* Owners;  // the same on fewer rows
  };
  for (const TCase& c :
       {TCase{"SELECT * FROM Grande ORDER BY Titulo DESC, Codigo",
              "SELECT * FROM Grande WHERE Codigo < 4096 ORDER BY Titulo DESC, Codigo"},
        TCase{"SELECT DISTINCT Titulo FROM Grande",
              "SELECT DISTINCT Titulo FROM Grande WHERE Codigo < 4096"}}) {
    SCOPED_TRACE(c.Kept);
    auto reader = Reader();
    const int32_t database = reader->Open("Biblioteca");
    ASSERT_NE(database, 0);
    const int64_t start = Resident();
    int32_t result = 0;
    int kept = 0;
    for (; kept < kStatements && result == 0; ++kept) result = RunKept(*reader, database, c.Kept);
    const int64_t grown = Resident() - start;
    EXPECT_EQ(result, QDB_OSENOMEM) << "kept " << kept;
    // Besides the budget, the stopped run's keys that waited to join its index (up to 16 MB).
    if (!test_support::kAddressSanitizer) {
      EXPECT_LT(grown, (kSessionBudgetMB + 16) * 1024 + kSlackKB) << "kept " << kept;
    }
    EXPECT_EQ(RunSql(owner_->Client(), ownerDatabase_, c.Owners), 0);
  }
}

// A run the budget stops is refused whole: neither answered as done with the rows it made before
// the stop, nor leaving the session refused once the statement is freed.
TEST_F(MemoryBudgetTest, ARunStoppedAtTheBudgetIsRefusedAndTheSessionServesOnceItIsFreed) {
  ASSERT_NO_FATAL_FAILURE(FillLargeTable());
  auto reader = Reader();
  const int32_t database = reader->Open("Biblioteca");
  ASSERT_NE(database, 0);
  TRawClient& client = reader->Client();
  // Ordered, the whole result is past the budget: asked twice, refused twice.
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    const int32_t statement = server_test::NewStatement(client, database);
    ASSERT_NE(statement, 0);
    ASSERT_EQ(server_test::PrepareSql(client, statement,
                                      "SELECT * FROM Grande ORDER BY Titulo DESC, Codigo"),
              0);
    const int32_t result = server_test::ExecuteSql(client, statement);
    int32_t rows = -1;
    if (result == 0) {
      double seconds = 0;
      client.Codec().Unpack(&seconds, sizeof seconds);
      rows = client.Codec().UnpackInteger();
    }
    EXPECT_EQ(result, QDB_OSENOMEM) << "answered with " << rows << " of 131072 rows";
    ASSERT_EQ(client.Request(REQUEST_FREESTMT, [&](TMessageCodec& c) { c.PackInteger(statement); }),
              0);
    EXPECT_EQ(RunSql(client, database, "SELECT * FROM Grande WHERE Codigo < 100 ORDER BY Titulo"),
              0);
  }
}

// A logout is answered (the connection closed) once the session and all it held are gone: the
// server's memory is back at once, and the user logging in again right after has its whole
// budget and none of the tables the session left in its in-memory database.
TEST_F(MemoryBudgetTest, ALogoutIsAnsweredOnceTheSessionsMemoryIsBack) {
  const int64_t start = Resident();
  auto leaving = Reader();
  const int32_t memory = leaving->Open("Memory");
  ASSERT_NE(memory, 0);
  ASSERT_EQ(leaving->Sql(memory, "CREATE TABLE Rascunho (Texto VARCHAR(500))"), 0);
  ASSERT_EQ(leaving->Sql(memory, "INSERT INTO Rascunho VALUES (REPEAT('y', 500))"), 0);
  int32_t result = 0;
  for (int doubled = 0; doubled < 19 && result == 0; ++doubled)
    result = RunKept(*leaving, memory, "INSERT INTO Rascunho SELECT * FROM Rascunho");
  ASSERT_EQ(result, QDB_OSENOMEM);
  const int64_t filled = Resident();
  ASSERT_GT(filled, start + kSlackKB) << "the table holds too little to tell";
  ASSERT_TRUE(leaving->Client().Send(REQUEST_LOGOUT));
  ASSERT_TRUE(leaving->Client().Closed());
  if (!test_support::kAddressSanitizer) {
    EXPECT_LT(Resident(), start + kSlackKB) << "started at " << start << " kB, filled " << filled;
  }
  auto again = Reader();
  const int32_t memoryAgain = again->Open("Memory");
  ASSERT_NE(memoryAgain, 0);
  EXPECT_FALSE(again->TableExists(memoryAgain, "Rascunho"));
  EXPECT_EQ(again->Sql(memoryAgain, "CREATE TABLE Rascunho (Texto VARCHAR(500))"), 0);
  EXPECT_EQ(again->Sql(memoryAgain, "INSERT INTO Rascunho VALUES (REPEAT('y', 500))"), 0);
}

}  // namespace
}  // namespace qdb
