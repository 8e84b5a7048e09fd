// What the SQL parser tests share: a session and database on a scratch folder, statements made on
// it, and the 11949 error a failed parse raises.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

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
    TQueryStatement* statement = TQueryStatement::Create(*directory_);
    TParseError seen;
    try {
      statement->ParseStatement(text, lineOffset, columnOffset);
    } catch (const EQDBEngineError& e) {
      seen = {true, e.ErrorCode(), e.ErrorMessage(), e.ErrorLine(), e.ErrorColumn(),
              e.ErrorDatabaseName()};
    }
    // As a caller does after a failed parse.
    directory_->FreeQueryStatement(statement);
    return seen;
  }

  TScratchFolder folder_;
  std::unique_ptr<TDataSession> session_;
  TDataDirectory* directory_ = nullptr;
};

}  // namespace qdb::sql_testing
