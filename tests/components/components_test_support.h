// What the component tests share: the components started for each test with lock waits short
// enough that a refused lock fails within a fraction of a second, a scratch folder, tables made
// through the engine, a second process driving a database of its own, and the engine error code an
// action raises.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "components/qdb_database.h"
#include "components/qdb_engine.h"
#include "components/qdb_session.h"
#include "components/qdb_startup.h"
#include "engine/base/engine_error.h"
#include "platform/rtl/exceptions.h"
#include "tests/engine/storage/database_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/server_waits.h"

namespace qdb::components_testing {

// Runs the action and expects the platform's database error with exactly that message.
inline void ExpectDatabaseError(const std::function<void()>& action, const std::string& message) {
  try {
    action();
    ADD_FAILURE() << "no error, expected: " << message;
  } catch (const EDatabaseError& error) {
    EXPECT_EQ(error.what(), message);
  }
}

// The engine error code an action raises; 0 when it raises none.
inline uint16_t ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EQDBEngineError& error) {
    return error.ErrorCode();
  }
  return 0;
}

inline void ShortLockWaits(TQDBEngine& engine) {
  engine.SetTableReadLockRetryCount(20);
  engine.SetTableWriteLockRetryCount(20);
  engine.SetTableTransLockRetryCount(20);
}

class ComponentsTest : public ::testing::Test {
 protected:
  ComponentsTest() { ShortLockWaits(Engine()); }

  TQDBEngine& Engine() { return *GetEngineComponent(); }
  TQDBSession& DefaultSession() { return *GetDefaultSession(); }
  // Creates the table's files in the database's folder.
  static void CreateTable(TQDBDatabase& database, const std::string& name) {
    storage_testing::CreateTestTable(*database.Handle(), name);
  }

  TQDBStartup startup_;
  TScratchFolder folder_;
};

// The second process: "start", "commit", "rollback" on its database, answered "ok" or
// "error <engine code>".
class TComponentsHelper : public test_support::TChildProcess {
 public:
  explicit TComponentsHelper(const std::string& folder)
      : TChildProcess(COMPONENTS_HELPER_PATH, {folder}) {}
  std::string Ask(const std::string& command) {
    Send(command);
    return Answer();
  }
  // One line of the helper's output; it says "ready" once its database is open.
  std::string Answer() {
    std::string line;
    return ReadLine(line, test_support::kLongWait) == TLineEnd::Newline ? line : "no answer";
  }
};

}  // namespace qdb::components_testing
