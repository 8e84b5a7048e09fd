// TServerControl: what the engine asks of its database server. The server is built in its own
// module, which the engine never links; the engine holds it through this interface and forwards
// the listener control and the state queries of a server engine to it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/rtl/date_time.h"

namespace qdb {

// One row of GetServerSessionInfo.
struct TServerSessionInfo {
  int32_t Handle = 0;
  TDateTime Created = 0;
  TDateTime LastConnected = 0;
  std::string UserName{};
  std::string UserAddress{};
  bool IsEncrypted = false;
  std::string LastAddress{};
};

class TServerControl {
 public:
  virtual ~TServerControl() = default;

  virtual void StartMainServer() = 0;
  virtual void StopMainServer() = 0;
  virtual void StartAdminServer() = 0;
  virtual void StopAdminServer() = 0;
  // Whole seconds since the main listener started, -1 while it is stopped.
  virtual int64_t GetUpTime() const = 0;
  virtual int32_t GetServerSessionCount() = 0;
  virtual int32_t GetConnectedServerSessionCount() = 0;
  // The sessionNumber-th server session (from 1, in handle order); false when there is none.
  virtual bool GetServerSessionInfo(int32_t sessionNumber, TServerSessionInfo& info) = 0;
  virtual bool DisconnectServerSession(int32_t handle) = 0;
  virtual bool RemoveServerSession(int32_t handle) = 0;
};

}  // namespace qdb
