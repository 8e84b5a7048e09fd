// What the SQL parser tests share: a session and database on a scratch folder, statements made on
// it, and the 11949 error a failed parse raises.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "tests/engine/sql/model_dump.h"
#include "tests/engine/storage/database_test_support.h"

namespace qdb::sql_testing {

struct TParseError {
  bool raised = false;
  uint16_t code = 0;
  std::string message;
  int32_t line = 0;
  int32_t column = 0;
  std::string database;
};

class SqlTest : public ::testing::Test {
 public:
  void SetUp() override {
    storage_testing::PrepareEngine();
    session_ = std::make_unique<TDataSession>(&GetDataEngine());
    storage_testing::PrepareSession(*session_);
    directory_ = session_->OpenDataDirectory("Biblioteca", folder_.Path(), false, false);
  }

  // A statement of the database, parsed; the database frees it.
  TQueryStatement& Parse(const std::string& text, int32_t lineOffset = 1,
                         int32_t columnOffset = 1) {
    TQueryStatement* statement = TQueryStatement::Create(*directory_);
    statement->ParseStatement(text, lineOffset, columnOffset);
    return *statement;
  }

  std::string Dump(const std::string& text) { return DumpQuery(*Parse(text).DataQuery()); }

  TParseError ParseError(const std::string& text, int32_t lineOffset = 1,
                         int32_t columnOffset = 1) {
    return ErrorOf([&](TQueryStatement& statement) {
      statement.ParseStatement(text, lineOffset, columnOffset);
    });
  }

  // The engine error a step on a new statement raises; the statement is then freed, as a caller
  // does after a failure.
  template <typename TStep>
  TParseError ErrorOf(TStep step) {
    TQueryStatement* statement = TQueryStatement::Create(*directory_);
    TParseError seen;
    try {
      step(*statement);
    } catch (const EQDBEngineError& e) {
      seen = {true, e.ErrorCode(), e.ErrorMessage(), e.ErrorLine(), e.ErrorColumn(),
              e.ErrorDatabaseName()};
    }
    directory_->FreeQueryStatement(statement);
    return seen;
  }

  TScratchFolder folder_;
  // For the session's temporary tables, when a test gives them one; it outlives the session.
  TScratchFolder private_;
  std::unique_ptr<TDataSession> session_;
  TDataDirectory* directory_ = nullptr;
};

struct TGoodStatement {
  std::string text;
  std::string dump;
};

// Each text parses to its dump.
inline void ExpectDumps(SqlTest& test, const std::vector<TGoodStatement>& cases) {
  for (const TGoodStatement& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      EXPECT_EQ(test.Dump(c.text), c.dump);
    } catch (const EQDBEngineError& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

struct TBadStatement {
  std::string text;
  std::string message;
  int32_t line;
  int32_t column;
};

// Each text fails with 11949, the message and the position: parsed, or with `run` (text to
// error) as the step.
template <typename TRun>
inline void ExpectFailuresOf(const std::vector<TBadStatement>& cases, TRun run) {
  for (const TBadStatement& c : cases) {
    SCOPED_TRACE(c.text);
    const TParseError seen = run(c.text);
    EXPECT_TRUE(seen.raised);
    EXPECT_EQ(seen.code, QDB_SQLPARSE);
    EXPECT_EQ(seen.message, c.message);
    EXPECT_EQ(seen.line, c.line);
    EXPECT_EQ(seen.column, c.column);
  }
}

inline void ExpectFailures(SqlTest& test, const std::vector<TBadStatement>& cases) {
  ExpectFailuresOf(cases, [&test](const std::string& text) { return test.ParseError(text); });
}

}  // namespace qdb::sql_testing
