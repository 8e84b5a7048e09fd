// The main port's handlers of the session, database and server-information requests, registered
// with a server through RegisterMainHandler (the server registers them when it is made). They
// run with the session locked and logged in; an exception becomes the error reply.
#pragma once

#include <cstdint>

#include "server/request_items.h"
#include "server/server_thread.h"

namespace qdb {

class TDataServer;
class TServerSession;

// 40, 41, 80, 90, 100, 840, 900, 901, 990, 1090, 1100, 1240, 1250 and 1251
// (session_requests.cpp).
void RegisterSessionRequests(TDataServer& server);
// 50, 60, 70, 110 to 133 and 450 (database_requests.cpp).
void RegisterDatabaseRequests(TDataServer& server);

// 140 to 440 and 451 (cursor_requests.cpp).
void RegisterCursorRequests(TDataServer& server);
// 1270 to 1360 (cursor_block_requests.cpp).
void RegisterRecordBlockRequests(TDataServer& server);

// 470 to 550 (table_maintenance_requests.cpp).
void RegisterTableMaintenanceRequests(TDataServer& server);
// 560 to 630 (table_transfer_requests.cpp).
void RegisterTableTransferRequests(TDataServer& server);
// 640 to 700 (blob_requests.cpp).
void RegisterBlobRequests(TDataServer& server);
// 720 to 760 (filter_requests.cpp).
void RegisterFilterRequests(TDataServer& server);

// 790 to 830 (statement_requests.cpp).
void RegisterStatementRequests(TDataServer& server);

// One handler of the tables above: it reads the request through `items` and builds the reply.
using TMainRequest = void (*)(TServerThread& thread, TServerSession& session,
                              TRequestItems& items);
void RegisterMainRequest(TDataServer& server, uint16_t code, TMainRequest handler);

// A reply of result 0 and whatever `put` adds.
template <typename Put>
void ReplyWith(TServerThread& thread, Put put) {
  thread.BeginReply();
  put();
  thread.EndReply();
}

}  // namespace qdb
