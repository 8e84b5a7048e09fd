// qdbsrv: runs the database server from the command line until SIGTERM or SIGINT; the options
// are those of server_startup.h.
#include "engine/storage/data_engine.h"
#include "server/data_server.h"
#include "server/qdbsrv/server_startup.h"

int main(int argc, char** argv) {
  using namespace qdb;
  TDataEngine& engine = GetDataEngine();
  TServerHost host;
  host.Start = [&engine](const TDataServerOptions& options) -> TDataServer& {
    engine.IsServer = true;
    // The engine makes its server as it starts, with the lock file name every local session of
    // the folder uses, so that the clients' engine sessions and local ones see each other's
    // locks.
    return StartServerEngine(engine, options,
                             [&] { engine.Initialize("qdb.lck", ServerParamsOf(options)); });
  };
  host.Stop = [&engine] { engine.Reset(); };
  return RunServerHost(argc, argv, host);
}
