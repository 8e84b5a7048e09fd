// TDataSocket: one TCP connection of the client/server protocol, on either side. The server
// wraps each accepted descriptor in one; a remote session opens one to its server (Open).
//
// Only the thread that owns the socket reads, writes and, when the object ends, closes the
// descriptor. Any other thread that must cut the connection (an administrator's disconnect, a
// reconnection taking a busy session over, the server stopping) calls Shutdown: under the
// socket's lock it shuts both directions down, which wakes a read waiting on this socket at
// once. Closing from another thread would neither wake that read nor keep the number from being
// reused by the next accept.
//
// Sends never raise SIGPIPE and never wait longer than the given time-out for room. Opening is
// limited to the loopback and numeric addresses a name resolves to, with a bounded wait.
//
// A receive may take bytes past the message being read; the frame reader hands them back
// (PutBack) and the next receives give them out first, so a message mostly costs one receive
// call. On a blocking descriptor the wait for a message's first bytes is that same call, bounded
// by the socket's receive time-out, with no poll before it.
//
// Before that wait, a receive may spin a little (SetReceiveSpin): it looks for the first bytes
// with non-blocking receives for up to a few tens of microseconds, giving the processor up between
// looks, and blocks only when none came. When client and server share a machine (or a fast
// network), an answer mostly comes within that time, and a processor that went to sleep on a
// blocking receive costs far more to wake than the answer took. 0 turns it off.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/remote/frame_reader.h"

namespace qdb {

class TDataSocket : public TByteSource {
 public:
  TDataSocket(int fd, std::string remoteAddress);
  ~TDataSocket() override;
  TDataSocket(const TDataSocket&) = delete;
  TDataSocket& operator=(const TDataSocket&) = delete;

  // A connected socket to host (a name, resolved) or else address, at port; nullptr when no
  // connection could be made within timeoutMs.
  static std::unique_ptr<TDataSocket> Open(const std::string& host, const std::string& address,
                                           int32_t port, int32_t timeoutMs);

  const std::string& RemoteAddress() const { return remoteAddress_; }

  // The spin of sockets made from now on in this process, in microseconds (0: none), and of this
  // socket alone. Negative values count as 0; the spin is bounded by kMaxReceiveSpin.
  static constexpr int32_t kDefaultReceiveSpin = 50;
  static constexpr int32_t kMaxReceiveSpin = 100000;
  static void SetDefaultReceiveSpin(int32_t microseconds);
  static int32_t DefaultReceiveSpin();
  void SetReceiveSpin(int32_t microseconds);
  int32_t ReceiveSpin() const { return receiveSpinUs_; }

  bool WaitForData(int32_t timeoutMs) override;
  int32_t ReceiveBuf(void* buffer, int32_t count) override;
  int32_t ReceiveWaiting(void* buffer, int32_t count) override;
  int32_t ReceiveWithin(void* buffer, int32_t count, int32_t timeoutMs) override;
  bool Active() const override { return !shut_.load(); }
  int32_t ReadAheadRoom() const override { return kReadAhead; }
  void PutBack(const uint8_t* bytes, int32_t count) override;

  // Sends all bytes; false when the connection is gone or stays full for timeoutMs.
  bool SendAll(const uint8_t* data, int64_t size, int32_t timeoutMs);

  // True when the peer has closed its side (an end of stream or a reset waits to be read) and
  // no bytes of a message are pending before it. Never waits.
  bool PeerClosed();

  // Any thread: both directions shut down; the descriptor stays until the owner ends.
  void Shutdown();

 private:
  // What one receive may take past the message being read.
  static constexpr int32_t kReadAhead = 65536;

  // Gives out bytes handed back, at most count; 0 when none wait.
  int32_t TakePending(void* buffer, int32_t count);
  // Non-blocking receives for up to the spin's time (within timeoutMs): the count received, -1
  // when the connection has closed, 0 when nothing came.
  int32_t SpinForData(void* buffer, int32_t count, int32_t timeoutMs);

  int fd_;
  bool blocking_ = true;
  // The receive time-out set on the descriptor, in ms (0: none set).
  int32_t receiveTimeoutMs_ = 0;
  int32_t receiveSpinUs_;
  std::string remoteAddress_;
  // Bytes of the next message received with the last one; the owner's thread alone uses them.
  std::vector<uint8_t> pending_;
  size_t pendingPos_ = 0;
  std::mutex lock_;
  std::atomic<bool> shut_{false};
};

}  // namespace qdb
