// TListener: one listening IPv4 socket of the database server with its cache of connection
// threads.
//
// An accept thread waits on the socket with poll() in short slices, so Stop is seen at once. Each
// accepted connection goes to an idle connection thread of the cache, or to a new one; a thread
// whose connection ends goes back to the cache while fewer than CacheSize threads wait there, and
// ends otherwise. Ended threads are joined by the accept thread, and by Stop.
//
// Stop shuts down every open connection (its thread then ends the connection as if the peer had
// gone), ends the accept thread and joins every connection thread. Sessions are the server's and
// are not touched here.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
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

struct TListenerOptions {
  std::string Address{};  // empty: every address
  int32_t Port = 0;     // 0: an ephemeral port, reported by Port() once started
  int32_t CacheSize = 10;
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
};

}  // namespace qdb
