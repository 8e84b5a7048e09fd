// TServerThread: a connection thread of the main port. Beyond the connection requests of every
// port it serves the codes the server has handlers for; a code without one gets the
// invalid-request reply.
#pragma once

#include "server/base_thread.h"

namespace qdb {

class TServerThread : public TBaseThread {
 public:
  using TBaseThread::TBaseThread;

 protected:
  TPort Port() const override { return TPort::Main; }
  bool RunRequest(TBaseSession& session, uint16_t code) override;
};

}  // namespace qdb
