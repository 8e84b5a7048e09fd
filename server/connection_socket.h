// The server's accepted connections are the protocol's one socket class.
#pragma once

#include "engine/remote/data_socket.h"

namespace qdb {

using TConnectionSocket = TDataSocket;

}  // namespace qdb
