// The remote-session tests of the server: a real qdbsrv (tests/support/qdbsrv_process.h) and an
// administrator's raw connection to it.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "tests/engine/storage/database_test_support.h"
#include "tests/server/server_test_support.h"
#include "tests/support/qdbsrv_process.h"

namespace qdb::remote_test {

using namespace qdbsrv_test;  // NOLINT: the shared fixture's names

static_assert(std::string_view(kTrafficPassword) == server_test::kPassword);
static_assert(std::string_view(qdbsrv_test::kAdminPassword) == server_test::kAdminPassword);

// An administrator's raw connection on the administration port.
inline std::unique_ptr<server_test::TRawClient> Administrator(const TQdbsrv& server) {
  return server_test::AdministratorClient(server.AdminPort(), true);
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

// The engine, prepared for short lock waits, reaching servers through socket channels.
inline void PrepareClientEngine() {
  storage_testing::PrepareEngine();
  RegisterRemoteChannels(GetDataEngine());
}

}  // namespace qdb::remote_test
