// TListener: one listening IPv4 socket of the database server with its cache of connection
// threads.
//
// An accept thread waits on the socket with poll() in short slices, so Stop is seen at once. Each
// accepted connection goes to an idle connection thread of the cache, or to a new one; a thread
// whose connection ends goes back to the cache while fewer than CacheSize threads wait there, and
// ends otherwise. Ended threads are joined by the accept thread, and by Stop.
//
// Connections are capped, overall and per client address: one over a cap is closed as soon as it
// is accepted, before a thread serves it. When the process runs out of descriptors (or memory
// for a socket) accepting fails; the accept thread then waits, longer each time up to a second,
// instead of trying again at once, so the threads serving established connections keep the
// processor, and it reports the trouble once per spell rather than per try.
//
// Stop shuts down every open connection (its thread then ends the connection as if the peer had
// gone), ends the accept thread and joins every connection thread. Sessions are the server's and
// are not touched here.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "server/connection_socket.h"

namespace qdb {

// What a connection thread of the cache runs: the serving of one connection at a time.
class TConnectionServer {
 public:
  virtual ~TConnectionServer() = default;
  // Serves the connection until it ends; runs on the cache thread.
  virtual void ClientExecute(TConnectionSocket& connection) = 0;
  // Any thread: cuts the connection being served, if any, and asks the thread to end.
  virtual void Terminate() = 0;
};

using TConnectionServerFactory = std::function<std::unique_ptr<TConnectionServer>()>;

// The cap that closed a connection: all open connections, or those from one address.
enum class TConnectionCap : uint8_t { Total, PerAddress };

struct TListenerOptions {
  std::string Address{};  // empty: every address
  int32_t Port = 0;     // 0: an ephemeral port, reported by Port() once started
  int32_t CacheSize = 10;
  int32_t MaxConnections = 256;           // open connections at once
  int32_t MaxConnectionsPerAddress = 32;  // of them from one client address
  // How long a connection's thread looks for the next request before it blocks (TDataSocket).
  int32_t ReceiveSpin = TDataSocket::kDefaultReceiveSpin;  // microseconds, 0: never
  // Told when accepting starts failing (with the system's message), on the accept thread.
  std::function<void(const std::string&)> OnAcceptFailure{};
  // Told when a connection is closed for a cap (with the client's address), on the accept
  // thread: at the first refusal, then at most once a second, so that a flood leaves few records.
  std::function<void(TConnectionCap, const std::string&)> OnRefused{};
};

class TListener {
 public:
  explicit TListener(TConnectionServerFactory factory);
  ~TListener();
  TListener(const TListener&) = delete;
  TListener& operator=(const TListener&) = delete;

  // Binds and listens; raises std::runtime_error with the system's message on failure.
  void Start(const TListenerOptions& options);
  void Stop();
  bool Active() const { return active_; }
  int32_t Port() const { return port_; }

  // Threads alive and threads waiting in the cache.
  int32_t ThreadCount();
  int32_t IdleThreadCount();
  // Connections closed at once for a cap, and failed accepts, since the start.
  int64_t RefusedCount() const { return refused_.load(); }
  int64_t AcceptFailureCount() const { return acceptFailures_.load(); }

 private:
  struct TWorker {
    std::unique_ptr<TConnectionServer> server;
    std::unique_ptr<TConnectionSocket> pending;
    std::thread thread;
    std::condition_variable wake;
    bool busy = false;
    bool finished = false;
  };

  void AcceptLoop();
  // Waits out a failed accept; false when the listener stops meanwhile.
  bool BackOff(int32_t ms);
  // Counts the connection in and answers nothing, or answers the cap it reached; Release counts
  // it out (lock_ held).
  std::optional<TConnectionCap> Admit(const std::string& address);
  void ReportRefusal(TConnectionCap cap, const std::string& address);
  void Release(const std::string& address);
  void Dispatch(std::unique_ptr<TConnectionSocket> connection);
  void WorkerLoop(TWorker* worker);
  void ReapFinished();

  TConnectionServerFactory factory_;
  TListenerOptions options_;
  int listenFd_ = -1;
  int32_t port_ = 0;
  bool active_ = false;
  std::thread acceptThread_;

  std::mutex lock_;
  bool stopping_ = false;
  std::list<std::unique_ptr<TWorker>> workers_;
  // Open connections by client address, and their sum; under lock_.
  std::map<std::string, int32_t> openByAddress_;
  int32_t open_ = 0;
  std::atomic<int64_t> refused_{0};
  std::atomic<int64_t> acceptFailures_{0};
  // When the last refusal was reported; the accept thread's alone.
  std::optional<std::chrono::steady_clock::time_point> lastRefusalReport_;
};

}  // namespace qdb
