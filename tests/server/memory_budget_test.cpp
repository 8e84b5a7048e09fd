// No user's requests make a real qdbsrv hold memory without bound: a session, and all sessions of
// one user together, hold at most their budget (here 16 MB a session and 40 MB a user) through
// cursors, statements and open BLOBs, and a request past it is refused with 11016 while other
// users are served as before. Shown with the server's resident memory from /proc: a read-only
// user who opens a 1 MB BLOB again and again on two cursors, and one who fills session after
// session with cursors and statements.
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
  // A statement made, prepared and run: the first result that is not 0.
  const auto run = [&](const std::string& sql) {
    TRawClient& client = reader->Client();
    int32_t result =
        client.Request(REQUEST_CREATESTMT, [&](TMessageCodec& c) { c.PackInteger(memory); });
    if (result != 0) return result;
    const int32_t statement = client.Codec().UnpackInteger();
    result = reader->Prepare(statement, sql);
    return result != 0 ? result : reader->Execute(statement);
  };
  const int64_t start = Resident();
  int32_t result = 0;
  int doubled = 0;
  for (; doubled < kDoublings && result == 0; ++doubled)
    result = run("INSERT INTO Rascunho SELECT * FROM Rascunho");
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

}  // namespace
}  // namespace qdb
