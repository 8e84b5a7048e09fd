// TBaseSession: what the server keeps for one client between its connections: who it is, where
// it came from and the connection thread serving it now (none while disconnected). It lives in
// the server's session table, which gives it its handle and its lock; whoever works on a session
// holds that lock. TAdminSession is the administration port's session and adds nothing.
//
// The attached thread is also read by threads that do not hold the session's lock (a
// reconnection or an administrator cutting a busy session), so it sits under a small lock of its
// own and those threads only ever shut the connection down through it.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "engine/base/handle_objects.h"
#include "platform/rtl/date_time.h"

namespace qdb {

class TBaseThread;
class TDataServer;

// Whether detaching the thread also cuts its connection: a second handshake on one connection
// detaches the old session and keeps talking.
enum class TDetachConnection : uint8_t { Close, KeepOpen };

class TBaseSession : public THandleObject {
 public:
  explicit TBaseSession(TDataServer& server);
  ~TBaseSession() override = default;

  TDataServer& Server() const { return server_; }
  bool Connected();
  TBaseThread* Thread();

  TDateTime Created = 0;
  TDateTime LastConnected = 0;
  std::string UserName;
  std::string UserAddress;
  std::string LastAddress;
  std::string UserUniqueID;
  std::string UserProcess;
  int32_t UserThread = 0;
  bool IsEncrypted = false;
  bool ReleaseLockOnFree = false;

  virtual void Connect(TBaseThread& thread);
  virtual void Disconnect(TDetachConnection how = TDetachConnection::Close);
  virtual void DisplayConnect() {}
  virtual void DisplayReconnect() {}
  virtual void DisplayLogin() {}
  virtual void DisplayLogout() {}
  virtual void DisplayDisconnect() {}
  // Whether the server's sweeps and counts take this session.
  virtual bool IncludeInScans() const { return false; }

  // Any thread, without the session's lock: cuts the connection serving it, if any.
  void CancelProgress();

 private:
  TDataServer& server_;
  std::mutex threadLock_;
  TBaseThread* thread_ = nullptr;
};

class TAdminSession : public TBaseSession {
 public:
  using TBaseSession::TBaseSession;
};

}  // namespace qdb
