// What a reader's opens hold, on a real qdbsrv: a table a read-only user has open, through a
// cursor or kept open by its database, keeps a writer's VERIFY TABLE out (11013) while the
// reader's session holds it; once the reader's connection has dropped, the sweep past the
// reader's grace frees it, and the writer's VERIFY runs.
#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <string>

#include "engine/base/error_codes.h"
#include "tests/server/raw_sql_client.h"
#include "tests/server/remote_test_support.h"

namespace qdb {
namespace {

using server_test::RunSql;
using server_test::TRawClient;

constexpr const char* kReaderSwept = "locks released and cursors and statements freed";

TEST(DroppedReaderHold, AReadersOpenHoldsVerifyOffUntilTheSweepFreesItsDroppedSession) {
  auto server = remote_test::ServerKeepingDeadSessions("1");
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  struct TCase {
    const char* Name;
    bool KeepTablesOpen;  // the reader's database keeps its tables open
    bool CursorClosed;    // the reader closes its cursor before it drops
  };
  const TCase cases[] = {
      {"a cursor open", false, false},
      {"a cursor open, the database keeping tables open", true, false},
      {"no cursor, the table kept open by the database", true, true},
  };
  int32_t writerDatabase = 0;
  auto writer = server_test::DatabaseClient(server->MainPort(), "ana", remote_test::kAnaPassword,
                                            "Biblioteca", writerDatabase);
  size_t swept = 0;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const TCase& c = cases[i];
    SCOPED_TRACE(c.Name);
    const std::string table = "Tomos" + std::to_string(i);
    ASSERT_EQ(RunSql(*writer, writerDatabase, "CREATE TABLE " + table + " (Codigo INTEGER)"), 0);
    ASSERT_EQ(RunSql(*writer, writerDatabase, "INSERT INTO " + table + " VALUES (1)"), 0);
    {
      auto reader = std::make_unique<TRawClient>(server->MainPort());
      ASSERT_EQ(reader->Connect(), 0);
      ASSERT_EQ(reader->Login("leitor", remote_test::kLeitorPassword), 0);
      ASSERT_EQ(reader->Request(REQUEST_OPENDATADIR,
                                [&](TMessageCodec& m) {
                                  m.PackString("Biblioteca");
                                  const uint8_t keep = c.KeepTablesOpen ? 1 : 0;
                                  m.Pack(&keep, 1);
                                }),
                0);
      const int32_t database = reader->Codec().UnpackInteger();
      const int32_t cursor = server_test::NewCursor(*reader, database);
      ASSERT_EQ(reader->Request(REQUEST_OPENCURSOR,
                                [&](TMessageCodec& m) {
                                  m.PackInteger(cursor);
                                  m.PackString(table);
                                  const uint8_t no = 0;
                                  m.Pack(&no, 1);
                                  m.Pack(&no, 1);
                                }),
                0);
      if (c.CursorClosed) {
        ASSERT_EQ(
            reader->Request(REQUEST_CLOSECURSOR, [&](TMessageCodec& m) { m.PackInteger(cursor); }),
            0);
      }
      EXPECT_EQ(RunSql(*writer, writerDatabase, "VERIFY TABLE " + table), QDB_OSEACCES)
          << "the reader's open holds nothing off: the row shows nothing";
    }  // the reader's connection drops
    ++swept;
    ASSERT_TRUE(test_support::Eventually([&] {
      const std::string log = server->LogText();
      size_t found = 0;
      for (size_t at = log.find(kReaderSwept); at != std::string::npos;
           at = log.find(kReaderSwept, at + 1))
        ++found;
      return found >= swept;
    }));
    EXPECT_EQ(RunSql(*writer, writerDatabase, "VERIFY TABLE " + table), 0);
  }
  if (::testing::Test::HasFailure()) std::cerr << "server log:\n" << server->LogText();
}

}  // namespace
}  // namespace qdb
