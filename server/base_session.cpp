/*
 * Ties a client's lasting record to whichever connection thread serves it now. Connect copies the
 * thread's client details into the session, and Disconnect undoes the link on both sides but keeps
 * LastAddress for later.
 */
#include "server/base_session.h"

#include "engine/remote/secure_random.h"
#include "server/base_thread.h"

namespace qdb {

TBaseSession::TBaseSession(TDataServer& server) : server_(server) {
  Created = Now();
  LastConnected = Created;
  // The half of a reconnection's proof that the client alone learnt: unpredictable.
  UserUniqueID = SecureRandomHex(16);
}

bool TBaseSession::Connected() {
  std::lock_guard<std::mutex> guard(threadLock_);
  return thread_ != nullptr;
}

TBaseThread* TBaseSession::Thread() {
  std::lock_guard<std::mutex> guard(threadLock_);
  return thread_;
}

void TBaseSession::Connect(TBaseThread& thread) {
  thread.SetSessionHandle(Handle());
  {
    std::lock_guard<std::mutex> guard(threadLock_);
    thread_ = &thread;
  }
  UserAddress = thread.ClientAddress();
  LastAddress = UserAddress;
  UserProcess = thread.ClientProcess();
  UserThread = thread.ClientThread();
  IsEncrypted = thread.ClientEncrypted();
  LastConnected = Now();
}

void TBaseSession::Disconnect(TDetachConnection how) {
  TBaseThread* thread = Thread();
  // Without a user this counts as a logout even when no thread is attached; with one, repeating
  // the call reports nothing.
  if (UserName.empty()) {
    DisplayLogout();
  } else if (thread != nullptr) {
    DisplayDisconnect();
  }
  if (thread == nullptr) return;
  if (how == TDetachConnection::Close) thread->CloseConnection();
  LastConnected = Now();
  thread->ClearSessionHandle(Handle());
  UserAddress.clear();
  IsEncrypted = false;
  std::lock_guard<std::mutex> guard(threadLock_);
  thread_ = nullptr;
}

void TBaseSession::CancelProgress() {
  std::lock_guard<std::mutex> guard(threadLock_);
  // The lock is held during the call so that Disconnect cannot detach the thread halfway through.
  if (thread_ != nullptr) thread_->CloseConnection();
}

}  // namespace qdb
