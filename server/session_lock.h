// TSessionLockGuard: gives a request's session lock back however the request ends. A nested
// request (served while its outer request waits for a callback answer) holds no lock of its own.
#pragma once

#include "server/session_table.h"

namespace qdb {

class TSessionLockGuard {
 public:
  TSessionLockGuard(TSessionTable& table, TBaseSession* session, bool locked)
      : table_(table), session_(locked ? session : nullptr) {}
  ~TSessionLockGuard() {
    if (session_ != nullptr) table_.Unlock(session_);
  }
  TSessionLockGuard(const TSessionLockGuard&) = delete;
  TSessionLockGuard& operator=(const TSessionLockGuard&) = delete;

 private:
  TSessionTable& table_;
  TBaseSession* session_;
};

}  // namespace qdb
