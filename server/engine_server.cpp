/*
 * Installs a factory that builds a data server from two sources: the host's options, with the
 * engine's server arguments laid over them.
 */
#include "server/engine_server.h"

namespace qdb {

void RegisterDataServer(TDataEngine& engine, TDataServerOptions host) {
  // Captured by value, because the engine can call the factory after this function has returned.
  engine.SetServerFactory([host](TDataEngine& owner, const TServerParams& params)
                              -> std::shared_ptr<TServerControl> {
    TDataServerOptions options = host;
    // Names and addresses replace the host's values even when empty; only the numeric arguments
    // below are skipped at 0.
    options.Name = params.ServerName;
    options.Description = params.ServerDescription;
    options.MainAddress = params.ServerMainAddress;
    options.AdminAddress = params.ServerAdminAddress;
    if (params.ServerMainPort > 0) options.MainPort = params.ServerMainPort;
    if (params.ServerAdminPort > 0) options.AdminPort = params.ServerAdminPort;
    if (params.ServerMainThreadCacheSize > 0)
      options.MainThreadCacheSize = params.ServerMainThreadCacheSize;
    if (params.ServerAdminThreadCacheSize > 0)
      options.AdminThreadCacheSize = params.ServerAdminThreadCacheSize;
    options.EncryptedOnly = params.ServerEncryptedOnly;
    options.EncryptionPassword = params.ServerEncryptionPassword;
    options.ConfigFileName = params.ServerConfigFileName;
    options.ConfigPassword = params.ServerConfigPassword;
    auto server = std::make_shared<TDataServer>(owner, std::move(options));
    // An exception from either start leaves before the return, so the engine receives no server.
    server->StartAdminServer();
    server->StartMainServer();
    return server;
  });
}

}  // namespace qdb
