/*
 * Connects the process's engine to TDataServer by registering a factory for it, and reads the
 * bound port back from the running server.
 */
#include "tests/components/server_engine/server_engine_support.h"

#include "engine/storage/data_engine.h"
#include "server/data_server.h"
#include "server/engine_server.h"

namespace qdb::server_engine_testing {

void RegisterTestServer() {
  TDataServerOptions host;
  host.MainPort = 0;
  host.AdminPort = 0;
  host.StartTimers = false;
  RegisterDataServer(GetDataEngine(), host);
}

void UnregisterTestServer() { GetDataEngine().SetServerFactory(nullptr); }

int32_t ServerMainPort() {
  // The cast gives null for a missing server, which becomes port 0.
  auto* server = dynamic_cast<TDataServer*>(GetDataEngine().Server());
  return server != nullptr ? server->MainPort() : 0;
}

}  // namespace qdb::server_engine_testing
