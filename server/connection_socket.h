// TConnectionSocket: one accepted TCP connection of the database server.
//
// Only the thread that serves the connection reads, writes and, when the object ends, closes the
// descriptor. Any other thread that must cut the connection (an administrator's disconnect, a
// reconnection taking a busy session over, the server stopping) calls Shutdown: under the
// connection's lock it shuts both directions down, which wakes a read waiting on this socket at
// once. Closing from another thread would neither wake that read nor keep the number from being
// reused by the next accept.
//
// Sends never raise SIGPIPE and never wait longer than the given time-out for room.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "engine/remote/frame_reader.h"

namespace qdb {

class TConnectionSocket : public TByteSource {
 public:
  TConnectionSocket(int fd, std::string remoteAddress);
  ~TConnectionSocket() override;
  TConnectionSocket(const TConnectionSocket&) = delete;
  TConnectionSocket& operator=(const TConnectionSocket&) = delete;

  const std::string& RemoteAddress() const { return remoteAddress_; }

  bool WaitForData(int32_t timeoutMs) override;
  int32_t ReceiveBuf(void* buffer, int32_t count) override;
  bool Active() const override { return !shut_.load(); }

  // Sends all bytes; false when the connection is gone or stays full for timeoutMs.
  bool SendAll(const uint8_t* data, int64_t size, int32_t timeoutMs);

  // Any thread: both directions shut down; the descriptor stays until the owner ends.
  void Shutdown();

 private:
  int fd_;
  std::string remoteAddress_;
  std::mutex lock_;
  std::atomic<bool> shut_{false};
};

}  // namespace qdb
