// Connects the database server to the engine: a server engine's Initialize makes its
// TDataServer through the factory installed here, from the engine's server arguments and the
// host's hooks, and starts both listeners; the engine's Reset frees it.
#pragma once

#include "engine/storage/data_engine.h"
#include "server/data_server.h"

namespace qdb {

// `host` supplies what the engine's arguments do not carry: the log and scheduled-event hooks
// and the path policy. A port or thread-cache size of 0 in the arguments keeps the default.
void RegisterDataServer(TDataEngine& engine, TDataServerOptions host = {});

}  // namespace qdb
