// What the killed-client programs of the server tests share: the process's engine started with the
// remote channels and a remote session logged in to a qdbsrv from their command line
// (PORT USER PASSWORD TRAFFIC_PASSWORD).
#pragma once

#include <cstdint>
#include <string>

#include "engine/remote/socket_channel.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"

namespace qdb::server_testing {

// Starts the process's engine once, with the remote channels registered.
inline TDataEngine& StartClientEngine() {
  TDataEngine& engine = GetDataEngine();
  engine.Initialize("qdb.lck");
  RegisterRemoteChannels(engine);
  return engine;
}

// Logs the remote session in with argv[1..4]; a `timeOut` other than 0 replaces the session's own
// wait (in seconds) for a reply to begin.
inline void LogInFromArguments(TDataSession& session, char** argv, uint16_t timeOut = 0) {
  session.SetIsRemote(true);
  TRemoteSession& remote = session.Remote();
  remote.Port = std::stoi(argv[1]);
  remote.UserName = argv[2];
  remote.Password = argv[3];
  remote.SetEncryptPassword(argv[4]);
  if (timeOut != 0) remote.TimeOut = timeOut;
  remote.Login();
}

}  // namespace qdb::server_testing
