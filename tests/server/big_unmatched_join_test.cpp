// A join on < whose condition keeps no pair, over two tables of 2,097,152 rows in a real qdbsrv's
// database (x is 0 in every row): each outer row builds the target's filter over its 2,097,152
// records and keeps none of them, so the join would run for days and reports nothing on the way;
// only the checks inside the filter's build can hear the client's going or the server's stop.
// Its client gone, the server's processor time must stop growing within five seconds of it, and
// the server serve a new login; told to stop (SIGTERM) while the join runs, the server must end
// with status 0 within five seconds of its own processor time. Both are measured in the server's
// processor time, which a loaded machine does not make grow.
//
// The tables are written by this process's engine in the server's folder, one append run each
// (well under a second), not through the server by INSERT ... SELECT doublings, which take tens
// of seconds at this size.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/append_run.h"
#include "engine/cursor/data_cursor.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_session.h"
#include "tests/server/long_statement_fixture.h"

namespace qdb {
namespace {

constexpr int32_t kUnmatchedJoinRows = int32_t{1} << 21;

class BigUnmatchedJoinTest : public remote_test::LongStatementTest {
 protected:
  BigUnmatchedJoinTest() : LongStatementTest("Biblioteca") {}

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(LongStatementTest::SetUp());
    storage_testing::PrepareEngine();
    TDataDirectory* library = nullptr;
    const auto session = remote_test::LocalSession(*server_, library);
    for (const char* table : {"t", "u"}) WriteZeros(*library, table);
  }

  // Creates the table (x INTEGER) and writes kUnmatchedJoinRows rows of x = 0 into it, as the
  // only user of the table while it is written.
  static void WriteZeros(TDataDirectory& library, const std::string& table) {
    TQueryStatement* create = TQueryStatement::Create(library);
    create->PrepareStatement("CREATE TABLE " + table + " (x INTEGER)", 1, 1);
    TDataCursor* none = nullptr;
    std::string plan;
    create->ExecuteStatement(none, {}, false, plan);
    library.FreeQueryStatement(create);

    // A cursor that holds the table alone and runs no triggers takes the rows in one batch,
    // without the shared table's steps for each row.
    TDataCursor* cursor = TDataCursor::Create(library);
    cursor->SetTableName(table);
    cursor->SetExclusive(true);
    cursor->SetSuppressTriggers(true);
    cursor->OpenCursor();
    std::vector<uint8_t> row(cursor->RecordSize(), 0);
    const int32_t zero = 0;
    cursor->PutField(1, row.data(), &zero, false, false);
    {
      TAppendRun run(*cursor);
      for (int32_t written = 0; written < kUnmatchedJoinRows; ++written)
        run.Append(row.data(), true);
      run.Finish();
    }
    cursor->ForceRefresh();
    EXPECT_EQ(cursor->RecordCount(), kUnmatchedJoinRows);
    library.FreeDataCursor(cursor);
  }

  static std::string LessJoin() { return "SELECT COUNT(*) FROM t a, u b WHERE a.x < b.x"; }
};

TEST_F(BigUnmatchedJoinTest, TheJoinStopsOnceItsClientIsGone) {
  ExpectStopOnceClientGone(LessJoin(), "SELECT COUNT(*) FROM t", FiveSeconds());
}

TEST_F(BigUnmatchedJoinTest, SigtermDuringTheJoinStopsTheServer) {
  ExpectSigtermStopsServer(LessJoin(), FiveSeconds());
}

}  // namespace
}  // namespace qdb
