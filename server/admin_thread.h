// TAdminThread: a connection thread of the administration port. Beyond the connection requests
// of every port it serves the administration table (admin_requests.cpp): users, databases and
// procedures with their grants, the settings, the log, the main listener, the main-port sessions
// and facts about the server.
#pragma once

#include "server/base_thread.h"

namespace qdb {

class TAdminThread : public TBaseThread {
 public:
  using TBaseThread::TBaseThread;

 protected:
  TPort Port() const override { return TPort::Admin; }
  bool RunRequest(TBaseSession& session, uint16_t code) override;
};

}  // namespace qdb
