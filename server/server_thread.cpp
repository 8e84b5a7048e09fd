/*
 * Runs the server's handler for a request code on this thread and session, or returns false
 * without one.
 */
#include "server/server_thread.h"

#include "server/data_server.h"
#include "server/server_session.h"

namespace qdb {

bool TServerThread::RunRequest(TBaseSession& session, uint16_t code) {
  const TMainRequestHandler* handler = Server().FindMainHandler(code);
  if (handler == nullptr) return false;
  (*handler)(*this, static_cast<TServerSession&>(session));
  return true;
}

}  // namespace qdb
